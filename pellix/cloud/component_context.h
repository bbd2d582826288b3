// Registry of provider functions through which a component finds the
// components it needs.

#ifndef PELLIX_CLOUD_COMPONENT_CONTEXT_H_
#define PELLIX_CLOUD_COMPONENT_CONTEXT_H_

#include <functional>
#include <memory>

namespace tarvex::pellix {

namespace cloud {
class ClusterManagerInterface;
class ConnectorContextFactory;
struct ClusterManagerParams;
namespace aws {
class AwsConnectorInterface;
}  // namespace aws
namespace azure {
class AzureConnectorInterface;
}  // namespace azure
namespace gcp {
class GcpConnectorInterface;
}  // namespace gcp
}  // namespace cloud

struct ComponentContext {
  std::function<std::shared_ptr<cloud::ConnectorContextFactory>()> connector_factory_getter;
  // The Azure connector; the connector-context factory builds Azure
  // contexts through it.
  std::function<std::shared_ptr<cloud::azure::AzureConnectorInterface>()> azure_connector_getter;

  // The AWS connector; the connector-context factory builds AWS contexts
  // through it.
  std::function<std::shared_ptr<cloud::aws::AwsConnectorInterface>()> aws_connector_getter;

  // The GCP connector; the connector-context factory builds GCP contexts
  // through it.
  std::function<std::shared_ptr<cloud::gcp::GcpConnectorInterface>()> gcp_connector_getter;

  // When set, makes the cluster manager in place of
  // ClusterManagerInterface::CreatePtr (a stand-in manager for tests).
  std::function<std::shared_ptr<cloud::ClusterManagerInterface>(cloud::ClusterManagerParams)>
      cluster_manager_creator;
};

}  // namespace tarvex::pellix

#endif  // PELLIX_CLOUD_COMPONENT_CONTEXT_H_
