// A single-threaded closure runner over a fake clock, driven by the test.
// Closures may be added from any thread (HTTP completions); RunUntil drives
// virtual time across real exchanges.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "open_util/thread/closure_runner.h"

namespace tarvex::misc::testing {

class FakeRunner : public thread::ClosureRunner {
 public:
  FakeRunner() : ClosureRunner("fake") {}

  using thread::ClosureRunner::Add;
  using thread::ClosureRunner::AddUnique;

  void Add(std::function<void()> fn) override { Add(std::move(fn), 0); }
  int64_t Add(std::function<void()> fn, int delay_msecs) override {
    std::lock_guard<std::mutex> l(mu_);
    const int64_t id = next_id_++;
    const int64_t when = now_usecs_ + std::max(0, delay_msecs) * int64_t{1000};
    queue_.emplace(std::make_pair(when, id), std::move(fn));
    cv_.notify_all();
    return id;
  }
  void AddUnique(thread::Function<void()> fn) override {
    auto holder = std::make_shared<thread::Function<void()>>(std::move(fn));
    Add([holder] { (*holder)(); });
  }
  int Cancel(int64_t id) override {
    std::lock_guard<std::mutex> l(mu_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->first.second == id) {
        queue_.erase(it);
        ++cancelled_;
        return 0;
      }
    }
    return -1;
  }
  bool IsWorkerThread(thread::ThreadId) override {
    return running_ && std::this_thread::get_id() == driver_;
  }
  bool StackExceedsThreshold(int) override { return deep_stack_; }
  std::pair<int, bool> MaxConcurrency() const override { return {1, false}; }

  // Runs every closure due at the current time, including ones they queue.
  int RunReady() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> l(mu_);
        if (queue_.empty() || queue_.begin()->first.first > now_usecs_) break;
        fn = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
      }
      driver_ = std::this_thread::get_id();
      running_ = true;
      fn();
      running_ = false;
      ++n;
    }
    return n;
  }
  // Moves the clock forward in steps, running closures as they fall due.
  void Advance(int64_t usecs) {
    const int64_t end = now_usecs() + usecs;
    RunReady();
    for (;;) {
      {
        std::lock_guard<std::mutex> l(mu_);
        if (queue_.empty() || queue_.begin()->first.first > end) break;
        now_usecs_ = std::max(now_usecs_, queue_.begin()->first.first);
      }
      RunReady();
    }
    set_now_usecs(end);
    RunReady();
  }

  // Runs closures until 'done' holds, in virtual time: while 'busy' (work
  // outside the runner, such as HTTP exchanges) holds or nothing is queued,
  // it waits in real time; otherwise it moves the clock to the next due
  // closure. False when 'real_limit' passes first.
  bool RunUntil(const std::function<bool()>& done, const std::function<bool()>& busy,
                std::chrono::milliseconds real_limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + real_limit;
    for (;;) {
      RunReady();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> l(mu_);
      const bool due = !queue_.empty() && queue_.begin()->first.first <= now_usecs_;
      if (due) continue;
      if (busy() || queue_.empty()) {
        cv_.wait_for(l, std::chrono::milliseconds(2));
        continue;
      }
      now_usecs_ = std::max(now_usecs_, queue_.begin()->first.first);
    }
  }

  int64_t now_usecs() const {
    std::lock_guard<std::mutex> l(mu_);
    return now_usecs_;
  }
  void set_now_usecs(int64_t t) {
    std::lock_guard<std::mutex> l(mu_);
    now_usecs_ = t;
  }
  size_t pending() const {
    std::lock_guard<std::mutex> l(mu_);
    return queue_.size();
  }
  int cancelled() const { return cancelled_; }
  bool running() const { return running_; }
  void set_deep_stack(bool deep) { deep_stack_ = deep; }
  // Due time (fake usecs) of the earliest pending closure, or -1.
  int64_t NextDue() const {
    std::lock_guard<std::mutex> l(mu_);
    return queue_.empty() ? -1 : queue_.begin()->first.first;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t now_usecs_ = 1'000'000'000'000;
  int64_t next_id_ = 0;
  int cancelled_ = 0;
  bool running_ = false;
  std::thread::id driver_;
  bool deep_stack_ = false;
  std::map<std::pair<int64_t, int64_t>, std::function<void()>> queue_;
};

}  // namespace tarvex::misc::testing
