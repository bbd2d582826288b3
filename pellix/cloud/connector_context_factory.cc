#include "pellix/cloud/connector_context_factory.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/misc/mem_tracer.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/connectors/aws/aws_connector_interface.h"
#include "pellix/cloud/connectors/azure/azure_connector_interface.h"
#include "pellix/cloud/connectors/gcp/gcp_connector.h"


namespace tarvex::pellix::cloud {

using base::Error;
using base::ErrorProto;

ConnectorContextFactory::ConnectorContextFactory(
    std::shared_ptr<ComponentContext> component_context)
    : component_context_(std::move(component_context)) {}

ConnectorContextFactory::~ConnectorContextFactory() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
}

misc::BaseOp::Context::Ptr ConnectorContextFactory::NewBaseOpContext() {
  // The connector's trace component takes its verbosity from the flag; a
  // component made earlier keeps its own.
  misc::MemTracer::CreateComponent("PellixCloudConnector", {1, 10, 100, 1000, 10000},
                                   &FLAGS_mem_tracer_pellix_verbosity, false);
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->mem_tracer_component = "PellixCloudConnector";
  context->op_name_prefix = "PellixCloudConnector";
  context->clock = &WallTime::NowUsecs;
  context->op_id_func = misc::BaseOp::CreateOperationIdFunc(&op_id_issuer_, &lock_);
  muter_.Wrap(&context->op_id_func);
  return context;
}

void ConnectorContextFactory::NewConnectorContext(
    const Credentials& credentials, std::shared_ptr<thread::ClosureRunner> closure_runner,
    std::shared_ptr<ProxyConfig> proxy_config, DoneCb done_cb, bool is_managed_service,
    bool use_default_credentials) {
  const char* cloud = nullptr;
  if (credentials.has_azure_credentials()) {
    cloud = "Azure";
  } else if (credentials.has_aws_credentials()) {
    cloud = "AWS";
  } else if (credentials.has_gcp_credentials()) {
    cloud = "GCP";
  } else {
    LOG(FATAL) << "Unsupported environment type: " << RedactedShortDebugString(credentials);
  }
  if (credentials.has_azure_credentials() && component_context_ &&
      component_context_->azure_connector_getter) {
    azure::AzureConnectorInterface::NewConnectorContextParams params;
    params.azure_credentials =
        std::make_shared<const AzureCredentials>(credentials.azure_credentials());
    params.op_context = NewBaseOpContext();
    params.closure_runner = std::move(closure_runner);
    if (proxy_config && !proxy_config->host.empty()) {
      params.proxy_host = std::move(proxy_config->host);
      params.proxy_port = static_cast<int32_t>(proxy_config->port);
      if (!proxy_config->username.empty()) {
        params.proxy_userid = std::move(proxy_config->username);
        params.proxy_password = std::move(proxy_config->password);
      }
    }
    component_context_->azure_connector_getter()->NewConnectorContext(std::move(params),
                                                                      std::move(done_cb));
    return;
  }
  if (credentials.has_aws_credentials() && !credentials.has_azure_credentials() &&
      component_context_ && component_context_->aws_connector_getter) {
    aws::AWSConnectorBase::NewConnectorContextParams params;
    params.aws_credentials = std::make_shared<const AwsCredentials>(credentials.aws_credentials());
    params.base_op_context = NewBaseOpContext();
    params.closure_runner = std::move(closure_runner);
    if (proxy_config && !proxy_config->host.empty()) {
      params.proxy_host = std::move(proxy_config->host);
      params.proxy_port = static_cast<int32_t>(proxy_config->port);
      if (!proxy_config->username.empty()) {
        params.proxy_userid = std::move(proxy_config->username);
        params.proxy_password = std::move(proxy_config->password);
      }
    }
    params.is_managed_service = is_managed_service;
    params.use_default_credentials = use_default_credentials;
    component_context_->aws_connector_getter()->NewConnectorContext(std::move(params),
                                                                    std::move(done_cb));
    return;
  }
  if (credentials.has_gcp_credentials() && !credentials.has_azure_credentials() &&
      !credentials.has_aws_credentials() && component_context_ &&
      component_context_->gcp_connector_getter) {
    gcp::GcpConnectorInterface::NewConnectorContextParams params;
    params.credentials = std::make_shared<const GcpCredentials>(credentials.gcp_credentials());
    params.op_context = NewBaseOpContext();
    params.closure_runner = std::move(closure_runner);
    if (proxy_config && !proxy_config->host.empty()) {
      params.proxy_host = std::move(proxy_config->host);
      params.proxy_port = proxy_config->port;
      if (!proxy_config->username.empty()) {
        params.proxy_username = std::move(proxy_config->username);
        params.proxy_password = std::move(proxy_config->password);
      }
    }
    component_context_->gcp_connector_getter()->NewConnectorContext(std::move(params),
                                                                    std::move(done_cb));
    return;
  }
  // No connector of this cloud is part of the build yet.
  done_cb(nullptr, Error(ErrorProto::kNotSupported,
                         std::string("No ") + cloud + " connector is available"));
}

}  // namespace tarvex::pellix::cloud
