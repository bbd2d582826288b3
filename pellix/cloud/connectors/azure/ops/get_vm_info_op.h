// Reads one VM and joins the details of each of its disks and network
// interfaces into one VMInfo.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_VM_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_VM_INFO_OP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetVMInfoOp : public AzureRestOp {
 public:
  explicit GetVMInfoOp(AzureConnectorInterface::GetVMInfoParams params);

  const std::shared_ptr<VMInfo>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void OnVM(const Rpc& rpc);
  void FetchDisksInfo();
  void SetBlobInfo(const std::string& uri);
  void GetDiskInfo(const std::string& id);
  void FetchNetworkInterfaces();

  std::string vm_name_;
  std::shared_ptr<VMInfo> result_ = std::make_shared<VMInfo>();
  std::vector<std::string> disk_ids_;
  std::vector<std::string> nic_ids_;
  uint32_t disk_cursor_ = 0;
  uint32_t nic_cursor_ = 0;
  bool managed_disks_ = false;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_VM_INFO_OP_H_
