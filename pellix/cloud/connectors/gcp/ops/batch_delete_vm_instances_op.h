// Deletes the VMs of one cluster (all of them, or those of the cluster's
// list that really belong to it), a bounded number at a time; the first
// failure is the outcome, reported as soon as it is known.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_BATCH_DELETE_VM_INSTANCES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_BATCH_DELETE_VM_INSTANCES_OP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/base/error.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

DECLARE_int32(pellix_cloud_gcp_max_vm_deletion_reqs_in_parallel);

namespace tarvex::pellix::cloud::gcp {

class BatchDeleteVMInstancesOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    // Kept alive by the caller as long as this operation exists; not null.
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit BatchDeleteVMInstancesOp(Params params);
  ~BatchDeleteVMInstancesOp() override;

  // The VMs chosen for deletion, in issuing order.
  const std::vector<std::string>& vms_to_delete() const { return vms_to_delete_; }

  // Whether 'name' is the prefix followed by a VM number: a VM of another
  // cluster whose own name merely begins with the prefix is not one.
  static bool IsNumberedVMName(const std::string& prefix, const std::string& name);

 protected:
  void StartImpl() override;

 private:
  void GetVMList();
  bool IsVMPartOfCluster(const std::string& name) const;
  void BatchDeleteVMs();
  void DeleteVMInstance(const std::string& vm_name, std::function<void(const base::Error&)> done);

  Params params_;
  std::string vm_name_prefix_;
  std::shared_ptr<ListVirtualMachinesOp::VMInfoVec> vm_list_;
  std::vector<std::string> vms_to_delete_;
  std::vector<std::string> cluster_vm_names_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_BATCH_DELETE_VM_INSTANCES_OP_H_
