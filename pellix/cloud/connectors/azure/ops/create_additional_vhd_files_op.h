// Brings the further SSD storage accounts of a cluster into the state of
// the first: each account is created in its resource group, gets the image
// container and a server-side copy of the image read through a SAS token.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_ADDITIONAL_VHD_FILES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_ADDITIONAL_VHD_FILES_OP_H_

#include <cstdint>
#include <string>
#include <unordered_map>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class CreateAdditionalVHDFilesOp : public ClusterOpBase {
 public:
  struct Params {
    // Its resource group is the base of the cluster's resource group names.
    AzureConnectorBaseOp::BaseParams base;
    std::string storage_account_name;
    std::string storage_account_key;
    std::string container_name;
    std::string blob_name;
    int32_t num_additional_storage_accounts = 0;
    std::string location;
    std::string unused_text;
    int32_t num_storage_accounts_per_resource_group = 0;
    int32_t num_resource_groups = 0;
    std::string storage_account_prefix;
    std::string storage_account_suffix;
  };

  explicit CreateAdditionalVHDFilesOp(Params params);

  // Resource group and name of account number 'i' (1 and up).
  std::string GroupOf(int i) const;
  std::string AccountOf(int i) const;

 protected:
  void StartImpl() override;

 private:
  void CreateStorageAccounts();
  void FindStorageKeys();
  void CreateStorageContainers();
  void CopyVHDFiles();
  // One step: a sub-operation per account, side by side.
  void Step(const char* failure_text, std::function<std::shared_ptr<misc::BaseOp>(int account)> make,
            std::function<void(int account)> on_success, std::function<void()> next);

  Params params_;
  std::string sas_token_;
  std::unordered_map<std::string, std::string> storage_access_token_map_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_ADDITIONAL_VHD_FILES_OP_H_
