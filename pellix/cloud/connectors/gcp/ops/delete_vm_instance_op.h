// Deletes one node VM: its static internal address, then its deletion
// protection, then the instance.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_VM_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_VM_INSTANCE_OP_H_

#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(pellix_cloud_enable_deletion_protection_proxy_vm);

namespace tarvex::pellix::cloud::gcp {

class DeleteVMInstanceOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string vm_name;                             // also the name of its address
    const CloudClusterInfo* cluster_info = nullptr;  // kept alive by the caller; not null
  };

  explicit DeleteVMInstanceOp(Params params);
  ~DeleteVMInstanceOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteStaticInternalIp();
  void DisableDeletionProtection();
  void DeleteVM();

  const Params params_;
  std::string region_;
  std::string zone_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_VM_INSTANCE_OP_H_
