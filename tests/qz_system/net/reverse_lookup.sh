#!/usr/bin/env bash
# Host names of accepted clients: looked up only when access control needs
# them, and kept only when the name's own addresses confirm the client.
source "$(dirname "$0")/net_lib.sh"

# 127.0.0.3 claims the name of 127.0.0.2 (an absolute name, as reverse
# records give them), whose addresses do not include 127.0.0.3.
printf '127.0.0.2 trusted.test\n127.0.0.3 trusted.test.\n' >"$WORK/hosts"
use_hosts_file "$WORK/hosts"

start_echo needed --needs-hostname --print-peers
expect_eq "a client from 127.0.0.2" "$(client --port "$PORT" --source 127.0.0.2)" "OK 1"
expect_eq "a client from 127.0.0.3" "$(client --port "$PORT" --source 127.0.0.3)" "OK 1"
stop_probe
expect_grep "127.0.0.2 is accepted with its name" '^PEER 127\.0\.0\.2 trusted\.test$' "$PROBE_OUT"
expect_grep "127.0.0.3 is accepted without a name" '^PEER 127\.0\.0\.3 -$' "$PROBE_OUT"

start_echo not_needed --print-peers
expect_eq "a client from 127.0.0.2, no names needed" "$(client --port "$PORT" --source 127.0.0.2)" "OK 1"
stop_probe
expect_grep "no look-up when no name is needed" '^PEER 127\.0\.0\.2 -$' "$PROBE_OUT"
