// Calls a cloud function through its HTTPS trigger URL and hands back its
// answer. The call carries an ID token of the service account whose audience
// is the trigger URL (fetched first from the token endpoint), and goes only
// to an https URL whose host lies in the trigger domain setting.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_TRIGGER_CLOUD_FUNCTION_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_TRIGGER_CLOUD_FUNCTION_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_int32(gcp_cloud_function_http_connection_timeout_msecs);
DECLARE_string(pellix_cloud_gcp_cloud_function_trigger_domain);

namespace tarvex::pellix::cloud::gcp {

class TriggerCloudFunctionOp : public GcpResourceOp {
 public:
  explicit TriggerCloudFunctionOp(GcpConnectorInterface::TriggerCloudFunctionParams params);
  ~TriggerCloudFunctionOp() override;

  // Whether 'url' is https and its host (port aside) is 'domain' or lies
  // below it.
  static bool IsTriggerUrl(const std::string& url, const std::string& domain);

 protected:
  void StartImpl() override;

 private:
  void FetchIdToken();
  void TriggerCloudFunction();
  // Every failure is retried, up to --gcp_ops_max_retries times.
  bool ShouldRetryTriggerCloudFunction();

  GcpConnectorInterface::TriggerCloudFunctionParams params_;
  std::string id_token_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_TRIGGER_CLOUD_FUNCTION_OP_H_
