// Creates a VM unless it exists: its missing network interfaces first, then
// the VM from an image or from disks, its provisioning followed to the end,
// and an optional deallocation.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_VM_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_VM_OP_H_

#include <memory>
#include <optional>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

DECLARE_string(pellix_cloud_azure_convertor_vm_admin_password);

namespace tarvex::pellix::cloud::azure {

class CreateVMOp : public AzureRestOp {
 public:
  explicit CreateVMOp(AzureConnectorInterface::CreateVMParams params);

  const std::shared_ptr<VMInfo>& result() const { return vm_info_; }

  // The flag's value, else 12 characters: an upper-case letter, a
  // lower-case letter, a symbol, a digit, then eight of all four kinds, each
  // drawn uniformly from a CSPRNG.
  static std::string GetAdminPassword();

 protected:
  void StartImpl() override;

 private:
  void MaybeCreateNetworkInterfaces();
  void CreateNetworkInterface(const AzureConnectorInterface::CreateNetworkInterfaceParams& nic);
  void CreateAzureVM();
  std::optional<std::string> Body() const;  // nothing when it cannot be encoded
  void GetVMCreationStatus();
  void MaybePowerOffVM();
  std::string VMUrl() const;

  AzureConnectorInterface::CreateVMParams params_;
  std::shared_ptr<VMInfo> vm_info_ = std::make_shared<VMInfo>();
  NetworkProfile network_profile_;
  size_t nic_index_ = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_VM_OP_H_
