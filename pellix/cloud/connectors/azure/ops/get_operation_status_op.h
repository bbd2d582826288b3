// Follows one asynchronous Azure operation to its end: polls the "Location"
// of a 202 answer until it stops answering 202 (a 202 without a Location
// keeps the URL), or the status URL that names an operation (its
// Azure-AsyncOperation, given as the operation id) until its status ends
// ("Succeeded", "Failed" or "Canceled"). A Retry-After header of an answer
// sets the wait before the next check. Runs on the op context's runner;
// the done callback runs there once, not after the op muted its callbacks.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_OPERATION_STATUS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_OPERATION_STATUS_OP_H_

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"

DECLARE_int32(pellix_azure_operation_status_max_wait_secs);
DECLARE_int32(pellix_azure_operation_status_max_retry_after_secs);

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
  // The seconds of a Retry-After header (at most the flag's limit), else 0.
  int32_t RetryAfterSecs(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) const;
  // Ends the op when the overall limit has passed; true then.
  bool PastLimit();

  std::string location_;
  int32_t try_after_secs_;
  std::string operation_id_;
  std::shared_ptr<CurlRPCRetryHelper> retry_helper_;
  std::shared_ptr<AzureConnectorInterface::GetOperationStatusResult> result_;
  int64_t start_secs_ = 0;
  // The wait before the next check that Azure asked for; 0 for the usual.
  int32_t next_wait_secs_ = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_OPERATION_STATUS_OP_H_
