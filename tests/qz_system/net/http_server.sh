#!/usr/bin/env bash
# Our HTTP server (qz_net_probe http-serve) against curl and a peer of raw,
# hostile requests: routing by path, refusals, kept connections, credentials
# per request, slow heads under a deadline and a connection cap, and TLS.
source "$(dirname "$0")/net_lib.sh"
command -v curl >/dev/null || fail "curl is missing: run scripts/install-deps"

SERVE_PIDS=()

# serve NAME [http-serve options]: sets PORT; the probe's input is fd 7 for
# the first server, fd 6 for the second (closing it stops the probe).
serve() {
  local name=$1 fd=$2
  shift 2
  local out=$WORK/$name.out
  PROBE_ERR=$WORK/$name.err
  rm -f "$WORK/$name.in"
  mkfifo "$WORK/$name.in"
  "$QZ_NET_PROBE" http-serve "$@" <"$WORK/$name.in" >"$out" 2>"$PROBE_ERR" &
  local pid=$!
  EXTRA_PIDS+=("$pid")
  SERVE_PIDS+=("$pid")
  eval "exec $fd>\"$WORK/$name.in\""
  local i
  for i in $(seq 200); do
    grep -q '^PORT=' "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  PORT=$(sed -n 's/^PORT=//p' "$out")
  [ -n "$PORT" ] && [ "$PORT" != 0 ] || fail "$name: the probe printed no port: $(cat "$out")"
}

# status URL [curl options]: "<code> <body>" of a curl --http1.0 request.
status() {
  local url=$1
  shift
  curl --http1.0 -s -o "$WORK/body" -w '%{http_code}' "$@" "$url" || true
  printf ' %s' "$(cat "$WORK/body" 2>/dev/null)"
}

prefs "$WORK/plain.xml" Velmor/Networking/RequestHeadTimeoutMilliseconds=500 Velmor/Networking/MaxConnectionsPerPort=50
serve plain 7 --port=0 --path=/ --path=/a --path=/rpc --prefs="$WORK/plain.xml"
P=$PORT
B=http://127.0.0.1:$P
expect_eq "/a/x" "$(status "$B/a/x")" "200 user= path=/a/x"
expect_eq "/rpcx reaches /rpc" "$(status "$B/rpcx")" "200 user= path=/rpcx"
expect_eq "/rpd" "$(status "$B/rpd")" "404 "
expect_eq "PUT" "$(status "$B/a" -X PUT)" "405 "
expect_eq "alice" "$(status "$B/a" -H 'X-QZ-Username: alice')" "200 user=alice path=/a"
expect_eq "first line" "$(curl --http1.0 -s -i "$B/a" | head -n1 | tr -d '\r')" "HTTP/1.0 200 OK"
expect_eq "404 reason" "$(curl --http1.0 -s -i "$B/rpd" | head -n1 | tr -d '\r')" "HTTP/1.0 404 Not found"
expect_eq "405 reason" "$(curl --http1.0 -s -i -X PUT "$B/a" | head -n1 | tr -d '\r')" "HTTP/1.0 405 Forbidden"
curl --http1.0 -s -v -H 'Connection: keep-alive' "$B/a/1" "$B/a/2" -o /dev/null -o /dev/null 2>"$WORK/reuse.txt"
expect_grep "two URLs on one kept connection" "Re-using existing connection|Reusing existing" "$WORK/reuse.txt"

"$PYTHON" "$PEERS/hostile_http.py" --port "$P" --table "$PEERS/hostile_http.tsv" >"$WORK/hostile.txt" || true
cat "$WORK/hostile.txt"
expect_no_grep "every hostile row" "^FAIL" "$WORK/hostile.txt"

# Memory stays flat over a thousand refused 11 KB heads.
rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/${SERVE_PIDS[0]}/status"; }
"$PYTHON" "$PEERS/hostile_http.py" --port "$P" --table "$PEERS/hostile_http.tsv" --repeat header_11k_one_write 100 >/dev/null
before=$(rss)
"$PYTHON" "$PEERS/hostile_http.py" --port "$P" --table "$PEERS/hostile_http.tsv" --repeat header_11k_one_write 1000 >/dev/null
after=$(rss)
[ $((after - before)) -lt 2048 ] || fail "RSS grew from $before kB to $after kB over 1,000 refused heads"
pass "RSS flat over 1,000 refused heads ($before kB -> $after kB)"

# Slow heads: a few hundred partial heads, a deadline of 500 ms and a cap of
# 50; a plain request still gets through, and none of them stays open.
"$PYTHON" - "$P" >"$WORK/slow.txt" 2>&1 <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
held = []
end = time.time() + 3
while time.time() < end:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=1)
        s.sendall(b"GET /a HTTP/1.0\r\nX-a: b\r\n")
        held.append(s)
    except OSError:
        pass
    if len(held) >= 400:
        time.sleep(0.05)
print("held", len(held))
time.sleep(1)
for s in held:
    s.close()
PY
slow=$!
EXTRA_PIDS+=("$slow")
sleep 1
answered=""
for i in $(seq 20); do
  if [ "$(status "$B/a" --max-time 2)" = "200 user= path=/a" ]; then answered=yes; break; fi
  sleep 0.1
done
[ -n "$answered" ] || fail "no plain request answered while slow heads were held"
pass "a plain request is answered while slow heads are held"
wait "$slow" || true
sleep 1
open=$(ss -Htn state established "( sport = :$P )" | wc -l)
expect_eq "no slow connection left open" "$open" "0"

exec 7>&-

serve noread 6 --port=0 --path=/a --no-read
"$PYTHON" "$PEERS/hostile_http.py" --port "$PORT" --table "$PEERS/hostile_http.tsv" --prefix noread_ \
  >"$WORK/noread.txt" || true
cat "$WORK/noread.txt"
expect_grep "unread POST body skipped on a kept connection" "^PASS noread_post_then_get" "$WORK/noread.txt"
exec 6>&-

if [ -n "${QZ_NET_CERTS:-}" ] && [ -f "$QZ_NET_CERTS/ca.pem" ]; then
  prefs "$WORK/tls.xml" "Velmor/General/NSSFolder=sql:$QZ_NET_CERTS/nss" Velmor/Security/SSL/EnableSSL=true \
    Velmor/Security/SSL/ServerCertificate=server
  serve tls 5 --port=0 --path=/a --ssl --prefs="$WORK/tls.xml"
  expect_eq "https" "$(status "https://localhost:$PORT/a" --cacert "$QZ_NET_CERTS/ca.pem")" "200 user= path=/a"
  exec 5>&-
fi
for pid in "${SERVE_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
echo "http_server: all passed"
