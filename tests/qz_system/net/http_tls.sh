#!/usr/bin/env bash
# Our HTTP client and the blocking fetch over TLS against openssl s_server
# -www: a server whose certificate names it answers; one with a certificate
# for another name is refused with "Bad certificate" logged.
source "$(dirname "$0")/net_lib.sh"
: "${QZ_NET_CERTS:?the certificates of the TLS fixture}"
command -v openssl >/dev/null || fail "openssl is missing: run scripts/install-deps"
CERTS=$QZ_NET_CERTS

prefs "$WORK/client.xml" "Velmor/General/NSSFolder=sql:$CERTS/nss" Velmor/Security/SSL/EnableSSL=true

# https_get NAME CERT [COMMAND]: http-get (or COMMAND) https://localhost:<port>/
# against a new s_server with CERT; prints the probe's first line, its log in
# $WORK/NAME.err.
https_get() {
  local name=$1 cert=$2 out=$WORK/s_server_$1.out
  : >"$out"
  openssl s_server -accept 127.0.0.1:0 -www -cert "$CERTS/$cert.pem" -key "$CERTS/$cert.key" </dev/null \
    >"$out" 2>&1 &
  local pid=$!
  EXTRA_PIDS+=("$pid")
  local i port=""
  for i in $(seq 200); do
    port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || fail "s_server did not start: $(cat "$out")"
  PROBE_ERR=$WORK/$name.err
  "$QZ_NET_PROBE" "${3:-http-get}" "https://localhost:$port/" --timeout=30 --prefs="$WORK/client.xml" 2>"$PROBE_ERR" |
    sed -n '1p' || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

result=$(https_get good server)
case "$result" in
  "Response: 200 "*) pass "status 200" ;;
  *) fail "expected a 200 response, got '$result'" ;;
esac

result=$(https_get other other)
case "$result" in
  "Read error: "*|"Write error: "*|"Failure: "*) pass "a certificate for another name fails the request" ;;
  *) fail "expected a failure, got '$result'" ;;
esac
expect_grep "a certificate for another name: logged" 'Bad certificate' "$WORK/other.err"

# The blocking fetch: the page's body, or a failure for the other name.
result=$(https_get fetch_good server fetch)
case "$result" in
  "<HTML>"*) pass "fetch: the body" ;;
  *) fail "fetch: expected the page, got '$result'" ;;
esac
result=$(https_get fetch_other other fetch)
expect_eq "fetch: nothing from a certificate for another name" "$result" ""
expect_grep "fetch: the failure" "Could not write to host 'localhost'|Error receiving data from host 'localhost'" \
  "$WORK/fetch_other.err"
