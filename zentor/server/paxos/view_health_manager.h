// Changes the Paxos view: the periodic health check that the master runs
// (remove unhealthy or departing members, bring in caught-up spares, keep
// the view spread over chassis and racks), and the changes other components
// ask for (a new target size, gRPC support, re-asserting the view before a
// garbage collection).
//
// Every change is one view operation (ViewHealthBaseOp): it holds the view
// lock, reads the local acceptor's view afresh, does its work and submits at
// most one kView record through the proposer. Operations run one at a time.
//
// Threads: the public methods may be called from any thread; they re-post
// themselves to the manager's single-threaded runner, on which every
// operation runs. IsViewOperational reads a flag under a spin lock. The
// destructor mutes the manager's closures, waits for those running and
// destroys the operations still running: their done callbacks never run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/id_set_locker.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/local_paxos.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

DECLARE_bool(zentor_force_allow_degradation_to_zero_fault_tolerance);

namespace tarvex::configs {
class ClusterConfigProto;
}

namespace tarvex::zentor::server_paxos {

class ViewHealthManager {
 public:
  using Ptr = std::shared_ptr<ViewHealthManager>;
  using NodeSet = std::set<int64_t>;
  // Container id (node, chassis or rack) to the nodes in it.
  using ContainerMap = std::map<int64_t, NodeSet>;

  class ViewHealthBaseOp;
  class ViewHealthOp;
  class TargetViewSetterOp;
  class SupportsGrpcViewSetterOp;
  class ReassertViewOp;

  // Starts nothing: no check runs before KickoffViewHealthAlarm.
  ViewHealthManager(ComponentContext::PtrConst component_context, ManagerEnv env);
  ~ViewHealthManager();
  ViewHealthManager(const ViewHealthManager&) = delete;
  ViewHealthManager& operator=(const ViewHealthManager&) = delete;

  // Starts the chain of health checks, once: each check starts
  // zentor_process_restart_time_ms after the previous one finished.
  void KickoffViewHealthAlarm();
  // Whether the last health check found every member healthy and
  // operational; false until one did.
  bool IsViewOperational();
  // Asks for a view whose target_view_size is `size`.
  void SetTargetViewSize(int32_t size);
  // The server core's report of a new cluster configuration (on the
  // master): switches the view to gRPC unless an upgrade is in progress, and
  // sets the target size to 2 * metadata_fault_tolerance_factor + 1.
  void NotifyClusterConfigChange(std::shared_ptr<const configs::ClusterConfigProto> config,
                                 bool upgrade_in_progress);
  // Submits the current view again; done runs once that has been chosen.
  void ReassertView(std::function<void()> done);

 private:
  void ViewHealthAlarm();
  bool OnComponent();
  void AddToComponent(std::function<void()> fn, int64_t delay_ms);

  const ComponentContext::PtrConst component_context_;
  const LocalPaxos::Ptr local_;
  const int64_t node_id_;
  std::shared_ptr<thread::ClosureRunner> encapsulated_component_;
  thread::CallbackMuter muter_;
  std::function<void()> view_health_alarm_cb_;
  bool alarm_active_ = false;
  std::shared_ptr<thread::IDSetLocker<int64_t>> view_locker_;
  const int64_t view_lock_id_ = 0;
  std::shared_ptr<misc::BaseOp::Context> op_context_;
  misc::BaseOp::ActiveOpSet active_ops_;
  thread::SpinLock lock_;
  bool view_operational_ = false;
};

// Holds the view lock, reads the acceptor's view, runs StartWork, and may
// submit one view record. Runs on the manager's runner; the lock is released
// however the operation ends.
class ViewHealthManager::ViewHealthBaseOp : public misc::BaseOp {
 public:
  ViewHealthBaseOp(Context::PtrConst context, ViewHealthManager* owner);
  ~ViewHealthBaseOp() override = default;

 protected:
  void StartImpl() override;
  virtual void StartWork() = 0;
  // Proposes `proposed`; done gets whether it was chosen, on the runner.
  virtual void SubmitViewRecord(std::shared_ptr<const ViewDescriptor> proposed,
                                std::function<void(bool, int64_t)> done);
  // Submits and finishes once chosen; a view not chosen ends the process.
  void SubmitAndFinish(std::shared_ptr<const ViewDescriptor> proposed);
  // Wraps cb with this op's muter, then posts its calls to the runner.
  template <typename... Args>
  std::function<void(Args...)> Post(std::function<void(Args...)> cb);

  ViewHealthManager* const owner_;
  std::shared_ptr<const ViewDescriptor> view_;
  int64_t max_chosen_instance_ = -1;
};

// One health check (on the master).
class ViewHealthManager::ViewHealthOp : public ViewHealthBaseOp {
 public:
  ViewHealthOp(Context::PtrConst context, ViewHealthManager* owner);

  // Pure steps, public for the tests of the decision rules.
  static bool IsContainerFaultTolerant(const ContainerMap& containers, const NodeSet& removed,
                                       int64_t target_view_size);
  static int64_t FindAnyViewNodeToTolerateRemoval(const ContainerMap& containers,
                                                  const NodeSet& candidates, const NodeSet& acked,
                                                  int64_t target_view_size);
  static std::shared_ptr<ViewDescriptor> BuildProposedView(
      const std::shared_ptr<const ViewDescriptor>& view, int64_t remove, int64_t promote,
      int64_t spare_node, const std::shared_ptr<const net::TcpEndpoint>& spare_node_endpt);

 protected:
  void StartWork() override;

 private:
  void FetchClusterConfigDoneCb(std::shared_ptr<configs::ClusterConfigProto> config);
  void ManageViewHealth(std::shared_ptr<NodeSet> nodes_to_ack,
                        std::shared_ptr<NodeSet> nodes_already_acked, const NodeSet& crowded,
                        const NodeSet& avoid, bool achieved);
  bool TryAckingNodesNotInView(const std::shared_ptr<const NodeSet>& nodes_to_ack);
  void FetchSpare(int64_t spare, int64_t unhealthy, const NodeSet& nodes_to_ack,
                  const NodeSet& nodes_already_acked, const NodeSet& avoid);
  void GetSpareNodeFromZentorDoneCb(int64_t node_id,
                                    std::shared_ptr<const net::TcpEndpoint> endpoint);
  void ViewRecordSubmitDoneCb(bool success, int64_t instance);

  int64_t node_in_view_to_ack_ = -1;
};

class ViewHealthManager::TargetViewSetterOp : public ViewHealthBaseOp {
 public:
  static std::shared_ptr<TargetViewSetterOp> CreatePtr(Context::PtrConst context,
                                                       ViewHealthManager* owner, int32_t size);
  TargetViewSetterOp(Context::PtrConst context, ViewHealthManager* owner, int32_t size);

 protected:
  void StartWork() override;

 private:
  const int32_t target_view_size_;
};

class ViewHealthManager::SupportsGrpcViewSetterOp : public ViewHealthBaseOp {
 public:
  SupportsGrpcViewSetterOp(Context::PtrConst context, ViewHealthManager* owner);

 protected:
  void StartWork() override;
};

class ViewHealthManager::ReassertViewOp : public ViewHealthBaseOp {
 public:
  ReassertViewOp(Context::PtrConst context, ViewHealthManager* owner);

 protected:
  void StartWork() override;
};

template <typename... Args>
std::function<void(Args...)> ViewHealthManager::ViewHealthBaseOp::Post(
    std::function<void(Args...)> cb) {
  muter_.Wrap(&cb);
  runner_->Wrap(&cb, thread::WrapOptions{.mute_with_runner = true});
  return cb;
}

}  // namespace tarvex::zentor::server_paxos
