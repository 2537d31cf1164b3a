#!/usr/bin/env bash
# A listener out of descriptors keeps its port: the accepts that fail are
# logged and skipped, and the port serves again once descriptors are free.
source "$(dirname "$0")/net_lib.sh"

PROBE_NOFILE=64
start_echo limited
expect_eq "100 connections held past the descriptor limit" \
  "$(client --port "$PORT" --conns 100 --hold 2)" "HELD 100"
expect_eq "a client after they closed" "$(client --port "$PORT" --conns 1 --bytes 65536 --timeout 30)" "OK 1"
stop_probe
expect_grep "the failed accepts are logged" 'Accept failed' "$PROBE_ERR"
expect_no_grep "the listener did not fail" 'Failure:|Listen failure|Listening' "$PROBE_OUT"
expect_no_grep "no listening failure logged" 'Listen failure|Listening' "$PROBE_ERR"
