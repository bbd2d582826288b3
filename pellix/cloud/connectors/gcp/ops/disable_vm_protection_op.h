// Clears the deletion protection of one VM instance (one request, no wait).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DISABLE_VM_PROTECTION_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DISABLE_VM_PROTECTION_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"

namespace tarvex::pellix::cloud::gcp {

class DisableVMProtectionOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string vm_name;
    std::string zone;        // empty: the cluster's availability zone
    std::string project_id;  // empty: the context's
    const CloudClusterInfo* cluster_info = nullptr;  // read when zone is empty
  };

  explicit DisableVMProtectionOp(Params params);
  ~DisableVMProtectionOp() override;

 protected:
  void StartImpl() override;

 private:
  void DisableVMProtection();

  const Params params_;
  std::string zone_;
  std::string project_id_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DISABLE_VM_PROTECTION_OP_H_
