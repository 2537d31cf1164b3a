#!/usr/bin/env bash
# Many clients at once through tcp-echo: every byte comes back on its own
# connection, with and without a limit on the size of one send.
source "$(dirname "$0")/net_lib.sh"

# 500 connections need more descriptors than some shells allow by default.
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt 2048 ]; then
  ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
fi

run() {  # NAME [probe options]
  local name=$1
  shift
  start_echo "$name" "$@"
  expect_eq "$name: 500 clients of 1 MiB" "$(client --port "$PORT" --conns 500 --bytes 1048576)" "OK 500"
  stop_probe
  expect_grep "$name: every client was accepted" '^accepted=500$' "$PROBE_OUT"
}

run plain
prefs "$WORK/small_sends.xml" Velmor/Networking/MaxSendBufferSize=16384
run small_sends --prefs="$WORK/small_sends.xml"
