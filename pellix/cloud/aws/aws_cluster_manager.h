// The AWS implementation of ClusterManagerInterface.

#ifndef PELLIX_CLOUD_AWS_AWS_CLUSTER_MANAGER_H_
#define PELLIX_CLOUD_AWS_AWS_CLUSTER_MANAGER_H_

#include <memory>
#include <string>

#include "open_util/misc/base_op.h"
#include "pellix/cloud/cluster_manager_core.h"
#include "pellix/cloud/cluster_manager_interface.h"
#include "pellix/cloud/connector_context.h"

namespace tarvex::pellix::cloud::aws {

class AwsClusterManager : public ClusterManagerInterface {
 public:
  explicit AwsClusterManager(Params params);
  ~AwsClusterManager() override;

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

  const std::shared_ptr<ConnectorContext>& connector_context() const {
    return connector_context_;
  }
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return core_.event_driver(); }
  const misc::BaseOp::Context::Ptr& op_context() const { return core_.op_context(); }

 protected:
  // Starts (true) or stops (false) every instance of the description's stack.
  virtual void StartOrStopCluster(bool start, const CloudClusterInfo* info,
                                  ProgressCb progress_reporter, DoneCb done_cb);

  // Reports kNotSupported for a cloud operation that is not part of the
  // build yet.
  void StartClusterOp(const char* op_name, DoneCb done_cb);

  // Fills the base parameters of an AWS operation.
  template <typename BaseParams>
  BaseParams MakeBaseParams(ProgressCb progress_reporter);

  // Starts 'op'; its final error goes to 'done_cb'.
  void StartOp(std::shared_ptr<misc::BaseOp> op, DoneCb done_cb);

  // Starts 'op' unless the description's stack is in a state in which its
  // instances cannot be started or stopped (changes_stack false) or the stack
  // cannot be updated (true); then 'done_cb' gets the refusal, as it gets the
  // error of a failed look. A stack of no such name is left to 'op'.
  void StartOpOnSettledStack(const CloudClusterInfo* info, bool changes_stack,
                             ProgressCb progress_reporter, std::shared_ptr<misc::BaseOp> op,
                             DoneCb done_cb);

  // An operation of type Op over the cluster description 'info'.
  template <typename Op>
  std::shared_ptr<Op> MakeInfoOp(const CloudClusterInfo* info, ProgressCb progress_reporter);

  // Starts an operation of type Op over the cluster description 'info'.
  template <typename Op>
  void StartInfoOp(const CloudClusterInfo* info, ProgressCb progress_reporter, DoneCb done_cb);

 private:
  Params params_;
  ClusterManagerCore core_;
  std::shared_ptr<ComponentContext> component_context_;
  std::shared_ptr<ConnectorContext> connector_context_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_AWS_AWS_CLUSTER_MANAGER_H_
