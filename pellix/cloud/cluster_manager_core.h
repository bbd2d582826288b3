// What every cluster manager has: an event driver (the creation record's or
// its own), one component on it that runs one closure at a time, the
// operation context over that component with its id issuer, the set of
// running operations, and the muter of every callback handed out.

#ifndef PELLIX_CLOUD_CLUSTER_MANAGER_CORE_H_
#define PELLIX_CLOUD_CLUSTER_MANAGER_CORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/base/operation_id_issuer.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "pellix/cloud/cluster_manager_interface.h"
#include "pellix/cloud/connector_context.h"
#include "pellix/cloud/connector_context_factory.h"

namespace tarvex::pellix::cloud {

class ClusterManagerCore {
 public:
  using DoneCb = ClusterManagerInterface::DoneCb;

  // Uses 'event_driver', or, when null, a driver of its own with
  // 'own_threads' workers. 'name' is the trace component; 'op_name_prefix'
  // starts the operations' names.
  ClusterManagerCore(std::shared_ptr<thread::EventDriver> event_driver, int32_t own_threads,
                     const std::string& name, const std::string& op_name_prefix);
  // Calls Shutdown().
  ~ClusterManagerCore();

  // Mutes every callback handed out, waits for those running, stops a
  // driver of its own and destroys the operations still running. A manager
  // calls it first in its destructor, before its own members go. Idempotent.
  void Shutdown();

  // Replaces '*cb' by a wrapper that does nothing once Shutdown() ran.
  template <typename F>
  void Wrap(F* cb) const {
    muter_.Wrap(cb);
  }

  // Starts 'op' on the runner; its error type and detail go to 'done_cb'
  // (muted with the manager). The running operations keep it alive.
  void StartOp(std::shared_ptr<misc::BaseOp> op, DoneCb done_cb);

  // Creates the connector context for 'params' through the component
  // context's factory; the proxy is taken when it names a host, its login
  // when it names a user (both moved out of 'params', so the password is
  // not kept). 'done' runs muted with the manager.
  void NewConnectorContext(ClusterManagerParams* params, ConnectorContextFactory::DoneCb done);

  const std::shared_ptr<thread::EventDriver>& event_driver() const { return ed_; }
  bool owns_event_driver() const { return owns_event_driver_; }
  const std::shared_ptr<thread::ClosureRunner>& closure_runner() const { return closure_runner_; }
  const misc::BaseOp::Context::Ptr& op_context() const { return op_context_; }
  int64_t num_active_ops() const { return active_op_set_.Size(); }

 private:
  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  bool owns_event_driver_ = false;
  thread::EventDriver::Component* component_ = nullptr;  // owned by closure_runner_
  std::shared_ptr<thread::ClosureRunner> closure_runner_;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  thread::SpinLock op_id_lock_{""};
  OperationIdIssuer op_id_issuer_{&WallTime::NowUsecs};
  bool shut_down_ = false;
};

}  // namespace tarvex::pellix::cloud

#endif  // PELLIX_CLOUD_CLUSTER_MANAGER_CORE_H_
