#!/usr/bin/env bash
# What tcp-connect and a listener report: a connection, a refusal, a name
# that does not resolve, a port in use, a pre-bound port.
source "$(dirname "$0")/net_lib.sh"

connect() { "$QZ_NET_PROBE" tcp-connect --timeout=30 "$@" 2>>"$WORK/connect.err" || true; }

start_echo echo
expect_eq "connect and echo" "$(connect "127.0.0.1:$PORT" --send=hello --read=6)" $'Established\nReceived: hello'
expect_eq "nothing listens on port 1" "$(connect 127.0.0.1:1)" "Failure: Connection refused"

# A second listener on the echo's port.
second=$WORK/second
rc=0
"$QZ_NET_PROBE" tcp-echo --port="$PORT" </dev/null >"$second.out" 2>"$second.err" || rc=$?
expect_eq "listening on a port in use" "$(cat "$second.out")" "Failure: Bind failure"
expect_eq "the failed listener's status" "$rc" 1
expect_grep "the bind failure is logged with its advice" \
  "Cannot bind to local address\..*Suggestion.*Run 'ss -ltnp' to determine which program is using the port" \
  "$second.err"
stop_probe

# Names come from a hosts file of our own: nothing leaves the machine.
printf '127.0.0.2 trusted.test\n' >"$WORK/hosts"
use_hosts_file "$WORK/hosts"
lookup=$(env "${PROBE_ENV[@]}" "$QZ_NET_PROBE" tcp-connect --timeout=30 nosuch.test:80 2>>"$WORK/connect.err" || true)
expect_eq "a name that does not resolve" "$lookup" "Failure: Host Lookup Failure"
PROBE_ENV=()

# A pre-bound address is listened on with the socket bound before.
start_echo prebound --prebind
expect_grep "the pre-bound socket was taken" '^PREBOUND=taken$' "$PROBE_OUT"
expect_eq "a client of the pre-bound port" "$(client --port "$PORT" --conns 1)" "OK 1"
stop_probe
expect_no_grep "no second bind" 'Cannot bind|Bind failure' "$PROBE_ERR"
