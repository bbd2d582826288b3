// Makes sure a blob container exists: reads the account's key, lists the
// containers and creates a missing one, through the Resource Manager or, on
// Azure Stack, through the account's Blob service.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_STORAGE_CONTAINER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_STORAGE_CONTAINER_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreateStorageContainerOp : public AzureRestOp {
 public:
  explicit CreateStorageContainerOp(AzureConnectorInterface::CreateStorageContainerParams params);

  const std::shared_ptr<CreateStorageContainerResponse>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void FetchStorageKey();
  void CheckIfStorageContainerExists();
  void CreateContainerUsingManagementServiceAPI();
  void CreateContainerUsingBlobServiceAPI();
  void Report(const std::string& text);

  AzureConnectorInterface::CreateStorageContainerParams params_;
  std::string key_;
  std::shared_ptr<CreateStorageContainerResponse> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_STORAGE_CONTAINER_OP_H_
