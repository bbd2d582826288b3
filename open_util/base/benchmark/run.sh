#!/bin/sh
# Buffers, compression and descriptor I/O against std::string, the codecs'
# one-shot calls and plain pread/pwrite, paired and alternated by
# tools/bench/abbench.py (see there for the method). 1 MiB per operation.
# Usage: open_util/base/benchmark/run.sh [build dir]
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS,
# BENCH_FILTER (a text the figure's label must contain, e.g. "zstd").
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build}
if [ -f "$build/build.ninja" ]; then ninja -C "$build" zero_copy_buffer_benchmark >/dev/null; fi
set --
for chunk in 16 64 1024 65536; do
  set -- "$@" "append ${chunk} B vs std::string|BM_Append/$chunk|BM_Append_Peer/$chunk|0.9"
done
codec=0
for name in snappy gzip lz4 zstd; do
  for flat in 0 1; do
    shape=pages; [ $flat = 1 ] && shape=one-block
    set -- "$@" "compress $name ($shape) vs one-shot|BM_Compress/$codec/$flat|BM_Compress_Peer/$codec/$flat|0.9" \
      "uncompress $name ($shape) vs one-shot|BM_UnCompress/$codec/$flat|BM_UnCompress_Peer/$codec/$flat|0.9"
  done
  codec=$((codec + 1))
done
set -- "$@" "write to descriptor vs pwrite|BM_WriteToDescriptor|BM_WriteToDescriptor_Peer|0.9" \
  "read from descriptor vs pread|BM_ReadFromDescriptor|BM_ReadFromDescriptor_Peer|0.9"
exec /usr/bin/python3 "$root/tools/bench/abbench.py" --binary "$build/bin/zero_copy_buffer_benchmark" \
  --title "buffers, compression and descriptor I/O" --ncpus 1 "$@"
