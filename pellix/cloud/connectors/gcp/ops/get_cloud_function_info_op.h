// Reads a cloud function's name, status and HTTPS trigger URL.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_CLOUD_FUNCTION_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_CLOUD_FUNCTION_INFO_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class GetCloudFunctionInfoOp : public GcpResourceOp {
 public:
  explicit GetCloudFunctionInfoOp(GcpConnectorInterface::GetCloudFunctionInfoParams params);
  ~GetCloudFunctionInfoOp() override;

  // A read of one function for another operation: that operation's contexts
  // and reporter, the other common fields at their defaults, a new holder.
  static GcpConnectorInterface::GetCloudFunctionInfoParams ReadOf(
      const GcpConnectorInterface::BaseParams& of, const std::string& function_name,
      const std::string& project_id, const std::string& region);

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::GetCloudFunctionInfoParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_CLOUD_FUNCTION_INFO_OP_H_
