// Starts or stops every VM of one cluster in one zone (the VMs whose names
// begin with the cluster's prefix): one request per VM, all at once, then,
// when every request passed, a wait until all of them report "RUNNING"
// after a start or "TERMINATED" after a stop.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_START_STOP_VMS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_START_STOP_VMS_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

namespace tarvex::pellix::cloud::gcp {

class StartStopVMsOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string instance_name_prefix;  // empty: "<cluster_name>-vm-"
    std::string cluster_name;
    std::string zone;
    bool start = true;  // false: stop
  };
  using VMInfoVec = ListVirtualMachinesOp::VMInfoVec;

  explicit StartStopVMsOp(Params params);
  ~StartStopVMsOp() override;

  // The listing; after a wait that ended, the wait's last listing.
  const std::shared_ptr<VMInfoVec>& vm_list() const { return vm_list_; }
  const std::string& vm_name_prefix() const { return vm_name_prefix_; }

 protected:
  void StartImpl() override;

 private:
  void StartStopVMs();
  void StartStopVM(const std::string& vm_name, Callback done);
  void WaitForDesiredState();

  const Params params_;
  std::string instances_url_;
  int32_t num_pending_ = 0;
  std::shared_ptr<VMInfoVec> vm_list_;
  std::string vm_name_prefix_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_START_STOP_VMS_OP_H_
