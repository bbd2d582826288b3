#!/bin/bash
# Builds and runs the EBS block benchmark: 256 blocks of 512 KiB written and
# read back through the connector's operations and through boto3, both against
# the local AWS (moto behind the test shim).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../../../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake --build "$build" --target ebs_blocks_benchmark -- -l12
export TARVEX_SOURCE_DIR="$root"
exec "$build/bin/ebs_blocks_benchmark" "$@"
