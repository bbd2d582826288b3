// Lists the VM instances of one zone that are not the system's own (cluster
// nodes and fleet VMs), page by page, with each one's persistent disk size
// from one disk listing of the zone (and region).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_INSTANCES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_INSTANCES_OP_H_

#include <string>
#include <unordered_map>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_string(pellix_cloud_gcp_proxy_vm_tag);

namespace tarvex::pellix::cloud::gcp {

class VMInfo;

class FetchInstancesOp : public GcpResourceOp {
 public:
  explicit FetchInstancesOp(GcpConnectorInterface::FetchInstancesParams params);
  ~FetchInstancesOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchDiskInfo();
  void FetchVMList();
  bool IsTarvexVMInstance(const VMInfo& vm) const;
  int64_t CalculateVMSize(const VMInfo& vm) const;

  const GcpConnectorInterface::FetchInstancesParams params_;
  std::unordered_map<std::string, int64_t> disk_size_map_;
  std::string next_page_token_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_INSTANCES_OP_H_
