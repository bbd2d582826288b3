// Deletes one VM instance: releases its static internal address, clears its
// deletion protection, deletes it and, when asked, waits until it is gone
// (ending with kTimeout after --pellix_cloud_gcp_resource_wait_max_secs).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_INSTANCE_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class DeleteInstanceOp : public GcpResourceOp {
 public:
  explicit DeleteInstanceOp(GcpConnectorInterface::DeleteInstanceParams params);
  ~DeleteInstanceOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteStaticInternalIp();
  void DisableDeletionProtection();
  void DeleteInstance();
  void CheckInstanceDeletionStatus();
  // Ends; a failure of the first two steps stays the outcome of an
  // otherwise successful deletion.
  void End();

  const GcpConnectorInterface::DeleteInstanceParams params_;
  base::ErrorProto::Type step_error_ = base::ErrorProto::kNoError;
  std::string step_error_detail_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_INSTANCE_OP_H_
