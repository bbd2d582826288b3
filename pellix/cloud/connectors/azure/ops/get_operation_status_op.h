// Follows one asynchronous Azure operation to its end: polls the "Location"
// of a 202 answer until it stops answering 202, or the classic operation
// status resource of an operation id until it is no longer "InProgress".

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_OPERATION_STATUS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_OPERATION_STATUS_OP_H_

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"

DECLARE_int32(pellix_azure_operation_status_max_wait_secs);

namespace tarvex::pellix::cloud::azure {

class GetOperationStatusOp : public AzureConnectorBaseOp {
 public:
  using Ptr = std::shared_ptr<GetOperationStatusOp>;

  explicit GetOperationStatusOp(AzureConnectorInterface::GetOperationStatusParams params);
  ~GetOperationStatusOp() override;

 protected:
  void StartImpl() override;

 private:
  void ScheduleCheckStatusUsingLocationUrl();
  void CheckStatusUsingLocationURL();
  void OnLocationStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  void ScheduleCheckStatusUsingOperationId();
  void CheckStatusUsingOperationId();
  void OnOperationIdStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  void FailWithBody(const std::string& body);
  // Ends the op when the overall limit has passed; true then.
  bool PastLimit();

  std::string location_;
  int32_t try_after_secs_;
  std::string operation_id_;
  std::shared_ptr<CurlRPCRetryHelper> retry_helper_;
  std::shared_ptr<AzureConnectorInterface::GetOperationStatusResult> result_;
  int64_t start_secs_ = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_OPERATION_STATUS_OP_H_
