#!/bin/sh
# Builds and runs the concurrency benchmarks once and prints each figure
# beside its peer. Usage: open_util/thread/run_thread_benchmark.sh [build-dir]
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
ninja -C "$build" open_util_thread_benchmark >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bin/open_util_thread_benchmark" --benchmark_format=json --benchmark_min_time=0.5 \
  >"$out" 2>/dev/null
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def rate(name):
    b = runs.get(name)
    return b["items_per_second"] if b else float("nan")
def row(label, ours, peers):
    line = "%-34s %14.0f/s" % (label, rate(ours))
    for peer_label, peer in peers:
        r = rate(peer)
        line += "   %s %14.0f/s (x%.2f)" % (peer_label, r, rate(ours) / r if r else 0)
    print(line)
print("closures, 4 workers")
row("  EventDriver", "BM_EventDriverClosures/real_time",
    [("asio::thread_pool", "BM_AsioThreadPoolClosures/real_time"),
     ("mutex+condvar", "BM_MutexQueueClosures/real_time")])
print("delayed closures (1-4 ms), 4 workers")
row("  EventDriver", "BM_EventDriverDelayedClosures/real_time",
    [("asio steady_timer", "BM_AsioSteadyTimers/real_time")])
print("hash map lookups")
for t in (1, 4, 16):
    row("  ConcurrentHashMap, %2d threads" % t,
        "BM_ConcurrentHashMapFind/real_time/threads:%d" % t,
        [("mutex+unordered_map", "BM_MutexUnorderedMapFind/real_time/threads:%d" % t)])
PY
