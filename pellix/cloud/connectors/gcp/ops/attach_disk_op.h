// Attaches an existing zonal disk to an instance and, when asked, waits
// until a read of the instance lists it (at most --gcp_ops_max_retries reads,
// then kTimeout).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_ATTACH_DISK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_ATTACH_DISK_OP_H_

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(gcp_retry_all_errors_while_attach_disk);

namespace tarvex::pellix::cloud::gcp {

class AttachDiskOp : public GcpResourceOp {
 public:
  explicit AttachDiskOp(GcpConnectorInterface::AttachDiskParams params);
  ~AttachDiskOp() override;

 protected:
  void StartImpl() override;

 private:
  void AttachDisk();
  void CheckAttachDiskStatus();

  const GcpConnectorInterface::AttachDiskParams params_;
  int32_t status_check_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_ATTACH_DISK_OP_H_
