// Lists the VMs of a resource group (or reads one), each with the private addresses of its first network interface.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VIRTUAL_MACHINES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VIRTUAL_MACHINES_OP_H_

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class ListVirtualMachinesOp : public AzureRestOp {
 public:
  explicit ListVirtualMachinesOp(AzureConnectorInterface::ListVirtualMachinesParams params);


 protected:
  void StartImpl() override;

 private:
  void OnPage(const ListVMInfo& page, std::function<void()> more);
  void FetchIpAddress(size_t index, const std::string& nic_url);
  void MaybeContinue();

  std::string vm_name_;
  AzureConnectorInterface::ListEntityResults result_;
  int num_ip_requests_ = 0;
  std::function<void()> more_;
  std::vector<std::shared_ptr<CurlRPCRetryHelper>> nic_helpers_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VIRTUAL_MACHINES_OP_H_
