// Grants shared and exclusive holds over ranges of int64 offsets, whole
// requests at once; a newcomer queues behind an overlapping waiter unless
// both want shared. Every method may be called from any thread; grant and
// progress callbacks run on the closure runner, and are dropped when its
// muter is muted.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "open_util/base/disjoint_range_set.h"
#include "open_util/base/overlapping_range_set.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

class RangeSetLocker {
 public:
  typedef std::shared_ptr<const DisjointRangeSet> RangesPtr;

  struct RangeInfo {
    int64_t offset;
    int64_t length;
    bool exclusive;
  };

  RangeSetLocker(std::shared_ptr<ClosureRunner> closure_runner, bool track_lockers = false,
                 std::function<int64_t()> now_usecs_fn = nullptr);
  ~RangeSetLocker();

  // Blocks until granted.
  void Acquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges);
  // Posts `callback` on the runner once granted.
  void Acquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges,
               std::function<void()> callback);
  // Issues a locker id; `callback` receives it once granted.
  void Acquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges,
               std::function<void(int64_t)> callback, std::function<void()> progress_cb);
  bool TryAcquire(RangesPtr shared_ranges, RangesPtr exclusive_ranges,
                  int64_t* locker_id = nullptr);

  void Release(RangesPtr ranges, bool ignore_unlocked = false);
  void Release(int64_t offset, int64_t length, bool ignore_unlocked = false);
  // Releases `ranges`, or with null everything the locker's record lists.
  void Release(int64_t locker_id, RangesPtr ranges, bool ignore_unlocked);

  std::vector<RangeInfo> GetAllLockedOrWaitingRanges(bool locked) const;
  bool IsIdle() const;
  void ReportProgress(int64_t locker_id);

 private:
  struct WaiterState;
  typedef OverlappingRangeSet<int64_t> RangeSet;

  struct RangeData : public RangeSet::RangeData {
    RangeData(int64_t l, bool e, std::shared_ptr<WaiterState> w)
        : length(l), exclusive(e), waiter(std::move(w)) {}
    int64_t length;
    bool exclusive;
    std::shared_ptr<WaiterState> waiter;
  };

  struct WaiterState {
    virtual ~WaiterState() = default;
    RangesPtr shared_ranges;
    RangesPtr exclusive_ranges;
    int64_t seq = 0;
    int64_t locker_id = -1;
    int32_t granted = 0;
    std::function<void(int64_t)> acquired_cb;
    std::function<void()> progress_cb;
    std::list<RangeSet::IteratorPtr> waiting_entries;
    bool on_waiter_list = false;
    std::list<WaiterState*>::iterator waiter_list_pos;
  };

  struct LockerState {
    std::shared_ptr<DisjointRangeSet> shared_ranges;
    std::shared_ptr<DisjointRangeSet> exclusive_ranges;
    int64_t last_progress_usecs = 0;
  };

  bool TryAcquireInternal(const RangesPtr& shared_ranges, const RangesPtr& exclusive_ranges,
                          int64_t locker_id, WaiterState* waiter);
  void AddWaiterState(const std::shared_ptr<WaiterState>& waiter);
  void ReleaseInternalLocked(const RangesPtr& ranges, bool ignore_unlocked,
                             std::list<std::shared_ptr<WaiterState>>* granted_waiters);
  void EraseFromLockedSet(int64_t offset, int64_t length, bool ignore_unlocked);
  RangeInfo GetRangeInfo(const RangeSet::IteratorPtr& iter) const;
  static void UnblockWaiter(WaiterState* waiter);
  static bool IsAcquireConflict(const RangesPtr& held_shared, const RangesPtr& held_exclusive,
                                const RangesPtr& shared, const RangesPtr& exclusive);
  void ReportProgressLocked(const std::shared_ptr<LockerState>& state);
  std::shared_ptr<WaiterState> MakeWaiter(RangesPtr shared_ranges, RangesPtr exclusive_ranges);
  static void RunGranted(std::list<std::shared_ptr<WaiterState>>* granted);

  std::shared_ptr<ClosureRunner> closure_runner_;
  const bool track_lockers_;
  std::function<int64_t()> now_usecs_fn_;
  mutable SpinLock lock_;
  RangeSet locked_set_;
  RangeSet waiting_set_;
  int64_t next_waiter_seq_ = 0;
  int64_t next_locker_id_ = 0;
  std::list<WaiterState*> waiter_list_;
  std::unordered_map<int64_t, std::shared_ptr<LockerState>> locker_states_;
};

}  // namespace tarvex::thread
