#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Aws {
namespace Utils {
namespace Threading {

// Runs the asynchronous calls of a client.
class Executor {
 public:
  virtual ~Executor() = default;
  // False when the executor no longer takes work.
  virtual bool Submit(std::function<void()> task) = 0;
};

// One detached thread per task; the destructor waits until the tasks have finished (a task
// that destroys the executor is not waited for).
class DefaultExecutor : public Executor {
 public:
  DefaultExecutor() = default;
  ~DefaultExecutor() override;
  bool Submit(std::function<void()> task) override;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t running_ = 0;
  bool stopping_ = false;
};

enum class OverflowPolicy { QUEUE_TASKS_EVENLY_ACROSS_THREADS, REJECT_IMMEDIATELY };

// A fixed pool of threads over one queue.
class PooledThreadExecutor : public Executor {
 public:
  explicit PooledThreadExecutor(
      size_t poolSize, OverflowPolicy policy = OverflowPolicy::QUEUE_TASKS_EVENLY_ACROSS_THREADS);
  ~PooledThreadExecutor() override;
  bool Submit(std::function<void()> task) override;

 private:
  void Run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t pool_size_;
  OverflowPolicy policy_;
  bool stopping_ = false;
};

}  // namespace Threading
}  // namespace Utils
}  // namespace Aws
