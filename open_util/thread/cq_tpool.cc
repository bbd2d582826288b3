/*
 * Turns completions of a gRPC queue into callbacks on pool threads. Execute puts the callback in a
 * heap-allocated function whose address is the operation's tag; a polling loop takes the tag from
 * the queue, calls it and deletes it. Add builds delayed calls on this, with alarms kept in a map
 * until they complete. shutdown_lock_ orders starting operations (shared) against closing the
 * queue (exclusive).
 */
#include "open_util/thread/cq_tpool.h"

#include <unordered_set>

#include <glog/logging.h>
#include <grpc/support/time.h>
#include <grpcpp/server_context.h>

#include "open_util/base/fast_scoped_runner.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/trigger.h"

namespace tarvex::thread {

namespace {

// A tag crosses threads through gRPC's completion queue, whose locking the
// thread sanitizer cannot see (the library is not built with it): the hand-off
// is named to it here.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void TagPosted(void* tag) { __tsan_release(tag); }
void TagTaken(void* tag) { __tsan_acquire(tag); }
#else
void TagPosted(void*) {}
void TagTaken(void*) {}
#endif

class CqThreadPoolRegistry {
 public:
  static CqThreadPoolRegistry* GetSingleton() {
    // Never deleted, so a pool destroyed during static destruction can still unregister.
    static CqThreadPoolRegistry* registry = new CqThreadPoolRegistry();
    return registry;
  }
  void Register(void* cq_ptr) {
    ScopedSpinLocker sl(&lock_);
    LOG(INFO) << "Registering CQ: " << cq_ptr;
    CHECK(active_completion_queues_.emplace(cq_ptr).second)
        << "A single completion queue can be part of only on thread pool.";
  }
  void Unregister(void* cq_ptr) {
    ScopedSpinLocker sl(&lock_);
    active_completion_queues_.erase(cq_ptr);
  }

 private:
  SpinLock lock_{""};
  std::unordered_set<void*> active_completion_queues_;
};

}  // namespace

CqThreadPool::CqThreadPool(std::unique_ptr<grpc::CompletionQueue> cq, int num_threads,
                           std::string name)
    : cq_(std::move(cq)),
      thread_pool_(std::make_shared<ThreadPool>(num_threads)),
      name_(std::move(name)),
      shutdown_lock_(""),
      alarm_map_lock_("") {
  CqThreadPoolRegistry::GetSingleton()->Register(cq_.get());
  StartPolling();
}

CqThreadPool::~CqThreadPool() {
  {
    // Dropping the last reference to an alarm cancels it, so its tag comes back with ok false and
    // ShutDown need not wait for a far deadline. The swap moves that destruction outside
    // alarm_map_lock_, which the done callbacks take.
    std::unordered_map<void*, std::shared_ptr<grpc::Alarm>> alarms;
    {
      ScopedSpinLocker sl(&alarm_map_lock_);
      alarms.swap(alarm_map_);
    }
  }
  ShutDown();
  // Must come before cq_ is freed, as a new queue could then get the same address and fail
  // Register's check.
  CqThreadPoolRegistry::GetSingleton()->Unregister(cq_.get());
  LOG(WARNING) << "~CqThreadPool" << " done: " << Description();
  thread_pool_.reset();
}

std::string CqThreadPool::Description() const {
  return StringPrintf("[ %s - %p - %p ]", name_.c_str(), static_cast<void*>(cq_.get()),
                      static_cast<const void*>(this));
}

void CqThreadPool::StartPolling() {
  {
    ScopedSpinLocker sl(&shutdown_lock_, true);
    CHECK(!shutdown_initiated_);
  }
  auto trigger = std::make_shared<Trigger>();
  std::function<void()> poll = [this, trigger]() {
    trigger->Invoke(1);
    void* tag = nullptr;
    bool ok = false;
    // Next returns false only once the queue is shut down and drained, so operations pending at
    // shutdown still get their callbacks.
    while (cq_->Next(&tag, &ok)) {
      TagTaken(tag);
      auto* done = static_cast<std::function<void(bool)>*>(tag);
      (*done)(ok);
      delete done;
    }
    LOG(WARNING) << "Polling loop ended: " << Description();
  };
  muter_.Wrap(&poll);
  const int n = thread_pool_->MaxConcurrency().first;
  for (int i = 0; i < n; ++i) thread_pool_->Add(poll);
  trigger->Wait(n);
}

void CqThreadPool::Execute(std::function<void(void*)> fn, std::function<void(bool)> done_cb) {
  CHECK(done_cb);
  auto* tag = new std::function<void(bool)>(done_cb);
  // Held through fn(tag), so ShutDown cannot close the queue between the check and the start of
  // the operation; gRPC forbids new operations after that.
  ScopedSpinLocker sl(&shutdown_lock_, true);
  if (shutdown_initiated_) {
    LOG(WARNING) << "Not executing event as shutdown is in progress: " << Description();
    thread_pool_->Add([done_cb]() { done_cb(false); });
    delete tag;
    return;
  }
  // Must precede fn: the operation can complete, and a pool thread delete the tag, before fn
  // returns.
  TagPosted(tag);
  fn(tag);
}

std::shared_ptr<grpc::Alarm> CqThreadPool::Add(std::function<void()> fn, int64_t delay_msecs) {
  auto alarm = std::make_shared<grpc::Alarm>();
  {
    // Stored before Execute, since the done callback may look the alarm up before Add returns.
    // This reference keeps the alarm alive when the caller drops the returned one.
    ScopedSpinLocker sl(&alarm_map_lock_);
    CHECK(alarm_map_.emplace(alarm.get(), alarm).second);
  }
  grpc::Alarm* raw = alarm.get();
  Execute(
      [this, raw, delay_msecs](void* tag) {
        const gpr_timespec deadline =
            gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC),
                         gpr_time_from_millis(delay_msecs, GPR_TIMESPAN));
        raw->Set(cq_.get(), deadline, tag);
      },
      [this, raw, fn](bool ok) {
        std::shared_ptr<grpc::Alarm> keep;  // dropped after the lock
        ScopedSpinLocker sl(&alarm_map_lock_);
        // Here raw is just a key; capturing the shared pointer instead would keep the alarm alive
        // and defeat the cancelling in the destructor.
        auto it = alarm_map_.find(raw);
        if (it != alarm_map_.end()) {
          keep = std::move(it->second);
          alarm_map_.erase(it);
        }
        // Left to the locker rather than called here, because an fn that calls Add would block on
        // alarm_map_lock_.
        if (ok) sl.RegisterReleaseOrDestructionCallback(fn);
      });
  return alarm;
}

void CqThreadPool::ShutDown() {
  // Set by the first call only, and reset after the wait below so that the logged time covers
  // draining the loops.
  std::shared_ptr<FastScopedRunner<std::function<void()>>> timer;
  {
    ScopedSpinLocker sl(&shutdown_lock_);
    if (!shutdown_initiated_) {
      LOG(WARNING) << "Initiating shutdown of CqThreadpool: " << Description();
      const int64_t start_msecs = WallTime::NowUsecs() / 1000;
      const std::string description = Description();
      timer = std::make_shared<FastScopedRunner<std::function<void()>>>(
          std::function<void()>([start_msecs, description]() {
            VLOG(2) << "Shutting down CqThreadpool '" << description << "' took(msecs): "
                    << WallTime::NowUsecs() / 1000 - start_msecs;
          }));
      shutdown_initiated_ = true;
      cq_->Shutdown();
      LOG(WARNING) << "Finished shutdown of CqThreadpool: " << Description();
    }
  }
  // Done without shutdown_lock_: callbacks still draining may call Execute, which would block on a
  // holder waiting here.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  timer.reset();
}

// The base takes ownership through cq.get(), and release() then stops the parameter from deleting
// the same queue; server_cq_ is a plain alias.
ServerCqThreadPool::ServerCqThreadPool(std::unique_ptr<grpc::ServerCompletionQueue> cq,
                                       int num_threads, std::string name)
    : CqThreadPool(std::unique_ptr<grpc::CompletionQueue>(cq.get()), num_threads,
                   std::move(name)),
      server_cq_(cq.release()) {}

ServerCqThreadPool::~ServerCqThreadPool() = default;

}  // namespace tarvex::thread
