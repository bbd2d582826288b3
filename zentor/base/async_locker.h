// One asynchronous exclusive lock: the server core serialises its
// master-state initialisation with each cluster-configuration fetch by
// taking it around the work.
//
// Any thread may ask for it; the grant callback runs on the lock set's
// closure runner (inline when the granting thread is that runner's
// worker). The holder gives it back with ExclusiveRelease(). A callback
// still waiting when the runner is muted or destroyed does nothing.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "open_util/thread/closure_runner.h"
#include "open_util/thread/id_set_locker.h"

namespace tarvex::zentor {

class AsyncLocker : public thread::IDSetLocker<int> {
 public:
  AsyncLocker(std::shared_ptr<thread::ClosureRunner> runner,
              std::function<int64_t()> approx_now_usecs_getter, int id = 0)
      : IDSetLocker<int>(std::move(runner), 0, std::move(approx_now_usecs_getter)), id_(id) {}

  // Runs 'callback' once the guarded id is held exclusively.
  void ExclusiveAcquire(std::function<void()> callback) {
    Acquire(std::vector<int>{}, std::vector<int>{id_}, std::move(callback),
            /*execute_or_add=*/true, kEquivalenceClassA);
  }
  void ExclusiveRelease() { Release(id_, kEquivalenceClassA); }
  int id() const { return id_; }

 private:
  const int id_;
};

}  // namespace tarvex::zentor
