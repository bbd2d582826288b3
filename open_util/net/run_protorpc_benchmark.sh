#!/bin/sh
# ProtoRpc echo calls per second over SunRPC on loopback against a gRPC
# echo written on gRPC's callback API, 16 and 64 calls in flight on both
# sides (goal: ratio >= 1), and sliced encryption of 16 MiB bodies on
# 8 threads against one-thread OpenSSL AES-GCM (goal: ratio >= 3), paired and
# alternated by tools/bench/abbench.py (see there for the method).
# Usage: open_util/net/run_protorpc_benchmark.sh [build-dir]
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS
# (8 processors by default, the sliced encryption's threads), BENCH_FILTER.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
if [ -f "$build/build.ninja" ]; then ninja -C "$build" open_util_net_protorpc_benchmark >/dev/null; fi
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$build/bin/open_util_net_protorpc_benchmark" \
  --title "ProtoRpc calls and sliced encryption" --ncpus 8 --min_time "${BENCH_MIN_TIME:-0.5}" \
  "echo, 16 in flight, SunRPC vs gRPC callback API|BM_ProtoRpcSunRpcEcho/16/real_time|BM_GrpcCallbackEcho/16/real_time|1" \
  "echo, 64 in flight, SunRPC vs gRPC callback API|BM_ProtoRpcSunRpcEcho/64/real_time|BM_GrpcCallbackEcho/64/real_time|1" \
  "16 MiB, sliced on 8 threads vs GCM 1 thread|BM_SlicedEncryption16MiB/real_time|BM_OpenSslGcmOneThread16MiB/real_time|3"
