/*
 * Gates wrapped callbacks on a shared muted flag and counts the threads that are inside one. A
 * call first registers a tracker on its thread, then reads the flag, and runs the callback only if
 * it is still clear. The owner works in the opposite order: it sets the flag, then waits for the
 * count to drop. With that pairing, either the call sees the flag or the owner sees the call, so
 * MuteCallbacks must come before WaitForCompletion.
 */
#include "open_util/thread/callback_muter.h"

#include <sched.h>
#include <string.h>
#include <time.h>

#include <gflags/gflags.h>

#include "open_util/base/walltime.h"
#include "open_util/thread/spin_lock.h"

DEFINE_string(callback_muter_crash_on_spin_file_pattern, "",
              "If WaitForCompletion() has to spin waiting for other threads, then we'll crash "
              "on any file names that match this pattern (if non-empty).");

namespace tarvex::thread {

using Tracker = CallbackMuter::WrapperState::ThreadExecutionTracker;

thread_local std::vector<Tracker*> CallbackMuter::WrapperState::tracker_stack_;
thread_local std::unordered_map<CallbackMuter::WrapperState*, int64_t>
    CallbackMuter::WrapperState::muter_track_count_map_;
thread_local int64_t CallbackMuter::WrapperState::num_empty_entries_ = 0;

Tracker::ThreadExecutionTracker(WrapperState* s) : state(s) {
  if (!__atomic_load_n(&state->muted, __ATOMIC_SEQ_CST)) Track();
}

// Counts threads, not calls: only the step from 0 to 1 in this thread's map entry raises
// num_tracked_threads, so a nested call leaves it at 1.
void Tracker::Track() {
  auto& map = WrapperState::muter_track_count_map_;
  if (map.empty() && map.bucket_count() < 1024) map.reserve(1024);
  auto it = map.find(state);
  if (it == map.end()) {
    it = map.emplace(state, 1).first;
    Atomic::Increment(&state->num_tracked_threads, 1);
  } else {
    if (it->second++ == 0) {
      Atomic::Increment(&state->num_tracked_threads, 1);
      --WrapperState::num_empty_entries_;
    }
  }
  // Pointers to unordered_map elements survive rehashing, so this one stays valid while nested
  // calls add other entries.
  count = &it->second;
  auto& stack = WrapperState::tracker_stack_;
  if (stack.capacity() < 1024) stack.reserve(1024);
  stack.push_back(this);
}

void Tracker::Untrack() {
  auto& stack = WrapperState::tracker_stack_;
  // Covers a tracker that was never tracked, whose count is null, and one already released early.
  if (stack.empty() || stack.back() != this) return;
  if (--*count == 0) {
    Atomic::Increment(&state->num_tracked_threads, -1);
    // Entries at zero are kept for reuse until the 513th, then swept together. Live trackers point
    // only at nonzero entries, which the sweep leaves alone.
    if (++WrapperState::num_empty_entries_ > 512) {
      auto& map = WrapperState::muter_track_count_map_;
      for (auto it = map.begin(); it != map.end();) {
        it = it->second == 0 ? map.erase(it) : std::next(it);
      }
      WrapperState::num_empty_entries_ = 0;
    }
  }
  stack.pop_back();
  // Read after the decrement, while the waiter sets the flag before sleeping on the count, so one
  // of the two notices the other.
  if (__atomic_load_n(&state->has_waiter, __ATOMIC_SEQ_CST)) {
    FutexWake(&state->num_tracked_threads, 1);
  }
}

CallbackMuter::CallbackMuter() : wrapper_state_(std::make_shared<WrapperState>()) {}

void CallbackMuter::MuteCallbacks() {
  __atomic_store_n(&wrapper_state_->muted, true, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

bool CallbackMuter::CallbacksMuted() const {
  return __atomic_load_n(&wrapper_state_->muted, __ATOMIC_SEQ_CST);
}

int32_t CallbackMuter::TrackedThreads() const {
  return Atomic::Read(&wrapper_state_->num_tracked_threads);
}

void CallbackMuter::MaybeRunCallback(const std::shared_ptr<WrapperState>& state,
                                     const std::function<void()>& cb) {
  // Must be constructed before the flag is read; its destructor ends the tracking after cb
  // returns.
  WrapperState::ThreadExecutionTracker tracker(state.get());
  if (!__atomic_load_n(&state->muted, __ATOMIC_SEQ_CST)) cb();
}

void CallbackMuter::MaybeRunCallback(const std::shared_ptr<WrapperState>& state,
                                     Function<void()>* closure) {
  CHECK(closure);
  CHECK(*closure);
  WrapperState::ThreadExecutionTracker tracker(state.get());
  if (!__atomic_load_n(&state->muted, __ATOMIC_SEQ_CST)) (*closure)();
}

void CallbackMuter::UntrackOutermost() const {
  auto& stack = WrapperState::tracker_stack_;
  // The destructor of this tracker runs later and finds it gone from the back of the stack.
  if (!stack.empty()) stack.back()->Untrack();
}

int64_t CallbackMuter::CurrentThreadTrackedExecutions() const {
  if (WrapperState::tracker_stack_.empty()) return 0;
  auto& map = WrapperState::muter_track_count_map_;
  auto it = map.find(wrapper_state_.get());
  return it == map.end() ? 0 : it->second;
}

void CallbackMuter::WaitForCompletion(const char* file, int line) const {
  // A caller inside one of this muter's callbacks is itself counted once and would otherwise wait
  // for itself forever.
  const int32_t own = CurrentThreadTrackedExecutions() > 0 ? 1 : 0;
  if (TrackedThreads() <= own) return;
  const int64_t start = WallTime::NowUsecs();
  while (TrackedThreads() > own) {
    bool done = false;
    for (int i = 0; i < 1000; ++i) {
      __builtin_ia32_pause();
      if (TrackedThreads() <= own) {
        done = true;
        break;
      }
    }
    if (done) break;
    sched_yield();
    const int32_t e = TrackedThreads();
    if (e <= own) break;
    // strstr finds an empty pattern in any string, hence the separate test for empty.
    if (file && !FLAGS_callback_muter_crash_on_spin_file_pattern.empty() &&
        strstr(file, FLAGS_callback_muter_crash_on_spin_file_pattern.c_str())) {
      LOG(FATAL) << "Waiting for completion of other threads in " << "file=" << file
                 << " line=" << line;
    }
    __atomic_store_n(&wrapper_state_->has_waiter, true, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    // Returns at once if the count no longer equals e, so a decrement just before the sleep is not
    // missed.
    FutexWait(&wrapper_state_->num_tracked_threads, e);
  }
  const int64_t elapsed = WallTime::NowUsecs() - start;
  if (elapsed > 2000) {
    LOG(WARNING) << "Waited for " << elapsed / 1000 << "ms while executing "
                 << "callbacks in other threads"
                 << (file ? std::string(", file=") + file + ", line=" + std::to_string(line)
                          : std::string());
  }
}

}  // namespace tarvex::thread
