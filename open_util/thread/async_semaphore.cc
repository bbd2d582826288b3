/*
 * Grants counted slots to callbacks instead of blocking the caller. A request that fits takes its
 * slots under the lock and runs its callback after unlocking; otherwise it is queued until a
 * release or a periodic refresh scans the queue and finds it fits. Callbacks of queued waiters are
 * registered on the locker and run once the lock is let go. Requests with an id are also kept in a
 * map, and whoever erases the entry first, grant, time-out or withdrawal, settles the outcome. The
 * scoped class adds per-owner accounting on top of a shared semaphore.
 */
#include "open_util/thread/async_semaphore.h"

#include <algorithm>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_int32(async_semaphore_refresh_capacity_interval_msecs, 10000,
             "How frequently will AsyncSemaphore refresh the capacity. This is"
             "only relevant for semaphores with variable capacity.");

namespace tarvex::thread {

// Wraps the fixed capacity in a function so both constructors share one grant path. With no runner
// there is no periodic refresh.
AsyncSemaphore::AsyncSemaphore(int64_t capacity, int progress_callback_interval_secs,
                               Function<int64_t()> now_usecs_fn, int64_t initial_used_count)
    : capacity_fn_([capacity]() { return capacity; }),
      progress_interval_usecs_(progress_callback_interval_secs * 1000000LL),
      now_usecs_fn_(std::move(now_usecs_fn)),
      initial_used_count_(initial_used_count),
      lock_(""),
      used_count_(initial_used_count) {}

AsyncSemaphore::AsyncSemaphore(Function<int64_t()> capacity_fn,
                               std::shared_ptr<ClosureRunner> runner,
                               int progress_callback_interval_secs,
                               Function<int64_t()> now_usecs_fn, int64_t initial_used_count)
    : capacity_fn_(std::move(capacity_fn)),
      runner_(std::move(runner)),
      progress_interval_usecs_(progress_callback_interval_secs * 1000000LL),
      now_usecs_fn_(std::move(now_usecs_fn)),
      initial_used_count_(initial_used_count),
      lock_(""),
      used_count_(initial_used_count) {
  // Uses runner_ unconditionally, so this constructor needs a non-null runner.
  PostRefresh();
}

AsyncSemaphore::~AsyncSemaphore() {
  // Refreshes and time-outs capture `this`, so they must end before the members go. Waiting comes
  // before locking because a running handler needs lock_ to finish.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  ScopedSpinLocker sl(&lock_);
  // Compared with the starting count, not zero: a semaphore created with 2 in use is balanced at
  // 2.
  if (used_count_ != initial_used_count_) {
    LOG(WARNING) << "Not all Acquires have been released: used_count=" << used_count_
                 << ", initial_used_count=" << initial_used_count_
                 << ", capacity=" << capacity_fn_();
  }
}

bool AsyncSemaphore::MaybeGrantSlotsLocked(int64_t count) {
  // Read anew on each attempt, as it may change. With capacity 4 and 3 used, a count of 1 is
  // granted (3 + 1 = 4) and a count of 2 refused.
  const int64_t capacity = capacity_fn_();
  if (capacity < used_count_ + count) return false;
  used_count_ += count;
  return true;
}

void AsyncSemaphore::Acquire(Function<void()> callback, int64_t count,
                             std::function<void()> progress_callback) {
  ScopedSpinLocker sl(&lock_);
  // The queue is not consulted, so a small request can overtake a larger one already waiting.
  // Unlocking before the callback lets it call Release or Acquire itself.
  if (MaybeGrantSlotsLocked(count)) {
    sl.Unlock();
    callback();
    return;
  }
  AddWaiterLocked(count, -1, std::move(callback), std::move(progress_callback), -1);
}

bool AsyncSemaphore::TryAcquire(int64_t count) {
  ScopedSpinLocker sl(&lock_);
  return MaybeGrantSlotsLocked(count);
}

int64_t AsyncSemaphore::CancelableAcquire(Function<void()> callback, int64_t count,
                                          std::function<void()> progress_callback) {
  ScopedSpinLocker sl(&lock_);
  // Drawn even for an immediate grant; passing that id to Release later then acts as a plain
  // release.
  const int64_t id = ++last_waiter_id_;
  if (MaybeGrantSlotsLocked(count)) {
    sl.Unlock();
    callback();
    return id;
  }
  waiter_map_[id] =
      AddWaiterLocked(count, id, std::move(callback), std::move(progress_callback), -1);
  return id;
}

void AsyncSemaphore::TimedAcquire(Function<void()> callback, int timeout_msecs,
                                  std::function<void()> timeout_callback, int64_t count,
                                  std::function<void()> progress_callback) {
  ScopedSpinLocker sl(&lock_);
  if (MaybeGrantSlotsLocked(count)) {
    sl.Unlock();
    callback();
    return;
  }
  CHECK(runner_) << "TimedAcquire needs a semaphore with a runner";
  const int64_t id = ++last_waiter_id_;
  std::function<void()> timeout_closure = [this, id, timeout_callback]() {
    TimeoutHandler(id, timeout_callback);
  };
  muter_.Wrap(&timeout_closure);
  // Scheduled while lock_ is held: if the event fires at once on another thread, TimeoutHandler
  // waits for the lock and then finds the map entry.
  const int64_t event_id = runner_->Add(std::move(timeout_closure), timeout_msecs);
  waiter_map_[id] =
      AddWaiterLocked(count, id, std::move(callback), std::move(progress_callback), event_id);
}

void AsyncSemaphore::TimeoutHandler(int64_t id, const std::function<void()>& timeout_callback) {
  ScopedSpinLocker sl(&lock_);
  auto it = waiter_map_.find(id);
  // No entry means the grant won. Cancel may come too late for a handler that has already started,
  // and this lookup settles that race.
  if (it == waiter_map_.end()) return;
  RemoveWaiterLocked(it->second);
  waiter_map_.erase(it);
  sl.Unlock();
  if (timeout_callback) timeout_callback();
}

void AsyncSemaphore::Release(int64_t count, int64_t id) {
  ScopedSpinLocker sl(&lock_);
  // An id still in the map belongs to a queued request that holds no slots, so nothing is
  // subtracted and nobody can be granted. The id of a granted request falls through to the
  // ordinary release.
  if (id != -1) {
    auto it = waiter_map_.find(id);
    if (it != waiter_map_.end()) {
      Position pos = it->second;
      waiter_map_.erase(it);
      // The withdrawn callback is destroyed after the lock is dropped.
      Function<void()> dropped = std::move(pos->callback);
      RemoveWaiterLocked(pos);
      sl.Unlock();
      return;
    }
  }
  used_count_ -= count;
  // Progress is registered before grants, so a waiter that is both due and grantable reports
  // first.
  ReportProgress(&sl);
  MaybeGrantWaiters(&sl);
}

AsyncSemaphore::Position AsyncSemaphore::AddWaiterLocked(int64_t count, int64_t id,
                                                         Function<void()> callback,
                                                         std::function<void()> progress_callback,
                                                         int64_t timeout_event_id) {
  waiters_.push_back(WaiterState{static_cast<int32_t>(count), id, std::move(callback),
                                 std::move(progress_callback), timeout_event_id, 0,
                                 progress_waiters_.end()});
  Position pos = std::prev(waiters_.end());
  // The first report is due one full interval after queueing. Appending keeps the list ordered by
  // last report, oldest first, while the clock does not go back.
  if (pos->progress_callback) {
    progress_waiters_.push_back(&*pos);
    pos->progress_position = std::prev(progress_waiters_.end());
    pos->last_progress_usecs = now_usecs_fn_();
  }
  return pos;
}

AsyncSemaphore::Position AsyncSemaphore::RemoveWaiterLocked(Position pos) {
  // The progress list points into waiters_, so its entry has to go before the waiter is destroyed.
  if (pos->progress_callback) progress_waiters_.erase(pos->progress_position);
  return waiters_.erase(pos);
}

// Scans in arrival order but skips waiters that do not fit, so a large request does not hold up
// smaller ones behind it. The scan ends early once no slot is free.
void AsyncSemaphore::MaybeGrantWaiters(ScopedSpinLocker* locker) {
  std::vector<Function<void()>> granted;
  for (Position pos = waiters_.begin(); pos != waiters_.end();) {
    if (used_count_ >= capacity_fn_()) break;
    if (!MaybeGrantSlotsLocked(pos->count)) {
      ++pos;
      continue;
    }
    granted.push_back(std::move(pos->callback));
    if (pos->id != -1) {
      if (pos->timeout_event_id != -1) runner_->Cancel(pos->timeout_event_id);
      waiter_map_.erase(pos->id);
    }
    pos = RemoveWaiterLocked(pos);
  }
  for (Function<void()>& cb : granted) {
    if (runner_) runner_->Wrap(&cb, {.execute_or_add = true, .mute_with_runner = true});
    auto shared = std::make_shared<Function<void()>>(std::move(cb));
    locker->RegisterReleaseOrDestructionCallback([shared]() { (*shared)(); });
  }
}

void AsyncSemaphore::ReportProgress(ScopedSpinLocker* locker) {
  const int64_t now = now_usecs_fn_();
  if (progress_waiters_.empty()) return;
  std::vector<std::function<void()>> reports;
  // The front waiter was reported longest ago, so the loop can stop at the first one not yet due.
  // Reported waiters are stamped with the current time and moved to the back.
  while (progress_waiters_.front()->last_progress_usecs + progress_interval_usecs_ <= now) {
    WaiterState* w = progress_waiters_.front();
    // Copied, because the waiter may be granted and destroyed before the report runs, or stay
    // queued for further reports.
    reports.push_back(w->progress_callback);
    w->last_progress_usecs = now;
    if (progress_waiters_.size() > 1) {
      progress_waiters_.splice(progress_waiters_.end(), progress_waiters_,
                               progress_waiters_.begin());
      w->progress_position = std::prev(progress_waiters_.end());
    } else {
      break;
    }
  }
  for (auto& r : reports) locker->RegisterReleaseOrDestructionCallback(std::move(r));
}

void AsyncSemaphore::ReportProgress() {
  ScopedSpinLocker sl(&lock_);
  ReportProgress(&sl);
}

// Lets waiters profit from a grown capacity without any release. The inner block drops the lock
// before the next refresh is scheduled.
void AsyncSemaphore::AlarmHandler() {
  {
    ScopedSpinLocker sl(&lock_);
    MaybeGrantWaiters(&sl);
  }
  PostRefresh();
}

void AsyncSemaphore::PostRefresh() {
  Function<void()> refresh = [this]() { AlarmHandler(); };
  muter_.Wrap(&refresh);
  runner_->AddUnique(std::move(refresh),
                     std::max(FLAGS_async_semaphore_refresh_capacity_interval_msecs, 1));
}

int64_t AsyncSemaphore::used_count() const {
  ScopedSpinLocker sl(&lock_, true);
  return used_count_;
}

int64_t AsyncSemaphore::num_waiters() const {
  ScopedSpinLocker sl(&lock_, true);
  return static_cast<int64_t>(waiters_.size());
}

ScopedAsyncSemaphore::ScopedAsyncSemaphore(std::shared_ptr<AsyncSemaphore> shared_semaphore)
    : shared_semaphore_(std::move(shared_semaphore)), lock_("") {
  CHECK(shared_semaphore_);
}

ScopedAsyncSemaphore::~ScopedAsyncSemaphore() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  for (auto& [w, state] : waiter_state_map_) {
    VLOG(2) << "Releasing " << state.count << "slots for waiter ";
    // Withdraws a request that is still queued. If it was granted but its callback was muted, the
    // id is no longer queued and the same call returns its slots.
    shared_semaphore_->Release(state.count, state.id);
  }
  VLOG(2) << "Releasing slots from shared semaphore, number of slots = " << acquired_slots_;
  // Comes last, when this holder's own requests can no longer claim the freed slots.
  shared_semaphore_->Release(acquired_slots_, -1);
}

void ScopedAsyncSemaphore::Acquire(std::function<void()> callback, int64_t count) {
  const int64_t w = Atomic::Increment(&last_waiter_id_, 1);
  {
    ScopedSpinLocker sl(&lock_);
    // Must be stored before asking the shared semaphore, because the grant may run inline and
    // Grant checks for the entry.
    waiter_state_map_[w] = WaiterState{-1, count, std::move(callback)};
  }
  std::function<void()> grant = [this, w]() { Grant(w); };
  muter_.Wrap(&grant);
  // Called without lock_, which an inline Grant takes.
  const int64_t id = shared_semaphore_->CancelableAcquire(Function<void()>(std::move(grant)), count,
                                                          nullptr);
  ScopedSpinLocker sl(&lock_);
  auto it = waiter_state_map_.find(w);
  if (it != waiter_state_map_.end()) {
    it->second.id = id;
  } else {
    VLOG(1) << "Waiter with id " << w << " was granted inline.";
  }
}

void ScopedAsyncSemaphore::Grant(int64_t w) {
  std::function<void()> callback;
  {
    ScopedSpinLocker sl(&lock_);
    auto it = waiter_state_map_.find(w);
    CHECK(it != waiter_state_map_.end()) << w;
    callback = std::move(it->second.callback);
    // Counted before the callback runs, so a Release inside it subtracts from a total that
    // includes these slots.
    Atomic::Increment(&acquired_slots_, it->second.count);
    waiter_state_map_.erase(it);
  }
  callback();
}

void ScopedAsyncSemaphore::Release(int64_t count) {
  Atomic::Increment(&acquired_slots_, -count);
  shared_semaphore_->Release(count, -1);
}

}  // namespace tarvex::thread
