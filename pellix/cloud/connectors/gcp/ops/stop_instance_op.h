// Stops one VM instance and, when asked, waits until it is "TERMINATED" or
// "STOPPED" (ending with kTimeout after --pellix_cloud_gcp_resource_wait_max_secs).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_STOP_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_STOP_INSTANCE_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class StopInstanceOp : public GcpResourceOp {
 public:
  explicit StopInstanceOp(GcpConnectorInterface::StopInstanceParams params);
  ~StopInstanceOp() override;

 protected:
  void StartImpl() override;

 private:
  void StopInstance();
  void CheckInstanceStatus();

  const GcpConnectorInterface::StopInstanceParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_STOP_INSTANCE_OP_H_
