// Reads one managed disk of a resource group.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_DISK_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_DISK_INFO_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetDiskInfoOp : public AzureRestOp {
 public:
  explicit GetDiskInfoOp(AzureConnectorInterface::ManagedDiskParams params);

  const std::shared_ptr<DiskOrSnapshotInfo>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  std::string disk_id_;
  std::shared_ptr<DiskOrSnapshotInfo> result_ = std::make_shared<DiskOrSnapshotInfo>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_DISK_INFO_OP_H_
