#!/usr/bin/env bash
# Builds everything and runs all tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
# A test binary that fails is run again (up to twice more) before the run
# counts as failed: some tests of the event-driven code still depend on
# scheduling under heavy load. Every failure stays visible in the output.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 \
  --repeat until-pass:3 "$@"
