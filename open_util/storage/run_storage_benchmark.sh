#!/bin/sh
# Durable appends of the file store against SQLite (WAL journal,
# synchronous=FULL), same record sizes and batches; goal: ratio >= 1.
# Usage: open_util/storage/run_storage_benchmark.sh [build-dir [store flags...]]
# e.g. --wal_filesystem_extend_incr=0 to write without allocating ahead.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
[ $# -gt 0 ] && shift
ninja -C "$build" open_util_storage_benchmark >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bin/open_util_storage_benchmark" --benchmark_format=json --benchmark_min_time=0.5 "$@" \
  >"$out" 2>/dev/null
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for batch in (1, 100):
    ours = runs["BM_WALFilesystemDurableAppend/%d/real_time" % batch]["items_per_second"]
    peer = runs["BM_SqliteWalFullSyncInsert/%d/real_time" % batch]["items_per_second"]
    print("durable appends, batch %3d: WALFilesystem %10.0f/s   sqlite %10.0f/s   (x%.2f)"
          % (batch, ours, peer, ours / peer))
PY
