// Deletes the VMs of a description one after the other: each VM's listing,
// its compute, then its network interfaces and VHD blobs side by side.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_TARVEX_VMS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_TARVEX_VMS_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/connectors/azure/ops/list_vm_entities_op.h"

namespace tarvex::pellix::cloud::azure {

class DeleteTarvexVMsOp : public ClusterOpBase {
 public:
  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    std::shared_ptr<const CloudClusterInfo> cluster_info;
    std::function<void(const std::string&)> progress_reporter;
  };

  explicit DeleteTarvexVMsOp(Params params);

  // The interface name of a network interface id: what follows its first
  // "networkInterfaces/"; empty when there is none or nothing before it.
  static std::string NicName(const std::string& nic_id);

 protected:
  void StartImpl() override;

 private:
  void FetchNextVM();
  void DeleteCompute();
  void DeleteEntities();

  std::shared_ptr<const CloudClusterInfo> cluster_info_;
  int32_t vm_index_ = -1;
  std::shared_ptr<ListVMEntitiesOp::Result> vm_entities_;
  std::string vm_name_;
  int32_t vm_vec_size_ = 0;
  std::string vpn_resource_group_name_;
  std::string storage_resource_group_name_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_TARVEX_VMS_OP_H_
