#!/usr/bin/env bash
# Coordination benchmark: three local coordination servers against three
# local ZooKeeper 3.8 servers, both on loopback (127.0.0.1 to .3), both with
# durable writes, driven by the same load generator (zentor_load) with the
# same keys, 100-byte values and in-flight count:
#   - writes/s: compare-and-set writes (ZooKeeper: setData with a version);
#   - reads/s: linearizable reads (ZooKeeper: sync + getData; plain getData
#     is reported too).
# Prints each side's rate and the paired ratio ours/ZooKeeper per round.
#
# Usage: zentor/testing/load/run_coordination_benchmark.sh   (after a build)
# Settings (environment): BUILD_DIR (build), ROUNDS (3), SECONDS_PER_RUN (10),
# INFLIGHT (16), KEYS (16), ZK_PORT (22181), ZENTOR_PORT (22190).
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
rounds=${ROUNDS:-3}
secs=${SECONDS_PER_RUN:-10}
inflight=${INFLIGHT:-16}
keys=${KEYS:-16}
zk_port=${ZK_PORT:-22181}
zentor_port=${ZENTOR_PORT:-22190}
load=$build/bin/zentor_load
server=$build/bin/zentor_server

for f in "$load" /usr/share/java/zookeeper.jar; do
  [[ -e $f ]] || { echo "missing $f (build the tree; Debian packages zookeeper, libzookeeper-mt-dev)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/coordination-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_zookeeper() {
  local i
  for i in 1 2 3; do
    mkdir -p "$work/zk$i/data" "$work/zk$i/conf" "$work/zk$i/log"
    echo "$i" > "$work/zk$i/data/myid"
    cat > "$work/zk$i/conf/zoo.cfg" <<CFG
tickTime=2000
initLimit=10
syncLimit=5
dataDir=$work/zk$i/data
clientPort=$zk_port
clientPortAddress=127.0.0.$i
server.1=127.0.0.1:2888:3888
server.2=127.0.0.2:2888:3888
server.3=127.0.0.3:2888:3888
forceSync=yes
admin.enableServer=false
maxClientCnxns=0
4lw.commands.whitelist=srvr
CFG
    cat > "$work/zk$i/conf/log4j.properties" <<'CFG'
log4j.rootLogger=WARN, CONSOLE
log4j.appender.CONSOLE=org.apache.log4j.ConsoleAppender
log4j.appender.CONSOLE.layout=org.apache.log4j.PatternLayout
log4j.appender.CONSOLE.layout.ConversionPattern=%d %p %c{1}: %m%n
CFG
    java -Xmx512m -cp "$work/zk$i/conf:/usr/share/java/zookeeper.jar" \
      -Dzookeeper.log.dir="$work/zk$i/log" \
      org.apache.zookeeper.server.quorum.QuorumPeerMain "$work/zk$i/conf/zoo.cfg" \
      > "$work/zk$i/log/out" 2>&1 &
    pids+=($!)
  done
  local hosts=127.0.0.1:$zk_port,127.0.0.2:$zk_port,127.0.0.3:$zk_port
  for _ in $(seq 1 60); do
    if "$load" --load_target=zookeeper --load_zk_hosts="$hosts" --load_bench=writes \
        --load_inflight=1 --load_duration_ms=1 --load_prefix=warmup/ \
        --load_session_timeout_secs=5 > /dev/null 2>&1; then
      return 0
    fi
    sleep 1
  done
  echo "ZooKeeper ensemble did not come up; logs in $work/zk*/log" >&2
  tail -5 "$work"/zk*/log/out >&2
  exit 1
}

start_zentor() {
  [[ -x $server ]] || return 1
  local i
  for i in 1 2 3; do
    mkdir -p "$work/zentor$i/data"
    cat > "$work/zentor$i/node_config.txt" <<CFG
zentor_port: $zentor_port
data_dirpath: "$work/zentor$i/data"
CFG
    "$server" --testing_read_node_config_from_path="$work/zentor$i/node_config.txt" \
      --connection_multiplexer_bind_address=127.0.0.$i --sunrpc_server_bind_address=127.0.0.$i \
      --http_server_bind_address=127.0.0.$i --allow_program_multiple_instances \
      --zentor_node_id=$i --zentor_cluster_id=1 --zentor_form_cluster \
      --zentor_new_cluster_target_view_size=3 --log_dir="$work/zentor$i" \
      > "$work/zentor$i/out" 2>&1 &
    pids+=($!)
  done
}

rate() {  # prints ops_per_sec of one run: target mode extra-flags...
  local target=$1 mode=$2
  shift 2
  "$load" --load_target="$target" --load_bench="$mode" --load_inflight="$inflight" \
    --load_keys="$keys" --load_value_bytes=100 --load_duration_ms=$((secs * 1000)) \
    --load_prefix=bench/ "$@" 2>/dev/null | sed -n 's/.*ops_per_sec=\([0-9.]*\).*/\1/p'
}

start_zookeeper
zk_hosts=127.0.0.1:$zk_port,127.0.0.2:$zk_port,127.0.0.3:$zk_port
have_zentor=0
if start_zentor; then have_zentor=1; fi

printf '%-6s %-22s %12s %12s %8s\n' round measure zentor zookeeper ratio
for r in $(seq 1 "$rounds"); do
  for m in writes reads; do
    zk=$(rate zookeeper "$m" --load_zk_hosts="$zk_hosts")
    ours=-
    if (( have_zentor )); then ours=$(rate zentor "$m" --zentor_endpt=127.0.0.1:"$zentor_port"); fi
    ratio=-
    if [[ $ours != - && -n $ours && -n $zk ]]; then
      ratio=$(awk -v a="$ours" -v b="$zk" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    fi
    printf '%-6s %-22s %12s %12s %8s\n' "$r" "$m" "${ours:--}" "${zk:--}" "$ratio"
  done
  plain=$(rate zookeeper reads --load_zk_hosts="$zk_hosts" --load_zk_sync_reads=false)
  printf '%-6s %-22s %12s %12s %8s\n' "$r" "reads (plain getData)" - "${plain:--}" -
done
if (( ! have_zentor )); then
  echo "zentor_server is not built yet: only the ZooKeeper side ran" >&2
fi
