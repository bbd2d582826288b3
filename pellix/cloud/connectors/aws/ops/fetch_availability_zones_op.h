// Lists the names of the available availability zones of one region.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_AVAILABILITY_ZONES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_AVAILABILITY_ZONES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchAvailabilityZonesOp : public AwsConnectorBaseOp {
 public:
  explicit FetchAvailabilityZonesOp(records::FetchAvailabilityZonesParams params);
  ~FetchAvailabilityZonesOp() override;

 protected:
  void StartImpl() override;

 private:
  void DescribeAvailabilityZones();

  records::FetchAvailabilityZonesParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_AVAILABILITY_ZONES_OP_H_
