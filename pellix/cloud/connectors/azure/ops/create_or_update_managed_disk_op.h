// Creates or updates a managed disk after reading whether it exists, or only
// follows its provisioning state until it settles.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_OR_UPDATE_MANAGED_DISK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_OR_UPDATE_MANAGED_DISK_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreateOrUpdateManagedDiskOp : public AzureRestOp {
 public:
  explicit CreateOrUpdateManagedDiskOp(AzureConnectorInterface::CreateOrUpdateManagedDiskParams params);

  const std::shared_ptr<DiskOrSnapshotInfo>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void CheckIfManagedDiskExists();
  void CreateOrUpdateManagedDisk();
  void GetDiskCreationStatus();
  std::string DiskUrl() const;

  AzureConnectorInterface::CreateOrUpdateManagedDiskParams params_;
  std::shared_ptr<DiskOrSnapshotInfo> disk_info_;
  std::string name_;
  std::shared_ptr<DiskOrSnapshotInfo> result_ = std::make_shared<DiskOrSnapshotInfo>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_OR_UPDATE_MANAGED_DISK_OP_H_
