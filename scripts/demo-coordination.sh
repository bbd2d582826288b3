#!/usr/bin/env bash
# Runs the coordination service under load: zentor_server on loopback with
# its log in a temporary directory, zentor_load clients writing and reading
# keys and taking locks, the server killed with SIGKILL mid-load and
# restarted on the same log, a final pass reading every key, and
# zentor_history_check's verdict over every client's history (no
# acknowledged write lost, no stale read, never two lock holders).
# Everything is stopped and removed at the end.
#
# Settings: BUILD_DIR (build), ZENTOR_PORT (24680), CLIENTS (3),
# LOAD_SECONDS (6), JOBS (4, build jobs), KEEP_DIR (where a failed run's
# histories and server log are copied; empty: not kept).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PORT=${ZENTOR_PORT:-24680}
CLIENTS=${CLIENTS:-3}
LOAD_SECONDS=${LOAD_SECONDS:-6}
# One server on the file log for now; the three-node form (127.0.0.1 to .3,
# one port, peers from endpoint files) needs the log kept through Paxos.
NODES=1

bash scripts/setup.sh >/dev/null
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target zentor_server zentor_load zentor_history_check >/dev/null
BIN="$(pwd)/$BUILD_DIR/bin"

work=$(mktemp -d)
declare -A server_pid=()
client_pids=()
cleanup() {
  for pid in "${client_pids[@]}" "${server_pid[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${client_pids[@]}" "${server_pid[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The address of server i and the flags that make it one of the group.
address() { if [ "$NODES" -eq 1 ]; then echo "::1"; else echo "127.0.0.$1"; fi; }
endpoint() { local a; a=$(address "$1"); if [[ $a == *:* ]]; then echo "[$a]:$PORT"; else echo "$a:$PORT"; fi; }
group_flags() {
  if [ "$NODES" -eq 1 ]; then
    echo "--zentor_no_paxos --zentor_master_ip=$(address "$1")"
  fi
}

start_server() {  # i
  local i=$1 dir="$work/server$1" a
  a=$(address "$i")
  mkdir -p "$dir"
  printf 'zentor_port: %s\ndata_dirpath: "%s"\n' "$PORT" "$dir" >"$dir/node_config.txt"
  rm -f "$dir/stdout"  # before the start: the wait below must not see the last run's line
  # shellcheck disable=SC2046
  "$BIN/zentor_server" --testing_read_node_config_from_path="$dir/node_config.txt" \
    --zentor_node_id="$i" --zentor_cluster_id=1 --zentor_data_dir="$dir/zentor" \
    --connection_multiplexer_bind_address="$a" --sunrpc_server_bind_address="$a" \
    --http_server_bind_address="$a" --allow_program_multiple_instances --zentor_in_test_mode \
    $(group_flags "$i") >"$dir/stdout" 2>>"$dir/log" &
  server_pid[$i]=$!
  for _ in $(seq 1 200); do
    grep -q "^zentor_server ready on" "$dir/stdout" 2>/dev/null && break
    kill -0 "${server_pid[$i]}" 2>/dev/null || { echo "server $i ended; its log:" >&2; tail -20 "$dir/log" >&2; exit 1; }
    sleep 0.1
  done
  grep -q "^zentor_server ready on" "$dir/stdout" || { echo "server $i did not start; its log:" >&2; tail -20 "$dir/log" >&2; exit 1; }
  echo "server $i: $(cat "$dir/stdout") (pid ${server_pid[$i]}, log in $dir/zentor)"
}

load() {  # client-id extra-flags...
  local id=$1
  shift
  "$BIN/zentor_load" --zentor_endpt="$(endpoint 1)" --load_history="$work/$id.hist" --load_client_id="$id" \
    --load_keys=8 --load_locks=2 --minloglevel=2 "$@"
}

for i in $(seq 1 "$NODES"); do start_server "$i"; done

echo "starting $CLIENTS load clients for $LOAD_SECONDS s"
for c in $(seq 1 "$CLIENTS"); do
  load "c$c" --load_seed="$c" --load_ops=0 --load_duration_ms=$((LOAD_SECONDS * 1000)) >"$work/c$c.out" 2>&1 &
  client_pids+=($!)
done

sleep $((LOAD_SECONDS / 2))
victim=1
kill -KILL "${server_pid[$victim]}"
wait "${server_pid[$victim]}" 2>/dev/null || true
echo "server $victim killed with SIGKILL mid-load"
sleep 0.5
start_server "$victim"
echo "server $victim restarted on the same log"

for pid in "${client_pids[@]}"; do wait "$pid" || true; done
client_pids=()
for c in $(seq 1 "$CLIENTS"); do grep "^zentor_load" "$work/c$c.out" || echo "client c$c: no summary"; done

load final --load_final_pass --load_ops=0 --load_duration_ms=0 --load_locks=0 --load_watches=0 >"$work/final.out" 2>&1 || true
echo "final pass: every key read once"

echo "history check over $(ls "$work"/*.hist | wc -l) histories:"
set +e
"$BIN/zentor_history_check" "$work"/*.hist | tail -5
verdict=${PIPESTATUS[0]}
set -e
if [ "$verdict" -ne 0 ] && [ -n "${KEEP_DIR:-}" ]; then
  mkdir -p "$KEEP_DIR" && cp "$work"/*.hist "$work"/server*/log "$KEEP_DIR"/ && echo "histories kept in $KEEP_DIR"
fi
exit "$verdict"
