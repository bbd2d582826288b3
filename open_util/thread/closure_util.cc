/*
 * Builds closures that coordinate other closures: a countdown barrier, a race between a call and a
 * timeout, and a fan-out with limited concurrency. Their state lives in shared pointers captured
 * by the closures, so copies act on the same counter and outlive the function that made them. The
 * fan-out combines the barrier with a semaphore, and the vector form is an adapter over it.
 */
#include "open_util/thread/closure_util.h"

#include <atomic>

#include "open_util/base/monotonic_time.h"
#include "open_util/thread/async_semaphore.h"

namespace tarvex::thread {

std::function<void()> ClosureUtil::CreateBarrierClosure(int count,
                                                        std::function<void()> done_closure,
                                                        std::function<void()> per_call_closure) {
  auto counter = std::make_shared<std::atomic<int32_t>>(count);
  return [counter, done_closure = std::move(done_closure),
          per_call_closure = std::move(per_call_closure)]() {
    if (per_call_closure) per_call_closure();
    // fetch_sub returns the old value, so with count 3 the third call gets 1 - 1 = 0 and runs
    // done_closure. Further calls go negative and do not run it again. Starting from 0 it never
    // runs.
    if (counter->fetch_sub(1) - 1 == 0) done_closure();
  };
}

std::function<void()> ClosureUtil::CreateTimedExpireClosure(
    std::function<void()> closure, int timeout_msecs, std::function<void()> expire_closure,
    std::shared_ptr<ClosureRunner> runner) {
  // 0 is undecided, 1 expired, 2 called. Whichever side swaps it away from 0 first wins, and the
  // other does nothing.
  auto state = std::make_shared<std::atomic<int32_t>>(0);
  const int64_t event_id = runner->Add(
      [state, expire_closure = std::move(expire_closure)]() {
        int32_t expected = 0;
        if (state->compare_exchange_strong(expected, 1)) expire_closure();
      },
      timeout_msecs);
  return [state, runner = std::move(runner), event_id, closure = std::move(closure)]() {
    int32_t expected = 0;
    if (!state->compare_exchange_strong(expected, 2)) return;
    // Only drops a timer no longer needed; if it fires anyway, its exchange fails.
    runner->Cancel(event_id);
    closure();
  };
}

void ClosureUtil::SpawnWorkersAndJoin(int num_workers, std::function<void()> done_closure,
                                      std::function<void(int, std::function<void()>)> worker,
                                      int max_concurrency) {
  // A barrier of 0 would never fire, so done_closure is run here directly.
  if (num_workers == 0) {
    done_closure();
    return;
  }
  auto sem = std::make_shared<AsyncSemaphore>(max_concurrency > 0 ? max_concurrency : 1, 10,
                                              []() { return ApproxMonotonicTime::NowUsecs(); }, 0);
  std::function<void()> release = [sem]() { sem->Release(1, -1); };
  // Release is the per-call closure, so each completion frees its slot before it is counted. A
  // worker must call its completion exactly once: a missing call holds the slot and keeps
  // done_closure from running.
  std::function<void()> completion =
      CreateBarrierClosure(num_workers, std::move(done_closure), std::move(release));
  for (int i = 0; i < num_workers; ++i) {
    sem->Acquire([worker, i, completion]() { worker(i, completion); }, 1, nullptr);
  }
}

void ClosureUtil::SpawnWorkerVecAndJoin(
    std::vector<std::function<void(std::function<void()>)>> workers,
    std::function<void()> done_closure, int max_concurrency) {
  // Shared so that the copies of the worker lambda made for each index refer to one vector.
  auto vec = std::make_shared<std::vector<std::function<void(std::function<void()>)>>>(
      std::move(workers));
  const int n = static_cast<int>(vec->size());
  SpawnWorkersAndJoin(
      n, std::move(done_closure),
      [vec](int i, std::function<void()> completion) { (*vec)[i](std::move(completion)); },
      max_concurrency);
}

}  // namespace tarvex::thread
