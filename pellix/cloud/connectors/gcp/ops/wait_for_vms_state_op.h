// Waits until every VM of a cluster in one zone (the VMs whose names begin
// with a prefix) reports one status, listing them again after each pause.
// The wait ends with kTimeout after --pellix_cloud_gcp_resource_wait_max_secs.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_WAIT_FOR_VMS_STATE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_WAIT_FOR_VMS_STATE_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

namespace tarvex::pellix::cloud::gcp {

class WaitForVMsStateOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string zone;
    std::string name_prefix;
    // Compared exactly, letter case included ("RUNNING", "TERMINATED").
    std::string desired_state;
  };
  using VMInfoVec = ListVirtualMachinesOp::VMInfoVec;

  explicit WaitForVMsStateOp(Params params);
  ~WaitForVMsStateOp() override;

  // The latest listing: on success the one in which every VM had the state.
  const std::shared_ptr<VMInfoVec>& vm_list() const { return vm_list_; }

 protected:
  void StartImpl() override;

 private:
  void QueryVMs();
  void CheckVMsState();

  const Params params_;
  std::shared_ptr<VMInfoVec> vm_list_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_WAIT_FOR_VMS_STATE_OP_H_
