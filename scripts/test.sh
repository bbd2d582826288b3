#!/usr/bin/env bash
# Builds everything and runs all tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
# The pinned azurite for the Azure signer tests (they skip without it).
bash testing/azurite/install.sh "$BUILD_DIR"
# The pinned GCP API descriptions that the checking GCP fakes read.
bash testing/gcp_apis/install.sh "$BUILD_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 "$@"
