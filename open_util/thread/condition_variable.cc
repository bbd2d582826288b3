/*
 * Puts a SpinLock holder to sleep on a pthread condition variable and retakes the lock in the mode
 * it was held. Both waits go through WaitInternal. A wake-up can be spurious, so callers must
 * recheck their condition.
 */
#include "open_util/thread/condition_variable.h"

#include <errno.h>
#include <time.h>

#include <glog/logging.h>

#include "open_util/base/walltime.h"

namespace tarvex::thread {

ConditionVariable<SpinLock>::ConditionVariable() {
  pthread_cond_init(&cond_, nullptr);
  pthread_mutex_init(&mutex_, nullptr);
}

ConditionVariable<SpinLock>::~ConditionVariable() {
  pthread_mutex_destroy(&mutex_);
  pthread_cond_destroy(&cond_);
}

void ConditionVariable<SpinLock>::Wait(SpinLock* lock) { WaitInternal(lock, nullptr); }

bool ConditionVariable<SpinLock>::TimedWait(SpinLock* lock, int timeout_msecs) {
  bool is_exclusive = false;
  CHECK(lock->IsAcquired(&is_exclusive));
  // pthread_cond_timedwait takes an absolute time: a clock of 10,000,000 usecs plus 1500 msecs
  // gives 11 s and 500,000,000 ns.
  const int64_t deadline_usecs = WallTime::NowUsecs() + static_cast<int64_t>(timeout_msecs) * 1000;
  struct timespec deadline;
  deadline.tv_sec = deadline_usecs / 1000000;
  deadline.tv_nsec = (deadline_usecs % 1000000) * 1000;
  return WaitInternal(lock, &deadline);
}

bool ConditionVariable<SpinLock>::WaitInternal(SpinLock* lock, const struct timespec* deadline) {
  bool is_exclusive = false;
  CHECK(lock->IsAcquired(&is_exclusive));
  pthread_mutex_lock(&mutex_);
  lock->Release();
  int ret = deadline ? pthread_cond_timedwait(&cond_, &mutex_, deadline)
                     : pthread_cond_wait(&cond_, &mutex_);
  // Dropped before the SpinLock is retaken; otherwise a Signal caller holding that lock would wait
  // for mutex_ while this thread waits for the lock.
  pthread_mutex_unlock(&mutex_);
  if (is_exclusive) {
    lock->ExclusiveAcquire();
  } else {
    lock->SharedAcquire();
  }
  return ret != ETIMEDOUT;
}

void ConditionVariable<SpinLock>::Signal(bool signal_all) {
  // A waiter holds mutex_ from before it releases the SpinLock until it sleeps, so passing through
  // here keeps the signal from coming too early.
  pthread_mutex_lock(&mutex_);
  pthread_mutex_unlock(&mutex_);
  if (signal_all) {
    pthread_cond_broadcast(&cond_);
  } else {
    pthread_cond_signal(&cond_);
  }
}

}  // namespace tarvex::thread
