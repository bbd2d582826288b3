/*
 * Chooses the runner and clock a manager works with: whatever ManagerEnv carries wins, and an
 * empty field falls back to a new driver component or the monotonic clock.
 */
#include "zentor/server/paxos/local_paxos.h"

#include <glog/logging.h>

#include "open_util/thread/event_driver.h"

namespace tarvex::zentor::server_paxos {

std::shared_ptr<thread::ClosureRunner> MakeManagerRunner(const ComponentContext& context,
                                                         const ManagerEnv& env) {
  if (env.runner) return env.runner;
  std::shared_ptr<thread::EventDriver> ed = context.ed_getter();
  CHECK(ed);
  // Made anew at each call, so two managers with empty runners get separate components.
  thread::EventDriver::Component* component =
      ed->CreateComponent(1 /* max_concurrency */, false /* may_block */, "", false);
  return thread::EventDriver::EncapsulateComponent(ed, component, true /* deactivate_on_destroy */);
}

std::function<int64_t()> ManagerClock(const ManagerEnv& env) {
  if (env.clock_usecs) return env.clock_usecs;
  return [] { return thread::MonotonicUsecs(); };
}

}  // namespace tarvex::zentor::server_paxos
