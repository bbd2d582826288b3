// Asynchronous locks over sets of ids: shared and exclusive holds granted
// whole, the grant callbacks run on a closure runner.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gflags/gflags_declare.h>
#include <glog/logging.h>

#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

DECLARE_bool(id_set_locker_enable_progress_cb);
DECLARE_int64(id_set_locker_shared_lock_queue_look_ahead_limit);

namespace tarvex::thread {

// Opaque priority; the locker never looks at it.
class PriorityIf {
 public:
  virtual ~PriorityIf() = default;
};

// Acquire, TimedAcquire, TryAcquire and Release each have forms that take a priority. By default
// these drop the priority and forward, so an implementation must supply only the pure virtual
// forms, and one that uses priorities can override the others too.
template <typename T>
class IDSetLockerBase {
 public:
  // Shared holds of class A and class B on one id exclude each other, while holds without a class
  // mix with either. With an A hold and a classless hold on id 7, another A request can join, but
  // a B request waits for the A hold to go. The values 0 and 1 also index
  // equivalence_class_lockers, so kNoEquivalenceClass must not be used as an index.
  enum EquivalenceClass : int32_t {
    kEquivalenceClassA = 0,
    kEquivalenceClassB = 1,
    kNoEquivalenceClass = 2,
  };
  enum WaiterType : int32_t {
    kAnyWaiter = 0,
    kSharedWaiter = 1,
    kExclusiveWaiter = 2,
  };
  // A null pointer stands for an empty set, so a caller with nothing to lock on one side need not
  // allocate a vector.
  typedef std::shared_ptr<const std::vector<T>> IdVecPtr;
  typedef std::shared_ptr<const PriorityIf> PriorityPtr;

  virtual ~IDSetLockerBase() = default;

  virtual bool TryAcquire(const std::vector<T>& shared_ids, const std::vector<T>& exclusive_ids,
                          PriorityPtr priority, EquivalenceClass equivalence_class) {
    return TryAcquire(shared_ids, exclusive_ids, equivalence_class);
  }
  virtual bool TryAcquire(const std::vector<T>& shared_ids, const std::vector<T>& exclusive_ids,
                          EquivalenceClass equivalence_class = kEquivalenceClassA) = 0;
  virtual void Acquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                       PriorityPtr priority, EquivalenceClass equivalence_class) {
    Acquire(std::move(shared_ids), std::move(exclusive_ids), equivalence_class);
  }
  virtual void Acquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                       EquivalenceClass equivalence_class = kEquivalenceClassA) = 0;
  virtual bool TimedAcquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                            PriorityPtr priority, int32_t timeout_msecs,
                            EquivalenceClass equivalence_class) {
    return TimedAcquire(std::move(shared_ids), std::move(exclusive_ids), timeout_msecs,
                        equivalence_class);
  }
  virtual bool TimedAcquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                            int32_t timeout_msecs,
                            EquivalenceClass equivalence_class = kEquivalenceClassA) = 0;
  virtual void Acquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                       PriorityPtr priority, std::function<void()> callback, bool execute_or_add,
                       EquivalenceClass equivalence_class, std::function<void()> progress_cb) {
    Acquire(std::move(shared_ids), std::move(exclusive_ids), std::move(callback), execute_or_add,
            equivalence_class, std::move(progress_cb));
  }
  virtual void Acquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                       std::function<void()> callback, bool execute_or_add,
                       EquivalenceClass equivalence_class = kEquivalenceClassA,
                       std::function<void()> progress_cb = nullptr) = 0;
  virtual void Acquire(IdVecPtr shared_ids, IdVecPtr exclusive_ids, PriorityPtr priority,
                       std::function<void()> callback, bool execute_or_add,
                       EquivalenceClass equivalence_class, std::function<void()> progress_cb) {
    Acquire(std::move(shared_ids), std::move(exclusive_ids), std::move(callback), execute_or_add,
            equivalence_class, std::move(progress_cb));
  }
  virtual void Acquire(IdVecPtr shared_ids, IdVecPtr exclusive_ids,
                       std::function<void()> callback, bool execute_or_add,
                       EquivalenceClass equivalence_class = kEquivalenceClassA,
                       std::function<void()> progress_cb = nullptr) = 0;
  virtual void TimedAcquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                            PriorityPtr priority, std::function<void(bool)> callback,
                            int32_t timeout_msecs, bool execute_or_add,
                            EquivalenceClass equivalence_class) {
    TimedAcquire(std::move(shared_ids), std::move(exclusive_ids), std::move(callback),
                 timeout_msecs, execute_or_add, equivalence_class);
  }
  virtual void TimedAcquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                            std::function<void(bool)> callback, int32_t timeout_msecs,
                            bool execute_or_add,
                            EquivalenceClass equivalence_class = kEquivalenceClassA) = 0;
  virtual void TimedAcquire(IdVecPtr shared_ids, IdVecPtr exclusive_ids, PriorityPtr priority,
                            std::function<void(bool)> callback, int32_t timeout_msecs,
                            bool execute_or_add, EquivalenceClass equivalence_class) {
    TimedAcquire(std::move(shared_ids), std::move(exclusive_ids), std::move(callback),
                 timeout_msecs, execute_or_add, equivalence_class);
  }
  virtual void TimedAcquire(IdVecPtr shared_ids, IdVecPtr exclusive_ids,
                            std::function<void(bool)> callback, int32_t timeout_msecs,
                            bool execute_or_add,
                            EquivalenceClass equivalence_class = kEquivalenceClassA) = 0;
  virtual void Release(const std::vector<T>& ids, PriorityPtr priority,
                       EquivalenceClass equivalence_class) {
    Release(ids, equivalence_class);
  }
  virtual void Release(const std::vector<T>& ids,
                       EquivalenceClass equivalence_class = kEquivalenceClassA) = 0;
  virtual void Release(const T& id, PriorityPtr priority, EquivalenceClass equivalence_class) {
    Release(std::vector<T>{id}, priority, equivalence_class);
  }
  virtual void Release(const T& id, EquivalenceClass equivalence_class = kEquivalenceClassA) {
    Release(std::vector<T>{id}, equivalence_class);
  }
  virtual void ReportProgress(const std::vector<T>& ids) = 0;
  virtual bool IsIdle() = 0;
  virtual bool HasWaiter(const T& id, WaiterType waiter_type = kAnyWaiter) = 0;
  virtual std::vector<T> id_vec() const = 0;
};

// The locker's default hash of an id: the standard one, and for 128-bit ids,
// which the standard library hashes only in its GNU mode, the same value:
// the low 64 bits.
template <typename T>
struct IdHash : std::hash<T> {};
template <>
struct IdHash<__int128> {
  size_t operator()(__int128 id) const { return static_cast<size_t>(id); }
};

// Grants shared and exclusive holds over sets of ids, whole requests at once,
// with per-id FIFO queues in which nothing passes an exclusive waiter.
template <typename T, typename Hash = IdHash<T>, typename Eq = std::equal_to<T>>
class IDSetLocker : public IDSetLockerBase<T> {
 public:
  // The using declarations below also bring back the base overloads that the overrides in this
  // class would hide by name, such as the priority forms and the single-id Release.
  typedef IDSetLockerBase<T> Base;
  using typename Base::EquivalenceClass;
  using typename Base::IdVecPtr;
  using typename Base::WaiterType;
  using Base::kAnyWaiter;
  using Base::kEquivalenceClassA;
  using Base::kEquivalenceClassB;
  using Base::kExclusiveWaiter;
  using Base::kNoEquivalenceClass;
  using Base::kSharedWaiter;
  using Base::Acquire;
  using Base::Release;
  using Base::TimedAcquire;
  using Base::TryAcquire;

  // The seconds are widened before the multiplication: 3600 seconds are 3,600,000,000
  // microseconds, too many for 32 bits.
  IDSetLocker(std::shared_ptr<ClosureRunner> closure_runner, int32_t progress_interval_secs,
              std::function<int64_t()> approx_now_usecs_getter)
      : closure_runner_(std::move(closure_runner)),
        progress_notification_min_interval_usecs_(static_cast<int64_t>(progress_interval_secs) *
                                                  1000000),
        approx_now_usecs_getter_(std::move(approx_now_usecs_getter)),
        lock_(std::make_shared<SpinLock>("")) {
    CHECK_GE(progress_notification_min_interval_usecs_, 0);
    CHECK(approx_now_usecs_getter_);
  }

  // Destruction with holds or waiters left only logs a warning; the acquired callbacks of waiters
  // still queued are not run from here.
  ~IDSetLocker() override {
    ScopedSpinLocker sl(lock_.get());
    LOG_IF(WARNING, !id_map_.empty()) << "IDSetLocker object is being destroyed "
                                      << "when some locks or waiters are " << "outstanding";
  }

  // Neither waits nor queues. It returns false with nothing changed if a single id conflicts, and
  // that includes a free id at which an exclusive waiter is queued. Two empty sets succeed at
  // once.
  bool TryAcquire(const std::vector<T>& shared_ids, const std::vector<T>& exclusive_ids,
                  EquivalenceClass equivalence_class = kEquivalenceClassA) override {
    ScopedSpinLocker sl(lock_.get());
    return TryAcquireInternal(shared_ids, exclusive_ids, equivalence_class, nullptr);
  }

  // Blocks the calling thread until the whole request is granted. The try and the queueing share
  // one lock section, so no Release can come between them and miss the new waiter. A later Release
  // grants the request on this thread's behalf, sets locked and wakes the futex.
  void Acquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
               EquivalenceClass equivalence_class = kEquivalenceClassA) override {
    std::shared_ptr<WaiterState> waiter;
    {
      ScopedSpinLocker sl(lock_.get());
      if (TryAcquireInternal(shared_ids, exclusive_ids, equivalence_class, nullptr)) return;
      waiter = MakeWaiter(ToPtr(std::move(shared_ids)), ToPtr(std::move(exclusive_ids)),
                          equivalence_class);
      // A raw pointer is captured because a shared_ptr stored in the waiter's own callback would
      // keep the waiter alive for ever. The wake stays valid even if this thread has already
      // returned, since Release keeps a reference in its granted list until the callbacks have
      // run.
      WaiterState* raw = waiter.get();
      waiter->acquired_cb = [raw]() { UnblockWaiter(raw); };
      AddWaiterState(waiter);
    }
    // The kernel sleeps only if locked still reads 0, so a grant that lands between the read and
    // the call makes the call return at once rather than lose the wake. The loop covers signals
    // and spurious returns.
    while (Atomic::Read(&waiter->locked) == 0) {
      syscall(SYS_futex, &waiter->locked, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
    CHECK(Atomic::Read(&waiter->locked));
  }

  bool TimedAcquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                    int32_t timeout_msecs,
                    EquivalenceClass equivalence_class = kEquivalenceClassA) override {
    std::shared_ptr<WaiterState> waiter;
    {
      ScopedSpinLocker sl(lock_.get());
      if (TryAcquireInternal(shared_ids, exclusive_ids, equivalence_class, nullptr)) return true;
      waiter = MakeWaiter(ToPtr(std::move(shared_ids)), ToPtr(std::move(exclusive_ids)),
                          equivalence_class);
      WaiterState* raw = waiter.get();
      waiter->acquired_cb = [raw]() { UnblockWaiter(raw); };
      AddWaiterState(waiter);
    }
    // FUTEX_WAIT takes a relative time: 1500 ms become 1 second and 500,000,000 nanoseconds. With
    // zero or less the wait is skipped, and the request succeeds only if a grant has already
    // arrived.
    if (timeout_msecs > 0) {
      struct timespec ts;
      ts.tv_sec = timeout_msecs / 1000;
      ts.tv_nsec = (timeout_msecs % 1000) * 1000000L;
      for (;;) {
        long ret = syscall(SYS_futex, &waiter->locked, FUTEX_WAIT_PRIVATE, 0, &ts, nullptr, 0);
        if (ret != 0 && errno == EINTR) continue;
        break;
      }
    }
    if (Atomic::Read(&waiter->locked)) return true;
    // The end of the wait can race with a grant, so locked is read again under the lock that
    // grants are made under. If the grant was first, the caller owns the ids and must be told so.
    // Otherwise timed_out rules out a later grant, and the waiter stays in its queues until a
    // Release scan removes it.
    ScopedSpinLocker sl(lock_.get());
    if (Atomic::Read(&waiter->locked)) return true;
    waiter->timed_out = true;
    return false;
  }

  void Acquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
               std::function<void()> callback, bool execute_or_add,
               EquivalenceClass equivalence_class = kEquivalenceClassA,
               std::function<void()> progress_cb = nullptr) override {
    closure_runner_->Wrap(&callback, {.execute_or_add = execute_or_add, .mute_with_runner = true});
    ScopedSpinLocker sl(lock_.get());
    if (TryAcquireInternal(shared_ids, exclusive_ids, equivalence_class, nullptr)) {
      // Unlocked before the call because the callback may use the locker again, and this thread
      // would then spin on a lock it holds itself.
      sl.Unlock();
      callback();
      return;
    }
    QueueCallbackWaiter(ToPtr(std::move(shared_ids)), ToPtr(std::move(exclusive_ids)),
                        std::move(callback), equivalence_class, std::move(progress_cb));
  }

  void Acquire(IdVecPtr shared_ids, IdVecPtr exclusive_ids, std::function<void()> callback,
               bool execute_or_add, EquivalenceClass equivalence_class = kEquivalenceClassA,
               std::function<void()> progress_cb = nullptr) override {
    closure_runner_->Wrap(&callback, {.execute_or_add = execute_or_add, .mute_with_runner = true});
    ScopedSpinLocker sl(lock_.get());
    if (TryAcquireInternal(GetVector(shared_ids), GetVector(exclusive_ids), equivalence_class,
                           nullptr)) {
      sl.Unlock();
      callback();
      return;
    }
    QueueCallbackWaiter(std::move(shared_ids), std::move(exclusive_ids), std::move(callback),
                        equivalence_class, std::move(progress_cb));
  }

  // A bare {} converts equally well to a vector and to a null IdVecPtr, which makes a call with
  // braces ambiguous. An initializer_list parameter is the better match and settles it.
  void Acquire(std::initializer_list<T> shared_ids, std::initializer_list<T> exclusive_ids,
               std::function<void()> callback, bool execute_or_add,
               EquivalenceClass equivalence_class = kEquivalenceClassA,
               std::function<void()> progress_cb = nullptr) {
    Acquire(std::vector<T>(shared_ids), std::vector<T>(exclusive_ids), std::move(callback),
            execute_or_add, equivalence_class, std::move(progress_cb));
  }

  void TimedAcquire(std::vector<T> shared_ids, std::vector<T> exclusive_ids,
                    std::function<void(bool)> callback, int32_t timeout_msecs,
                    bool execute_or_add,
                    EquivalenceClass equivalence_class = kEquivalenceClassA) override {
    closure_runner_->Wrap(&callback, {.execute_or_add = execute_or_add, .mute_with_runner = true});
    {
      // A request that can be granted at once needs no timer. Otherwise the lock is dropped before
      // the helper, which adds the timer without holding it and then has to try again, as ids may
      // have been freed in between.
      ScopedSpinLocker sl(lock_.get());
      if (TryAcquireInternal(shared_ids, exclusive_ids, equivalence_class, nullptr)) {
        sl.Unlock();
        callback(true);
        return;
      }
    }
    TimedAcquireHelper(ToPtr(std::move(shared_ids)), ToPtr(std::move(exclusive_ids)),
                       std::move(callback), timeout_msecs, equivalence_class);
  }

  void TimedAcquire(IdVecPtr shared_ids, IdVecPtr exclusive_ids,
                    std::function<void(bool)> callback, int32_t timeout_msecs,
                    bool execute_or_add,
                    EquivalenceClass equivalence_class = kEquivalenceClassA) override {
    closure_runner_->Wrap(&callback, {.execute_or_add = execute_or_add, .mute_with_runner = true});
    {
      ScopedSpinLocker sl(lock_.get());
      if (TryAcquireInternal(GetVector(shared_ids), GetVector(exclusive_ids), equivalence_class,
                             nullptr)) {
        sl.Unlock();
        callback(true);
        return;
      }
    }
    TimedAcquireHelper(std::move(shared_ids), std::move(exclusive_ids), std::move(callback),
                       timeout_msecs, equivalence_class);
  }

  // Works in two phases under one lock section: it drops the hold on each id, then scans the
  // queues of ids with waiters for requests that now fit. A shared hold must be released with the
  // class it was taken with, because the class counters are checked; for an exclusive hold the
  // class is ignored. Two shared holds on one id need that id released twice. An id without an
  // entry is fatal.
  void Release(const std::vector<T>& ids,
               EquivalenceClass equivalence_class = kEquivalenceClassA) override {
    if (ids.empty()) return;
    const int64_t now_usecs = approx_now_usecs_getter_();
    std::list<std::shared_ptr<WaiterState>> granted;
    {
      ScopedSpinLocker sl(lock_.get());
      std::unordered_set<T, Hash, Eq> pending_ids;
      for (const T& id : ids) {
        auto iter = id_map_.find(id);
        CHECK(iter != id_map_.end());
        IDState* id_state = iter->second.get();
        if (id_state->lock_state < 0) {
          UpdateLockState(id, false, true, now_usecs, id_state);
        } else {
          UpdateLockState(id, false, false, now_usecs, id_state);
          if (equivalence_class != kNoEquivalenceClass) {
            --id_state->equivalence_class_lockers[equivalence_class];
            CHECK_GE(id_state->equivalence_class_lockers[equivalence_class], 0);
          }
        }
        // Ids with waiters are scanned even if shared holds remain, since the mix of classes may
        // have changed. If an id had an A hold and a classless hold and the A hold goes, a queued
        // B request now fits.
        if (id_state->lock_state == 0 && id_state->waiter_list.empty()) {
          id_map_.erase(iter);
        } else if (!id_state->waiter_list.empty()) {
          pending_ids.insert(id);
        }
      }
      const int64_t limit = FLAGS_id_set_locker_shared_lock_queue_look_ahead_limit;
      while (!pending_ids.empty()) {
        // Copied, because the erase on the next line destroys the element.
        const T id = *pending_ids.begin();
        pending_ids.erase(pending_ids.begin());
        auto iter = id_map_.find(id);
        if (iter == id_map_.end()) continue;
        std::shared_ptr<IDState> hold = iter->second;
        IDState* id_state = hold.get();
        if (id_state->lock_state == 0 && id_state->waiter_list.empty()) {
          id_map_.erase(iter);
          continue;
        }
        bool first = true;
        // The class of the run of shared waiters being scanned, taken from the holders or from the
        // first waiter that has one. On a free id with shared waiters A, classless, A, B in the
        // queue, the first three are tried and the scan stops at B, so B keeps its turn.
        EquivalenceClass group_class = kNoEquivalenceClass;
        int64_t refused = 0;
        for (auto it = id_state->waiter_list.begin(); it != id_state->waiter_list.end();) {
          // Both are taken before anything is removed: a grant erases this queue entry, and the
          // local reference keeps the waiter and its id vectors alive once no queue holds them.
          auto next = std::next(it);
          std::shared_ptr<WaiterState> waiter = std::get<0>(*it);
          const bool exclusive = std::get<1>(*it);
          // Removal is lazy: a timed-out waiter leaves this queue now, and its other ids are added
          // to the pending set. Their queues are then cleaned too, and waiters that stood behind
          // it there get a chance.
          if (waiter->timed_out) {
            for (const T& other : GetVector(waiter->shared_ids)) {
              if (!Eq()(other, id)) pending_ids.insert(other);
            }
            for (const T& other : GetVector(waiter->exclusive_ids)) {
              if (!Eq()(other, id)) pending_ids.insert(other);
            }
            RemoveWaiterStateFromIdState(id, it, id_state);
            it = next;
            continue;
          }
          const EquivalenceClass wc = waiter->equivalence_class;
          if (first) {
            // The id may be held exclusively by now, through a grant made earlier in this same
            // loop.
            if (id_state->lock_state < 0) break;
            if (id_state->lock_state > 0) {
              if (exclusive) break;
              if (wc != kNoEquivalenceClass) {
                if (id_state->equivalence_class_lockers[Other(wc)] > 0) break;
                group_class = wc;
              } else if (id_state->equivalence_class_lockers[kEquivalenceClassA] > 0) {
                group_class = kEquivalenceClassA;
              } else if (id_state->equivalence_class_lockers[kEquivalenceClassB] > 0) {
                group_class = kEquivalenceClassB;
              }
            } else {
              group_class = wc;
            }
          } else {
            if (exclusive) break;
            if (wc != kNoEquivalenceClass) {
              if (group_class == Other(wc)) break;
              if (group_class == kNoEquivalenceClass) group_class = wc;
            }
          }
          if (TryAcquireInternal(GetVector(waiter->shared_ids), GetVector(waiter->exclusive_ids),
                                 wc, waiter.get())) {
            // Set while lock_ is held, so a timeout that takes the lock next sees the grant and
            // does not mark the waiter.
            Atomic::Exchange(&waiter->locked, 1);
            granted.push_back(waiter);
            if (exclusive) break;
          } else {
            // A refused exclusive waiter keeps its place and ends the scan. A shared one may be
            // blocked by another of its ids, so later shared waiters may pass it. With a limit of
            // 2 the third refusal ends the scan, and 0 sets no bound.
            if (exclusive) break;
            ++refused;
            if (limit > 0 && refused > limit) break;
          }
          first = false;
          it = next;
        }
      }
    }
    // Run in grant order after the lock is dropped, since a callback may acquire or release again.
    for (auto& waiter : granted) {
      waiter->acquired_cb();
    }
  }

  // Lets a holder tell waiters that it is still working. Ids without an entry are skipped, whereas
  // Release treats them as fatal.
  void ReportProgress(const std::vector<T>& ids) override {
    ScopedSpinLocker sl(lock_.get());
    for (const T& id : ids) {
      auto iter = id_map_.find(id);
      if (iter != id_map_.end()) MaybeReportProgressToWaiters(id, iter->second.get());
    }
  }

  bool IsIdle() override {
    ScopedSpinLocker sl(lock_.get(), true);
    return id_map_.empty();
  }

  bool HasWaiter(const T& id, WaiterType waiter_type = kAnyWaiter) override {
    ScopedSpinLocker sl(lock_.get(), true);
    auto iter = id_map_.find(id);
    if (iter == id_map_.end()) return false;
    for (auto& item : iter->second->waiter_list) {
      if (waiter_type == kAnyWaiter) return true;
      // For kSharedWaiter the right side is false, which matches entries whose exclusive flag is
      // false.
      if (std::get<1>(item) == (waiter_type == kExclusiveWaiter)) return true;
    }
    return false;
  }

  // A snapshot in no set order. It includes ids that nobody holds but a queued request is waiting
  // for.
  std::vector<T> id_vec() const override {
    ScopedSpinLocker sl(lock_.get(), true);
    std::vector<T> ids;
    ids.reserve(id_map_.size());
    for (auto& [id, state] : id_map_) ids.push_back(id);
    return ids;
  }

 private:
  // One queued request, shared by the queues of its ids and, for callback requests with a timeout,
  // by the timer closure. locked and timed_out are both written under lock_, each after the other
  // was found unset, so a request is either granted or timed out and not both.
  struct WaiterState {
    IdVecPtr shared_ids;
    IdVecPtr exclusive_ids;
    EquivalenceClass equivalence_class = kEquivalenceClassA;
    // The futex word, which the kernel requires to be 32 bits wide. It goes from 0 to 1 once, and
    // blocked threads read it without lock_, hence the atomic access.
    int32_t locked = 0;
    bool timed_out = false;
    std::function<void()> acquired_cb;
    std::function<void()> progress_cb;
    int64_t last_progress_report_usecs = 0;
    // One entry for each awaited id that is currently held. New and renewed entries go to the
    // back, so the front belongs to the id that has gone longest without progress.
    std::list<int64_t> progress_times;
    std::unordered_map<T, std::list<int64_t>::iterator, Hash, Eq> progress_time_positions;
  };
  // The waiter, whether it wants this id exclusively, and its place in progress_waiter_list, which
  // has meaning only if it has a progress callback.
  typedef std::tuple<std::shared_ptr<WaiterState>, bool, typename std::list<WaiterState*>::iterator>
      WaiterItem;
  struct IDState {
    // -1 while held exclusively, 0 while free, otherwise the number of shared holds.
    int32_t lock_state = 0;
    // Counts shared holds by class. Classless holds are not counted here, so the two counters may
    // add up to less than lock_state.
    int32_t equivalence_class_lockers[2] = {0, 0};
    std::list<WaiterItem> waiter_list;
    // Raw pointers are enough because each waiter here also has an entry in waiter_list that owns
    // it, and both entries are added and removed together.
    std::list<WaiterState*> progress_waiter_list;
    int64_t last_progress_usecs = 0;
  };

  // Only meaningful for A and B: callers rule out kNoEquivalenceClass first, as it would be mapped
  // to A.
  static EquivalenceClass Other(EquivalenceClass c) {
    return c == kEquivalenceClassA ? kEquivalenceClassB : kEquivalenceClassA;
  }

  static const std::vector<T>& GetVector(const IdVecPtr& ptr) {
    // Allocated once and not freed, so the returned reference stays valid even during static
    // destruction.
    static const std::vector<T>* empty_id_vec = new std::vector<T>();
    return ptr ? *ptr : *empty_id_vec;
  }

  static IdVecPtr ToPtr(std::vector<T>&& ids) {
    if (ids.empty()) return nullptr;
    return std::make_shared<const std::vector<T>>(std::move(ids));
  }

  std::shared_ptr<WaiterState> MakeWaiter(IdVecPtr shared_ids, IdVecPtr exclusive_ids,
                                          EquivalenceClass equivalence_class) {
    auto waiter = std::make_shared<WaiterState>();
    waiter->shared_ids = std::move(shared_ids);
    waiter->exclusive_ids = std::move(exclusive_ids);
    waiter->equivalence_class = equivalence_class;
    waiter->progress_time_positions.reserve(GetVector(waiter->shared_ids).size() +
                                            GetVector(waiter->exclusive_ids).size());
    return waiter;
  }

  // Called with lock_ held.
  void QueueCallbackWaiter(IdVecPtr shared_ids, IdVecPtr exclusive_ids,
                           std::function<void()> callback, EquivalenceClass equivalence_class,
                           std::function<void()> progress_cb) {
    auto waiter = MakeWaiter(std::move(shared_ids), std::move(exclusive_ids), equivalence_class);
    waiter->acquired_cb = std::move(callback);
    // The callback must be in place before the waiter is queued, because its presence decides
    // whether the waiter joins the progress lists. The report time starts now, so the first report
    // comes no sooner than one full interval after queueing.
    if (FLAGS_id_set_locker_enable_progress_cb && progress_cb) {
      waiter->progress_cb = std::move(progress_cb);
      waiter->last_progress_report_usecs = approx_now_usecs_getter_();
    }
    AddWaiterState(waiter);
  }

  static void UnblockWaiter(WaiterState* waiter) {
    syscall(SYS_futex, &waiter->locked, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

  // Grants the whole request or changes nothing: the first two loops only check, the last two take
  // the holds. A null waiter_state means a new request, which must respect everyone in the queues.
  // Otherwise the request is already queued at its ids, and only the waiters ahead of it count.
  // The caller holds lock_.
  bool TryAcquireInternal(const std::vector<T>& shared_ids, const std::vector<T>& exclusive_ids,
                          EquivalenceClass equivalence_class, WaiterState* waiter_state) {
    const int64_t limit = FLAGS_id_set_locker_shared_lock_queue_look_ahead_limit;
    for (const T& id : shared_ids) {
      auto iter = id_map_.find(id);
      if (iter == id_map_.end()) continue;
      IDState* id_state = iter->second.get();
      if (id_state->lock_state < 0) return false;
      if (equivalence_class != kNoEquivalenceClass && id_state->lock_state > 0 &&
          id_state->equivalence_class_lockers[Other(equivalence_class)] > 0) {
        return false;
      }
      bool found = false;
      int64_t count = 0;
      // A shared request may pass shared waiters ahead of it, but not an exclusive one or one of
      // the opposite class. Without the class test, a steady stream of A requests could keep a
      // queued B request out for ever.
      for (auto& item : id_state->waiter_list) {
        WaiterState* w = std::get<0>(item).get();
        if (w == waiter_state) {
          found = true;
          break;
        }
        if (std::get<1>(item)) return false;
        if (equivalence_class != kNoEquivalenceClass &&
            w->equivalence_class == Other(equivalence_class)) {
          return false;
        }
        ++count;
        // With a limit of 2, a request may pass two waiters and is refused when a third stands
        // ahead of it.
        if (limit > 0 && count > limit) return false;
      }
      if (waiter_state) CHECK(found) << "Waiter state not found in the waiter list";
    }
    for (const T& id : exclusive_ids) {
      auto iter = id_map_.find(id);
      if (iter == id_map_.end()) {
        CHECK(!waiter_state);
        continue;
      }
      IDState* id_state = iter->second.get();
      if (waiter_state) {
        CHECK(!id_state->waiter_list.empty());
        // A queued exclusive request needs the id free and must be at the front; a new one needs
        // the id free and the queue empty.
        if (id_state->lock_state != 0 ||
            std::get<0>(id_state->waiter_list.front()).get() != waiter_state) {
          return false;
        }
      } else if (id_state->lock_state != 0 || !id_state->waiter_list.empty()) {
        return false;
      }
    }
    // All checks have passed and lock_ is still held, so nothing below can be refused and no undo
    // path is needed.
    const int64_t now_usecs = approx_now_usecs_getter_();
    for (const T& id : shared_ids) {
      std::shared_ptr<IDState>& entry = id_map_[id];
      if (!entry) entry = std::make_shared<IDState>();
      IDState* id_state = entry.get();
      UpdateLockState(id, true, false, now_usecs, id_state);
      if (equivalence_class != kNoEquivalenceClass) {
        ++id_state->equivalence_class_lockers[equivalence_class];
      }
      // The hold was counted while the waiter was still queued, so the waiter may just have gained
      // a progress entry for this id. Removing it from the queue drops that entry again.
      if (waiter_state) {
        for (auto it = id_state->waiter_list.begin(); it != id_state->waiter_list.end(); ++it) {
          if (std::get<0>(*it).get() == waiter_state) {
            RemoveWaiterStateFromIdState(id, it, id_state);
            break;
          }
        }
      }
    }
    for (const T& id : exclusive_ids) {
      std::shared_ptr<IDState>& entry = id_map_[id];
      if (!entry) entry = std::make_shared<IDState>();
      IDState* id_state = entry.get();
      UpdateLockState(id, true, true, now_usecs, id_state);
      if (waiter_state) {
        CHECK(!id_state->waiter_list.empty() &&
              std::get<0>(id_state->waiter_list.front()).get() == waiter_state);
        RemoveWaiterStateFromIdState(id, id_state->waiter_list.begin(), id_state);
      }
    }
    return true;
  }

  // Queues the request at all of its ids, including those that are free. If exclusive {1, 2} waits
  // for id 1, a later request for id 2 is refused as well. As this happens within one lock
  // section, two requests stand in the same order in each queue they share, so they cannot end up
  // waiting for each other.
  void AddWaiterState(const std::shared_ptr<WaiterState>& waiter) {
    const int64_t now_usecs = approx_now_usecs_getter_();
    for (const T& id : GetVector(waiter->shared_ids)) {
      std::shared_ptr<IDState>& entry = id_map_[id];
      if (!entry) entry = std::make_shared<IDState>();
      AddWaiterStateToIdState(id, waiter, false, now_usecs, entry.get());
    }
    for (const T& id : GetVector(waiter->exclusive_ids)) {
      std::shared_ptr<IDState>& entry = id_map_[id];
      if (!entry) entry = std::make_shared<IDState>();
      AddWaiterStateToIdState(id, waiter, true, now_usecs, entry.get());
    }
  }

  void AddWaiterStateToIdState(const T& id, const std::shared_ptr<WaiterState>& waiter,
                               bool exclusive, int64_t now_usecs, IDState* id_state) {
    auto pos = id_state->progress_waiter_list.end();
    if (waiter->progress_cb) {
      id_state->progress_waiter_list.push_back(waiter.get());
      pos = std::prev(id_state->progress_waiter_list.end());
      // A free id has no holder whose progress could be timed; HeldStep adds the entry once the id
      // is taken.
      if (id_state->lock_state != 0) {
        waiter->progress_times.push_back(now_usecs);
        waiter->progress_time_positions[id] = std::prev(waiter->progress_times.end());
      }
    }
    id_state->waiter_list.emplace_back(waiter, exclusive, pos);
  }

  void RemoveWaiterStateFromIdState(const T& id, typename std::list<WaiterItem>::iterator it,
                                    IDState* id_state) {
    WaiterState* waiter = std::get<0>(*it).get();
    if (waiter->progress_cb) {
      // The queue entry goes last, since erasing it may free the waiter that the lines before it
      // still use.
      id_state->progress_waiter_list.erase(std::get<2>(*it));
      auto p = waiter->progress_time_positions.find(id);
      if (p != waiter->progress_time_positions.end()) {
        waiter->progress_times.erase(p->second);
        waiter->progress_time_positions.erase(p);
      }
    }
    id_state->waiter_list.erase(it);
  }

  // Changes the hold count and keeps the waiters' progress entries in step. Entries appear when an
  // id goes from free to held and vanish when it becomes free, so further shared holds in between
  // add none.
  void UpdateLockState(const T& id, bool acquire, bool exclusive, int64_t now_usecs,
                       IDState* id_state) {
    if (exclusive) {
      if (acquire) {
        id_state->lock_state = -1;
        id_state->last_progress_usecs = now_usecs;
        HeldStep(id, id_state, now_usecs);
      } else {
        id_state->lock_state = 0;
        // The report must come before FreedStep, which removes the entries that the report looks
        // up.
        MaybeReportProgressToWaiters(id, id_state);
        FreedStep(id, id_state);
      }
      return;
    }
    if (acquire) {
      if (id_state->lock_state++ == 0) {
        id_state->last_progress_usecs = now_usecs;
        HeldStep(id, id_state, now_usecs);
      }
    } else {
      // Giving up one of several shared holds counts as progress, but only the last one, where the
      // count was 1, frees the id.
      const int32_t was = id_state->lock_state--;
      MaybeReportProgressToWaiters(id, id_state);
      if (was == 1) FreedStep(id, id_state);
    }
  }

  void HeldStep(const T& id, IDState* id_state, int64_t now_usecs) {
    for (WaiterState* w : id_state->progress_waiter_list) {
      w->progress_times.push_back(now_usecs);
      w->progress_time_positions[id] = std::prev(w->progress_times.end());
    }
  }

  void FreedStep(const T& id, IDState* id_state) {
    for (WaiterState* w : id_state->progress_waiter_list) {
      auto p = w->progress_time_positions.find(id);
      if (p == w->progress_time_positions.end()) continue;
      w->progress_times.erase(p->second);
      w->progress_time_positions.erase(p);
    }
  }

  void MaybeReportProgressToWaiters(const T& id, IDState* id_state) {
    if (id_state->progress_waiter_list.empty()) return;
    const int64_t now = approx_now_usecs_getter_();
    // Progress on an id is taken into account at most once per second, or once per interval if
    // that is shorter. With an interval of 30 seconds the bound here is 1,000,000 microseconds,
    // and the 30 seconds apply to each waiter further down. An interval of 0 turns both bounds
    // off.
    if (now - id_state->last_progress_usecs <
        std::min<int64_t>(progress_notification_min_interval_usecs_, 1000000)) {
      return;
    }
    id_state->last_progress_usecs = now;
    for (WaiterState* w : id_state->progress_waiter_list) {
      auto p = w->progress_time_positions.find(id);
      if (p == w->progress_time_positions.end()) continue;
      // A waiter is told only when the id that lagged longest moves. If it waits for ids 1 and 2
      // and id 1 is at the front, progress on 2 only moves 2 to the back; progress on 1 then makes
      // a report due.
      const bool was_first = p->second == w->progress_times.begin();
      w->progress_times.erase(p->second);
      w->progress_times.push_back(now);
      p->second = std::prev(w->progress_times.end());
      if (!was_first) continue;
      if (now - w->last_progress_report_usecs < progress_notification_min_interval_usecs_) {
        continue;
      }
      w->last_progress_report_usecs = now;
      // Handed to the runner rather than called here, because lock_ is held.
      closure_runner_->Add(w->progress_cb);
    }
  }

  // Queues a callback request together with a timer. The timer is added first because its event id
  // is needed to build the cancel step inside acquired_cb, and that callback must be complete
  // before the waiter can be seen by a Release. The caller must not hold lock_.
  void TimedAcquireHelper(IdVecPtr shared_ids, IdVecPtr exclusive_ids,
                          std::function<void(bool)> callback, int32_t timeout_msecs,
                          EquivalenceClass equivalence_class) {
    auto waiter = MakeWaiter(std::move(shared_ids), std::move(exclusive_ids), equivalence_class);
    std::shared_ptr<SpinLock> lock = lock_;
    const int64_t event_id = closure_runner_->Add(
        [waiter, lock, callback]() {
          ScopedSpinLocker sl(lock.get());
          if (Atomic::Read(&waiter->locked) != 0) return;
          waiter->timed_out = true;
          sl.Unlock();
          callback(false);
        },
        timeout_msecs);
    std::function<void()> cancel = [event_id, runner = closure_runner_.get()]() {
      runner->Cancel(event_id);
    };
    closure_runner_->muter()->Wrap(&cancel);
    waiter->acquired_cb = [cancel, callback]() {
      cancel();
      callback(true);
    };
    ScopedSpinLocker sl(lock_.get());
    // The timer may have fired before the lock was taken. The callback has then been told false,
    // so the request must not be queued or granted.
    if (waiter->timed_out) return;
    // The waiter is in no queue yet, so the request counts as new and passes a null waiter state.
    // locked is set before the lock is dropped, which keeps the timer from reporting false as
    // well.
    if (TryAcquireInternal(GetVector(waiter->shared_ids), GetVector(waiter->exclusive_ids),
                           equivalence_class, nullptr)) {
      Atomic::Exchange(&waiter->locked, 1);
      sl.Unlock();
      waiter->acquired_cb();
      return;
    }
    AddWaiterState(waiter);
  }

  std::shared_ptr<ClosureRunner> closure_runner_;
  const int64_t progress_notification_min_interval_usecs_;
  std::function<int64_t()> approx_now_usecs_getter_;
  // Held by shared_ptr because timer closures take it too and may outlive the locker.
  std::shared_ptr<SpinLock> lock_;
  std::unordered_map<T, std::shared_ptr<IDState>, Hash, Eq> id_map_;
};

}  // namespace tarvex::thread
