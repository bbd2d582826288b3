// Reads a managed snapshot, reading it again while it is being created or updated.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_SNAPSHOT_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_SNAPSHOT_INFO_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetSnapshotInfoOp : public AzureRestOp {
 public:
  explicit GetSnapshotInfoOp(AzureConnectorInterface::ManagedSnapshotParams params);

  const std::shared_ptr<DiskOrSnapshotInfo>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void GetSnapshotInfo();

  std::string snapshot_id_;
  std::shared_ptr<DiskOrSnapshotInfo> result_ = std::make_shared<DiskOrSnapshotInfo>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_SNAPSHOT_INFO_OP_H_
