// Revokes the SAS access of a snapshot or disk.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_REVOKE_ACCESS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_REVOKE_ACCESS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class RevokeAccessOp : public AzureRestOp {
 public:
  explicit RevokeAccessOp(AzureConnectorInterface::ManagedSnapshotParams params);


 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::ManagedSnapshotParams params_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_REVOKE_ACCESS_OP_H_
