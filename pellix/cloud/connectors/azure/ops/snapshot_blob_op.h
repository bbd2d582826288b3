// Takes a snapshot of a blob (Snapshot Blob) and reads the snapshot's sizes.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SNAPSHOT_BLOB_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SNAPSHOT_BLOB_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class SnapshotBlobOp : public AzureRestOp {
 public:
  explicit SnapshotBlobOp(AzureConnectorInterface::SnapshotBlobParams params);

  const std::shared_ptr<AzureConnectorInterface::SnapshotBlobResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void GetSnapshotInfo();

  AzureConnectorInterface::SnapshotBlobParams params_;
  std::shared_ptr<AzureConnectorInterface::SnapshotBlobResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SNAPSHOT_BLOB_OP_H_
