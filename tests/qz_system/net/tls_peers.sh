#!/usr/bin/env bash
# TLS against peers of another make (openssl s_client and s_server): our
# listener speaks TLS 1.2 and 1.3 only, and our client checks the server's
# certificate and name, and presents its own when the server asks.
source "$(dirname "$0")/net_lib.sh"
: "${QZ_NET_CERTS:?the certificates of the TLS fixture}"
command -v openssl >/dev/null || fail "openssl is missing: run scripts/install-deps"
trap '' PIPE
CERTS=$QZ_NET_CERTS

tls_prefs() {  # FILE [more settings]
  local file=$1
  shift
  prefs "$file" "Velmor/General/NSSFolder=sql:$CERTS/nss" Velmor/Security/SSL/EnableSSL=true "$@"
}

# s_client_line LINE [s_client options]: sends LINE and prints the first line
# that comes back (nothing when none comes within 15 s).
s_client_line() {
  local line=$1 reply=""
  shift
  coproc SCLIENT { exec openssl s_client "$@" -quiet 2>"$WORK/s_client.err"; }
  local pid=$SCLIENT_PID
  printf '%s\n' "$line" >&"${SCLIENT[1]}" 2>/dev/null || true
  IFS= read -r -t 15 reply <&"${SCLIENT[0]}" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  printf '%s' "$reply"
}

# start_s_server [s_server options]: a reversing line server on a port of
# the system's choice; sets SERVER_PID and SERVER_PORT.
start_s_server() {
  local out=$WORK/s_server.out
  : >"$out"
  openssl s_server -accept 127.0.0.1:0 -rev "$@" </dev/null >"$out" 2>&1 &
  SERVER_PID=$!
  EXTRA_PIDS+=("$SERVER_PID")
  local i
  for i in $(seq 200); do
    grep -q '^ACCEPT' "$out" && break
    sleep 0.05
  done
  SERVER_PORT=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$out")
  [ -n "$SERVER_PORT" ] || fail "s_server did not start: $(cat "$out")"
}

stop_s_server() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
}

# ---- our listener, their client
tls_prefs "$WORK/server.xml" Velmor/Security/SSL/ServerCertificate=server
start_echo tls_echo --ssl --prefs="$WORK/server.xml"
expect_eq "s_client over TLS 1.3 gets its line back" \
  "$(s_client_line hello -connect "127.0.0.1:$PORT" -tls1_3 -CAfile "$CERTS/ca.pem" -verify_return_error \
     -verify_hostname localhost -servername localhost)" "hello"
expect_eq "s_client over TLS 1.2 gets its line back" \
  "$(s_client_line again -connect "127.0.0.1:$PORT" -tls1_2 -CAfile "$CERTS/ca.pem" -verify_return_error)" "again"
expect_eq "TLS 1.1 is refused" \
  "$(s_client_line old -connect "127.0.0.1:$PORT" -tls1_1 -cipher 'DEFAULT@SECLEVEL=0' -CAfile "$CERTS/ca.pem")" ""
expect_grep "the refusal is a protocol alert" 'alert|protocol' "$WORK/s_client.err"
stop_probe

# The same client does speak TLS 1.1 to a server that allows it, so the
# refusal above is our listener's.
start_s_server -tls1_1 -cipher 'DEFAULT@SECLEVEL=0' -cert "$CERTS/server.pem" -key "$CERTS/server.key"
expect_eq "s_client speaks TLS 1.1 where it is allowed" \
  "$(s_client_line old -connect "127.0.0.1:$SERVER_PORT" -tls1_1 -cipher 'DEFAULT@SECLEVEL=0' -CAfile "$CERTS/ca.pem")" \
  "dlo"
stop_s_server

# ---- our client, their server
tls_prefs "$WORK/client.xml"
tls_prefs "$WORK/client_cert.xml" Velmor/Security/SSL/ClientCertificate=client

# tls_connect NAME PREFS [s_server options]: tcp-connect --ssl to a new
# s_server; prints what tcp-connect printed, its log in $WORK/NAME.err.
tls_connect() {
  local name=$1 prefs_file=$2
  shift 2
  start_s_server -tls1_2 "$@"
  "$QZ_NET_PROBE" tcp-connect --ssl "localhost:$SERVER_PORT" --send=hello --read=6 --timeout=30 \
    --prefs="$prefs_file" 2>"$WORK/$name.err" || true
  stop_s_server
}

expect_eq "a server with a good certificate" \
  "$(tls_connect good "$WORK/client.xml" -cert "$CERTS/server.pem" -key "$CERTS/server.key")" \
  $'Established\nReceived: olleh'
for row in "other:a certificate for another name" "rogue:a certificate of an unknown issuer"; do
  name=${row%%:*}
  result=$(tls_connect "$name" "$WORK/client.xml" -cert "$CERTS/$name.pem" -key "$CERTS/$name.key")
  expect_eq "${row#*:}: connected, then the handshake fails" \
    "$(printf '%s\n' "$result" | sed 's/^\(Read\|Write\) error: .*/I\/O error/')" $'Established\nI/O error'
  expect_grep "${row#*:}: logged" 'Bad certificate' "$WORK/$name.err"
done
result=$(tls_connect no_identity "$WORK/client.xml" -cert "$CERTS/server.pem" -key "$CERTS/server.key" \
  -Verify 1 -CAfile "$CERTS/ca.pem")
expect_eq "a server requiring a client certificate refuses a client without one" \
  "$(printf '%s\n' "$result" | sed 's/^\(Read\|Write\) error: .*/I\/O error/')" $'Established\nI/O error'
expect_eq "and accepts one with a certificate" \
  "$(tls_connect identity "$WORK/client_cert.xml" -cert "$CERTS/server.pem" -key "$CERTS/server.key" \
     -Verify 1 -CAfile "$CERTS/ca.pem")" $'Established\nReceived: olleh'
