// Grows a cluster by new node VMs: lists the cluster's VMs, numbers the new
// ones after the highest number in use, creates them and waits until every
// VM of the cluster runs. Nothing is removed on a failure.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_ADD_NODES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_ADD_NODES_OP_H_

#include <cstdint>
#include <string>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

namespace tarvex::pellix::cloud::gcp {

class AddNodesOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    // The nodes to add (num_vms, vm_ip_addresses) and the cluster's name and
    // zone; kept alive by the caller until the operation has reported.
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit AddNodesOp(Params params);
  ~AddNodesOp() override;

  // The highest VM number among the listed names: the last "-" separated
  // piece of each, a piece that is not a number counting 0.
  static int32_t HighestVMNumber(const ListVirtualMachinesOp::VMInfoVec& vms);

 protected:
  void StartImpl() override;

 private:
  void GetCurrentInstances();
  void CreateInstances(int32_t highest);
  void WaitForDesiredVMState();

  const Params params_;
  std::string zone_;
  std::string vm_name_prefix_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_ADD_NODES_OP_H_
