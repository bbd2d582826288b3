#!/bin/sh
# Durable appends of the file store against SQLite (WAL journal,
# synchronous=FULL), same record sizes and batches, paired and alternated by
# tools/bench/abbench.py (see there for the method); goal: ratio >= 1.
# Usage: open_util/storage/run_storage_benchmark.sh [build-dir [store flags...]]
# e.g. --wal_filesystem_extend_incr=0 to write without allocating ahead.
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS,
# BENCH_FILTER (a text the figure's label must contain).
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
[ $# -gt 0 ] && shift
if [ -f "$build/build.ninja" ]; then ninja -C "$build" open_util_storage_benchmark >/dev/null; fi
args=""
for flag in "$@"; do args="$args --arg=$flag"; done
# shellcheck disable=SC2086  # store flags are single words
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$build/bin/open_util_storage_benchmark" \
  --title "durable appends" --ncpus 2 --min_time "${BENCH_MIN_TIME:-0.5}" $args \
  "appends, batch 1 vs sqlite|BM_WALFilesystemDurableAppend/1/real_time|BM_SqliteWalFullSyncInsert/1/real_time|1" \
  "appends, batch 100 vs sqlite|BM_WALFilesystemDurableAppend/100/real_time|BM_SqliteWalFullSyncInsert/100/real_time|1"
