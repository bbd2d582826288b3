#!/bin/sh
# JSON writing and reading of a configuration with hundreds of nodes and
# disks, against protobuf's MessageToJsonString / JsonStringToMessage, paired
# and alternated by tools/bench/abbench.py (see there for the method).
# Usage: util/proto/run_json_benchmark.sh [build-dir] [nodes] [disks-per-node]
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS,
# BENCH_FILTER (a text the figure's label must contain).
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
if [ -f "$build/build.ninja" ]; then ninja -C "$build" proto_json_benchmark >/dev/null; fi
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$build/bin/proto_json_benchmark" \
  --title "configuration JSON (${2:-300} nodes, ${3:-8} disks each)" --ncpus 1 \
  --min_time "${BENCH_MIN_TIME:-0.3}" --arg="--nodes=${2:-300}" --arg="--disks=${3:-8}" \
  "write vs MessageToJsonString|BM_WriteJson_ours|BM_WriteJson_peer|1" \
  "read vs JsonStringToMessage|BM_ReadJson_ours|BM_ReadJson_peer|1"
