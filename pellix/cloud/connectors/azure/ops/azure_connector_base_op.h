// Base of every asynchronous Azure operation: the Azure connector context,
// the resource group, a progress reporter that keeps the operation id fresh,
// the common headers, the classification of Azure answers, operation-level
// retries and finishing with an optional clean-up step. Also the Azure
// configuration of the shared curl retry helper.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_AZURE_CONNECTOR_BASE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_AZURE_CONNECTOR_BASE_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>
#include <google/protobuf/message.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "open_util/misc/base_op.h"
#include "pellix/cloud/connectors/azure/azure_connector_context.h"
#include "pellix/cloud/connectors/azure/azure_connector_interface.h"
#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"
#include "util/net/curl/curl_http_rpc.h"

DECLARE_int32(pellix_azure_connector_op_refresh_interval_secs);
DECLARE_int32(pellix_azure_connector_operation_status_retry_interval_secs);
DECLARE_int32(pellix_azure_ops_max_retries);
DECLARE_int32(pellix_azure_connector_max_azure_requests_limit);
DECLARE_int64(pellix_azure_connector_min_curl_delay_ms);
DECLARE_int64(pellix_azure_connector_max_curl_delay_ms);

namespace tarvex::thread {
class AsyncSemaphore;
}

namespace tarvex::pellix::cloud::azure {

// Sends one Azure request through the process-wide throttle of Azure
// requests, re-sending transient failures.
class CurlRPCRetryHelper : public connectors::CurlRPCRetryHelper {
 public:
  using Ptr = std::shared_ptr<CurlRPCRetryHelper>;

  CurlRPCRetryHelper(std::shared_ptr<misc::MemTracer> tracer,
                     std::function<void(const std::string&)> progress_reporter,
                     std::shared_ptr<thread::ClosureRunner> runner, int32_t max_retries);

  static thread::AsyncSemaphore* Throttle();
};

class AzureConnectorBaseOp : public misc::BaseOp {
 public:
  using ProgressReporter = std::function<void(const std::string&)>;

  struct BaseParams {
    misc::BaseOp::Context::PtrConst context;
    std::shared_ptr<ConnectorContext> connector_context;
    ProgressReporter progress_reporter;
    std::string resource_group;
  };

  ~AzureConnectorBaseOp() override;

  // "Authorization: Bearer <token>" and a JSON content type.
  void SetCommonHeaders(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) const;

  // True when an error was recorded: a failed exchange, no body, or a body
  // that does not parse into 'response'.
  bool IsCheckAndSetErrors(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                           google::protobuf::Message* response);
  bool IsCheckAndSetPermissionError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                    bool clean_error);
  bool IsCheckAndSetEmptyResponseError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  bool IsCheckAndSetParseResponseError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                       google::protobuf::Message* response);

  // A readable "Error Code: ...\nError Message: ...\n" form of a failed
  // deployment's error body; the body unescaped when it has no such form.
  static std::string CleanAzureErrorMessage(const std::string& body);
  // The result with at least one matching node, or null; the caller frees it.
  static xmlXPathObjectPtr GetMatchingXPathObject(xmlDocPtr doc, const xmlChar* xpath);
  static std::string GenerateAcceptableAccountName(const std::string& prefix,
                                                   const std::string& suffix);
  static void CopyBaseParams(AzureConnectorInterface::BaseParams* dst,
                             const AzureConnectorInterface::BaseParams& src);

  // Whether to retry after the recorded error; clears it when so.
  bool ShouldRetryOp();
  // Finishes, running the clean-up step first when the operation failed.
  void CleanupAndFinishOp();

  int32_t attempt() const { return attempt_; }
  const std::string& resource_group() const { return resource_group_; }
  const std::shared_ptr<AzureConnectorContext>& azure_connector_context() const {
    return azure_connector_context_;
  }

 protected:
  AzureConnectorBaseOp(misc::BaseOp::Context::PtrConst context,
                       std::shared_ptr<ConnectorContext> connector_context,
                       ProgressReporter progress_reporter, std::string resource_group);

  virtual void CleanupAndFinishOpHelper();
  // Wall-clock seconds from the context's clock, else the system's.
  int64_t NowSecs() const;
  void SetError(base::ErrorProto::Type type, std::string detail);

  ProgressReporter progress_reporter_;
  std::string resource_group_;
  std::shared_ptr<AzureConnectorContext> azure_connector_context_;
  int32_t attempt_ = 0;
  bool cleanup_started_ = false;
  // Keeps answer bodies out of error details and logs (token endpoints).
  bool hide_response_body_ = false;

 private:
  void FinishOnRunner();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_AZURE_CONNECTOR_BASE_OP_H_
