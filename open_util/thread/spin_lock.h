// The tree's low-level locking: a futex-backed reader-writer SpinLock, its
// scoped holder, futex helpers and small atomic primitives.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "open_util/base/basictypes.h"

namespace tarvex::thread {

// Small sequentially consistent atomic primitives.
struct Atomic {
  template <typename T>
  static T Read(const T* addr) {
    return __atomic_load_n(const_cast<T*>(addr), __ATOMIC_SEQ_CST);
  }
  static unsigned __int128 Read(const unsigned __int128* addr);
  template <typename T>
  static T Exchange(T* addr, T value) {
    return __atomic_exchange_n(addr, value, __ATOMIC_SEQ_CST);
  }
  template <typename T, typename D>
  static T Increment(T* addr, D delta) {
    return __atomic_add_fetch(addr, static_cast<T>(delta), __ATOMIC_SEQ_CST);
  }
  // Returns the value found; stores `desired` only when it equalled `expected`.
  template <typename T>
  static T CompareAndSwap(T* addr, T expected, T desired) {
    __atomic_compare_exchange_n(addr, &expected, desired, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;
  }
  static unsigned __int128 CompareAndSwap(unsigned __int128* addr, unsigned __int128 expected,
                                          unsigned __int128 desired) {
    return __sync_val_compare_and_swap(addr, expected, desired);
  }
};

// Futex helpers on private 32-bit words.
void FutexWait(const void* word, int32_t expected, const struct timespec* timeout = nullptr);
void FutexWake(const void* word, int count);

// Reader-writer lock in one 64-bit word that sleeps on a futex when contended.
class SpinLock {
 public:
  explicit SpinLock(const std::string& name = std::string());
  ~SpinLock();

  void ExclusiveAcquire();
  void SharedAcquire() {
    for (;;) {
      int32_t v = Atomic::Read(&state_.value);
      if (v < 0) {
        SlowSharedAcquire();
        return;
      }
      if (Atomic::CompareAndSwap(&state_.value, v, v + 1) == v) return;
    }
  }
  void SlowExclusiveAcquire();
  void SlowSharedAcquire();
  void Release();

  bool IsAcquired(bool* is_exclusive = nullptr) const {
    int32_t v = Atomic::Read(&state_.value);
    if (is_exclusive) *is_exclusive = v < 0;
    return v != 0;
  }

  static void WakeupWaiters(bool wake_all, int32_t* word);

  // Raw access for upgrades and condition waits.
  int32_t* value_word() { return &state_.value; }
  uint16_t exclusive_waiters() const { return Atomic::Read(&state_.exclusive_waiters); }
  uint16_t shared_waiters() const { return Atomic::Read(&state_.shared_waiters); }

  static int32_t pause_spin_count();

 private:
  union State {
    uint64_t word;
    struct {
      int32_t value;
      uint16_t exclusive_waiters;
      uint16_t shared_waiters;
    };
  };
  State state_;
  std::string name_;

  DISALLOW_COPY_AND_ASSIGN(SpinLock);
};

// Holds a SpinLock for a scope; callbacks registered with it run right after
// the release, on the releasing thread, in registration order.
class ScopedSpinLocker {
 public:
  explicit ScopedSpinLocker(SpinLock* spinlock, bool shared = false, bool already_acquired = false);
  virtual ~ScopedSpinLocker();

  bool acquired() const { return acquired_; }
  void set_acquired(bool acquired) { acquired_ = acquired; }

  void Unlock();
  void Lock(bool shared = false);

  void RegisterReleaseOrDestructionCallback(std::function<void()> cb) const;
  void RegisterReleaseOrDestructionCallbacks(std::list<std::function<void()>>* cb_list) const;
  void InvokeReleaseOrDestructionCallbacks();

 private:
  SpinLock* spinlock_;
  bool acquired_;
  mutable std::list<std::function<void()>> release_callbacks_;

  DISALLOW_COPY_AND_ASSIGN(ScopedSpinLocker);
};

}  // namespace tarvex::thread
