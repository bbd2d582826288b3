// Removes a VHD data disk from a VM's configuration: the VM is read, written
// back without the disks of the given URI and polled until the update ends.
// The blob stays.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DETACH_DISK_FROM_VM_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DETACH_DISK_FROM_VM_OP_H_

#include <memory>
#include <optional>
#include <string>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class DetachDiskFromVMOp : public ClusterOpBase {
 public:
  struct Params {
    AzureConnectorBaseOp::BaseParams base;
    std::string vm_resource_group_name;
    std::string vm_name;
    std::string blob_uri;
  };

  explicit DetachDiskFromVMOp(Params params);

  // The update body for 'vm': its data disks without those of 'blob_uri'.
  static std::optional<std::string> UpdateBody(const VMInfo& vm, const std::string& blob_uri);
  static bool ListsBlob(const VMInfo& vm, const std::string& blob_uri);

 protected:
  void StartImpl() override;

 private:
  void UpdateVM();
  void GetVMUpdationStatus();
  std::string VmUrl() const;

  std::string vm_name_;
  std::string blob_uri_;
  std::shared_ptr<VMInfo> vm_info_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DETACH_DISK_FROM_VM_OP_H_
