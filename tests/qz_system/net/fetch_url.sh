#!/usr/bin/env bash
# The probe's blocking fetch: against Python's file server on loopback (a whole
# 1 MiB body, a length over the limit, a missing file), a name that does not
# resolve and a closed port.
source "$(dirname "$0")/net_lib.sh"

head -c 1048576 /dev/urandom >"$WORK/big.bin"
(cd "$WORK" && exec "$PYTHON" -u -m http.server 0 --bind 127.0.0.1 >"$WORK/server.out" 2>&1) &
EXTRA_PIDS+=("$!")
for i in $(seq 200); do
  grep -q 'port [0-9]' "$WORK/server.out" && break
  sleep 0.05
done
PORT=$(grep -o 'port [0-9]*' "$WORK/server.out" | head -1 | cut -d' ' -f2)
[ -n "$PORT" ] || fail "the server did not start: $(cat "$WORK/server.out")"
URL=http://127.0.0.1:$PORT

"$QZ_NET_PROBE" fetch "$URL/big.bin" --max=1048576 >"$WORK/got.bin" 2>"$WORK/err" || fail "whole body: $(cat "$WORK/err")"
cmp -s "$WORK/big.bin" "$WORK/got.bin" || fail "whole body differs"
pass "1 MiB body"

"$QZ_NET_PROBE" fetch "$URL/big.bin" --max=1000 >/dev/null 2>"$WORK/err" && fail "too big accepted"
expect_grep "length over the limit" "Response too big" "$WORK/err"

"$QZ_NET_PROBE" fetch "$URL/none" >/dev/null 2>"$WORK/err" && fail "404 accepted"
expect_grep "missing file" "Error code is 404" "$WORK/err"

# Names come from a hosts file of our own: nothing leaves the machine.
printf '127.0.0.2 trusted.test\n' >"$WORK/hosts"
use_hosts_file "$WORK/hosts"
env "${PROBE_ENV[@]}" "$QZ_NET_PROBE" fetch http://nosuch.test/ >/dev/null 2>"$WORK/err" && fail "nosuch.test fetched"
PROBE_ENV=()
expect_grep "a name that does not resolve" "Could not resolve hostname: 'nosuch.test'" "$WORK/err"

"$QZ_NET_PROBE" fetch http://127.0.0.1:1/ >/dev/null 2>"$WORK/err" && fail "port 1 fetched"
expect_grep "nothing listens on port 1" "Could not connect to host '127.0.0.1'" "$WORK/err"
