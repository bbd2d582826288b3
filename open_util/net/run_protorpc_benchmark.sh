#!/bin/sh
# ProtoRpc echo calls per second over SunRPC on loopback against a gRPC
# unary echo (goal: ratio >= 1), and sliced encryption of 16 MiB bodies on
# 8 threads against one-thread OpenSSL AES-GCM (goal: ratio >= 3).
# Usage: open_util/net/run_protorpc_benchmark.sh [build-dir]
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
ninja -C "$build" open_util_net_protorpc_benchmark >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bin/open_util_net_protorpc_benchmark" --benchmark_format=json --benchmark_min_time=1 \
  >"$out" 2>/dev/null
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def get(name, key):
    return runs[name + "/real_time"][key]
ours = get("BM_ProtoRpcSunRpcEcho", "items_per_second")
peer = get("BM_GrpcUnaryEcho", "items_per_second")
print("echo calls, 16 in flight: ProtoRpc/SunRPC %9.0f/s   gRPC %9.0f/s   (x%.2f)"
      % (ours, peer, ours / peer))
ours = get("BM_SlicedEncryption16MiB", "bytes_per_second") / 2**20
peer = get("BM_OpenSslGcmOneThread16MiB", "bytes_per_second") / 2**20
print("16 MiB encryption: sliced on 8 threads %7.0f MiB/s   OpenSSL GCM 1 thread %7.0f MiB/s   (x%.2f)"
      % (ours, peer, ours / peer))
PY
