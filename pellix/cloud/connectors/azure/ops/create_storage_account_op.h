// Makes sure a storage account exists: reads it, and creates a missing one
// (followed through its Location when Azure answers 202).

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_STORAGE_ACCOUNT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_STORAGE_ACCOUNT_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

DECLARE_string(pellix_cloud_azure_storage_account_tags);

namespace tarvex::pellix::cloud::azure {

class CreateStorageAccountOp : public AzureRestOp {
 public:
  explicit CreateStorageAccountOp(AzureConnectorInterface::CreateStorageAccountParams params);

  // Empty when the account existed; the PUT's answer, or only the name
  // after a creation followed through its Location.
  const std::shared_ptr<CreateStorageAccountResponse>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void CheckIfStorageAccountExists();
  void CreateStorageAccount();
  std::string Body();
  std::string Url() const;
  void Report(const std::string& text);

  AzureConnectorInterface::CreateStorageAccountParams params_;
  std::shared_ptr<CreateStorageAccountResponse> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_STORAGE_ACCOUNT_OP_H_
