/*
 * Asks the Compute API for the zones of one region and adds their names to the caller's result.
 * StartImpl checks the parameters, builds a single Call with its URL and message texts, and hands
 * it to SendListing with one callback for the pages and one that finishes the operation. Both
 * callbacks use the object through a plain this pointer, so the destructor has to silence them
 * first.
 */
#include "pellix/cloud/connectors/gcp/ops/fetch_availability_zones_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

// The base class is built before params_, so it reads params while it is still whole; the move
// comes last.
FetchAvailabilityZonesOp::FetchAvailabilityZonesOp(GcpConnectorInterface::FetchAvailabilityZonesParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchAvailabilityZonesOp::~FetchAvailabilityZonesOp() {
  // Done here and not left to the base class, because params_ is destroyed before a base
  // destructor runs and a late callback would still read it.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchAvailabilityZonesOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  // The project id may be empty, since the filter below then takes the project of the credentials.
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.region, "region"}, {params_.project_id, "project id", true}})) {
    return;
  }
  progress_reporter_("Fetching Availability zones.");
  AutoRefresh("fetch availability zones");
  const std::string prefix = GetURLPrefix(params_.project_id);
  auto call = std::make_shared<Call>();
  // Zones name their region by a full link on the service's own host
  // ("https://www.googleapis.com/compute/v1/..."), whichever host is called:
  // the filter matches the link's path, not a host.
  const std::string project =
      params_.project_id.empty() ? connector_context_->credentials()->project_id() : params_.project_id;
  call->url = prefix + "/zones?filter=" +
              googleapis::client::EscapeForUrl(StringPrintf(
                  "region eq .*/projects/%s/regions/%s", project.c_str(), params_.region.c_str()));
  call->before_send = [this] { VLOG(1) << " Fetching zones in the region: " << params_.region; };
  call->failure_format = "Fetching zones failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Fetching zones for region ";
  call->resource = params_.region;
  call->retry_log = "Retry attempt ";
  call->retry_traced = true;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  // Every page of the listing.
  SendListing(call, std::make_shared<ListZonesResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListZonesResult&>(page);
    for (const ZoneInfo& zone : answer.items()) params_.result->zones.push_back(zone.name());
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
