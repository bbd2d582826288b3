// Checks that the IAM identity the tool runs as (the credentials' role, or
// else the user behind the access keys) is allowed every IAM action that
// creating a cluster needs, as listed in the file of flag
// iam_permissions_file_path. Reads only; the outcome is the error type, with
// the failed call's or the refusal's text as its detail.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_VALIDATE_CLUSTER_CREATE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_VALIDATE_CLUSTER_CREATE_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/ops/iam_permission_check.h"

DECLARE_string(iam_permissions_file_path);

namespace tarvex::pellix::cloud::aws {

class ValidateClusterCreateOp : public AwsConnectorBaseOp {
 public:
  using Params = AwsConnectorBaseOp::BaseParams;

  explicit ValidateClusterCreateOp(Params params);
  ~ValidateClusterCreateOp() override;

 protected:
  void StartImpl() override;

 private:
  void ValidateIAMUserPermissions();
  void ValidateIAMRolePermissions();
  // Judges the collected documents once the collection has ended with
  // 'collection_error'.
  void Evaluate(IamIdentityKind kind, int32_t collection_error,
                const std::string& collection_detail,
                const std::vector<std::string>& policy_documents, bool has_administrator_access);

  Params params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_VALIDATE_CLUSTER_CREATE_OP_H_
