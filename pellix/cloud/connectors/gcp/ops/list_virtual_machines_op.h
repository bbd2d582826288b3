// Lists the VM instances of one zone, optionally those whose names begin
// with a prefix (one page, no retries).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VIRTUAL_MACHINES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VIRTUAL_MACHINES_OP_H_

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

class ListVirtualMachinesOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string zone;
    std::string name_prefix;  // empty: every instance of the zone
    std::string project_id;
  };
  using VMInfoVec = std::vector<std::shared_ptr<const VMInfo>>;

  explicit ListVirtualMachinesOp(Params params);
  // The listing of a cluster's VMs in 'zone' of the connector's project: the
  // base part copied from 'base', the names beginning with 'name_prefix'.
  static std::shared_ptr<ListVirtualMachinesOp> ForPrefix(const GcpConnectorBaseOp::BaseParams& base,
                                                          const std::string& zone,
                                                          const std::string& name_prefix);
  ~ListVirtualMachinesOp() override;

  // Null until a listing was answered; the records are the answer's, in order.
  const std::shared_ptr<VMInfoVec>& vm_info_vec() const { return vm_info_vec_; }

 protected:
  void StartImpl() override;

 private:
  const Params params_;
  std::shared_ptr<VMInfoVec> vm_info_vec_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VIRTUAL_MACHINES_OP_H_
