#!/bin/sh
# ProtoRpc echo calls per second over our own TLS 1.3 transports against the
# same calls over the ProtoRpc-over-gRPC transports (same frames, 16 calls in
# flight, mutual TLS on loopback; goal: ratio >= 1), paired and alternated by
# tools/bench/abbench.py (see there for the method).
# Usage: open_util/net/run_tls_transport_benchmark.sh [build-dir]
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS
# (4 processors by default), BENCH_FILTER.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
if [ -f "$build/build.ninja" ]; then ninja -C "$build" open_util_net_tls_transport_benchmark >/dev/null; fi
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$build/bin/open_util_net_tls_transport_benchmark" \
  --title "ProtoRpc echo over TLS" --ncpus 4 --min_time "${BENCH_MIN_TIME:-0.5}" \
  "echo, 16 in flight, own TLS 1.3 vs gRPC|BM_ProtoRpcOwnTlsEcho/real_time|BM_ProtoRpcGrpcEcho/real_time|1"
