// The executor interface of the tree: a closure runner runs closures now or
// after a delay on its own threads; an event driver interface adds
// descriptor readiness and signals.
#pragma once

#include <sys/signalfd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "open_util/base/basictypes.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/function.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/thread_id.h"

namespace tarvex::thread {

class ClosureRunnerStats;

// Monotonic clock in microseconds.
int64_t MonotonicUsecs();

// Options of ClosureRunner::Wrap.
struct WrapOptions {
  // The wrapper calls ExecuteOrAdd (may run the callback inline on the
  // calling thread) rather than Add (always queues it).
  bool execute_or_add = false;
  // The wrapper is called at most once: it moves the callback into the
  // queued closure instead of copying it. It must not be called twice: the
  // second call would queue a moved-from callback.
  bool single_use = false;
  // The wrapper does nothing once this runner's muter is muted (runner
  // destruction, EventDriver::Shutdown).
  bool mute_with_runner = false;
};

// Executor interface: closures run now or after a delay on the runner's
// threads, possibly inline for a caller that already is one of its workers.
//
// Threads: every method may be called from any thread, a worker of this
// runner included, unless its comment says otherwise. Closures run on the
// runner's worker threads, or inline on the caller's thread where a method
// says so; the base class runs nothing itself.
//
// Callbacks after cancel or destruction: a closure that has not started when
// it is cancelled, or when the runner is shut down or destroyed, never runs;
// it is destroyed on the thread that cancelled or shut down (or on a worker,
// see the implementation). Destroying the base class mutes muter() and waits
// for the callbacks it wrapped that are running on other threads; it does not
// drain or drop queued closures, which is the implementation's business.
class ClosureRunner {
 public:
  typedef std::shared_ptr<ClosureRunner> Ptr;

  struct Stats {
    std::string name;
    int32_t max_threads = 0;
    int32_t queue_size = -1;
    int32_t num_executing = -1;
    int64_t num_events = 0;
    double events_per_sec = 0;
    double avg_queuing_delay_usecs = 0;
    double avg_exec_time_usecs = 0;
  };

  explicit ClosureRunner(std::string name);
  // Mutes muter() and waits (spinning) until callbacks it wrapped that run on
  // other threads have returned; a wrapped callback on the destroying thread
  // itself is not waited for.
  virtual ~ClosureRunner();

  // Queues fn; never runs it inline.
  virtual void Add(std::function<void()> fn) = 0;
  // Runs fn inline when the calling thread may (the implementation decides:
  // typically one of its workers, with stack to spare), else queues it as
  // Add. The base class always queues.
  virtual void ExecuteOrAdd(std::function<void()> fn);
  // Runs fn after delay_msecs on a worker; never inline. Returns an id for
  // Cancel, or -1 when there is none (no delay, or the runner refused fn).
  // The base class does not implement delays: calling it is fatal.
  virtual int64_t Add(std::function<void()> fn, int delay_msecs);
  // As Add, for a move-only closure.
  virtual int64_t AddUnique(Function<void()> fn, int delay_msecs);
  virtual void AddUnique(Function<void()> fn) = 0;
  virtual void ExecuteOrAddUnique(Function<void()> fn);
  // Cancels a delayed closure by its id. Returns 2: cancelled now, it will not
  // run; 1: it is already running (it is not interrupted); 0: unknown id,
  // finished or cancelled before. The base class: fatal.
  virtual int Cancel(int64_t id);
  // True when the thread is one of this runner's workers (base class: never).
  virtual bool IsWorkerThread(ThreadId id = ThreadId::Self());
  // True when the calling worker has used more than percent of its stack
  // (negative: the implementation's default threshold). False on a thread
  // that is not a worker, and always in the base class.
  virtual bool StackExceedsThreshold(int percent);
  // The number of threads that may run closures at once, and whether that
  // cap is a hard one.
  virtual std::pair<int, bool> MaxConcurrency() const = 0;
  virtual int64_t NumQueuedEvents() const { return -1; }
  virtual int64_t NumExecutingEvents() const { return -1; }
  virtual void SetMaxConcurrency(int max_concurrency) {}

  // Replaces *cb by a wrapper that, when called from any thread, posts the
  // call with its arguments (copied into the closure) to this runner; see
  // WrapOptions. The wrapper holds a plain pointer to this runner: calling it
  // after the runner is gone is undefined unless mute_with_runner is set,
  // in which case it does nothing (the muter's state outlives the runner).
  // Muting applies when the wrapper is called, not when the queued closure
  // runs: a closure posted before the runner was muted still runs if the
  // runner runs it. A wrapper dropped uncalled destroys the callback on the
  // thread that drops it.
  template <typename... Args>
  void Wrap(std::function<void(Args...)>* cb, WrapOptions options);
  void Wrap(std::function<void()>* cb, WrapOptions options);
  // A move-only callback is always single-use; options.single_use is ignored.
  void Wrap(Function<void()>* cb, WrapOptions options);

  // Sampled statistics; any thread.
  // --closure_runner_enable_stats_tracking, which may be set (through
  // /flagz) while closures run.
  static bool StatsTrackingEnabled();
  static bool ShouldTrackEventStats();
  void RecordEventStats(int64_t queued_usecs, int64_t start_usecs, int64_t end_usecs);
  Stats GetStats(int window_secs) const;

  const std::string& name() const { return name_; }
  CallbackMuter* muter() { return &muter_; }

 protected:
  std::string name_;
  CallbackMuter muter_;

 private:
  std::unique_ptr<ClosureRunnerStats> stats_;

  DISALLOW_COPY_AND_ASSIGN(ClosureRunner);
};

template <typename... Args>
void ClosureRunner::Wrap(std::function<void(Args...)>* cb, WrapOptions options) {
  const bool execute_or_add = options.execute_or_add;
  using Tuple = std::tuple<std::remove_cv_t<std::remove_reference_t<Args>>...>;
  std::function<void(Args...)> inner = std::move(*cb);
  if (options.single_use) {
    *cb = [runner = this, inner = std::move(inner), execute_or_add](Args... args) mutable {
      auto tuple = std::make_shared<Tuple>(std::forward<Args>(args)...);
      std::function<void()> closure = [tuple, callback = std::move(inner)]() {
        std::apply([&callback](auto&... a) { callback(a...); }, *tuple);
      };
      if (execute_or_add) {
        runner->ExecuteOrAdd(std::move(closure));
      } else {
        runner->Add(std::move(closure));
      }
    };
  } else {
    *cb = [runner = this, inner = std::move(inner), execute_or_add](Args... args) {
      auto tuple = std::make_shared<Tuple>(std::forward<Args>(args)...);
      std::function<void()> closure = [tuple, callback = inner]() {
        std::apply([&callback](auto&... a) { callback(a...); }, *tuple);
      };
      if (execute_or_add) {
        runner->ExecuteOrAdd(std::move(closure));
      } else {
        runner->Add(std::move(closure));
      }
    };
  }
  if (options.mute_with_runner) muter_.Wrap(cb);
}

// Runner that also dispatches descriptor readiness and signals.
class EventDriverInterface : public ClosureRunner {
 public:
  using ClosureRunner::ClosureRunner;
  virtual void RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb) = 0;
  virtual void UnregisterDescriptor(int fd) = 0;
  virtual void RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb) = 0;
  virtual void UnregisterSignal(int signo) = 0;
};

}  // namespace tarvex::thread
