// Creates a GCP cluster end to end: makes sure the node image exists in the
// project (uploading the raw image and importing it when it does not, unless
// the description names an image project), creates the node VMs, waits
// until they run, reads the subnet's gateway and range, forms the cluster
// with tarvex_cloud_cluster_creator and, for the next-generation size,
// registers the external target. A failure from VM creation onwards destroys
// the cluster's VMs unless
// --tarvex_gcp_disable_rollback_cluster_create_on_failure keeps them.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_CLUSTER_OP_H_

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

namespace tarvex::pellix::cloud::gcp {

class CreateClusterOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    const CloudClusterInfo* cloud_cluster_info = nullptr;  // kept alive by the caller
  };

  explicit CreateClusterOp(Params params);
  ~CreateClusterOp() override;

 protected:
  void StartImpl() override;

 private:
  void CheckIfImageExists();
  void AuthenticateGCloudCommands();
  void UploadImageFile();
  void CreateImage();
  void CreateInstances();
  void WaitForDesiredVMState();
  void GetSubnetInfo();
  void IssueCreateCluster();
  void IssueRegisterTargetRequest();
  void RollbackClusterCreate();

  // Starts 'sub' under the step label 'label'; on its failure takes its
  // error and finishes (or rolls back when 'rollback'), else runs 'next'.
  void RunStep(const char* label, const std::shared_ptr<misc::BaseOp>& sub, bool rollback,
               Callback next);
  // Runs 'step' as a closure of its own on the runner.
  void Then(Callback step);
  // Fails the operation with a step's own error and rolls back.
  void FailAndRollback(base::ErrorProto::Type type, std::string detail);
  // The first network interface's address of each listed VM, in listing
  // order; false (with the failure recorded) for a VM without one.
  bool NodeIps(std::vector<std::string>* ips);

  const Params params_;
  const GoogleCloudClusterInfo& gcp_;
  std::shared_ptr<ListVirtualMachinesOp::VMInfoVec> vm_list_;
  std::string subnet_gateway_;
  std::string subnet_mask_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_CLUSTER_OP_H_
