#include "pellix/cloud/connectors/azure/azure_connector.h"

#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connectors/azure/azure_connector_context.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/azure/ops/login_op.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "pellix/cloud/connectors/common/op_start.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;
using connectors::CompletionHolding;
using connectors::ErrorOf;

const char AzureConnector::kTarvexAzureProviderGuid[] = "5a1f3c2e-8b4d-4e6a-9c7f-2d1e0b3a4c5f";

AzureConnector::~AzureConnector() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

base::Error AzureConnector::CheckCredentials(const AzureCredentials& c) {
  const auto type = static_cast<SubscriptionType>(c.subscription_type());
  const auto missing = [](const char* what) {
    return base::Error(ErrorProto::kInvalidRequest,
                       std::string("Azure credentials lack the ") + what);
  };
  if (c.subscription_id().empty()) return missing("subscription id");
  if (c.application_id().empty()) return missing("application id");
  if (c.application_key().empty()) return missing("application key");
  if (c.tenant_id().empty() && type != kAzureStackADFS) return missing("tenant id");
  if (type != kAzureCommercial && type != kAzureGovCloud) {
    if (c.azure_stack_region().empty()) return missing("Azure Stack region");
    if (c.azure_stack_hub_domain_name().empty()) return missing("Azure Stack hub domain name");
  }
  return base::Error();
}

void AzureConnector::StartOp(std::shared_ptr<AzureConnectorBaseOp> op, DoneCb done) {
  CHECK(op);
  CHECK(done);
  AzureConnectorBaseOp* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] { done(ErrorOf(*raw)); };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

void AzureConnector::NewConnectorContext(NewConnectorContextParams params,
                                         NewConnectorContextDoneCb done) {
  CHECK(done);
  if (!params.azure_credentials) {
    done(nullptr, base::Error(ErrorProto::kInvalidRequest, "No Azure credentials"));
    return;
  }
  const AzureCredentials& creds = *params.azure_credentials;
  base::Error error = CheckCredentials(creds);
  if (!error.ok()) {
    LOG(ERROR) << error.error_detail();
    done(nullptr, std::move(error));
    return;
  }
  const auto type = static_cast<SubscriptionType>(creds.subscription_type());
  auto context = std::make_shared<AzureConnectorContext>(
      ManagementEndpoint(type, creds.azure_stack_region(), creds.azure_stack_hub_domain_name()), -1,
      params.instance_id, params.closure_runner, params.azure_credentials, std::move(params.proxy_host),
      params.proxy_port, std::move(params.proxy_userid), std::move(params.proxy_password));
  misc::BaseOp::Context::PtrConst op_context = params.op_context;
  if (op_context && !op_context->closure_runner) {
    auto with_runner = std::make_shared<misc::BaseOp::Context>(*op_context);
    with_runner->closure_runner = params.closure_runner;
    op_context = std::move(with_runner);
  }
  auto op = LoginOp::CreatePtr(op_context, context);
  if (params.op_id_refresh_cb) op->AddOpIdRefreshListener(params.op_id_refresh_cb);
  LoginOp* raw = op.get();
  std::function<void()> report = [raw, context, done = std::move(done)] {
    done(context, ErrorOf(*raw));
  };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

void AzureConnector::RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) {
  StartOp(std::make_shared<LoginOp>(std::move(params.base_params.context),
                                    std::move(params.base_params.connector_context)),
          std::move(done));
}

void AzureConnector::GetOperationStatus(GetOperationStatusParams params, DoneCb done) {
  StartOp(std::make_shared<GetOperationStatusOp>(std::move(params)), std::move(done));
}

}  // namespace tarvex::pellix::cloud::azure
