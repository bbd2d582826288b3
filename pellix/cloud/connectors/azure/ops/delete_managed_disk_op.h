// Deletes a managed disk, trying again while Azure answers 409 and following a long-running deletion.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_MANAGED_DISK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_MANAGED_DISK_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class DeleteManagedDiskOp : public AzureRestOp {
 public:
  explicit DeleteManagedDiskOp(AzureConnectorInterface::DeleteManagedDiskParams params);


 protected:
  void StartImpl() override;

 private:
  void Attempt();

  std::string disk_name_;
  int32_t num_attempts_ = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_MANAGED_DISK_OP_H_
