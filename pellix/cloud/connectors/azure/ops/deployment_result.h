// What a finished template deployment made: the answer of CreateDeploymentOp
// (as CreateDeploymentOp::Result) and of GetDeploymentOp, which reads it back.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DEPLOYMENT_RESULT_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DEPLOYMENT_RESULT_H_

#include <string>
#include <vector>

namespace tarvex::pellix::cloud::azure {

struct DeploymentResult {
  std::vector<std::string> private_ips;
  std::vector<std::string> nic_names;
  std::string subnet_id;
  std::string subnet_gateway;
  std::string subnet_mask;
  std::string vm_name_prefix;
  std::string resource_group_name;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DEPLOYMENT_RESULT_H_
