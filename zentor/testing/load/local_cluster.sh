# shellcheck shell=bash
# Sourced by the coordination demo and benchmark: a cluster of zentor_server
# processes on 127.0.0.1 to .N of one machine, one port for all (gRPC on the
# next one), the log kept through Paxos, peers found through endpoint files
# written before the first start, each node's data under its own directory.
#
# Set before use: CLUSTER_WORK (a directory of the run), CLUSTER_BIN (the
# programs), CLUSTER_PORT; optional CLUSTER_NODES (3), CLUSTER_SRC (the
# source tree, for the .proto files; the current directory) and
# CLUSTER_BUILD (the build tree, for generated .proto files; build),
# CLUSTER_ID (1; a second cluster on the machine needs another),
# CLUSTER_SERVER_FLAGS (more flags for every server, split at spaces).
# Functions return non-zero with a line on stderr when something fails;
# cluster_stop ends every node still running.

CLUSTER_NODES=${CLUSTER_NODES:-3}
CLUSTER_ID=${CLUSTER_ID:-1}
declare -A cluster_pid=()
declare -A cluster_starts=()

cluster_address() { echo "127.0.0.$1"; }
cluster_endpoint() { echo "127.0.0.$1:$CLUSTER_PORT"; }
cluster_dir() { echo "$CLUSTER_WORK/server$1"; }
# A client's flags: where it reads its node configuration.
cluster_client_flags() { echo "--testing_read_node_config_from_path=$CLUSTER_WORK/client/node_config.txt"; }

# The cluster every node and client starts from: its members, and each
# member's endpoint (what the in-memory zeroconf would otherwise announce).
_cluster_text() {  # extra lines...
  printf 'cluster_id: %s\ncluster_incarnation_id: 1\n%s' "$CLUSTER_ID" "${1:-}"
  for j in $(seq 1 "$CLUSTER_NODES"); do
    printf 'node_vec { id: %s ip: "%s" node_incarnation_id: 1 }\n' "$j" "$(cluster_address "$j")"
  done
}
_cluster_files() {  # data-dir
  local src=${CLUSTER_SRC:-.} protos
  protos=(-I"$src" -I"${CLUSTER_BUILD:-build}")
  mkdir -p "$1/zentor"
  printf 'zentor_port: %s\nzentor_grpc_port: %s\ndata_dirpath: "%s"\n' "$CLUSTER_PORT" "$((CLUSTER_PORT + 1))" "$1" \
    >"$1/node_config.txt"
  for j in $(seq 1 "$CLUSTER_NODES"); do printf 'endpoint_map { key: %s value: "%s" }\n' "$j" "$(cluster_endpoint "$j")"; done |
    protoc "${protos[@]}" --encode=tarvex.zentor.server.ZentorEndpointProto \
      "$src/zentor/server/address_manager/address_manager.proto" >"$1/zentor/endpoint_info.protobin" || return 1
  _cluster_text | protoc "${protos[@]}" --encode=tarvex.configs.ClusterConfigProto "$src/configs/cluster_config.proto" \
    >"$1/zentor/cached_cluster_config.protobin"
}

# Starts node i (again, after a kill: on the same data) and waits for its
# ready line. Node 1 forms the cluster on its first start; the others join.
cluster_start_node() {  # i
  local i=$1 dir first=()
  dir=$(cluster_dir "$i")
  if [ -z "${cluster_starts[$i]:-}" ]; then
    _cluster_files "$dir" || return 1
    [ "$i" -eq 1 ] && first=(--zentor_form_cluster --zentor_new_cluster_target_view_size="$CLUSTER_NODES")
  fi
  cluster_starts[$i]=$((${cluster_starts[$i]:-0} + 1))
  rm -f "$dir/stdout"  # before the start: the wait below must not see the last run's line
  # shellcheck disable=SC2086,SC2153  # CLUSTER_SERVER_FLAGS is a list of flags; CLUSTER_BIN the caller's
  "$CLUSTER_BIN/zentor_server" --testing_read_node_config_from_path="$dir/node_config.txt" \
    --zentor_node_id="$i" --zentor_cluster_id="$CLUSTER_ID" --zentor_data_dir="$dir/zentor" \
    --connection_multiplexer_bind_address="$(cluster_address "$i")" \
    --sunrpc_server_bind_address="$(cluster_address "$i")" --http_server_bind_address="$(cluster_address "$i")" \
    --allow_program_multiple_instances --zentor_in_test_mode --zeroconf_use_in_memory_impl \
    --cluster_config_use_actual_ip_in_unit_test_mode --zentor_network_rtt_ms=4000 \
    --zentor_process_restart_time_ms=2000 "${first[@]}" ${CLUSTER_SERVER_FLAGS:-} >"$dir/stdout" 2>>"$dir/log" &
  cluster_pid[$i]=$!
  local _
  for _ in $(seq 1 200); do
    grep -q "^zentor_server ready on" "$dir/stdout" 2>/dev/null && return 0
    kill -0 "${cluster_pid[$i]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "server $i did not start; its log:" >&2
  tail -5 "$dir/log" >&2
  return 1
}

cluster_kill_node() {  # i
  kill -KILL "${cluster_pid[$1]}" 2>/dev/null || true
  wait "${cluster_pid[$1]}" 2>/dev/null || true
  unset "cluster_pid[$1]"
}

# Starts every node, stores the cluster configuration (the members then
# register) and waits up to 'secs' for the master's view of all of them.
cluster_form() {  # secs
  local i end
  for i in $(seq 1 "$CLUSTER_NODES"); do cluster_start_node "$i" || return 1; done
  _cluster_files "$CLUSTER_WORK/client" || return 1
  _cluster_text 'test_mode: true
' >"$CLUSTER_WORK/cluster_config.txt"
  end=$((SECONDS + 60))
  # shellcheck disable=SC2046
  until "$CLUSTER_BIN/zentor_load" $(cluster_client_flags) --zentor_endpt="$(cluster_endpoint 1)" \
    --load_cluster_config="$CLUSTER_WORK/cluster_config.txt" --load_session_timeout_secs=10 --minloglevel=2 \
    >"$CLUSTER_WORK/config.out" 2>&1; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "the cluster configuration was not stored: $(tail -1 "$CLUSTER_WORK/config.out")" >&2
      return 1
    fi
    sleep 1
  done
  end=$((SECONDS + $1))
  until [ "$(cluster_view_size)" -ge "$CLUSTER_NODES" ]; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "no view of $CLUSTER_NODES in $1 s" >&2
      return 1
    fi
    sleep 0.5
  done
}

# The master as a running node's "/lookup_master" names it (its address is
# the answer's only dotted quad); empty when none names one.
cluster_master() {
  local i ip
  for i in "${!cluster_pid[@]}"; do
    ip=$(curl -s --max-time 5 "http://$(cluster_endpoint "$i")/lookup_master" 2>/dev/null |
      tr -c '0-9.' ' ' | grep -oE '127\.0\.0\.[0-9]+' | head -1) || true
    if [ -n "$ip" ]; then
      echo "${ip##*.}"
      return
    fi
  done
}

# Members of the master's Paxos view ("View: [1, 2, 3]. ..." on its status
# page); 0 without a master.
cluster_view_size() {
  local m
  m=$(cluster_master)
  [ -n "$m" ] || { echo 0; return; }
  curl -s --max-time 5 "http://$(cluster_endpoint "$m")/" 2>/dev/null | tr '\n' ' ' |
    grep -oE 'Paxos View.*' | grep -oE '\[[^]]*\]' | head -1 | grep -oE '[0-9]+' | wc -l
}

cluster_stop() {
  local pid
  for pid in "${cluster_pid[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${cluster_pid[@]}"; do wait "$pid" 2>/dev/null || true; done
  cluster_pid=()
}
