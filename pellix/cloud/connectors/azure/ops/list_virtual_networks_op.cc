#include "pellix/cloud/connectors/azure/ops/list_virtual_networks_op.h"

namespace tarvex::pellix::cloud::azure {

ListVirtualNetworksOp::ListVirtualNetworksOp(AzureConnectorInterface::ListVirtualNetworksParams params)
    : PagedListOp(params.base_params, params.resource_group_name, std::move(params.result),
                  "Number of virtual networks received: ") {}

std::string ListVirtualNetworksOp::FirstUrl() {
  if (!CheckNames({{&resource_group_, "resource group"}})) return std::string();
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Network/virtualnetworks",
                "2018-11-01");
}

void ListVirtualNetworksOp::AddEntry(const Element& element) {
  NewEntry(element.name(), element.id())->location = element.location();
}

}  // namespace tarvex::pellix::cloud::azure
