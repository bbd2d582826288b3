// Deploys a cloud function with an HTTPS trigger; an existing one of the
// name counts as deployed. Optionally waits until it serves and hands back
// its trigger URL.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DEPLOY_CLOUD_FUNCTION_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DEPLOY_CLOUD_FUNCTION_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

// Statuses a cloud function reports while its deployment runs and once it
// serves requests.
extern const std::string kGCPCloudFunctionDeployingStatus;
extern const std::string kGCPCloudFunctionActiveStatus;

class DeployCloudFunctionOp : public GcpResourceOp {
 public:
  explicit DeployCloudFunctionOp(GcpConnectorInterface::DeployCloudFunctionParams params);
  ~DeployCloudFunctionOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeployCloudFunction();
  void CheckDeploymentStatus();

  GcpConnectorInterface::DeployCloudFunctionParams params_;
  int32_t status_retry_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DEPLOY_CLOUD_FUNCTION_OP_H_
