// Creates one proxy (fleet) VM whose boot disk is made from an image: sends
// the insert, takes over an instance of the same name made from the same
// image, waits for the insert's zone operation and then until the instance
// runs, and reserves its internal address as a static address of its name.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_FROM_IMAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_FROM_IMAGE_OP_H_

#include <string>

#include <gflags/gflags_declare.h>
#include <json/json.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(pellix_cloud_gcp_vm_use_external_nat);
DECLARE_bool(pellix_cloud_gcp_check_vmcreation_operation_status);

namespace tarvex::pellix::cloud::gcp {

class CreateVMFromImageOp : public GcpResourceOp {
 public:
  explicit CreateVMFromImageOp(GcpConnectorInterface::CreateVMFromImageParams params);
  ~CreateVMFromImageOp() override;

  // The body of the insert request.
  Json::Value InstanceBody() const;

 protected:
  void StartImpl() override;

 private:
  void CreateVMFromImage();
  void VerifySourceImage();
  void CheckOperationStatus(const std::string& operation_id);
  void CheckVMStatus();
  // Counts a check that found no instance: another check after the retry
  // delay while the budget lasts, else false.
  bool RetryNotFound(const std::string& text);
  // Reports and logs a status-wait text, then runs the next check after
  // 'delay_msecs' (a not-found retry) or the status-check interval.
  void NextCheck(const std::string& text, int64_t delay_msecs);
  void PromoteEphemeralIpToStaticIp();
  void FinishWithResult();

  const GcpConnectorInterface::CreateVMFromImageParams params_;
  std::string internal_ip_;
  int32_t vm_not_found_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_FROM_IMAGE_OP_H_
