/*
 * Supplies the base behaviour of a closure runner: wrappers that post callbacks to it, sampled
 * statistics, and fallbacks for optional operations. A wrapper moves or copies its callback into a
 * closure and hands it to the virtual Add or ExecuteOrAdd family. For statistics, a caller asks
 * ShouldTrackEventStats, passes three timestamps to RecordEventStats, and GetStats later scales
 * the samples back up. Recording and reading share one spin lock.
 */
#include "open_util/thread/closure_runner.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/random.h"
#include "open_util/base/stats.h"


DEFINE_bool(closure_runner_enable_stats_tracking, false,
            "If set to true, ClosureRunner will compute sliding window stats.");
DEFINE_int32(closure_runner_stats_event_sample_one_in, 10,
             "Sample one event every this number of events to track stats. Only relevant when "
             "closure_runner_enable_stats_tracking is set to true.");
DEFINE_int32(closure_runner_stats_sliding_window_secs, 60,
             "Size of the sliding window for tracking the ClosureRunner stats.");

namespace tarvex::thread {

int64_t MonotonicUsecs() { return MonotonicTime::NowUsecs(); }

class ClosureRunnerStats {
 public:
  explicit ClosureRunnerStats(int64_t window_usecs)
      : window_usecs_(window_usecs),
        num_events_stat_(window_usecs, 60),
        queuing_delay_stat_(window_usecs, 60),
        exec_time_stat_(window_usecs, 60) {}

  // Fixed at construction, so a later change of the window flag does not affect an existing
  // runner.
  int64_t window_usecs_;
  // Guards the three series, so that a reader sees count and sums that belong together.
  mutable SpinLock stats_lock_;
  SlidingWindowStat num_events_stat_;
  SlidingWindowStat queuing_delay_stat_;
  SlidingWindowStat exec_time_stat_;
};

ClosureRunner::ClosureRunner(std::string name)
    : name_(std::move(name)),
      stats_(std::make_unique<ClosureRunnerStats>(
          std::max(1, FLAGS_closure_runner_stats_sliding_window_secs) * 1000000LL)) {}

// Muting first stops new wrapped calls from entering, so the wait can finish. The derived part is
// already destroyed when this body runs, so the wait covers only the base's members.
ClosureRunner::~ClosureRunner() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ClosureRunner::ExecuteOrAdd(std::function<void()> fn) { Add(std::move(fn)); }

int64_t ClosureRunner::Add(std::function<void()> fn, int delay_msecs) {
  LOG(FATAL) << "Method not implemented";
  // Not reached, since LOG(FATAL) ends the process.
  return -1;
}

int64_t ClosureRunner::AddUnique(Function<void()> fn, int delay_msecs) {
  LOG(FATAL) << "Method not implemented";
  return -1;
}

void ClosureRunner::ExecuteOrAddUnique(Function<void()> fn) { AddUnique(std::move(fn)); }

int ClosureRunner::Cancel(int64_t id) {
  LOG(FATAL) << "Method not implemented";
  return 0;
}

bool ClosureRunner::IsWorkerThread(ThreadId id) { return false; }

bool ClosureRunner::StackExceedsThreshold(int percent) { return false; }

bool ClosureRunner::StatsTrackingEnabled() {
  // Relaxed order is enough because no other data is published through the flag.
  return __atomic_load_n(&FLAGS_closure_runner_enable_stats_tracking, __ATOMIC_RELAXED);
}

bool ClosureRunner::ShouldTrackEventStats() {
  if (!StatsTrackingEnabled()) return false;
  return ACMRandom::Singleton()->OneIn(FLAGS_closure_runner_stats_event_sample_one_in);
}

// The times must come from the monotonic clock that GetStats reads. Queued at 1000, started at
// 1300 and ended at 1500 gives a delay of 300 and a run time of 200. All three values are filed
// under end_usecs, so they fall into the same window.
void ClosureRunner::RecordEventStats(int64_t queued_usecs, int64_t start_usecs,
                                     int64_t end_usecs) {
  ScopedSpinLocker sl(&stats_->stats_lock_);
  stats_->num_events_stat_.AddValue(1, end_usecs);
  stats_->queuing_delay_stat_.AddValue(start_usecs - queued_usecs, end_usecs);
  stats_->exec_time_stat_.AddValue(end_usecs - start_usecs, end_usecs);
}

ClosureRunner::Stats ClosureRunner::GetStats(int window_secs) const {
  Stats stats;
  if (name_.empty()) {
    char buf[64];
    snprintf(buf, sizeof(buf), "unknown_%p", static_cast<const void*>(this));
    stats.name = buf;
  } else {
    stats.name = name_;
  }
  // These virtual calls come before the lock is taken, so no implementation code runs under it.
  stats.max_threads = MaxConcurrency().first;
  stats.queue_size = static_cast<int32_t>(NumQueuedEvents());
  stats.num_executing = static_cast<int32_t>(NumExecutingEvents());
  const int64_t now = MonotonicTime::NowUsecs();
  ScopedSpinLocker sl(&stats_->stats_lock_, true);
  const int64_t w = stats_->window_usecs_;
  // Below 1 means the whole window, and longer requests are cut to it: 600 seconds with a 60
  // second window gives 60.
  const int64_t query = window_secs < 1 ? w : std::min<int64_t>(window_secs * 1000000LL, w);
  // Moves the end of the window into the future so that its start lands at now - query. With w =
  // 60s and query = 30s it spans now - 30s to now + 30s, of which only the past half holds data.
  const int64_t at = now + w - query;
  const int64_t count = stats_->num_events_stat_.Get(at, w);
  // Uses the current sampling rate: 50 samples at one in 10 report 500 events.
  stats.num_events = count * FLAGS_closure_runner_stats_event_sample_one_in;
  stats.events_per_sec = static_cast<double>(stats.num_events) / query * 1000000.0;
  // The sums cover sampled events only, so they are divided by the unscaled count; at least 1
  // avoids dividing by zero.
  const int64_t divisor = std::max<int64_t>(count, 1);
  stats.avg_queuing_delay_usecs =
      static_cast<double>(stats_->queuing_delay_stat_.Get(at, w)) / divisor;
  stats.avg_exec_time_usecs = static_cast<double>(stats_->exec_time_stat_.Get(at, w)) / divisor;
  return stats;
}

void ClosureRunner::Wrap(std::function<void()>* cb, WrapOptions options) {
  const bool execute_or_add = options.execute_or_add;
  std::function<void()> inner = std::move(*cb);
  if (options.single_use) {
    *cb = [runner = this, inner = std::move(inner), execute_or_add]() mutable {
      std::function<void()> closure = std::move(inner);
      if (execute_or_add) {
        runner->ExecuteOrAdd(std::move(closure));
      } else {
        runner->Add(std::move(closure));
      }
    };
  } else {
    *cb = [runner = this, inner = std::move(inner), execute_or_add]() {
      if (execute_or_add) {
        // Passes a copy, so the wrapper can be called again.
        runner->ExecuteOrAdd(inner);
      } else {
        runner->Add(inner);
      }
    };
  }
  // Applied last to be the outermost layer: a muted call returns before it touches the runner
  // pointer.
  if (options.mute_with_runner) muter_.Wrap(cb);
}

void ClosureRunner::Wrap(Function<void()>* cb, WrapOptions options) {
  const bool execute_or_add = options.execute_or_add;
  Function<void()> inner = std::move(*cb);
  *cb = [runner = this, inner = std::move(inner), execute_or_add]() mutable {
    if (execute_or_add) {
      // Moves inner out, which leaves nothing for a second call.
      runner->ExecuteOrAddUnique(std::move(inner));
    } else {
      runner->AddUnique(std::move(inner));
    }
  };
  if (options.mute_with_runner) muter_.Wrap(cb);
}

}  // namespace tarvex::thread
