/*
 * Implements a reader-writer lock whose 32-bit value is 0 when free, -1 when held exclusively and
 * n when n readers hold it. An acquire that finds the lock taken against it spins, yields once,
 * then counts itself as a waiter and sleeps on the value. Release changes the value and reads the
 * waiter counts in one 64-bit swap, which tells it whether to wake anyone. A wake-up grants
 * nothing: the woken thread competes for the lock again. ScopedSpinLocker pairs acquire with
 * release and runs its callbacks once its hold is gone.
 */
#include "open_util/thread/spin_lock.h"

#include <cstring>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include <cpu_features/cpuinfo_x86.h>
#include <glog/logging.h>

#include "open_util/base/machine_info.h"

namespace tarvex::thread {

namespace {

int32_t _pause_spin_count = 1000;
cpu_features::X86Info _x86_info;
std::once_flag _uarch_flag;

// The pause instruction takes far longer on Skylake, so the spin count drops from 1000 to 125
// there. Must run once per process, as a second run would divide again.
void CheckMicroarchitecture() {
  _x86_info = cpu_features::GetX86Info();
  if (cpu_features::GetX86Microarchitecture(&_x86_info) == cpu_features::INTEL_SKL) {
    _pause_spin_count /= 8;
  }
}

inline void Pause() { __builtin_ia32_pause(); }

}  // namespace

unsigned __int128 Atomic::Read(const unsigned __int128* addr) {
#if defined(__SANITIZE_THREAD__)
  // The sanitizer sees only instrumented atomics, not the vector load.
  static const bool has_avx = false;
#else
  static const bool has_avx = MachineInfo::HasCPUFlag(MachineInfo::kAVX);
#endif
  unsigned __int128 v;
  if (has_avx) {
    // An aligned 16-byte vector load is atomic on processors with AVX.
    typedef long long Vec128 __attribute__((vector_size(16)));
    Vec128 tmp;
    // This form of load faults unless the address is 16-byte aligned.
    __asm__ __volatile__("vmovdqa %1, %0" : "=x"(tmp) : "m"(*addr) : "memory");
    std::memcpy(&v, &tmp, sizeof v);
  } else {
    __atomic_load(const_cast<unsigned __int128*>(addr), &v, __ATOMIC_ACQUIRE);
  }
  return v;
}

void FutexWait(const void* word, int32_t expected, const struct timespec* timeout) {
  // The kernel sleeps only if the word still equals `expected`. Returns may also be spurious or
  // timed out, so callers must recheck the word.
  syscall(SYS_futex, word, FUTEX_WAIT | FUTEX_PRIVATE_FLAG, expected, timeout, nullptr, 0);
}

void FutexWake(const void* word, int count) {
  syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr, 0);
}

int32_t SpinLock::pause_spin_count() { return Atomic::Read(&_pause_spin_count); }

SpinLock::SpinLock(const std::string& name) : name_(name) {
  state_.word = 0;
  std::call_once(_uarch_flag, CheckMicroarchitecture);
}

SpinLock::~SpinLock() { CHECK(!Atomic::Read(&state_.value)) << name_; }

void SpinLock::ExclusiveAcquire() {
  if (Atomic::CompareAndSwap(&state_.value, 0, -1) != 0) SlowExclusiveAcquire();
}

void SpinLock::SlowExclusiveAcquire() {
  for (int i = 0; i < Atomic::Read(&_pause_spin_count); ++i) {
    if (Atomic::Read(&state_.value) == 0) break;
    Pause();
  }
  if (Atomic::Read(&state_.value) != 0) sched_yield();
  for (;;) {
    if (Atomic::CompareAndSwap(&state_.value, 0, -1) == 0) return;
    int32_t v = Atomic::Read(&state_.value);
    // The lock came free after the failed swap. Sleeping on 0 could miss the only wake-up, so try
    // again.
    if (v == 0) continue;
    // Counted before sleeping: a release that comes later sees the count and wakes, and one that
    // came earlier has changed the value, so the wait returns at once. The check catches the
    // 16-bit count wrapping to 0.
    CHECK_NE(Atomic::Increment(&state_.exclusive_waiters, 1), 0);
    FutexWait(&state_.value, v);
    Atomic::Increment(&state_.exclusive_waiters, -1);
  }
}

void SpinLock::SlowSharedAcquire() {
  for (int i = 0; i < Atomic::Read(&_pause_spin_count); ++i) {
    if (Atomic::Read(&state_.value) >= 0) break;
    Pause();
  }
  if (Atomic::Read(&state_.value) < 0) sched_yield();
  for (;;) {
    int32_t v = Atomic::Read(&state_.value);
    if (v >= 0) {
      // A failed swap here means another thread changed the value, perhaps just another reader, so
      // retry without sleeping.
      if (Atomic::CompareAndSwap(&state_.value, v, v + 1) == v) return;
      continue;
    }
    CHECK_NE(Atomic::Increment(&state_.shared_waiters, 1), 0);
    FutexWait(&state_.value, -1);
    Atomic::Increment(&state_.shared_waiters, -1);
  }
}

void SpinLock::Release() {
  // The caller's own hold fixes the sign until the swap below, so the mode can be read once: -1
  // goes to 0, 3 readers go to 2.
  const int32_t delta = Atomic::Read(&state_.value) < 0 ? 1 : -1;
  State old_state, new_state;
  for (;;) {
    old_state.word = Atomic::Read(&state_.word);
    new_state = old_state;
    new_state.value += delta;
    if (Atomic::CompareAndSwap(&state_.word, old_state.word, new_state.word) == old_state.word) {
      break;
    }
  }
  // Another thread may own the lock by now, so the decision rests on the local copy. One wake-up
  // could reach a writer or a reader, so any counted reader means waking everyone.
  if (old_state.exclusive_waiters || old_state.shared_waiters) {
    WakeupWaiters(old_state.shared_waiters != 0, &state_.value);
  }
}

void SpinLock::WakeupWaiters(bool wake_all, int32_t* word) {
  FutexWake(word, wake_all ? 2147483647 : 1);
}

ScopedSpinLocker::ScopedSpinLocker(SpinLock* spinlock, bool shared, bool already_acquired)
    : spinlock_(spinlock), acquired_(already_acquired) {
  if (!already_acquired) Lock(shared);
}

ScopedSpinLocker::~ScopedSpinLocker() {
  if (acquired_) {
    spinlock_->Release();
    acquired_ = false;
    InvokeReleaseOrDestructionCallbacks();
  }
  // Covers a locker that had no hold left, such as one cleared with set_acquired(false); its
  // callbacks still run.
  InvokeReleaseOrDestructionCallbacks();
}

void ScopedSpinLocker::Unlock() {
  spinlock_->Release();
  acquired_ = false;
  InvokeReleaseOrDestructionCallbacks();
}

void ScopedSpinLocker::Lock(bool shared) {
  if (shared) {
    spinlock_->SharedAcquire();
  } else {
    spinlock_->ExclusiveAcquire();
  }
  acquired_ = true;
}

void ScopedSpinLocker::RegisterReleaseOrDestructionCallback(std::function<void()> cb) const {
  release_callbacks_.push_back(std::move(cb));
}

void ScopedSpinLocker::RegisterReleaseOrDestructionCallbacks(
    std::list<std::function<void()>>* cb_list) const {
  CHECK(cb_list);
  // Moves the nodes in order and leaves the caller's list empty.
  release_callbacks_.splice(release_callbacks_.end(), *cb_list);
}

void ScopedSpinLocker::InvokeReleaseOrDestructionCallbacks() {
  // A callback may register further callbacks; they run in the same pass.
  while (!release_callbacks_.empty()) {
    std::function<void()> cb = std::move(release_callbacks_.front());
    // Removed before the call, so a callback that reenters this method does not run itself again.
    release_callbacks_.pop_front();
    cb();
  }
}

}  // namespace tarvex::thread
