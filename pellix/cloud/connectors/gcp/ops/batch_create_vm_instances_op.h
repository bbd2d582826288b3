// Creates a batch of a cluster's node VMs ("<name>-vm-<n>" with consecutive
// numbers from a start number, each with the internal IP listed for it, if
// any), a bounded number of them in flight. The first failure ends the batch
// at once; no further VM is started after it, and none is removed.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_BATCH_CREATE_VM_INSTANCES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_BATCH_CREATE_VM_INSTANCES_OP_H_

#include <cstdint>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_int32(pellix_cloud_gcp_max_vm_creation_reqs_in_parallel);

namespace tarvex::pellix::cloud::gcp {

class BatchCreateVMInstancesOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    const CloudClusterInfo* cloud_cluster_info = nullptr;  // kept alive by the caller
    int32_t start_instance_num = 1;
  };

  explicit BatchCreateVMInstancesOp(Params params);
  ~BatchCreateVMInstancesOp() override;

  // The addresses of vm_ip_addresses, in order (blanks trimmed, empty pieces
  // dropped).
  const std::vector<std::string>& node_ips() const { return node_ip_vec_; }

 protected:
  void StartImpl() override;

 private:
  // Creates the VM at 'position' of the batch; 'done' gets its outcome, with
  // kAlreadyExists counted as created.
  void CreateVMInstance(int position, std::function<void(const base::Error&)> done);

  const Params params_;
  std::vector<std::string> node_ip_vec_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_BATCH_CREATE_VM_INSTANCES_OP_H_
