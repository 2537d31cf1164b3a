# Shared by the network test scripts (sourced). CTest passes:
#   QZ_NET_PROBE   the probe program
#   QZ_NET_DIR     this folder (peers/, make_prefs.py)
#   QZ_NET_CERTS   the certificates of the TLS fixture (TLS scripts only)
#   QZ_NSS_WRAPPER the resolver wrapper library (look-up scripts only)
#   PYTHON         the Python interpreter
# Probes run in the background with a pipe as their input, and are stopped
# by closing it; one that does not end is killed by its PID.
set -euo pipefail

: "${QZ_NET_PROBE:?}" "${QZ_NET_DIR:?}"
PYTHON=${PYTHON:-python3}
PEERS=$QZ_NET_DIR/peers
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qz_net.XXXXXX")
PROBE_PID=""
PROBE_ENV=()
PROBE_NOFILE=""
EXTRA_PIDS=()

cleanup() {
  local pid
  for pid in ${PROBE_PID:+"$PROBE_PID"} ${EXTRA_PIDS[@]+"${EXTRA_PIDS[@]}"}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${PROBE_ERR:-}" ] && [ -s "$PROBE_ERR" ]; then
    echo "-- probe's standard error:" >&2
    tail -n 40 "$PROBE_ERR" >&2
  fi
  exit 1
}

pass() { echo "ok: $*"; }

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
  pass "$1"
}

# expect_grep WHAT PATTERN FILE: an extended regular expression found in FILE.
expect_grep() {
  grep -Eq -- "$2" "$3" || fail "$1: no line matching '$2' in $(basename "$3")"
  pass "$1"
}

expect_no_grep() {
  ! grep -Eq -- "$2" "$3" || fail "$1: unexpected line matching '$2': $(grep -E -m1 -- "$2" "$3")"
  pass "$1"
}

prefs() { "$PYTHON" "$QZ_NET_DIR/make_prefs.py" "$@"; }

# start_echo NAME [tcp-echo options]: sets PROBE_PID, PROBE_OUT, PROBE_ERR
# and PORT. PROBE_ENV (VAR=value words) and PROBE_NOFILE apply to the probe.
start_echo() {
  local name=$1
  shift
  PROBE_OUT=$WORK/$name.out
  PROBE_ERR=$WORK/$name.err
  rm -f "$WORK/probe.in"
  mkfifo "$WORK/probe.in"
  (
    if [ -n "$PROBE_NOFILE" ]; then ulimit -n "$PROBE_NOFILE"; fi
    exec env ${PROBE_ENV[@]+"${PROBE_ENV[@]}"} "$QZ_NET_PROBE" tcp-echo "$@"
  ) <"$WORK/probe.in" >"$PROBE_OUT" 2>"$PROBE_ERR" &
  PROBE_PID=$!
  exec 7>"$WORK/probe.in"
  local i
  for i in $(seq 200); do
    grep -q '^PORT=' "$PROBE_OUT" && break
    kill -0 "$PROBE_PID" 2>/dev/null || break
    sleep 0.05
  done
  PORT=$(sed -n 's/^PORT=//p' "$PROBE_OUT")
  [ -n "$PORT" ] && [ "$PORT" != 0 ] || fail "$name: the probe printed no port: $(cat "$PROBE_OUT")"
}

# stop_probe: closes the probe's input and waits for it (killing it by its
# PID after 20 s); fails unless it ended with 0.
stop_probe() {
  exec 7>&-
  local i rc=0
  for i in $(seq 400); do
    kill -0 "$PROBE_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$PROBE_PID" 2>/dev/null; then
    kill "$PROBE_PID" 2>/dev/null || true
    wait "$PROBE_PID" || true
    PROBE_PID=""
    fail "the probe did not end when its input closed"
  fi
  wait "$PROBE_PID" || rc=$?
  PROBE_PID=""
  [ "$rc" -eq 0 ] || fail "the probe ended with status $rc"
}

# The resolver wrapper with a hosts file of our own, for the probe alone (it
# comes before a sanitizer's run-time in the load order, and the address
# sanitizer refuses the deep binding it would load the C library with).
use_hosts_file() {
  : "${QZ_NSS_WRAPPER:?the resolver wrapper is missing: run scripts/install-deps}"
  PROBE_ENV=("LD_PRELOAD=$QZ_NSS_WRAPPER" "NSS_WRAPPER_HOSTS=$1" NSS_WRAPPER_DISABLE_DEEPBIND=1
             "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
             "TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$QZ_NET_DIR/../nss_wrapper_tsan.supp")
}

client() { "$PYTHON" "$PEERS/tcp_client.py" "$@"; }
