// Working state of one Azure subscription: the service principal, the kind of
// cloud with its management endpoint (the context's name), the proxy, the
// current access token, and a private event driver with its HTTP client.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_CONTEXT_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/connector_context.h"

namespace tarvex::thread {
class EventDriver;
}
namespace tarvex::util::net {
class CurlNewHttpClient;
}

namespace tarvex::pellix::cloud::azure {

class AzureConnectorContextInterface : public ConnectorContext {
 public:
  using ConnectorContext::ConnectorContext;
  ~AzureConnectorContextInterface() override;
  bool NeedsRefresh() const override { return true; }
};

class AzureConnectorContext : public AzureConnectorContextInterface {
 public:
  using Ptr = std::shared_ptr<AzureConnectorContext>;

  // The credentials must hold what NewConnectorContext checks.
  AzureConnectorContext(std::string name, int64_t version, int32_t instance_id,
                        std::shared_ptr<thread::ClosureRunner> closure_runner,
                        std::shared_ptr<const AzureCredentials> credentials, std::string proxy_host,
                        int32_t proxy_port, std::string proxy_userid, std::string proxy_password);
  ~AzureConnectorContext() override;
  AzureConnectorContext(const AzureConnectorContext&) = delete;
  AzureConnectorContext& operator=(const AzureConnectorContext&) = delete;

  const std::string& subscription_id() const { return subscription_id_; }
  const std::string& application_id() const { return application_id_; }
  const std::string& application_key() const { return application_key_; }
  const std::string& tenant_id() const { return tenant_id_; }
  SubscriptionType subscription_type() const { return subscription_type_; }
  const std::string& proxy_host() const { return proxy_host_; }
  int32_t proxy_port() const { return proxy_port_; }
  const std::string& proxy_userid() const { return proxy_userid_; }
  const std::string& proxy_password() const { return proxy_password_; }
  std::string azure_stack_region() const { return azure_stack_region_; }
  std::string azure_stack_hub_domain_name() const { return azure_stack_hub_domain_name_; }
  // The Resource Manager base URL, ending in "/".
  const std::string& management_endpoint() const { return name; }

  // The token and its expiry (seconds since the epoch, 0 while none); the
  // sign-in replaces them while other operations read them.
  std::string access_token() const;
  int32_t access_token_expiry() const;
  void SetAccessToken(std::string token, int32_t expiry);

  const std::shared_ptr<util::net::CurlNewHttpClient>& http_client() const { return http_client_; }

 private:
  const std::string subscription_id_;
  const std::string application_id_;
  const std::string application_key_;
  const std::string tenant_id_;
  const SubscriptionType subscription_type_;
  const std::string proxy_host_;
  const int32_t proxy_port_;
  const std::string proxy_userid_;
  const std::string proxy_password_;
  std::string azure_stack_region_;
  std::string azure_stack_hub_domain_name_;

  mutable std::mutex token_mu_;
  std::string access_token_;
  int32_t access_token_expiry_ = 0;

  std::shared_ptr<thread::EventDriver> event_driver_;
  std::shared_ptr<util::net::CurlNewHttpClient> http_client_;
};

// The storage service suffix of the context's cloud (util.h's
// GetStorageServiceUrlSuffix over its subscription type and Azure Stack stamp).
std::string GetStorageServiceUrlSuffix(const std::shared_ptr<AzureConnectorContext>& context);
// "https://<account>.blob.<suffix>/<container>/<blob>", or path-style
// "https://<blob endpoint>/<account>/<container>/<blob>" when
// --pellix_azure_blob_endpoint is set.
std::string AzureBlobPath(const std::string& storage_account, const std::string& container,
                          const std::string& blob,
                          const std::shared_ptr<AzureConnectorContext>& context);

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_CONTEXT_H_
