#!/bin/sh
# Kill and power-loss runs of the file store, many more than CTest makes.
# Usage: open_util/storage/run_kill_test.sh [build-dir [runs [first-seed]]]
# Each run is one seed; a failure prints the seed and the command that
# replays it. The first seed defaults to one taken from the clock.
# KILL_TEST_DIR: where the runs' directories go (default /dev/shm, where a
# sync costs nothing; on a disk the kill windows are real syncs, and a run
# takes about two seconds instead of a third of one).
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
runs=${2:-300}
seed=${3:-$(date +%s)}
if [ -f "$build/build.ninja" ]; then
  ninja -C "$build" open_util_storage_WAL_filesystem_crash_test >/dev/null
fi
bin=$(find "$build" -name open_util_storage_WAL_filesystem_crash_test -type f -perm -u+x | head -n 1)
echo "runs $runs from seed $seed"
start=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if "$bin" --gtest_filter='WALFilesystemKillTest.*' --kill_test_seed="$seed" --kill_test_runs="$runs" \
    --kill_test_dir="${KILL_TEST_DIR:-/dev/shm}" --gtest_brief=1 >"$log" 2>&1; then
  summary=$(grep -c '^seed ' "$log" || true)
  corrupt=$(grep -c '^seed .*damage:' "$log" || true)
  echo "passed: $summary runs ($corrupt with planted damage) in $(( $(date +%s) - start )) s"
else
  grep -v '^[IWE][0-9]\{8\} ' "$log" | tail -n 40
  exit 1
fi
