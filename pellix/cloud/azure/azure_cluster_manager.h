// The Azure implementation of ClusterManagerInterface: every operation runs
// on one single-threaded component of the manager's event driver.

#ifndef PELLIX_CLOUD_AZURE_AZURE_CLUSTER_MANAGER_H_
#define PELLIX_CLOUD_AZURE_AZURE_CLUSTER_MANAGER_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/base/operation_id_issuer.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "pellix/cloud/cluster_manager_interface.h"
#include "pellix/cloud/connector_context.h"
#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

DECLARE_int32(pellix_cloud_azure_cluster_manager_eventdriver_threads);

namespace tarvex::pellix::cloud::azure {

class AzureClusterManager : public ClusterManagerInterface {
 public:
  explicit AzureClusterManager(Params params);
  ~AzureClusterManager() override;

  void Initialize(DoneCb done_cb) override;
  void RefreshAccessToken(DoneCb done_cb) override;
  void ValidateCloudTargetConfig(DoneCb done_cb) override;
  void CreateCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                          DoneCb done_cb) override;
  void GarbageCollectCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                  DoneCb done_cb) override;
  void ShutdownCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                            DoneCb done_cb) override;
  void StartupCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                           DoneCb done_cb) override;
  void RestartCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                           DoneCb done_cb) override;
  void CreateTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                       DoneCb done_cb) override;
  void DeleteTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                       DoneCb done_cb) override;

  // Why the credentials cannot be used (the first field missing); ok when
  // they can.
  const base::Error& credentials_error() const { return credentials_error_; }
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return ed_; }
  bool owns_event_driver() const { return owns_event_driver_; }
  const std::shared_ptr<ConnectorContext>& connector_context() const { return connector_context_; }
  const misc::BaseOp::Context::Ptr& op_context() const { return base_op_context_; }

 private:
  // False, with 'done_cb' answered, when the credentials were refused.
  bool Usable(const DoneCb& done_cb);
  // Fills the base parameters of a direct connector call; false, with
  // 'done_cb' answered, when no Azure connector is installed.
  bool PrepareConnectorCall(AzureConnectorInterface::BaseParams* base, const DoneCb& done_cb);
  // Starts 'op'; its outcome goes to 'done_cb' (muted with the manager).
  void StartOp(std::shared_ptr<misc::BaseOp> op, DoneCb done_cb);
  void ClusterWide(int action, const CloudClusterInfo* info, ProgressCb progress_reporter, DoneCb done_cb);
  // False, with 'done_cb' answered, when the credentials were refused;
  // fatal when called before Initialize or without a reporter or info.
  bool Ready(const DoneCb& done_cb, const CloudClusterInfo* info, const ProgressCb& progress_reporter);
  // This manager's contexts and the caller's progress reporter.
  AzureConnectorBaseOp::BaseParams OpBase(ProgressCb progress_reporter) const;
  ClusterInfoOpParams InfoParams(const CloudClusterInfo* info, ProgressCb progress_reporter) const;

  Params params_;
  thread::CallbackMuter callback_muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  bool owns_event_driver_ = false;
  thread::EventDriver::Component* component_ = nullptr;
  std::shared_ptr<thread::ClosureRunner> func_runner_;
  misc::BaseOp::Context::Ptr base_op_context_;
  std::shared_ptr<ComponentContext> component_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  std::shared_ptr<ConnectorContext> connector_context_;
  thread::SpinLock op_id_lock_{""};
  OperationIdIssuer op_id_issuer_{&WallTime::NowUsecs};
  base::Error credentials_error_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_AZURE_AZURE_CLUSTER_MANAGER_H_
