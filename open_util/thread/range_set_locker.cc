/*
 * Keeps granted holds in locked_set_ and queued requests in waiting_set_, both guarded by lock_.
 * Every acquire goes through TryAcquireInternal, which takes all ranges or changes nothing; a
 * refused blocking or callback request is queued as a WaiterState with one entry per range. A
 * release cuts the ranges out of the holds, retries the waiters overlapping them and collects
 * those granted, whose callbacks run after the lock is dropped. With tracking on, a grant with an
 * id also leaves a record, which release by id and progress reports work from.
 */
#include "open_util/thread/range_set_locker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_int64(range_set_locker_progress_cb_interval_secs, 10,
             "Progress callback for the waiters will be invoked once in the interval.");

namespace tarvex::thread {

namespace {

bool Empty(const RangeSetLocker::RangesPtr& ranges) { return !ranges || ranges->Empty(); }

}  // namespace

// The clock is read only when track_lockers is on: grants stamp their record with it, and reports
// need a record.
RangeSetLocker::RangeSetLocker(std::shared_ptr<ClosureRunner> closure_runner, bool track_lockers,
                               std::function<int64_t()> now_usecs_fn)
    : closure_runner_(closure_runner),
      track_lockers_(track_lockers),
      now_usecs_fn_(std::move(now_usecs_fn)),
      lock_("") {}

RangeSetLocker::~RangeSetLocker() {
  ScopedSpinLocker sl(&lock_);
  LOG_IF(WARNING, !locked_set_.Empty() || !waiting_set_.Empty())
      << "RangeSetLocker object is being destroyed when some locks or waiters "
      << "are outstanding";
  // Waiting entries hold their waiters; drop them while locked.
  waiting_set_.Clear();
}

// Grants the whole request or refuses it with no change: all checks come before the first Add. A
// null waiter means a newcomer, which any conflicting queued entry holds back; a queued waiter
// yields only to conflicting entries with a lower seq, so its own entries never block it. A
// request with no ranges passes every check and is granted. Needs lock_ held.
bool RangeSetLocker::TryAcquireInternal(const RangesPtr& shared_ranges,
                                        const RangesPtr& exclusive_ranges, int64_t locker_id,
                                        WaiterState* waiter) {
  auto older = [waiter](const RangeSet::IteratorPtr& it) {
    auto data = std::static_pointer_cast<const RangeData>(std::get<2>(it->Value()));
    return waiter == nullptr || data->waiter->seq < waiter->seq;
  };
  if (shared_ranges) {
    for (const auto& [offset, rest] : shared_ranges->range_start_map()) {
      const int64_t length = rest.first;
      for (auto& it : locked_set_.FindOverlapping(offset, length, true)) {
        auto data = std::static_pointer_cast<const RangeData>(std::get<2>(it->Value()));
        if (data->exclusive) return false;
      }
      // Shared waiters don't stand in the way, but an older exclusive one does; otherwise a stream
      // of shared requests could keep it waiting for ever.
      for (auto& it : waiting_set_.FindOverlapping(offset, length, true)) {
        auto data = std::static_pointer_cast<const RangeData>(std::get<2>(it->Value()));
        if (data->exclusive && older(it)) return false;
      }
    }
  }
  if (exclusive_ranges) {
    for (const auto& [offset, rest] : exclusive_ranges->range_start_map()) {
      const int64_t length = rest.first;
      if (!locked_set_.FindOverlapping(offset, length, false).empty()) return false;
      for (auto& it : waiting_set_.FindOverlapping(offset, length, waiter != nullptr)) {
        if (older(it)) return false;
      }
    }
  }
  if (shared_ranges) {
    for (const auto& [offset, rest] : shared_ranges->range_start_map()) {
      locked_set_.Add(offset, rest.first, std::make_shared<RangeData>(rest.first, false, nullptr));
    }
  }
  if (exclusive_ranges) {
    for (const auto& [offset, rest] : exclusive_ranges->range_start_map()) {
      locked_set_.Add(offset, rest.first, std::make_shared<RangeData>(rest.first, true, nullptr));
    }
  }
  // An empty waiting_entries list also tells ReleaseInternalLocked that this waiter was granted,
  // so it isn't tried again for a later range.
  if (waiter) {
    // Erasing the entries drops their references; keep the waiter alive.
    while (!waiter->waiting_entries.empty()) {
      RangeSet::IteratorPtr it = std::move(waiter->waiting_entries.front());
      waiter->waiting_entries.pop_front();
      waiting_set_.Erase(it);
    }
    if (waiter->on_waiter_list) {
      waiter_list_.erase(waiter->waiter_list_pos);
      waiter->on_waiter_list = false;
    }
  }
  if (track_lockers_) {
    // The record gets its own copies because releases by id erase from them, while the request's
    // sets are const and may be shared with the caller.
    auto state = std::make_shared<LockerState>();
    if (shared_ranges) state->shared_ranges = std::make_shared<DisjointRangeSet>();
    if (shared_ranges) {
      for (const auto& [offset, rest] : shared_ranges->range_start_map()) {
        state->shared_ranges->Add(offset, rest.first);
      }
    }
    if (exclusive_ranges) {
      state->exclusive_ranges = std::make_shared<DisjointRangeSet>();
      for (const auto& [offset, rest] : exclusive_ranges->range_start_map()) {
        state->exclusive_ranges->Add(offset, rest.first);
      }
    }
    state->last_progress_usecs = now_usecs_fn_();
    locker_states_.emplace(locker_id, std::move(state));
  }
  return true;
}

// Each entry's RangeData holds a reference to the waiter, so the waiting set keeps it alive while
// queued. Must run under the same hold of lock_ as the refused attempt: a release slipping between
// the two would find no entry to retry, and the waiter could stay blocked on free ranges.
void RangeSetLocker::AddWaiterState(const std::shared_ptr<WaiterState>& waiter) {
  if (waiter->shared_ranges) {
    for (const auto& [offset, rest] : waiter->shared_ranges->range_start_map()) {
      waiter->waiting_entries.push_back(waiting_set_.Add(
          offset, rest.first, std::make_shared<RangeData>(rest.first, false, waiter)));
    }
  }
  if (waiter->exclusive_ranges) {
    for (const auto& [offset, rest] : waiter->exclusive_ranges->range_start_map()) {
      waiter->waiting_entries.push_back(waiting_set_.Add(
          offset, rest.first, std::make_shared<RangeData>(rest.first, true, waiter)));
    }
  }
}

std::shared_ptr<RangeSetLocker::WaiterState> RangeSetLocker::MakeWaiter(RangesPtr shared_ranges,
                                                                        RangesPtr exclusive_ranges) {
  auto waiter = std::make_shared<WaiterState>();
  waiter->shared_ranges = std::move(shared_ranges);
  waiter->exclusive_ranges = std::move(exclusive_ranges);
  waiter->seq = next_waiter_seq_++;
  return waiter;
}

void RangeSetLocker::UnblockWaiter(WaiterState* waiter) {
  syscall(SYS_futex, &waiter->granted, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void RangeSetLocker::Acquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges) {
  std::shared_ptr<WaiterState> waiter;
  {
    ScopedSpinLocker sl(&lock_);
    if (TryAcquireInternal(shared_ranges, exclusive_ranges, -1, nullptr)) return;
    waiter = MakeWaiter(std::move(shared_ranges), std::move(exclusive_ranges));
    WaiterState* raw = waiter.get();
    // Captures the raw pointer, since a shared one stored inside the waiter would keep it alive
    // for ever. RunGranted's list holds a reference during the call, even if the woken thread has
    // already returned.
    waiter->acquired_cb = [raw](int64_t) { UnblockWaiter(raw); };
    AddWaiterState(waiter);
  }
  // The kernel sleeps only while granted is still 0, so a grant between the read and the call
  // isn't missed. The loop covers early returns such as signals.
  while (Atomic::Read(&waiter->granted) == 0) {
    syscall(SYS_futex, &waiter->granted, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
}

void RangeSetLocker::Acquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges,
                             std::function<void()> callback) {
  closure_runner_->Wrap(&callback, {.mute_with_runner = true});
  ScopedSpinLocker sl(&lock_);
  if (TryAcquireInternal(shared_ranges, exclusive_ranges, -1, nullptr)) {
    sl.Unlock();
    callback();
    return;
  }
  auto waiter = MakeWaiter(std::move(shared_ranges), std::move(exclusive_ranges));
  waiter->acquired_cb = [callback](int64_t) { callback(); };
  AddWaiterState(waiter);
}

void RangeSetLocker::Acquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges,
                             std::function<void(int64_t)> callback,
                             std::function<void()> progress_cb) {
  closure_runner_->Wrap(&callback, {.mute_with_runner = true});
  ScopedSpinLocker sl(&lock_);
  const int64_t locker_id = next_locker_id_++;
  if (TryAcquireInternal(shared_ranges, exclusive_ranges, locker_id, nullptr)) {
    sl.Unlock();
    callback(locker_id);
    return;
  }
  auto waiter = MakeWaiter(std::move(shared_ranges), std::move(exclusive_ranges));
  waiter->locker_id = locker_id;
  waiter->acquired_cb = std::move(callback);
  waiter->progress_cb = std::move(progress_cb);
  // Only waiters from this overload join the list, so progress reports look at no others. The
  // pointers are raw; TryAcquireInternal unlinks the waiter when its grant drops the entries that
  // own it.
  waiter_list_.push_back(waiter.get());
  waiter->waiter_list_pos = std::prev(waiter_list_.end());
  waiter->on_waiter_list = true;
  AddWaiterState(waiter);
}

bool RangeSetLocker::TryAcquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges,
                                int64_t* locker_id) {
  ScopedSpinLocker sl(&lock_);
  const int64_t id = locker_id ? next_locker_id_++ : -1;
  const bool ok = TryAcquireInternal(shared_ranges, exclusive_ranges, id, nullptr);
  if (ok && locker_id) *locker_id = id;
  return ok;
}

// Callers must have released lock_: a callback may enter the runner or wake a thread that takes
// the lock again at once. Clearing the list drops what may be the last references to the waiters.
void RangeSetLocker::RunGranted(std::list<std::shared_ptr<WaiterState>>* granted) {
  for (auto& waiter : *granted) waiter->acquired_cb(waiter->locker_id);
  granted->clear();
}

void RangeSetLocker::Release(RangesPtr ranges, bool ignore_unlocked) {
  std::list<std::shared_ptr<WaiterState>> granted;
  {
    ScopedSpinLocker sl(&lock_);
    ReleaseInternalLocked(ranges, ignore_unlocked, &granted);
  }
  RunGranted(&granted);
}

void RangeSetLocker::Release(int64_t offset, int64_t length, bool ignore_unlocked) {
  auto ranges = std::make_shared<DisjointRangeSet>();
  ranges->Add(offset, length);
  Release(RangesPtr(ranges), ignore_unlocked);
}

void RangeSetLocker::ReleaseInternalLocked(
    const RangesPtr& ranges, bool ignore_unlocked,
    std::list<std::shared_ptr<WaiterState>>* granted_waiters) {
  if (Empty(ranges)) return;
  for (const auto& [offset, rest] : ranges->range_start_map()) {
    EraseFromLockedSet(offset, rest.first, ignore_unlocked);
  }
  for (const auto& [offset, rest] : ranges->range_start_map()) {
    // Sorted by seq, waiters are tried oldest first, and one with several overlapping entries
    // appears once. Only overlapping waiters are looked up, as the freed holds can't have blocked
    // the others. The map's references keep a waiter alive while its entries are erased.
    std::map<int64_t, std::shared_ptr<WaiterState>> by_seq;
    for (auto& it : waiting_set_.FindOverlapping(offset, rest.first, true)) {
      auto data = std::static_pointer_cast<const RangeData>(std::get<2>(it->Value()));
      by_seq.emplace(data->waiter->seq, data->waiter);
    }
    for (auto& [seq, waiter] : by_seq) {
      if (waiter->waiting_entries.empty()) continue;  // granted through an earlier range
      if (TryAcquireInternal(waiter->shared_ranges, waiter->exclusive_ranges, waiter->locker_id,
                             waiter.get())) {
        Atomic::Exchange(&waiter->granted, 1);
        granted_waiters->push_back(waiter);
      }
    }
  }
}

// Works through pending pieces, each round cutting one piece against one overlapping hold. Parts
// of the piece outside that hold go back to pending, and parts of the hold outside the piece go
// back to locked_set_ with the same mode. With [0, 10) held, releasing offset 2 length 3 gives
// overlap_end 5 and leaves [0, 2) and [5, 10). Holds name no owner, so over stacked shared holds a
// release takes one layer off each offset, from whichever hold is found.
void RangeSetLocker::EraseFromLockedSet(int64_t offset, int64_t length, bool ignore_unlocked) {
  DisjointRangeSet pending;
  pending.Add(offset, length);
  while (!pending.Empty()) {
    const auto first = pending.range_start_map().begin();
    const int64_t range_start = first->first;
    const int64_t range_size = first->second.first;
    pending.Erase(range_start, range_size);
    std::list<RangeSet::IteratorPtr> overlap_list =
        locked_set_.FindOverlapping(range_start, range_size, false);
    if (overlap_list.empty()) {
      if (ignore_unlocked) continue;
      CHECK(!overlap_list.empty()) << "Attempting to release a range starting at " << range_start
                                   << ",  size " << range_size << " when it is not locked.";
    }
    const auto [locked_range_start, locked_range_size, data_base] = overlap_list.front()->Value();
    auto data = std::static_pointer_cast<const RangeData>(data_base);
    locked_set_.Erase(overlap_list.front());
    int64_t overlap_offset = 0, overlap_len = 0;
    CHECK(DisjointRangeSet::ComputeOverlap(range_start, range_size, locked_range_start,
                                           locked_range_size, &overlap_offset, &overlap_len));
    const int64_t overlap_end = overlap_offset + overlap_len;
    if (range_start < overlap_offset) pending.Add(range_start, overlap_offset - range_start);
    if (range_start + range_size > overlap_end) {
      pending.Add(overlap_end, range_start + range_size - overlap_end);
    }
    if (locked_range_start < overlap_offset) {
      const int64_t l = overlap_offset - locked_range_start;
      locked_set_.Add(locked_range_start, l, std::make_shared<RangeData>(l, data->exclusive, nullptr));
    }
    if (locked_range_start + locked_range_size > overlap_end) {
      const int64_t l = locked_range_start + locked_range_size - overlap_end;
      locked_set_.Add(overlap_end, l, std::make_shared<RangeData>(l, data->exclusive, nullptr));
    }
  }
}

RangeSetLocker::RangeInfo RangeSetLocker::GetRangeInfo(const RangeSet::IteratorPtr& iter) const {
  const auto [offset, length, data_base] = iter->Value();
  auto range_data = std::static_pointer_cast<const RangeData>(data_base);
  CHECK(range_data);
  return RangeInfo{offset, length, range_data->exclusive};
}

std::vector<RangeSetLocker::RangeInfo> RangeSetLocker::GetAllLockedOrWaitingRanges(
    bool locked) const {
  ScopedSpinLocker sl(&lock_, true);
  std::vector<RangeInfo> result;
  const RangeSet& set = locked ? locked_set_ : waiting_set_;
  for (auto it = set.Begin(); !it->AtEnd(); it = it->Next()) result.push_back(GetRangeInfo(it));
  return result;
}

bool RangeSetLocker::IsIdle() const {
  ScopedSpinLocker sl(&lock_, true);
  return locked_set_.Empty() && waiting_set_.Empty();
}

// Only shared against shared is free of conflict. The lambda works on a copy because Intersect
// changes its target.
bool RangeSetLocker::IsAcquireConflict(const RangesPtr& held_shared,
                                       const RangesPtr& held_exclusive, const RangesPtr& shared,
                                       const RangesPtr& exclusive) {
  auto meet = [](const RangesPtr& a, const RangesPtr& b) {
    if (Empty(a) || Empty(b)) return false;
    DisjointRangeSet scratch;
    scratch.Add(*a);
    scratch.Intersect(*b);
    return !scratch.Empty();
  };
  return meet(shared, held_exclusive) || meet(exclusive, held_shared) ||
         meet(exclusive, held_exclusive);
}

// Finds the waiters held up by this locker, directly or through another waiter, and posts their
// progress callbacks. Needs lock_ held.
void RangeSetLocker::ReportProgressLocked(const std::shared_ptr<LockerState>& state) {
  const int64_t now = now_usecs_fn_();
  // The flag is in seconds and the clock in microseconds: 10 gives 10000000, and an elapsed time
  // of exactly that is due.
  if (now - state->last_progress_usecs < FLAGS_range_set_locker_progress_cb_interval_secs * 1000000) {
    return;
  }
  state->last_progress_usecs = now;
  auto held_shared = std::make_shared<DisjointRangeSet>();
  auto held_exclusive = std::make_shared<DisjointRangeSet>();
  if (state->shared_ranges) held_shared->Add(*state->shared_ranges);
  if (state->exclusive_ranges) held_exclusive->Add(*state->exclusive_ranges);
  std::vector<std::function<void()>> callbacks;
  // The list is in queueing order, and a waiter found in conflict adds its ranges to the held
  // sets. With the locker on [0, 10) and an exclusive waiter for [5, 15), a later shared waiter
  // for [12, 14) is counted too, though it doesn't touch the locker's own range.
  for (WaiterState* w : waiter_list_) {
    if (!IsAcquireConflict(held_shared, held_exclusive, w->shared_ranges, w->exclusive_ranges)) {
      continue;
    }
    if (w->shared_ranges) held_shared->Add(*w->shared_ranges);
    if (w->exclusive_ranges) held_exclusive->Add(*w->exclusive_ranges);
    if (w->progress_cb) callbacks.push_back(w->progress_cb);
  }
  for (auto& cb : callbacks) closure_runner_->Add(std::move(cb));
}

void RangeSetLocker::ReportProgress(int64_t locker_id) {
  ScopedSpinLocker sl(&lock_);
  auto it = locker_states_.find(locker_id);
  if (it != locker_states_.end()) ReportProgressLocked(it->second);
}

void RangeSetLocker::Release(int64_t locker_id, RangesPtr ranges, bool ignore_unlocked) {
  std::list<std::shared_ptr<WaiterState>> granted;
  {
    ScopedSpinLocker sl(&lock_);
    auto it = locker_states_.find(locker_id);
    if (it == locker_states_.end()) return;
    // Granting waiters below can add records to locker_states_ and rehash it, which invalidates
    // the iterator. The copied pointer keeps the record usable, and the erase goes by id.
    std::shared_ptr<LockerState> state = it->second;
    // Comes before the release, while the record still lists the ranges and the waiters they block
    // are still queued.
    ReportProgressLocked(state);
    if (ranges) {
      ReleaseInternalLocked(ranges, ignore_unlocked, &granted);
      if (state->shared_ranges) state->shared_ranges->Erase(*ranges);
      if (state->exclusive_ranges) state->exclusive_ranges->Erase(*ranges);
      if (Empty(state->shared_ranges) && Empty(state->exclusive_ranges)) {
        locker_states_.erase(locker_id);
      }
    } else {
      if (state->exclusive_ranges) {
        ReleaseInternalLocked(state->exclusive_ranges, ignore_unlocked, &granted);
      }
      if (state->shared_ranges) {
        ReleaseInternalLocked(state->shared_ranges, ignore_unlocked, &granted);
      }
      locker_states_.erase(locker_id);
    }
  }
  RunGranted(&granted);
}

}  // namespace tarvex::thread
