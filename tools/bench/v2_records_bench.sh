#!/usr/bin/env bash
# Decodes and re-encodes a page of 1,000 REST v2 views with the record runtime
# and compares with nlohmann-json's plain `json` parsing and dumping the same
# text, paired and alternated by tools/bench/abbench.py (goal: at most 3 times
# its time, a throughput ratio of at least 0.33). Not a test: run it by hand.
#   tools/bench/v2_records_bench.sh
# Settings from the environment: BUILD_DIR, BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD_DIR:-build}
cmake --build "$BUILD" --target v2_records_bench -- -l12 >/dev/null
exec /usr/bin/python3 tools/bench/abbench.py --binary "$BUILD/bin/v2_records_bench" \
  --title "REST v2 records" --ncpus 1 --min_time "${BENCH_MIN_TIME:-0.3}" \
  "page of 1000 views, decode+encode vs nlohmann json|BM_RecordsDecodeEncode/1000|BM_NlohmannParseDump/1000|0.33"
