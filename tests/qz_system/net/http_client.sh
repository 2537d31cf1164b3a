#!/usr/bin/env bash
# Our HTTP client against a server of scripted raw responses (a stdlib Python
# server that counts its connections): framing by length and by the end of
# the connection, the protocol errors, a reset body, and reuse of kept
# connections only for the same credentials.
source "$(dirname "$0")/net_lib.sh"

SERVER_PID=""

# start_server CASE: sets SERVER_PID, SERVER_OUT and SERVER_PORT.
start_server() {
  SERVER_OUT=$WORK/server_$1.out
  rm -f "$WORK/server.in"
  mkfifo "$WORK/server.in"
  "$PYTHON" "$PEERS/fake_http_server.py" "$1" <"$WORK/server.in" >"$SERVER_OUT" 2>&1 8>&- &
  SERVER_PID=$!
  EXTRA_PIDS+=("$SERVER_PID")
  exec 8>"$WORK/server.in"
  local i
  for i in $(seq 200); do
    grep -q '^PORT=' "$SERVER_OUT" && break
    sleep 0.05
  done
  SERVER_PORT=$(sed -n 's/^PORT=//p' "$SERVER_OUT")
  [ -n "$SERVER_PORT" ] || fail "the server did not start: $(cat "$SERVER_OUT")"
}

# stop_server: closes its input; sets CONNECTIONS to what it counted. (Not
# in a subshell: the shell itself must close its end of the pipe.)
stop_server() {
  exec 8>&-
  local i
  for i in $(seq 200); do
    grep -q '^connections=' "$SERVER_OUT" && break
    sleep 0.05
  done
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  CONNECTIONS=$(sed -n 's/^connections=//p' "$SERVER_OUT")
}

# get NAME [http-get options]: prints what the probe printed; its log in
# $WORK/NAME.err.
get() {
  local name=$1
  shift
  PROBE_ERR=$WORK/$name.err
  "$QZ_NET_PROBE" http-get "http://127.0.0.1:$SERVER_PORT/a" --timeout=30 "$@" 2>"$PROBE_ERR" 8>&- || true
}

# row CASE EXPECTED-OUTPUT EXPECTED-CONNECTIONS [http-get options]
row() {
  local case=$1 expected=$2 connections=$3
  shift 3
  start_server "$case"
  local output
  output=$(get "$case" "$@")
  expect_eq "$case: output" "$output" "$expected"
  stop_server
  expect_eq "$case: connections" "$CONNECTIONS" "$connections"
}

row length $'Response: 200 5\nBody: hello' 1
row close $'Response: 200 14\nBody: body to close\\n' 1
row long-head 'Read error: Protocol Error' 1
expect_grep "long head: logged" 'Protocol Error' "$WORK/long-head.err"
row chunked 'Read error: Protocol Error' 1
row continue 'Read error: Protocol Error' 1
row reset 'Read error: Read error' 1

# Kept connections: three GETs ride one; a request with other credentials
# does not ride the connection of alice's.
hello=$'Response: 200 5\nBody: hello'
row length "$hello"$'\n'"$hello"$'\n'"$hello" 1 --repeat=3
row length "$hello"$'\n'"$hello" 2 --repeat=2 --user=alice --user= --password=pw
expect_grep "the first request went as alice" '^REQUEST GET /a HTTP/1.0 user=alice$' "$SERVER_OUT"
expect_grep "the second went without a name" '^REQUEST GET /a HTTP/1.0 user=-$' "$SERVER_OUT"
