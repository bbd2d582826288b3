#include "pellix/cloud/connectors/gcp/ops/fetch_regions_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

FetchRegionsOp::FetchRegionsOp(GcpConnectorInterface::FetchRegionsParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchRegionsOp::~FetchRegionsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchRegionsOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  // The project is the caller's: an empty one is not the credentials' one.
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}})) {
    return;
  }
  params_.progress_reporter("Fetching regions");
  AutoRefresh("fetch regions");
  FetchRegions();
}

void FetchRegionsOp::FetchRegions() {
  auto call = std::make_shared<Call>();
  call->url = GetURLPrefix(params_.project_id) + "/regions";
  call->before_send = [this] { VLOG(1) << " Fetching regions for project: " << params_.project_id; };
  call->failure_format = "Fetching regions failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Fetching regions of project ";
  call->resource = params_.project_id;
  call->on_retry = [this](int32_t count) {
    LOG(INFO) << "Retry attempt: " << count;
    TracePrintf(false, "Retry attempt: %d", count);
    params_.progress_reporter("Retry query regions, attempt: " + std::to_string(count));
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  // Every page of the listing.
  SendListing(call, std::make_shared<ListRegionsResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListRegionsResult&>(page);
    for (const RegionInfo& region : answer.items()) params_.result->push_back(region.name());
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
