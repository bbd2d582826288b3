#include "pellix/cloud/connectors/azure/azure_connector_context.h"

#include <glog/logging.h>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::pellix::cloud::azure {

AzureConnectorContextInterface::~AzureConnectorContextInterface() = default;

AzureConnectorContext::AzureConnectorContext(std::string name, int64_t version, int32_t instance_id,
                                             std::shared_ptr<thread::ClosureRunner> closure_runner,
                                             std::shared_ptr<const AzureCredentials> credentials,
                                             std::string proxy_host, int32_t proxy_port,
                                             std::string proxy_userid, std::string proxy_password)
    : AzureConnectorContextInterface(std::move(name), version, instance_id,
                                     std::move(closure_runner)),
      subscription_id_(credentials->subscription_id()),
      application_id_(credentials->application_id()),
      application_key_(credentials->application_key()),
      tenant_id_(credentials->tenant_id()),
      subscription_type_(static_cast<SubscriptionType>(credentials->subscription_type())),
      proxy_host_(std::move(proxy_host)),
      proxy_port_(proxy_port),
      proxy_userid_(std::move(proxy_userid)),
      proxy_password_(std::move(proxy_password)) {
  if (IsAzureStackEntity(subscription_type_)) {
    azure_stack_region_ = credentials->azure_stack_region();
    azure_stack_hub_domain_name_ = credentials->azure_stack_hub_domain_name();
  }
  LOG(INFO) << "Creating Pellix Azure connector context with version: " << version
            << ", instance_id: " << instance_id;
  event_driver_ = std::make_shared<thread::EventDriver>(64, std::string(), 1);
  util::net::CurlHttpClientInterface::Params params;
  params.num_executors = 64;
  params.ssl_verify = true;
  params.follow_redirects = false;
  params.ca_cert_file = FLAGS_pellix_azure_trusted_ca_file;
  if (!proxy_host_.empty()) {
    params.proxy_host = proxy_host_;
    params.proxy_port = proxy_port_;
    if (!proxy_userid_.empty() && !proxy_password_.empty()) {
      params.proxy_username = proxy_userid_;
      params.proxy_password = proxy_password_;
    }
  }
  http_client_ = std::make_shared<util::net::CurlNewHttpClient>(event_driver_, params);
}

AzureConnectorContext::~AzureConnectorContext() {
  http_client_.reset();
  event_driver_.reset();
}

std::string AzureConnectorContext::access_token() const {
  std::lock_guard<std::mutex> l(token_mu_);
  return access_token_;
}

int32_t AzureConnectorContext::access_token_expiry() const {
  std::lock_guard<std::mutex> l(token_mu_);
  return access_token_expiry_;
}

void AzureConnectorContext::SetAccessToken(std::string token, int32_t expiry) {
  std::lock_guard<std::mutex> l(token_mu_);
  access_token_ = std::move(token);
  access_token_expiry_ = expiry;
}

std::string GetStorageServiceUrlSuffix(const std::shared_ptr<AzureConnectorContext>& context) {
  return GetStorageServiceUrlSuffix(context->subscription_type(), context->azure_stack_region(),
                                    context->azure_stack_hub_domain_name());
}

std::string AzureBlobPath(const std::string& storage_account, const std::string& container,
                          const std::string& blob,
                          const std::shared_ptr<AzureConnectorContext>& context) {
  if (!FLAGS_pellix_azure_blob_endpoint.empty()) {
    return "https://" + FLAGS_pellix_azure_blob_endpoint + "/" + storage_account + "/" + container + "/" + blob;
  }
  return "https://" + storage_account + ".blob." + GetStorageServiceUrlSuffix(context) + "/" +
         container + "/" + blob;
}

}  // namespace tarvex::pellix::cloud::azure
