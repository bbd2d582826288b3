#include "pellix/cloud/connectors/azure/ops/list_availability_sets_op.h"

namespace tarvex::pellix::cloud::azure {

ListAvailabilitySetsOp::ListAvailabilitySetsOp(AzureConnectorInterface::ListAvailabilitySetsParams params)
    : PagedListOp(params.base_params, params.resource_group_name, std::move(params.result),
                  "Number of availability sets received: ", "Fetching availability sets info using url: ", 1) {}

std::string ListAvailabilitySetsOp::FirstUrl() {
  if (!resource_group_.empty() && !CheckNames({{&resource_group_, "resource group"}})) return std::string();
  const std::string scope = resource_group_.empty() ? std::string() : "resourceGroups/" + resource_group_ + "/";
  return ArmUrl(scope + "providers/Microsoft.Compute/availabilitySets", "2020-06-01");
}

void ListAvailabilitySetsOp::AddEntry(const Element& element) {
  NewEntry(element.name(), element.id())->location = element.location();
}

}  // namespace tarvex::pellix::cloud::azure
