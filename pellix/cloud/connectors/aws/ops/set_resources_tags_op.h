// Adds the same tags to a set of EC2 resources of one region with one
// CreateTags request.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_RESOURCES_TAGS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_RESOURCES_TAGS_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class SetResourcesTagsOp : public AwsConnectorBaseOp {
 public:
  explicit SetResourcesTagsOp(records::SetResourcesTagsParams params);
  ~SetResourcesTagsOp() override;

 protected:
  void StartImpl() override;

 private:
  void SetTags();

  records::SetResourcesTagsParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_RESOURCES_TAGS_OP_H_
