#include "pellix/cloud/connectors/gcp/ops/create_static_internal_ip_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

CreateStaticInternalIpOp::CreateStaticInternalIpOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

CreateStaticInternalIpOp::~CreateStaticInternalIpOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void CreateStaticInternalIpOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Static internal ip creation");
  if (!CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  CreateStaticInternalIp();
}

void CreateStaticInternalIpOp::CreateStaticInternalIp() {
  auto call = std::make_shared<Call>();
  call->before_send = [this] {
    VLOG(1) << "Creating static internal IP: " << params_.ip_address << ", name: " << params_.name;
  };
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/regions/%s/addresses", GetURLPrefix(params_.project_id).c_str(),
                           params_.region.c_str());
  Json::Value body(Json::objectValue);
  body["name"] = params_.name;
  body["address"] = params_.ip_address;
  body["addressType"] = "INTERNAL";
  body["subnetwork"] = StringPrintf("%s/regions/%s/subnetworks/%s",
                                    GetURLPrefix(params_.subnet_project_id).c_str(),
                                    params_.region.c_str(), params_.subnet_name.c_str());
  call->body = JsonUtil::ToCompactString(body);
  call->done = {ErrorProto::kAlreadyExists};
  call->failure_format = "Creating static internal ip %s failed with error %s";
  call->resource = params_.ip_address;
  call->failed_words = "Creating static internal: ";
  call->on_retry = [this](int32_t n) {
    LOG(INFO) << "Retry attempt " << n;
    TracePrintf(false, "Retry attempt: %d", n);
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
