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

// Executor interface: closures run now or after a delay on the runner's
// threads, possibly inline for a caller that already is one of its workers.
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
  virtual ~ClosureRunner();

  virtual void Add(std::function<void()> fn) = 0;
  virtual void ExecuteOrAdd(std::function<void()> fn);
  virtual int64_t Add(std::function<void()> fn, int delay_msecs);
  virtual int64_t AddUnique(Function<void()> fn, int delay_msecs);
  virtual void AddUnique(Function<void()> fn) = 0;
  virtual void ExecuteOrAddUnique(Function<void()> fn);
  // 2: cancelled now; 1: already running; 0: unknown, finished or cancelled before.
  virtual int Cancel(int64_t id);
  virtual bool IsWorkerThread(ThreadId id = ThreadId::Self());
  virtual bool StackExceedsThreshold(int percent);
  virtual std::pair<int, bool> MaxConcurrency() const = 0;
  virtual int64_t NumQueuedEvents() const { return -1; }
  virtual int64_t NumExecutingEvents() const { return -1; }
  virtual void SetMaxConcurrency(int max_concurrency) {}

  static bool ShouldTrackEventStats();
  void RecordEventStats(int64_t queued_usecs, int64_t start_usecs, int64_t end_usecs);
  Stats GetStats(int window_secs) const;

  // Replaces *cb by a wrapper that posts the call to this runner.
  template <typename... Args>
  void Wrap(std::function<void(Args...)>* cb, bool execute_or_add, bool single_use,
            bool mute_with_runner);
  void Wrap(std::function<void()>* cb, bool execute_or_add, bool single_use,
            bool mute_with_runner);
  void Wrap(Function<void()>* cb, bool execute_or_add, bool mute_with_runner);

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
void ClosureRunner::Wrap(std::function<void(Args...)>* cb, bool execute_or_add, bool single_use,
                         bool mute_with_runner) {
  using Tuple = std::tuple<std::remove_cv_t<std::remove_reference_t<Args>>...>;
  std::function<void(Args...)> inner = std::move(*cb);
  if (single_use) {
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
  if (mute_with_runner) muter_.Wrap(cb);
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
