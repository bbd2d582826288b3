#include "pellix/cloud/connectors/azure/ops/import_vm_op_factory.h"

#include <utility>

#include "pellix/cloud/connectors/azure/ops/convert_vm_in_azure_op.h"

namespace tarvex::pellix::cloud::azure {

std::shared_ptr<ConvertVMToAzureInterfaceOp> ImportVMOpFactory::CreatePtr(
    AzureConnectorInterface::ImportVMParams params) {
  if (params.import_kind != "tarvexcloudedition") return nullptr;
  return std::make_shared<ConvertVMInAzureOp>(std::move(params));
}

}  // namespace tarvex::pellix::cloud::azure
