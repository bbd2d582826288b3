// Checks before a cluster's VMs are deployed: no requested private address
// is taken by a network interface, and the VPN subnet exists with an
// address prefix.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_VALIDATE_PARAMS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_VALIDATE_PARAMS_OP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class ValidateParamsOp : public ClusterOpBase {
 public:
  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    std::string resource_group_name;
    std::function<void(const std::string&)> progress_reporter;
    std::string vm_ip_addresses;
    std::string vpn_resource_group_name;
    std::string vpn_virtual_network_name;
    std::string vpn_subnet_name;
  };

  explicit ValidateParamsOp(Params params);

 protected:
  void StartImpl() override;

 private:
  void ValidateIPAdresses();
  void ValidateVPNDetails();

  std::string ip_addresses_;
  std::vector<std::string> vm_ip_addresses_;
  std::string vpn_resource_group_name_;
  std::string vpn_virtual_network_name_;
  std::string vpn_subnet_name_;
};

// 'text' split at every comma, empty pieces kept, nothing trimmed.
std::vector<std::string> SplitAtCommas(const std::string& text);

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_VALIDATE_PARAMS_OP_H_
