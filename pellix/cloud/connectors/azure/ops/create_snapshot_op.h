// Creates a managed snapshot of a disk unless one of that name exists.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_SNAPSHOT_OP_H_

#include <memory>
#include <optional>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreateSnapshotOp : public AzureRestOp {
 public:
  explicit CreateSnapshotOp(AzureConnectorInterface::CreateSnapshotParams params);

  const std::shared_ptr<DiskOrSnapshotInfo>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void CreateSnapshot();
  std::optional<std::string> Body() const;  // nothing when it cannot be encoded

  AzureConnectorInterface::CreateSnapshotParams params_;
  std::shared_ptr<DiskOrSnapshotInfo> result_ = std::make_shared<DiskOrSnapshotInfo>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_SNAPSHOT_OP_H_
