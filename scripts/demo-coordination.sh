#!/usr/bin/env bash
# Runs the coordination service as a three-node cluster under load: three
# zentor_server processes on 127.0.0.1 to .3 (one port, peers from endpoint
# files, the log kept through Paxos) with their data in a temporary
# directory, zentor_load clients writing and reading keys and taking locks,
# the master killed with SIGKILL mid-load and restarted once another node is
# elected, a final pass reading every key, and zentor_history_check's verdict
# over every client's history (no acknowledged write lost, no stale read,
# never two lock holders). Everything is stopped and removed at the end.
#
# Settings: BUILD_DIR (build), ZENTOR_PORT (24680; gRPC on the next port), CLUSTER_ID (1),
# CLIENTS (3), LOAD_SECONDS (24), DOWN_SECONDS (8: the killed master stays
# down at least this long and until another node is master), JOBS (build
# jobs, default all cores), KEEP_DIR (where a failed run's histories and server logs are
# copied; empty: not kept).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PORT=${ZENTOR_PORT:-24680}
CLIENTS=${CLIENTS:-3}
LOAD_SECONDS=${LOAD_SECONDS:-24}
DOWN_SECONDS=${DOWN_SECONDS:-8}

BUILD_TARGETS="zentor_server zentor_load zentor_history_check" bash scripts/build.sh >/dev/null
work=$(mktemp -d)
# shellcheck disable=SC2034  # read by local_cluster.sh
CLUSTER_WORK=$work CLUSTER_BIN="$(cd "$BUILD_DIR" && pwd)/bin" CLUSTER_BUILD=$BUILD_DIR CLUSTER_PORT=$PORT CLUSTER_NODES=3
# shellcheck source=zentor/testing/load/local_cluster.sh
source zentor/testing/load/local_cluster.sh
client_pids=()
cleanup() {
  for pid in "${client_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${client_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  cluster_stop
  rm -rf "$work"
}
trap cleanup EXIT
keep() {
  if [ -n "${KEEP_DIR:-}" ]; then
    mkdir -p "$KEEP_DIR" && cp "$work"/*.hist "$work"/server*/log "$KEEP_DIR"/ 2>/dev/null
    echo "histories and server logs kept in $KEEP_DIR"
  fi
}
fail() {
  echo "$*" >&2
  keep
  exit 1
}
started() { echo "server $1: $(cat "$work/server$1/stdout") (pid ${cluster_pid[$1]}, data in $work/server$1)"; }
wait_for() {  # seconds what command...
  local secs=$1 what=$2
  shift 2
  local end=$((SECONDS + secs))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "no $what in $secs s"
    sleep 0.5
  done
}
have_master() { [ -n "$(cluster_master)" ]; }
other_master() { local m; m=$(cluster_master); [ -n "$m" ] && [ "$m" != "$1" ]; }

load() {  # client-id extra-flags...
  local id=$1
  shift
  "$CLUSTER_BIN/zentor_load" "$(cluster_client_flags)" \
    --zentor_endpt="$(cluster_endpoint $(((${#client_pids[@]} % CLUSTER_NODES) + 1)))" \
    --load_history="$work/$id.hist" --load_client_id="$id" --load_keys=8 --load_locks=2 \
    --load_op_timeout_ms=8000 --load_session_timeout_secs=40 --minloglevel=2 "$@"
}

echo "starting $CLUSTER_NODES servers on 127.0.0.1 to .$CLUSTER_NODES, port $PORT"
cluster_form 120 || fail "the cluster did not form"
for i in $(seq 1 "$CLUSTER_NODES"); do started "$i"; done
master=$(cluster_master)
echo "view of $CLUSTER_NODES formed: master is node $master ($(cluster_address "$master"))"

echo "starting $CLIENTS load clients for $LOAD_SECONDS s"
for c in $(seq 1 "$CLIENTS"); do
  load "c$c" --load_seed="$c" --load_ops=0 --load_duration_ms=$((LOAD_SECONDS * 1000)) >"$work/c$c.out" 2>&1 &
  client_pids+=($!)
done

sleep 3
master=$(cluster_master)
[ -n "$master" ] || fail "no master under load"
cluster_kill_node "$master"
killed_at=$SECONDS
echo "master node $master killed with SIGKILL mid-load; down for at least $DOWN_SECONDS s"
wait_for 60 "new master" other_master "$master"
new_master=$(cluster_master)
echo "node $new_master ($(cluster_address "$new_master")) elected master $((SECONDS - killed_at)) s after the kill"
while [ $((SECONDS - killed_at)) -lt "$DOWN_SECONDS" ]; do sleep 0.5; done
cluster_start_node "$master" || fail "node $master did not restart"
started "$master"
wait_for 60 "master" have_master
echo "node $master restarted $((SECONDS - killed_at)) s after the kill; master is node $(cluster_master)"

for pid in "${client_pids[@]}"; do wait "$pid" || true; done
client_pids=()
for c in $(seq 1 "$CLIENTS"); do grep "^zentor_load" "$work/c$c.out" || echo "client c$c: no summary"; done

load final --load_final_pass --load_ops=0 --load_duration_ms=0 --load_locks=0 --load_watches=0 >"$work/final.out" 2>&1 || true
echo "final pass: every key read once"

histories=("$work"/*.hist)
echo "history check over ${#histories[@]} histories:"
set +e
"$CLUSTER_BIN/zentor_history_check" "${histories[@]}" | tail -5
verdict=${PIPESTATUS[0]}
set -e
[ "$verdict" -eq 0 ] || keep
exit "$verdict"
