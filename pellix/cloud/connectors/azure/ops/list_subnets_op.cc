#include "pellix/cloud/connectors/azure/ops/list_subnets_op.h"

namespace tarvex::pellix::cloud::azure {

ListSubnetsOp::ListSubnetsOp(AzureConnectorInterface::ListSubnetsParams params)
    : PagedListOp(params.base_params, params.resource_group_name, std::move(params.result),
                  "Number of subnets received: "),
      vnet_name_(std::move(params.virtual_network_name)) {}

std::string ListSubnetsOp::FirstUrl() {
  if (!CheckNames({{&resource_group_, "resource group"}, {&vnet_name_, "virtual network"}})) {
    return std::string();
  }
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Network/virtualnetworks/" +
                    vnet_name_ + "/subnets",
                "2018-11-01");
}

void ListSubnetsOp::AddEntry(const Element& element) {
  NewEntry(element.name(), element.id());
}

}  // namespace tarvex::pellix::cloud::azure
