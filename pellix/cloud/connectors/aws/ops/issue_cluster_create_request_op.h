// Runs the cloud cluster creator on a new cluster's instances and turns its
// exit status into the operation's error.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_CLUSTER_CREATE_REQUEST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_CLUSTER_CREATE_REQUEST_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int64(tarvex_aws_cloud_cluster_creator_wait_timeout_secs);
DECLARE_string(tarvex_aws_cloud_cluster_creator_bin_path);
DECLARE_string(tarvex_aws_quelby_cli_file_path);
DECLARE_string(cluster_username);
DECLARE_string(cluster_password);
DECLARE_bool(skip_password_prompt);
DECLARE_bool(skip_force_password_change);

namespace tarvex::pellix::cloud::aws {

class IssueClusterCreateRequestOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    const CloudClusterInfo* cloud_cluster_info = nullptr;
    std::string subnet_ip;
    std::string subnet_mask;
    std::string subnet_gateway;
  };

  explicit IssueClusterCreateRequestOp(Params params);
  ~IssueClusterCreateRequestOp() override;

  // The creator's argument vector, and its text with the password masked.
  std::vector<std::string> CreatorArgs() const;
  static std::string MaskedCommandLine(const std::vector<std::string>& args);

 protected:
  void StartImpl() override;

 private:
  Params params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_CLUSTER_CREATE_REQUEST_OP_H_
