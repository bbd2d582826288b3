// Detaches the disk an instance holds under a device name and, when asked,
// waits until a read of the instance no longer lists that device (at most
// --gcp_ops_max_retries reads, then kTimeout). An instance that is gone
// counts as detached.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DETACH_DISK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DETACH_DISK_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class DetachDiskOp : public GcpResourceOp {
 public:
  explicit DetachDiskOp(GcpConnectorInterface::DetachDiskParams params);
  ~DetachDiskOp() override;

 protected:
  void StartImpl() override;

 private:
  void DetachDisk();
  void CheckDetachDiskStatus();

  const GcpConnectorInterface::DetachDiskParams params_;
  int32_t status_check_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DETACH_DISK_OP_H_
