// Reads a service SAS token for one resource of a storage account, every
// signed field given by the caller.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_SERVICE_SAS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_SERVICE_SAS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class ListServiceSASOp : public AzureRestOp {
 public:
  explicit ListServiceSASOp(AzureConnectorInterface::ListServiceSASParams params);

  const std::shared_ptr<AzureConnectorInterface::ListServiceSASResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void ListServiceSAS();

  AzureConnectorInterface::ListServiceSASParams params_;
  std::shared_ptr<AzureConnectorInterface::ListServiceSASResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_SERVICE_SAS_OP_H_
