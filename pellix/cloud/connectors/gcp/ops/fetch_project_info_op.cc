#include "pellix/cloud/connectors/gcp/ops/fetch_project_info_op.h"

#include <glog/logging.h>

#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

FetchProjectInfoOp::FetchProjectInfoOp(GcpConnectorInterface::FetchProjectInfoParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchProjectInfoOp::~FetchProjectInfoOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchProjectInfoOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  // The project is the caller's: an empty one is not the credentials' one.
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}})) {
    return;
  }
  if (!params_.result->metadata) {
    params_.result->metadata = std::make_shared<GcpConnectorInterface::VMMetadata>();
  }
  VLOG(1) << " Fetching properties of project: " << params_.project_id;
  AutoRefresh("fetch properties");
  auto call = std::make_shared<Call>();
  call->step = "FetchProjectInfo";
  call->url = GetURLPrefix(params_.project_id);
  call->failure_format = "Fetching properties failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Fetching properties of project ";
  call->resource = params_.project_id;
  call->retry_log = "Retry attempt ";
  call->retry_traced = true;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    ProjectInfo answer;
    ReadAnswer(rpc, &answer);
    GcpConnectorInterface::FetchProjectInfoResult& result = *params_.result;
    result.id = answer.id();
    result.name = answer.name();
    result.default_service_account = answer.default_service_account();
    if (answer.has_common_instance_metadata()) {
      result.metadata->fingerprint = answer.common_instance_metadata().fingerprint();
      for (const auto& item : answer.common_instance_metadata().items()) {
        auto kv = std::make_shared<GcpConnectorInterface::KeyValue>();
        kv->key = item.key();
        kv->value = item.value();
        result.metadata->items.push_back(std::move(kv));
      }
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
