// Reads one zonal or regional persistent disk.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_DISK_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_DISK_INFO_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class FetchDiskInfoOp : public GcpResourceOp {
 public:
  explicit FetchDiskInfoOp(GcpConnectorInterface::FetchDiskInfoParams params);
  ~FetchDiskInfoOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchDiskInfo();

  // Callbacks read this through this while a call is in flight, and being const it cannot change
  // under them.
  const GcpConnectorInterface::FetchDiskInfoParams params_;
  // Set by StartImpl and read by FetchDiskInfo to choose the URL, so StartImpl has to run first.
  bool regional_ = false;
};

// Reads one snapshot of a project.
class FetchSnapshotInfoOp : public GcpResourceOp {
 public:
  explicit FetchSnapshotInfoOp(GcpConnectorInterface::FetchSnapshotInfoParams params);
  ~FetchSnapshotInfoOp() override;

 protected:
  void StartImpl() override;

 private:
  // Relies on StartImpl having checked the result holder and the snapshot name, and doesn't check
  // them again.
  void FetchSnapshotInfo();

  const GcpConnectorInterface::FetchSnapshotInfoParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_DISK_INFO_OP_H_
