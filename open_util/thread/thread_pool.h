// Fixed set of workers on guarded stacks running closures from one FIFO queue.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "open_util/base/contiguous_buffer.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/concurrent_queue.h"

namespace tarvex::thread {

// The destructor must not run on one of the pool's own workers, since it joins them all. A
// worker's closure that adds another after the stop markers may see it destroyed unrun.
class ThreadPool : public ClosureRunner {
 public:
  typedef std::shared_ptr<ThreadPool> Ptr;

  struct Params {
    Params();
    std::string name;
    // A multiple of the page size and at least 16384, or the constructor ends the process.
    int32_t stack_bytes;
    // Limit on closures waiting, not counting those already running; 0 means no limit.
    int32_t max_queued = 0;
    // When false, closures only pile up until the owner calls CreateWorkers.
    bool create_workers = true;
    std::function<void()> thread_start_cb;
    std::function<void()> thread_exit_cb;
  };

  ThreadPool(int worker_count, const Params& params = Params());
  ~ThreadPool() override;

  void Add(std::function<void()> fn) override;
  void ExecuteOrAdd(std::function<void()> fn) override;
  using ClosureRunner::Add;
  using ClosureRunner::AddUnique;
  void AddUnique(Function<void()> fn) override;
  void ExecuteOrAddUnique(Function<void()> fn) override;
  bool IsWorkerThread(ThreadId id = ThreadId::Self()) override;
  std::pair<int, bool> MaxConcurrency() const override { return {worker_count_, false}; }
  int64_t NumQueuedEvents() const override { return queue_->size(); }
  // Counts workers that are not asleep, so one that is starting up or looking for work is
  // included.
  int64_t NumExecutingEvents() const override {
    return worker_count_ - Atomic::Read(&num_idle_workers_);
  }

  void CreateWorkers(const std::function<void()>& start_cb);
  // False only when the queue is full and `wait` is false.
  bool QueueWork(Function<void()> fn, bool wait);
  int64_t QueueSize() const { return queue_->size(); }

 private:
  static void* Worker(void* pool);
  void TerminateWorkers();
  bool CanRunInline();

  const int32_t worker_count_;
  int32_t num_started_workers_ = 0;
  int32_t stack_bytes_;
  ContiguousBuffer stack_storage_;
  const int32_t max_queued_;
  std::function<void()> thread_start_cb_;
  std::function<void()> thread_exit_cb_;
  std::shared_ptr<ConcurrentQueue<Function<void()>>> queue_;
  // Kept up only when max_queued_ is above 0. Blocked adders sleep on this word, and it passes the
  // limit for a moment when one claims a slot in vain.
  int32_t num_queued_ = 0;
  int32_t num_blocked_adders_ = 0;
  int32_t num_idle_workers_ = 0;
  mutable SpinLock lock_;
  std::unordered_set<ThreadId, ThreadIdHash> worker_id_set_;
};

// Every live thread pool of the process.
class ThreadPoolRegistry {
 public:
  static ThreadPoolRegistry* Singleton();
  void Add(const ThreadPool* tp);
  void Remove(const ThreadPool* tp);
  void Visit(const std::function<void(const ThreadPool*)>& visitor) const;

 private:
  mutable SpinLock lock_;
  // Not owned; pools enter and leave through their constructor and destructor.
  std::unordered_set<const ThreadPool*> thread_pool_set_;
};

}  // namespace tarvex::thread
