#!/usr/bin/env bash
# Requests per second of the HTTP server (qz_net_probe http-serve) beside
# nginx (one worker), both answering 100-byte bodies on loopback, under
# wrk -t2 -c16 -d10s: with kept connections and with "Connection: close".
# Usage: bench/bench_http_server.sh [BUILD_DIR] (default build). Needs wrk and
# nginx-light (scripts/install-deps). Stops what it started by PID.
set -euo pipefail
BUILD=${1:-build}
PROBE=$BUILD/bin/qz_net_probe
DURATION=${DURATION:-10s}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "nginx is missing: run scripts/install-deps" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench_http.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in ${PIDS[@]+"${PIDS[@]}"}; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# Ours, on a port the system picks.
mkfifo "$WORK/probe.in"
"$PROBE" http-serve --port=0 --path=/ --pad=100 <"$WORK/probe.in" >"$WORK/probe.out" 2>/dev/null &
PIDS+=($!)
exec 7>"$WORK/probe.in"
for _ in $(seq 200); do grep -q '^PORT=' "$WORK/probe.out" && break; sleep 0.05; done
OURS=$(sed -n 's/^PORT=//p' "$WORK/probe.out")

# nginx on a free port of its own.
NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
BODY=$(printf '%*s' 100 '' | tr ' ' '.')
mkdir -p "$WORK/nginx/logs"
cat >"$WORK/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx;
  proxy_temp_path $WORK/nginx;
  fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx;
  scgi_temp_path $WORK/nginx;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / { default_type text/plain; return 200 "$BODY"; }
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx.conf" 2>"$WORK/nginx.err" &
PIDS+=($!)
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && break; sleep 0.05; done

rate() {  # URL [wrk header]: requests per second
  wrk -t2 -c16 -d"$DURATION" ${2:+-H "$2"} "$1" | sed -n 's/^Requests\/sec:[[:space:]]*//p'
}
printf '%-22s %12s %12s %8s\n' mode "ours req/s" "nginx req/s" ratio
for mode in keep-alive close; do
  if [ $mode = keep-alive ]; then header="Connection: keep-alive"; else header="Connection: close"; fi
  ours=$(rate "http://127.0.0.1:$OURS/a" "$header")
  theirs=$(rate "http://127.0.0.1:$NGINX_PORT/a" "$header")
  printf '%-22s %12s %12s %8s\n' "$mode" "$ours" "$theirs" "$(python3 -c "print('%.2f' % ($ours / $theirs))")"
done
exec 7>&-
