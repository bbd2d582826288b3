#include "pellix/cloud/connectors/azure/ops/list_storage_accounts_op.h"

namespace tarvex::pellix::cloud::azure {

ListStorageAccountsOp::ListStorageAccountsOp(AzureConnectorInterface::ListStorageAccountsParams params)
    : PagedListOp(params.base_params, params.resource_group_name, std::move(params.result),
                  "Number of storage accounts received: ", "Fetching storage accounts info using url: ", 2) {}

std::string ListStorageAccountsOp::FirstUrl() {
  if (!resource_group_.empty() && !CheckNames({{&resource_group_, "resource group"}})) return std::string();
  const std::string scope = resource_group_.empty() ? std::string() : "resourceGroups/" + resource_group_ + "/";
  return ArmUrl(scope + "providers/Microsoft.Storage/storageAccounts", ApiVersion("2017-10-01", "2018-07-01"));
}

void ListStorageAccountsOp::AddEntry(const Element& element) {
  if (!IsValidStorageAccountType(element.kind())) return;
  NewEntry(element.name(), element.id())->location = element.location();
}

}  // namespace tarvex::pellix::cloud::azure
