// Lists the names of the EC2 regions, through the client of the default region.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_REGIONS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_REGIONS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchRegionsOp : public AwsConnectorBaseOp {
 public:
  explicit FetchRegionsOp(records::FetchRegionsParams params);
  ~FetchRegionsOp() override;

 protected:
  void StartImpl() override;

 private:

  records::FetchRegionsParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_REGIONS_OP_H_
