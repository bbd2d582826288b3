// Creates one VM from disks that exist already (a restored VM): sends the
// insert, takes over an instance of the same name only when its metadata
// carries the same restore id, and reads the instance until it has left its
// transitional states.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_FROM_DISKS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_FROM_DISKS_OP_H_

#include <gflags/gflags_declare.h>
#include <json/json.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(gcp_retry_all_errors_in_create_vm_from_disks);

namespace tarvex::pellix::cloud::gcp {

class CreateVMFromDisksOp : public GcpResourceOp {
 public:
  static const char* const kBootDiskError;

  explicit CreateVMFromDisksOp(GcpConnectorInterface::CreateVMFromDisksParams params);
  ~CreateVMFromDisksOp() override;

  // The body of the insert request; null when the record does not name
  // exactly one boot disk.
  Json::Value InstanceBody() const;

 protected:
  void StartImpl() override;

 private:
  void CreateVMFromDisks();
  void PopulateVMInfo();
  void VerifyRestoreId();
  void CheckVMStatus();
  // Reads the instance; 'done' gets the read and what it returned.
  void FetchVMInfo(std::function<void(const misc::BaseOp&, const GcpConnectorInterface::VMInfo*)> done);

  const GcpConnectorInterface::CreateVMFromDisksParams params_;
  Json::Value vm_info_;
  int32_t vm_not_found_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_FROM_DISKS_OP_H_
