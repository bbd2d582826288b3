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
#        zentor/testing/load/run_coordination_benchmark.sh --trace
#   --trace: no ZooKeeper; one writes run on our servers with their round
#   traces on (INFLIGHT 1 unless set), then the per-round timeline of
#   round_timeline.py: each step's median and p90, and each event driver's
#   queueing delay (the servers' /edz pages). TRACE_KEEP=<dir> keeps the
#   raw traces there.
# Settings (environment): BUILD_DIR (build), ROUNDS (3), SECONDS_PER_RUN (10),
# INFLIGHT (16), KEYS (16), ZK_PORT (22181), ZENTOR_PORT (22190),
# ZENTOR_FLAGS (more flags for our servers, split at spaces).
set -euo pipefail

trace=0
[ "${1:-}" = --trace ] && trace=1

root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
rounds=${ROUNDS:-3}
secs=${SECONDS_PER_RUN:-10}
inflight=${INFLIGHT:-16}
[ "$trace" = 1 ] && inflight=${INFLIGHT:-1}
keys=${KEYS:-16}
zk_port=${ZK_PORT:-22181}
zentor_port=${ZENTOR_PORT:-22190}
load=$build/bin/zentor_load
server=$build/bin/zentor_server
# shellcheck source=zentor/testing/load/local_cluster.sh
source "$root/zentor/testing/load/local_cluster.sh"

for f in "$load" "$server" /usr/share/java/zookeeper.jar; do
  [[ -e $f ]] || { echo "missing $f (build the tree; Debian packages zookeeper, libzookeeper-mt-dev)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/coordination-bench.XXXXXX)
pids=()
cleanup() {
  cluster_stop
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
server.1=127.0.0.1:$((zk_port + 1)):$((zk_port + 2))
server.2=127.0.0.2:$((zk_port + 1)):$((zk_port + 2))
server.3=127.0.0.3:$((zk_port + 1)):$((zk_port + 2))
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

# Three coordination servers on 127.0.0.1 to .3, their log kept through
# Paxos (every acceptor and proposer write synced).
start_zentor() {
  # shellcheck disable=SC2034  # read by local_cluster.sh
  CLUSTER_WORK=$work/zentor CLUSTER_BIN=$build/bin CLUSTER_SRC=$root CLUSTER_BUILD=$build
  # shellcheck disable=SC2034
  CLUSTER_PORT=$zentor_port CLUSTER_NODES=3
  # Warnings and errors only, as the ZooKeeper servers log.
  CLUSTER_SERVER_FLAGS="--minloglevel=1 ${ZENTOR_FLAGS:-}"
  if [ "$trace" = 1 ]; then
    mkdir -p "$work/trace"
    CLUSTER_SERVER_FLAGS+=" --zentor_round_trace_dir=$work/trace --closure_runner_enable_stats_tracking"
    CLUSTER_SERVER_FLAGS+=" --closure_runner_stats_event_sample_one_in=1"
  fi
  mkdir -p "$CLUSTER_WORK"
  cluster_form 120 || { echo "the coordination servers did not form a cluster; logs in $CLUSTER_WORK" >&2; exit 1; }
}

rate() {  # prints ops_per_sec of one run: target mode extra-flags...
  local target=$1 mode=$2
  shift 2
  "$load" --load_target="$target" --load_bench="$mode" --load_inflight="$inflight" \
    --load_keys="$keys" --load_value_bytes=100 --load_duration_ms=$((secs * 1000)) \
    --load_prefix=bench/ "$@" 2>/dev/null | sed -n 's/.*ops_per_sec=\([0-9.]*\).*/\1/p'
}

if [ "$trace" = 1 ]; then
  start_zentor
  echo "coordination cluster formed (master node $(cluster_master)); tracing one writes run"
  echo "in flight $inflight, $keys keys, 100-byte values, $secs s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  # The steps of the forming are not rounds of this run.
  sleep 1
  since=$(python3 -c 'import time; print(time.monotonic_ns())')
  secs_before=$secs
  us=$(rate zentor writes "$(cluster_client_flags)" --zentor_endpt="$(cluster_endpoint 1)")
  echo "writes/s (compare-and-set): ${us:--}"
  for i in 1 2 3; do
    curl -s --max-time 5 "http://$(cluster_endpoint "$i")/edz?interval=$((secs_before + 5))" \
      > "$work/edz.node$i" 2>/dev/null || true
  done
  cluster_stop
  [ -n "${TRACE_KEEP:-}" ] && mkdir -p "$TRACE_KEEP" && cp "$work"/trace/round_trace.* "$work"/edz.node* "$TRACE_KEEP"/
  python3 "$root/zentor/testing/load/round_timeline.py" --since="$since" "$work/trace" "$work"/edz.node*
  exit 0
fi

start_zookeeper
zk_hosts=127.0.0.1:$zk_port,127.0.0.2:$zk_port,127.0.0.3:$zk_port
start_zentor
echo "ZooKeeper ensemble up; coordination cluster formed (master node $(cluster_master))"
echo "in flight $inflight, $keys keys, 100-byte values, $secs s per run; load average $(cut -d' ' -f1-3 /proc/loadavg)"
ours() { rate zentor "$@" "$(cluster_client_flags)" --zentor_endpt="$(cluster_endpoint 1)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b <= 0) print "-"; else printf "%.3f", a / b }'; }

printf '%-6s %-26s %12s %12s %8s\n' round measure zentor zookeeper ratio
for r in $(seq 1 "$rounds"); do
  for m in writes reads; do
    zk=$(rate zookeeper "$m" --load_zk_hosts="$zk_hosts")
    us=$(ours "$m")
    name="writes/s (compare-and-set)"
    [ "$m" = reads ] && name="reads/s (linearizable)"
    printf '%-6s %-26s %12s %12s %8s\n' "$r" "$name" "${us:--}" "${zk:--}" "$(ratio "$us" "$zk")"
  done
  plain=$(rate zookeeper reads --load_zk_hosts="$zk_hosts" --load_zk_sync_reads=false)
  printf '%-6s %-26s %12s %12s %8s\n' "$r" "reads/s (ZK plain getData)" "${us:--}" "${plain:--}" "$(ratio "$us" "$plain")"
done
