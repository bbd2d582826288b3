#!/bin/sh
# JSON writing and reading of a configuration with hundreds of nodes and
# disks, against protobuf's MessageToJsonString / JsonStringToMessage.
# Usage: util/proto/run_json_benchmark.sh [build-dir] [nodes] [disks-per-node] [rounds]
set -e
build=${1:-build}
ninja -C "$build" proto_json_benchmark >/dev/null
"$build/bin/proto_json_benchmark" "${2:-300}" "${3:-8}" "${4:-20}"
