// Lists, sorted and each once, the instance types offered as reserved Linux/UNIX
// instances of default tenancy in one availability zone, over every page.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_INSTANCE_TYPES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_INSTANCE_TYPES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchInstanceTypesOp : public AwsConnectorBaseOp {
 public:
  explicit FetchInstanceTypesOp(records::FetchInstanceTypesParams params);
  ~FetchInstanceTypesOp() override;

 protected:
  void StartImpl() override;

 private:
  // One page; an empty token asks for the first.
  void FetchNextInstanceList(std::string next_token);

  records::FetchInstanceTypesParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_INSTANCE_TYPES_OP_H_
