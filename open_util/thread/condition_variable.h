// Lets a holder of a SpinLock sleep until signalled.
#pragma once

#include <pthread.h>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

template <typename LockType>
class ConditionVariable;

template <>
class ConditionVariable<SpinLock> {
 public:
  ConditionVariable();
  ~ConditionVariable();

  void Wait(SpinLock* lock);
  // True when signalled, false on time-out.
  bool TimedWait(SpinLock* lock, int timeout_msecs);
  void Signal(bool signal_all = false);

 private:
  bool WaitInternal(SpinLock* lock, const struct timespec* deadline);

  pthread_cond_t cond_;
  pthread_mutex_t mutex_;

  DISALLOW_COPY_AND_ASSIGN(ConditionVariable);
};

}  // namespace tarvex::thread
