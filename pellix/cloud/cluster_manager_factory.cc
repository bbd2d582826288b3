// ClusterManagerInterface::CreatePtr, the one place that knows the three
// implementations, so that the interface includes none of them.
#include "pellix/cloud/cluster_manager_interface.h"

#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/aws/aws_cluster_manager.h"
#include "pellix/cloud/azure/azure_cluster_manager.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/gcp/gcp_cluster_manager.h"

namespace tarvex::pellix::cloud {

std::shared_ptr<ClusterManagerInterface> ClusterManagerInterface::CreatePtr(Params params) {
  CHECK(params.cloud_credentials);
  const Credentials& credentials = *params.cloud_credentials;
  if (credentials.has_azure_credentials()) {
    return std::make_shared<azure::AzureClusterManager>(std::move(params));
  }
  if (credentials.has_aws_credentials()) {
    return std::make_shared<aws::AwsClusterManager>(std::move(params));
  }
  if (credentials.has_gcp_credentials()) {
    return std::make_shared<gcp::GcpClusterManager>(std::move(params));
  }
  LOG(FATAL) << "Unsupported Cloud credentials: " << RedactedTextFormat(credentials);
  return nullptr;
}

}  // namespace tarvex::pellix::cloud
