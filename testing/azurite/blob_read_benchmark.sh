#!/usr/bin/env bash
# Ranged reads of a 1 GiB page blob from azurite through GetBlobRangeOp
# against curl on the same ranges; goal: at least 0.8 of curl's throughput.
# Needs a configured build tree (scripts/build.sh) and azurite installed by
# testing/azurite/install.sh. Extra arguments go to the benchmark
# (--blob_mib, --range_mib, --rounds, --goal).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
bash testing/azurite/install.sh "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target azure_blob_read_benchmark
TARVEX_SOURCE_DIR=$PWD TARVEX_BUILD_DIR=$PWD/$BUILD_DIR "$BUILD_DIR/bin/azure_blob_read_benchmark" "$@"
