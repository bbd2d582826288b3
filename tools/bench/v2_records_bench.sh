#!/usr/bin/env bash
# Decodes and re-encodes a page of REST v2 views with the record runtime and
# compares with nlohmann-json parsing and dumping the same text (goal: at
# most 3 times its time). Not a test: run it by hand after a build.
#   tools/bench/v2_records_bench.sh [views] [repetitions]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD_DIR:-build}
cmake --build "$BUILD" --target v2_records_bench -- -l12 >/dev/null
"$BUILD/bin/v2_records_bench" "${1:-1000}" "${2:-20}"
