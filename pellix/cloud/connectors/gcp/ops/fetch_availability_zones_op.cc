#include "pellix/cloud/connectors/gcp/ops/fetch_availability_zones_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

FetchAvailabilityZonesOp::FetchAvailabilityZonesOp(GcpConnectorInterface::FetchAvailabilityZonesParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchAvailabilityZonesOp::~FetchAvailabilityZonesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchAvailabilityZonesOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.region, "region"}, {params_.project_id, "project id", true}})) {
    return;
  }
  progress_reporter_("Fetching Availability zones.");
  AutoRefresh("fetch availability zones");
  const std::string prefix = GetURLPrefix(params_.project_id);
  auto call = std::make_shared<Call>();
  call->url = prefix + "/zones?filter=" +
              googleapis::client::EscapeForUrl(
                  StringPrintf("region eq %s/regions/%s", prefix.c_str(), params_.region.c_str()));
  call->before_send = [this] { VLOG(1) << " Fetching zones in the region: " << params_.region; };
  call->failure_format = "Fetching zones failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Fetching zones for region ";
  call->resource = params_.region;
  call->retry_log = "Retry attempt ";
  call->retry_traced = true;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    ListZonesResult answer;
    ReadAnswer(rpc, &answer);
    for (const ZoneInfo& zone : answer.items()) params_.result->zones.push_back(zone.name());
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
