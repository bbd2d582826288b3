#!/bin/sh
# Decoding and re-encoding a large list answer (trusted certificate authorities) with the record
# runtime against nlohmann-json's parse and dump of the same text (goal:
# within 2 times its time, i.e. at least half its throughput), paired and
# alternated by tools/bench/abbench.py. Run by hand after a build.
# Usage: quelby/cli/adapter/run_list_answer_benchmark.sh [build-dir] [authorities]
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS.
set -e
src=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$src/build}
if [ -f "$build/build.ninja" ]; then ninja -C "$build" list_answer_benchmark >/dev/null; fi
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$build/bin/list_answer_benchmark" \
  --title "list answer of ${2:-20000} trusted CAs, decode + encode" --ncpus 1 \
  --min_time "${BENCH_MIN_TIME:-0.5}" --arg="--cas=${2:-20000}" \
  "decode+encode vs nlohmann-json parse+dump|BM_DecodeEncode_ours|BM_DecodeEncode_peer|0.5"
