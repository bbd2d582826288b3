// Checks that the cluster's security group and subnet exist in its region.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_VALIDATE_CLUSTER_FIREWALL_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_VALIDATE_CLUSTER_FIREWALL_OP_H_

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class ValidateClusterFirewallOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    // Not owned: the op keeps the bare pointer and reads it again after the first lookup has
    // returned, so the object must outlive the op. The constructor rejects the null default.
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit ValidateClusterFirewallOp(Params params);
  ~ValidateClusterFirewallOp() override;

 protected:
  void StartImpl() override;

 private:
  // Second step, started once the security group lookup has succeeded.
  void GetSubnetInfo();

  Params params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_VALIDATE_CLUSTER_FIREWALL_OP_H_
