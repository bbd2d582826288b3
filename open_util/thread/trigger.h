// Counting event: Wait(n) blocks until n invocations reached it. Invocations
// made while nobody waits are stored for later waits.
#pragma once

#include <list>
#include <memory>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

class Trigger {
 public:
  Trigger();
  ~Trigger();

  void Invoke(int count = 1);
  void Wait(int count = 1);
  // Consumes up to `count` stored invocations without blocking.
  int TryWait(int count = 1);
  bool IsIdle() const;

 private:
  struct WaiterState {
    int32_t satisfied = 0;
    int32_t remaining = 0;
  };

  mutable SpinLock lock_;
  int32_t invocations_ = 0;
  std::list<std::shared_ptr<WaiterState>> waiters_;

  DISALLOW_COPY_AND_ASSIGN(Trigger);
};

}  // namespace tarvex::thread
