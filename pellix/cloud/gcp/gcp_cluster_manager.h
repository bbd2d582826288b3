// The Google Cloud implementation of ClusterManagerInterface: each cluster
// call starts one GCP operation on the manager's single-concurrency runner
// and hands its outcome to the caller.

#ifndef PELLIX_CLOUD_GCP_GCP_CLUSTER_MANAGER_H_
#define PELLIX_CLOUD_GCP_GCP_CLUSTER_MANAGER_H_

#include <memory>
#include <mutex>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/cluster_manager_core.h"
#include "pellix/cloud/cluster_manager_interface.h"
#include "pellix/cloud/connector_context.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"

DECLARE_int32(pellix_cloud_gcp_cluster_manager_eventdriver_threads);

namespace tarvex::pellix::cloud::gcp {

class GcpClusterManager : public ClusterManagerInterface {
 public:
  // The credentials must carry GCP credentials.
  explicit GcpClusterManager(Params params);
  ~GcpClusterManager() override;

  void Initialize(DoneCb done_cb) override;
  // No GCP work stands behind these two: kNoError at once.
  void RefreshAccessToken(DoneCb done_cb) override;
  void ValidateCloudTargetConfig(DoneCb done_cb) override;
  // Until Initialize has answered kNoError these answer kInvalidRequest.
  void CreateCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                          DoneCb done_cb) override;
  void GarbageCollectCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                  DoneCb done_cb) override;
  void ShutdownCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                            DoneCb done_cb) override;
  void StartupCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                           DoneCb done_cb) override;
  // Stops, then starts; a failed stop is reported and nothing is started.
  void RestartCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                           DoneCb done_cb) override;
  void CreateTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                       DoneCb done_cb) override;
  void DeleteTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                       DoneCb done_cb) override;

  const std::shared_ptr<thread::EventDriver>& event_driver() const { return core_.event_driver(); }
  bool owns_event_driver() const { return core_.owns_event_driver(); }
  const misc::BaseOp::Context::Ptr& op_context() const { return core_.op_context(); }
  std::shared_ptr<ConnectorContext> connector_context() const;

 private:
  // The base part of an operation's record; false, with 'done_cb' answered
  // kInvalidRequest, before a successful Initialize.
  bool MakeBase(ProgressCb progress_reporter, const DoneCb& done_cb,
                GcpConnectorBaseOp::BaseParams* base);
  // Starts an operation whose record is the base part and the description.
  template <typename Op>
  void StartInfoOp(const CloudClusterInfo* info, ProgressCb progress_reporter, DoneCb done_cb);
  // Starts (true) or stops every VM of the cluster.
  void StartStopVMs(bool start, const CloudClusterInfo* info, ProgressCb progress_reporter,
                    DoneCb done_cb);
  // Answers, on the runner, 'error'.
  void Answer(DoneCb done_cb, base::Error error);

  Params params_;
  ClusterManagerCore core_;
  std::shared_ptr<ComponentContext> component_context_;
  mutable std::mutex lock_;
  std::shared_ptr<ConnectorContext> connector_context_;  // guarded by lock_
  bool initialized_ = false;                             // guarded by lock_
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_GCP_GCP_CLUSTER_MANAGER_H_
