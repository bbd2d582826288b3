// Lists the VM sizes Azure offers in a location.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VM_OPTIONS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VM_OPTIONS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class ListVMOptionsOp : public AzureRestOp {
 public:
  explicit ListVMOptionsOp(AzureConnectorInterface::ListVMOptionsParams params);


 protected:
  void StartImpl() override;

 private:
  std::string location_;
  AzureConnectorInterface::ListEntityResults result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VM_OPTIONS_OP_H_
