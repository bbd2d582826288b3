// Deletes a managed snapshot and follows the deletion's asynchronous status.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_SNAPSHOT_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class DeleteSnapshotOp : public AzureRestOp {
 public:
  explicit DeleteSnapshotOp(AzureConnectorInterface::ManagedSnapshotParams params);


 protected:
  void StartImpl() override;

 private:
  std::string snapshot_id_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_SNAPSHOT_OP_H_
