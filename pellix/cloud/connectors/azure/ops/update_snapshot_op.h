// Changes the SKU, one tag and the network access of a settled snapshot.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_UPDATE_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_UPDATE_SNAPSHOT_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class UpdateSnapshotOp : public AzureRestOp {
 public:
  explicit UpdateSnapshotOp(AzureConnectorInterface::UpdateSnapshotParams params);

  const std::shared_ptr<DiskOrSnapshotInfo>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void UpdateSnapshot(std::shared_ptr<DiskOrSnapshotInfo> current);

  AzureConnectorInterface::UpdateSnapshotParams params_;
  std::shared_ptr<DiskOrSnapshotInfo> result_ = std::make_shared<DiskOrSnapshotInfo>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_UPDATE_SNAPSHOT_OP_H_
