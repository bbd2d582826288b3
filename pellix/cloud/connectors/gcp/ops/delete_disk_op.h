// Deletes one persistent disk or snapshot and, by default, waits until it
// can no longer be read.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_DISK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_DISK_OP_H_

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(wait_until_disk_deletion);
DECLARE_bool(wait_until_snapshot_deletion);

namespace tarvex::pellix::cloud::gcp {

// The deletion and the status check are separate steps, so a check can be repeated while waiting
// without sending the deletion again.
class DeleteDiskOp : public GcpResourceOp {
 public:
  explicit DeleteDiskOp(GcpConnectorInterface::DeleteDiskParams params);
  ~DeleteDiskOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteDisk();
  void CheckDiskStatus();

  // Held by value and const, so the steps that run after StartImpl see the request as it was given
  // at construction.
  const GcpConnectorInterface::DeleteDiskParams params_;
};

// Has the same steps as DeleteDiskOp but its own parameter type.
class DeleteSnapshotOp : public GcpResourceOp {
 public:
  explicit DeleteSnapshotOp(GcpConnectorInterface::DeleteSnapshotParams params);
  ~DeleteSnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteSnapshot();
  void CheckSnapshotStatus();

  const GcpConnectorInterface::DeleteSnapshotParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_DISK_OP_H_
