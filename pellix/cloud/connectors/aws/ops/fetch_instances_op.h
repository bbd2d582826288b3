// Lists the EC2 instances of one region, by id or by zone, tag and address
// filters, page by page, and describes their EBS volumes once after the last
// page.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_INSTANCES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_INSTANCES_OP_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int32(tarvex_aws_fetch_instances_max_results);
DECLARE_bool(morvane_aws_allow_uefi_preferred_boot_type);

namespace Aws::EC2::Model {
class Instance;
}

namespace tarvex::pellix::cloud::aws {

// Instances carrying this tag with a value that holds the substring are
// never listed.
inline constexpr const char* kCorvathTagSubstring = "RMS-AWS-CORVATH";
inline constexpr const char* kProxyTagValue = "tarvex_fleet_instance";

class FetchInstancesOp : public AwsConnectorBaseOp {
 public:
  explicit FetchInstancesOp(records::FetchInstancesParams params);
  ~FetchInstancesOp() override;

  const std::shared_ptr<records::FetchInstancesResult>& result() const { return params_.result; }

 protected:
  void StartImpl() override;

 private:
  void FetchInstances();
  void AddInstanceDetailsToResult(const Aws::EC2::Model::Instance& instance);
  void FetchVolumesInfo();

  records::FetchInstancesParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
  std::string next_token_;
  std::unordered_map<std::string, std::vector<std::string>> instance_volume_ids_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_INSTANCES_OP_H_
