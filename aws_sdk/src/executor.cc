/*
 * Runs submitted tasks on background threads, with one detached thread per task in DefaultExecutor
 * and a fixed set of workers sharing a queue in PooledThreadExecutor. In both, a mutex guards the
 * stopping flag and the bookkeeping, and Submit returns false once destruction has begun.
 */
#include "aws/core/utils/threading/Executor.h"

namespace Aws {
namespace Utils {
namespace Threading {

namespace {
thread_local const void* tls_running_executor = nullptr;
}

DefaultExecutor::~DefaultExecutor() {
  std::unique_lock<std::mutex> l(mu_);
  stopping_ = true;
  // A task that drops the last reference to its own executor does not wait for itself.
  const size_t self = tls_running_executor == this ? 1 : 0;
  if (self) tls_running_executor = nullptr;  // tells the task not to touch us again
  cv_.wait(l, [&] { return running_ <= self; });
}

bool DefaultExecutor::Submit(std::function<void()> task) {
  std::lock_guard<std::mutex> l(mu_);
  if (stopping_) return false;
  // Counted before the thread starts, so the destructor also waits for a task that has not begun
  // to run.
  ++running_;
  std::thread([this, task = std::move(task)]() mutable {
    tls_running_executor = this;
    task();
    // Destroys the captures while the task still counts as running. They may hold the last
    // reference to this executor, which the next check then notices.
    task = nullptr;
    if (tls_running_executor != this) return;  // the executor was destroyed by the task
    tls_running_executor = nullptr;
    // Notifying under the lock keeps the destructor from finishing before notify_all has returned.
    std::lock_guard<std::mutex> l(mu_);
    --running_;
    cv_.notify_all();
  }).detach();
  return true;
}

PooledThreadExecutor::PooledThreadExecutor(size_t poolSize, OverflowPolicy policy)
    : pool_size_(poolSize == 0 ? 1 : poolSize), policy_(policy) {
  for (size_t i = 0; i < pool_size_; ++i) threads_.emplace_back([this] { Run(); });
}

PooledThreadExecutor::~PooledThreadExecutor() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

bool PooledThreadExecutor::Submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (stopping_) return false;
    // Only waiting tasks count toward the limit, not those being run. A pool of 4 can have 4
    // running and 4 queued before it refuses.
    if (policy_ == OverflowPolicy::REJECT_IMMEDIATELY && queue_.size() >= pool_size_) {
      return false;
    }
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void PooledThreadExecutor::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      // Tasks queued before the stop are still run, because a worker leaves only when the queue is
      // empty.
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace Threading
}  // namespace Utils
}  // namespace Aws
