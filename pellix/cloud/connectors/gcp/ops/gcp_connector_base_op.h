// Base of every asynchronous GCP operation: the GCP connector context, a
// progress reporter that keeps the operation id fresh, the common headers,
// the Compute URL prefix, response decoding, the names of cluster resources,
// and the classification of Google error bodies with the retry decision.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_CONNECTOR_BASE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_CONNECTOR_BASE_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gflags/gflags_declare.h>
#include <google/protobuf/message.h>

#include "open_util/misc/base_op.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/gcp/gcp_connector_context.h"
#include "util/net/curl/curl_http_rpc.h"

DECLARE_int64(gcp_connector_retry_interval_msecs);
DECLARE_int32(gcp_ops_max_retries);
DECLARE_int64(gcp_connector_min_retry_interval_msecs);
DECLARE_int64(gcp_connector_max_retry_interval_msecs);

namespace tarvex::pellix::cloud::gcp {

class GetOperationStatusResult;

class GcpConnectorBaseOp : public misc::BaseOp {
 public:
  using ProgressReporter = std::function<void(const std::string&)>;

  struct BaseParams {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    ProgressReporter progress_reporter;
  };

  // API prefixes on the configured hosts.
  static std::string CloudFunctionsURLPrefix();
  static std::string ServerlessVpcUrlPrefix();
  static const char* const kTarvexRestoreMetadataKey;
  static const char* const kInstanceNumMetadataKey;
  static const char* const kClusterNameMetadataKey;
  // Reasons of a "usageLimits" error that are retried.
  static const std::set<std::string> usage_limit_reason_codes;

  ~GcpConnectorBaseOp() override;

  // Starts the periodic "Waiting for ..." report that keeps the operation id
  // fresh during a long wait.
  void AutoRefresh(std::string waiting_for);

  std::string GetInstanceNamePrefix(const std::string& cluster_name) const;
  std::string GetInstanceName(const std::string& cluster_name, int32_t number) const;
  static std::string GetDiskName(const std::string& vm_name, int32_t number, bool ssd);
  // The last non-empty item of 'text' split at any of 'separators'.
  static std::string GetBaseName(const std::string& text, const std::string& separators);
  // The Compute API prefix of a project (the credentials' one when empty).
  std::string GetURLPrefix(const std::string& project_id) const;
  void SetCommonHeaders(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) const;
  // True (with kCloudInternalError recorded) when the body does not decode.
  bool IsCheckAndSetParseResponseError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                       google::protobuf::Message* response);

  // True when a DONE operation carries errors: *type is
  // kGCPSubnetIPExhausted when one of them has the code
  // "IP_SPACE_EXHAUSTED", else kCloudInternalError; *text joins the errors'
  // "code: message" with "; ".
  static bool OperationFailed(const GetOperationStatusResult& op, base::ErrorProto::Type* type,
                              std::string* text);
  // The URL to read an operation at: the Compute path of its selfLink on the
  // configured host, else the zone, region or global operations of
  // 'project_id' (empty: the credentials' project) as its zone and region
  // links say.
  std::string OperationUrl(const GetOperationStatusResult& op, const std::string& project_id) const;

  static bool IsTokenExpiryError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  static bool IsUsageLimitError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  // Whether to send the failed request again; clears the recorded error when
  // so, and renews an expired token.
  bool ShouldRetryOp(const std::shared_ptr<util::net::CurlHttpRpc>& rpc, bool retry_all);
  static int64_t GetRetryDelayMsecs(int32_t retries);

  int32_t num_retries() const { return num_retries_; }
  bool token_refresh_in_progress() const { return token_refresh_in_progress_; }
  const std::shared_ptr<GcpConnectorContext>& connector_context() const {
    return connector_context_;
  }

 protected:
  GcpConnectorBaseOp(misc::BaseOp::Context::PtrConst context,
                     std::shared_ptr<ConnectorContext> connector_context,
                     ProgressReporter progress_reporter);
  explicit GcpConnectorBaseOp(const BaseParams& params)
      : GcpConnectorBaseOp(params.op_context, params.connector_context, params.progress_reporter) {}

  void SetError(base::ErrorProto::Type type, std::string detail);
  // Sends the exchange; 'handler' runs later on this operation's runner,
  // never once the operation is muted.
  void SendOnRunner(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                    std::function<void()> handler, int32_t timeout_msecs);
  // Wall-clock microseconds from the context's clock, else the system's.
  int64_t NowUsecs() const;
  // Starts a sign-in (LoginOp) on this operation's contexts; 'done' is posted
  // to 'runner' once it has reported. Defined with LoginOp.
  void StartSignIn(std::shared_ptr<thread::ClosureRunner> runner, Callback done);

  ProgressReporter progress_reporter_;
  std::shared_ptr<GcpConnectorContext> connector_context_;
  std::string waiting_for_;
  int32_t num_retries_ = 0;
  bool token_refresh_in_progress_ = false;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_CONNECTOR_BASE_OP_H_
