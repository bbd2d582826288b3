// Wraps callbacks so that they do nothing once the owner has muted them, and
// lets the owner wait until callbacks running on other threads have returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/basictypes.h"
#include "open_util/thread/function.h"

namespace tarvex::thread {

// The owner keeps one WrapperState and each wrapper shares it, so a wrapper can still read the
// muted flag after the muter is gone. Destruction neither mutes nor waits; an owner that needs
// either calls MuteCallbacks and then WaitForCompletion first.
class CallbackMuter {
 public:
  struct WrapperState {
    // Threads currently inside a callback of this state; also the futex word, which has to be 32
    // bits wide.
    int32_t num_tracked_threads = 0;
    bool muted = false;
    // Stays set after the first sleeping wait, so later releases keep issuing a wake.
    bool has_waiter = false;

    // One tracked execution on the calling thread.
    class ThreadExecutionTracker {
     public:
      explicit ThreadExecutionTracker(WrapperState* state);
      ~ThreadExecutionTracker() { Untrack(); }
      // Takes effect once, and only while this tracker is at the back of its thread's stack.
      void Untrack();

     private:
      void Track();
      WrapperState* state;
      // Points into muter_track_count_map_; null when the state was already muted at construction.
      int64_t* count = nullptr;
      DISALLOW_COPY_AND_ASSIGN(ThreadExecutionTracker);
    };

    static thread_local std::vector<ThreadExecutionTracker*> tracker_stack_;
    static thread_local std::unordered_map<WrapperState*, int64_t> muter_track_count_map_;
    // Number of map entries at zero; Track and Untrack keep it in step so the sweep knows when to
    // run.
    static thread_local int64_t num_empty_entries_;
  };

  CallbackMuter();
  ~CallbackMuter() = default;

  void MuteCallbacks();
  bool CallbacksMuted() const;
  int32_t TrackedThreads() const;

  // The callback is moved into the lambda before the lambda replaces *cb_ptr. Null or empty input
  // is fatal here, not at the later call.
  void Wrap(std::function<void()>* cb_ptr) const {
    CHECK(cb_ptr && *cb_ptr);
    *cb_ptr = [state = wrapper_state_, cb = std::move(*cb_ptr)]() { MaybeRunCallback(state, cb); };
  }

  template <typename... Args>
  void Wrap(std::function<void(Args...)>* cb_ptr) const {
    CHECK(cb_ptr && *cb_ptr);
    *cb_ptr = [state = wrapper_state_, cb = std::move(*cb_ptr)](Args... args) {
      MaybeRunCallback<Args...>(state, cb, std::forward<Args>(args)...);
    };
  }

  void Wrap(Function<void()>* cb) const {
    CHECK(cb && *cb);
    *cb = [state = wrapper_state_, inner = std::move(*cb)]() mutable {
      MaybeRunCallback(state, &inner);
    };
  }

  static void MaybeRunCallback(const std::shared_ptr<WrapperState>& state,
                               const std::function<void()>& cb);
  static void MaybeRunCallback(const std::shared_ptr<WrapperState>& state,
                               Function<void()>* closure);
  template <typename... Args>
  static void MaybeRunCallback(const std::shared_ptr<WrapperState>& state,
                               const std::function<void(Args...)>& cb, Args&&... args) {
    WrapperState::ThreadExecutionTracker tracker(state.get());
    if (!__atomic_load_n(&state->muted, __ATOMIC_SEQ_CST)) cb(std::forward<Args>(args)...);
  }

  void UntrackOutermost() const;
  int64_t CurrentThreadTrackedExecutions() const;
  void WaitForCompletion(const char* file, int line) const;

 private:
  std::shared_ptr<WrapperState> wrapper_state_;

  DISALLOW_COPY_AND_ASSIGN(CallbackMuter);
};

}  // namespace tarvex::thread
