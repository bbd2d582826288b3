// The Azure implementation of ClusterManagerInterface: every operation runs
// on one single-threaded component of the manager's event driver.

#ifndef PELLIX_CLOUD_AZURE_AZURE_CLUSTER_MANAGER_H_
#define PELLIX_CLOUD_AZURE_AZURE_CLUSTER_MANAGER_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "pellix/cloud/cluster_manager_core.h"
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
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return core_.event_driver(); }
  bool owns_event_driver() const { return core_.owns_event_driver(); }
  const std::shared_ptr<ConnectorContext>& connector_context() const { return connector_context_; }
  const misc::BaseOp::Context::Ptr& op_context() const { return core_.op_context(); }

 private:
  // False, with 'done_cb' answered, when the credentials were refused.
  bool Usable(const DoneCb& done_cb);
  // Fills the base parameters of a direct connector call; false, with
  // 'done_cb' answered, when no Azure connector is installed.
  bool PrepareConnectorCall(AzureConnectorInterface::BaseParams* base, const DoneCb& done_cb);
  void ClusterWide(int action, const CloudClusterInfo* info, ProgressCb progress_reporter, DoneCb done_cb);
  // False, with 'done_cb' answered, when the credentials were refused;
  // fatal when called before Initialize or without a reporter or info.
  bool Ready(const DoneCb& done_cb, const CloudClusterInfo* info, const ProgressCb& progress_reporter);
  // This manager's contexts and the caller's progress reporter.
  AzureConnectorBaseOp::BaseParams OpBase(ProgressCb progress_reporter) const;
  ClusterInfoOpParams InfoParams(const CloudClusterInfo* info, ProgressCb progress_reporter) const;

  Params params_;
  ClusterManagerCore core_;
  std::shared_ptr<ComponentContext> component_context_;
  std::shared_ptr<ConnectorContext> connector_context_;
  base::Error credentials_error_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_AZURE_AZURE_CLUSTER_MANAGER_H_
