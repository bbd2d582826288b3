/*
 * Hands invocations to waiters in order of arrival. Stored invocations and queued waiters do not
 * exist together: Wait queues only after taking all that is stored, and Invoke stores only what is
 * left once the queue is empty.
 */
#include "open_util/thread/trigger.h"

#include <algorithm>
#include <vector>

#include <glog/logging.h>

namespace tarvex::thread {

Trigger::Trigger() : lock_("") {}

Trigger::~Trigger() {
  ScopedSpinLocker sl(&lock_, true);
  if (!waiters_.empty()) {
    LOG(WARNING) << "Trigger object is being destroyed even when there are some waiters";
  }
  if (VLOG_IS_ON(1) && invocations_ != 0) {
    LOG(WARNING) << "Trigger object is being destroyed even when there are some unconsumed "
                 << "invocations";
  }
}

void Trigger::Wait(int count) {
  ScopedSpinLocker sl(&lock_);
  const int taken = std::min(count, invocations_);
  invocations_ -= taken;
  if (taken == count) return;
  auto waiter = std::make_shared<WaiterState>();
  waiter->remaining = count - taken;
  waiters_.push_back(waiter);
  sl.Unlock();
  while (Atomic::Read(&waiter->satisfied) == 0) {
    FutexWait(&waiter->satisfied, 0);
  }
}

void Trigger::Invoke(int count) {
  std::vector<std::shared_ptr<WaiterState>> wake_list;
  {
    ScopedSpinLocker sl(&lock_);
    int n = count;
    while (!waiters_.empty()) {
      std::shared_ptr<WaiterState>& w = waiters_.front();
      // The front waiter takes all it can get before the next sees any: with needs of 3 and 1,
      // Invoke(2) leaves both needing 1.
      if (n < w->remaining) {
        w->remaining -= n;
        n = 0;
        break;
      }
      n -= w->remaining;
      w->remaining = 0;
      Atomic::Exchange(&w->satisfied, 1);
      wake_list.push_back(std::move(w));
      waiters_.pop_front();
    }
    invocations_ += n;
  }
  // Woken outside the lock; the shared pointers keep each word alive even if its waiter has
  // already seen satisfied and returned.
  for (auto& w : wake_list) {
    FutexWake(&w->satisfied, 1);
  }
}

int Trigger::TryWait(int count) {
  ScopedSpinLocker sl(&lock_);
  const int m = std::min(count, invocations_);
  invocations_ -= m;
  return m;
}

bool Trigger::IsIdle() const {
  ScopedSpinLocker sl(&lock_, true);
  return invocations_ == 0 && waiters_.empty();
}

}  // namespace tarvex::thread
