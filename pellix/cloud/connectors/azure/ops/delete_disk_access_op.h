// Deletes a disk access; one that does not exist counts as deleted.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_DISK_ACCESS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_DISK_ACCESS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class DeleteDiskAccessOp : public AzureRestOp {
 public:
  explicit DeleteDiskAccessOp(AzureConnectorInterface::DeleteDiskAccessParams params);


 protected:
  void StartImpl() override;

 private:
  void DeleteDiskAccess();

  std::string name_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_DISK_ACCESS_OP_H_
