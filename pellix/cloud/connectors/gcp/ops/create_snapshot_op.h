// Creates a snapshot of one zonal or regional disk and, when asked, waits
// until it is ready.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_SNAPSHOT_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class CreateSnapshotOp : public GcpResourceOp {
 public:
  explicit CreateSnapshotOp(GcpConnectorInterface::CreateSnapshotParams params);
  ~CreateSnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateSnapshot();
  void CheckSnapshotStatus();

  const GcpConnectorInterface::CreateSnapshotParams params_;
  int32_t not_found_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_SNAPSHOT_OP_H_
