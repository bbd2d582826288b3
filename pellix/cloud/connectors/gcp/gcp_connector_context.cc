/*
 * Builds an HTTP client for one set of credentials and guards the bearer token used with them. The
 * constructor fills http_params_ from the flags and the proxy arguments and then makes the client
 * from it, so a new setting must be assigned before that last step. Afterwards only the token
 * changes here, under its mutex.
 */
#include "pellix/cloud/connectors/gcp/gcp_connector_context.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::pellix::cloud::gcp {

GcpConnectorContextInterface::~GcpConnectorContextInterface() = default;

GcpConnectorContext::GcpConnectorContext(std::string name, int64_t version, int32_t instance_id,
                                         std::shared_ptr<thread::ClosureRunner> closure_runner,
                                         std::shared_ptr<const GcpCredentials> credentials,
                                         std::string proxy_host, int64_t proxy_port,
                                         std::string proxy_username, std::string proxy_password)
    : GcpConnectorContextInterface(std::move(name), version, instance_id, std::move(closure_runner)),
      credentials_(std::move(credentials)),
      proxy_host_(std::move(proxy_host)),
      proxy_port_(proxy_port),
      proxy_username_(std::move(proxy_username)),
      proxy_password_(std::move(proxy_password)) {
  LOG(INFO) << "Creating Pellix GCP connector context with version: " << version
            << ", instance_id: " << instance_id;
  http_params_.num_executors = FLAGS_pellix_cloud_gcp_curl_max_ed_component_threads;
  http_params_.ssl_verify = true;
  http_params_.follow_redirects = false;
  http_params_.ca_cert_file = FLAGS_pellix_cloud_gcp_trusted_ca_file;
  // Reads the members, since the parameters have been moved from. With an empty host, the port and
  // login are ignored as well.
  if (!proxy_host_.empty()) {
    http_params_.proxy_host = proxy_host_;
    http_params_.proxy_port = static_cast<int32_t>(proxy_port_);
    // The login is passed on only when complete: a username without a password leaves the proxy in
    // use but without a login.
    if (!proxy_username_.empty() && !proxy_password_.empty()) {
      http_params_.proxy_username = proxy_username_;
      http_params_.proxy_password = proxy_password_;
    }
    LOG(INFO) << "Using http proxy: " << proxy_host_;
  }
  // No event driver: each exchange runs on the thread that sends it.
  http_client_ = std::make_shared<util::net::CurlNewHttpClient>(nullptr, http_params_);
}

GcpConnectorContext::~GcpConnectorContext() = default;

// Returns a copy made under the lock; it stays valid, though out of date, once a new token is set.
std::string GcpConnectorContext::access_token() const {
  std::lock_guard<std::mutex> l(token_mu_);
  return access_token_;
}

void GcpConnectorContext::set_access_token(std::string token) {
  std::lock_guard<std::mutex> l(token_mu_);
  access_token_ = std::move(token);
}

}  // namespace tarvex::pellix::cloud::gcp
