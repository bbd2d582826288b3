#include "pellix/cloud/connectors/azure/ops/list_network_security_groups_op.h"

namespace tarvex::pellix::cloud::azure {

ListNetworkSecurityGroupsOp::ListNetworkSecurityGroupsOp(AzureConnectorInterface::ListNetworkSecurityGroupsParams params)
    : PagedListOp(params.base_params, params.resource_group_name, std::move(params.result),
                  "Number of security groups received: ") {}

std::string ListNetworkSecurityGroupsOp::FirstUrl() {
  if (!CheckNames({{&resource_group_, "resource group"}})) return std::string();
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Network/networkSecurityGroups",
                "2018-11-01");
}

void ListNetworkSecurityGroupsOp::AddEntry(const Element& element) {
  NewEntry(element.name(), element.id());
}

}  // namespace tarvex::pellix::cloud::azure
