// Adds tags to one IAM role (GetRole, then TagRole), or to the VM-import role
// of a bucket when no role is named.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_ROLE_TAGS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_ROLE_TAGS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class SetRoleTagsOp : public AwsConnectorBaseOp {
 public:
  explicit SetRoleTagsOp(records::SetRoleTagsParams params);
  ~SetRoleTagsOp() override;

 protected:
  void StartImpl() override;

 private:
  void GetRoleAndSetTags();
  void SetRoleTags();
  std::string Detail(const char* lead_in, const std::string& message) const;

  records::SetRoleTagsParams params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_ROLE_TAGS_OP_H_
