// Reads back what a finished deployment made: the cluster's private
// addresses with their network interfaces and subnet, then the subnet's
// gateway and mask from the VPN virtual network.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_DEPLOYMENT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_DEPLOYMENT_OP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/connectors/azure/ops/deployment_result.h"

namespace tarvex::pellix::cloud::azure {

// Gateway (the prefix's address with its last octet plus one) and mask of
// an "A.B.C.D/N" prefix; false for any other form, a last octet of 255 or
// more, or N of 32 or more.
bool GatewayAndMask(const std::string& prefix, std::string* gateway, std::string* mask);

class GetDeploymentOp : public ClusterOpBase {
 public:
  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    std::string resource_group_name;
    std::function<void(const std::string&)> progress_reporter;
    std::string vpn_resource_group_name;
    std::string vpn_virtual_network_name;
    std::string vpn_subnet_name;
    std::string vm_ip_addresses;
    std::shared_ptr<DeploymentResult> result;
  };

  explicit GetDeploymentOp(Params params);

 protected:
  void StartImpl() override;

 private:
  void FetchSubnetInfo();

  std::shared_ptr<DeploymentResult> result_;
  std::string vpn_resource_group_name_;
  std::string vpn_virtual_network_name_;
  std::string vpn_subnet_name_;
  std::string vm_ip_addresses_;
  std::vector<std::string> requested_ips_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_DEPLOYMENT_OP_H_
