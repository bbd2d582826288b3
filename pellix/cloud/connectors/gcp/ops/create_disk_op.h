// Creates one persistent disk (blank, from an image or from a snapshot),
// zonal or regional, and, when asked, waits until it is ready.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_DISK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_DISK_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class CreateDiskOp : public GcpResourceOp {
 public:
  explicit CreateDiskOp(GcpConnectorInterface::CreateDiskParams params);
  ~CreateDiskOp() override;

  // The compact JSON body of the creation request.
  std::string Body() const;

 protected:
  void StartImpl() override;

 private:
  void CreateBlankDisk();
  void CreateDiskFromImage();
  void CreateDiskFromSnapshot();
  void CreateDisk(const char* step);
  void CheckDiskStatus();

  const GcpConnectorInterface::CreateDiskParams params_;
  bool regional_ = false;
  int32_t not_found_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_DISK_OP_H_
