#!/bin/sh
# The event driver and the concurrent hash map against their peers, paired
# and alternated by tools/bench/abbench.py (see there for the method).
# Usage: open_util/thread/run_thread_benchmark.sh [build-dir]
# Settings from the environment: BENCH_ROUNDS (default 11: the delayed
# closures' rounds vary most, being mostly waits the scheduler can stretch),
# BENCH_MIN_TIME (the delayed closures' blocks are 1 s whatever it says: see
# the benchmark), BENCH_CPUS, BENCH_FILTER (a text the figure's label must
# contain).
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
if [ -f "$build/build.ninja" ]; then ninja -C "$build" open_util_thread_benchmark >/dev/null; fi
b=BM_
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$build/bin/open_util_thread_benchmark" \
  --title "event driver and concurrent map" --ncpus 5 --min_time "${BENCH_MIN_TIME:-0.3}" \
  --rounds "${BENCH_ROUNDS:-11}" \
  "closures, 4 workers vs asio::thread_pool|${b}EventDriverClosures/real_time|${b}AsioThreadPoolClosures/real_time|1" \
  "closures, 4 workers vs mutex queue|${b}EventDriverClosures/real_time|${b}MutexQueueClosures/real_time|1" \
  "delayed 1-4 ms vs asio steady_timer|${b}EventDriverDelayedClosures/min_time:1.000/real_time|${b}AsioSteadyTimers/min_time:1.000/real_time|1" \
  "map Find, 1 thread vs one shared_mutex|${b}ConcurrentHashMapFind/real_time/threads:1|${b}OneLockSharedMutexMapFind/real_time/threads:1|1" \
  "map Find, 1 thread vs sharded shared_mutex|${b}ConcurrentHashMapFind/real_time/threads:1|${b}SharedMutexMapFind/real_time/threads:1|1" \
  "map Find, 4 threads vs sharded shared_mutex|${b}ConcurrentHashMapFind/real_time/threads:4|${b}SharedMutexMapFind/real_time/threads:4|1" \
  "map Find, 16 threads vs sharded shared_mutex|${b}ConcurrentHashMapFind/real_time/threads:16|${b}SharedMutexMapFind/real_time/threads:16|1" \
  "map Find, 4 threads vs sharded mutex|${b}ConcurrentHashMapFind/real_time/threads:4|${b}MutexUnorderedMapFind/real_time/threads:4|1" \
  "map Find, 16 threads vs sharded mutex|${b}ConcurrentHashMapFind/real_time/threads:16|${b}MutexUnorderedMapFind/real_time/threads:16|1" \
  "map Insert+Erase, 4 threads vs sharded shared_mutex|${b}ConcurrentHashMapWrite/real_time/threads:4|${b}SharedMutexMapWrite/real_time/threads:4|1" \
  "map Insert+Erase, 4 threads vs sharded mutex|${b}ConcurrentHashMapWrite/real_time/threads:4|${b}MutexUnorderedMapWrite/real_time/threads:4|1" \
  "map Insert+Erase, 16 threads vs sharded shared_mutex|${b}ConcurrentHashMapWrite/real_time/threads:16|${b}SharedMutexMapWrite/real_time/threads:16|1" \
  "map Insert+Erase, 16 threads vs sharded mutex|${b}ConcurrentHashMapWrite/real_time/threads:16|${b}MutexUnorderedMapWrite/real_time/threads:16|1"
