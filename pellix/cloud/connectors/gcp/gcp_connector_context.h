// Working state of one set of GCP service-account credentials: the
// credentials, the current bearer token and an HTTP client of its own.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_CONTEXT_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/connector_context.h"
#include "util/net/curl/curl_http_client_interface.h"

namespace tarvex::pellix::cloud::gcp {

class GcpConnectorContextInterface : public ConnectorContext {
 public:
  using ConnectorContext::ConnectorContext;
  ~GcpConnectorContextInterface() override;
  bool NeedsRefresh() const override { return true; }
};

class GcpConnectorContext : public GcpConnectorContextInterface {
 public:
  using Ptr = std::shared_ptr<GcpConnectorContext>;

  GcpConnectorContext(std::string name, int64_t version, int32_t instance_id,
                      std::shared_ptr<thread::ClosureRunner> closure_runner,
                      std::shared_ptr<const GcpCredentials> credentials, std::string proxy_host,
                      int64_t proxy_port, std::string proxy_username, std::string proxy_password);
  ~GcpConnectorContext() override;
  GcpConnectorContext(const GcpConnectorContext&) = delete;
  GcpConnectorContext& operator=(const GcpConnectorContext&) = delete;

  // The token, whole: the sign-in replaces it while other operations read it.
  std::string access_token() const;
  void set_access_token(std::string token);

  const std::shared_ptr<const GcpCredentials>& credentials() const { return credentials_; }
  const std::shared_ptr<util::net::CurlHttpClientInterface>& http_client() const {
    return http_client_;
  }
  // The parameters the HTTP client was made with.
  const util::net::CurlHttpClientInterface::Params& http_params() const { return http_params_; }

 private:
  mutable std::mutex token_mu_;
  std::string access_token_;
  const std::shared_ptr<const GcpCredentials> credentials_;
  util::net::CurlHttpClientInterface::Params http_params_;
  std::shared_ptr<util::net::CurlHttpClientInterface> http_client_;
  const std::string proxy_host_;
  const int64_t proxy_port_;
  const std::string proxy_username_;
  const std::string proxy_password_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_CONTEXT_H_
