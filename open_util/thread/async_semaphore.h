// Counting semaphore that never blocks: a request's callback runs when its
// slots are granted, at once or later from the thread that frees them.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "open_util/base/basictypes.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/function.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

// The used count, the queue and the ids change under lock_. Grant, time-out and progress callbacks
// run after it is let go, so they may call back into the semaphore.
class AsyncSemaphore {
 public:
  typedef std::shared_ptr<AsyncSemaphore> Ptr;

  AsyncSemaphore(int64_t capacity, int progress_callback_interval_secs,
                 Function<int64_t()> now_usecs_fn, int64_t initial_used_count = 0);
  // The refresh goes through `runner`, which must not be null; growth of the capacity is then
  // noticed without a release.
  AsyncSemaphore(Function<int64_t()> capacity_fn, std::shared_ptr<ClosureRunner> runner,
                 int progress_callback_interval_secs, Function<int64_t()> now_usecs_fn,
                 int64_t initial_used_count = 0);
  ~AsyncSemaphore();

  void Acquire(Function<void()> callback, int64_t count = 1,
               std::function<void()> progress_callback = nullptr);
  bool TryAcquire(int64_t count = 1);
  // A queued request is withdrawn after `timeout_msecs` and `timeout_callback`
  // runs instead. Needs a runner.
  void TimedAcquire(Function<void()> callback, int timeout_msecs,
                    std::function<void()> timeout_callback, int64_t count = 1,
                    std::function<void()> progress_callback = nullptr);
  // Returns an id with which Release withdraws the request while it is queued.
  int64_t CancelableAcquire(Function<void()> callback, int64_t count = 1,
                            std::function<void()> progress_callback = nullptr);
  // Gives back `count` slots, or, given the id of a queued request, withdraws it and leaves the
  // used count alone.
  void Release(int64_t count = 1, int64_t id = -1);
  // Release also reports, but no timer does, so without releases progress depends on this call.
  void ReportProgress();

  int64_t used_count() const;
  int64_t num_waiters() const;

 private:
  struct WaiterState {
    int64_t count;
    // -1 for a request that can neither be withdrawn nor time out.
    int64_t id;
    Function<void()> callback;
    std::function<void()> progress_callback;
    // Event to cancel on a grant; -1 without a time-out.
    int64_t timeout_event_id;
    int64_t last_progress_usecs = 0;
    // Meaningful only with a progress callback; spares removal a search of progress_waiters_.
    std::list<WaiterState*>::iterator progress_position;
  };
  typedef std::list<WaiterState>::iterator Position;

  bool MaybeGrantSlotsLocked(int64_t count);
  Position AddWaiterLocked(int64_t count, int64_t id, Function<void()> callback,
                           std::function<void()> progress_callback, int64_t timeout_event_id);
  Position RemoveWaiterLocked(Position pos);
  void MaybeGrantWaiters(ScopedSpinLocker* locker);
  void ReportProgress(ScopedSpinLocker* locker);
  void AlarmHandler();
  void PostRefresh();
  void TimeoutHandler(int64_t id, const std::function<void()>& timeout_callback);

  CallbackMuter muter_;
  // Runs with lock_ held.
  Function<int64_t()> capacity_fn_;
  std::shared_ptr<ClosureRunner> runner_;
  const int64_t progress_interval_usecs_;
  Function<int64_t()> now_usecs_fn_;
  const int64_t initial_used_count_;
  mutable SpinLock lock_;
  int64_t used_count_;
  // A list, because waiter_map_ and progress_waiters_ rely on iterators and addresses that survive
  // other insertions and removals.
  std::list<WaiterState> waiters_;
  std::list<WaiterState*> progress_waiters_;
  // Holds only queued requests that have an id; a missing id means already granted, withdrawn or
  // timed out.
  std::unordered_map<int64_t, Position> waiter_map_;
  // The first id is therefore 0, and -1 stays free to mean no id.
  int64_t last_waiter_id_ = -1;

  DISALLOW_COPY_AND_ASSIGN(AsyncSemaphore);
};

// Per-owner holder of slots from a shared semaphore; gives everything back
// and withdraws queued requests when destroyed.
class ScopedAsyncSemaphore {
 public:
  explicit ScopedAsyncSemaphore(std::shared_ptr<AsyncSemaphore> shared_semaphore);
  ~ScopedAsyncSemaphore();

  void Acquire(std::function<void()> callback, int64_t count = 1);
  void Release(int64_t count = 1);

  int64_t acquired_slots() const { return Atomic::Read(&acquired_slots_); }

 private:
  struct WaiterState {
    // The shared semaphore's id, -1 until CancelableAcquire has returned it.
    int64_t id = -1;
    int64_t count = 0;
    std::function<void()> callback;
  };

  void Grant(int64_t waiter_id);

  std::shared_ptr<AsyncSemaphore> shared_semaphore_;
  CallbackMuter muter_;
  int64_t last_waiter_id_ = 0;
  SpinLock lock_;
  // Requests whose Grant has not run, keyed by a local number because a grant can come before the
  // shared id is known.
  std::unordered_map<int64_t, WaiterState> waiter_state_map_;
  // Changed atomically, as Release does not take lock_.
  int64_t acquired_slots_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ScopedAsyncSemaphore);
};

}  // namespace tarvex::thread
