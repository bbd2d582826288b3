/*
 * Builds one HTTP request from a subnet name and a region and parses the answer into a result
 * message. StartImpl splits and checks the names, then hands SendCall a call description and a
 * callback that parses, stores the result and finishes. Bad names end the operation before a
 * request exists.
 */
#include "pellix/cloud/connectors/gcp/ops/get_subnet_info_op.h"

#include <glog/logging.h>

#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GetSubnetInfoOp::GetSubnetInfoOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

GetSubnetInfoOp::~GetSubnetInfoOp() {
  // Muted here, while params_ and result_ still exist, because the callbacks made in StartImpl use
  // this object.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetSubnetInfoOp::StartImpl() {
  VLOG(1) << "Getting subnet info for subnet: " << params_.subnet;
  std::string project;
  std::string name = params_.subnet;
  if (params_.subnet.find('/') != std::string::npos) {
    // "host-proj/sub1" gives project host-proj and name sub1; text without a slash leaves project
    // empty.
    const std::vector<std::string> parts = Split(params_.subnet, "/", true, true);
    if (parts.size() < 2) {
      SetError(ErrorProto::kInvalidRequest,
               StringPrintf("Invalid subnet: '%s'", params_.subnet.c_str()));
      Finish();
      return;
    }
    project = parts[0];
    name = parts[1];
  }
  // Both names and the region go unescaped into the URL path below, so they are checked first; an
  // empty project is allowed and skips its check.
  if ((!project.empty() && !CheckPathName(project, "project")) || !CheckPathName(name, "subnet") ||
      !CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->url = StringPrintf("%s/regions/%s/subnetworks/%s", GetURLPrefix(project).c_str(),
                           params_.region.c_str(), name.c_str());
  VLOG(1) << "URL: " << call->url;
  call->failure_format = "GetSubnetInfo failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "GetSubnetInfo";
  call->on_retry = [this](int32_t n) {
    LOG(INFO) << "Retry attempt: " << n;
    TracePrintf(false, "Retry attempt: %d", n);
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    num_retries_ = 0;
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc).size() << " bytes";
    result_ = std::make_shared<GetSubnetInfoResult>();
    IsCheckAndSetParseResponseError(rpc, result_.get());
    VLOG(1) << RedactedTextFormat(*result_);
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
