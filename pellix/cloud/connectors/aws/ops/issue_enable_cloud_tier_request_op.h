// Makes a registered external target the cloud tier of a storage domain and
// sets the cluster's tiering thresholds: three quelby_cli lines sent as one
// run-command script to a cluster instance, then its outcome polled.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_ENABLE_CLOUD_TIER_REQUEST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_ENABLE_CLOUD_TIER_REQUEST_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/ops/issue_register_target_request_op.h"

DECLARE_string(tarvex_aws_cloud_tier_cluster_password);

namespace tarvex::pellix::cloud::aws {

class IssueEnableCloudTierRequestOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    std::string storage_domain_name;
    std::string external_target_name;
    std::string region;
    std::string instance_id;
  };

  explicit IssueEnableCloudTierRequestOp(Params params);
  ~IssueEnableCloudTierRequestOp() override;

  // The three lines of the script, in the order they run.
  std::vector<RunCommandLine> CommandLines() const;

 protected:
  void StartImpl() override;

 private:
  RunCommandScriptTarget Target() const;
  void ExecuteSSMCommand();
  void GetSSMCommandOutput();

  Params params_;
  std::vector<std::string> commands_;
  std::string command_id_;
  int64_t poll_start_usecs_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_ENABLE_CLOUD_TIER_REQUEST_OP_H_
