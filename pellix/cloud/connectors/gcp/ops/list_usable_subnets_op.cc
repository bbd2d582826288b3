#include "pellix/cloud/connectors/gcp/ops/list_usable_subnets_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListUsableSubnetsOp::ListUsableSubnetsOp(GcpConnectorInterface::ListUsableSubnetsParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListUsableSubnetsOp::~ListUsableSubnetsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListUsableSubnetsOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}, {params_.region, "region"}})) {
    return;
  }
  AutoRefresh("Fetching usable subnets in host project");
  auto call = ListingCall(StringPrintf("%s/aggregated/subnetworks/listUsable",
                                       GetURLPrefix(params_.project_id).c_str()),
                          "subnets");
  call->step = "ListUsableSubnets";
  call->before_send = [this, url = call->url] {
    VLOG(1) << "Listing subnets in region " << params_.region << " in project: "
            << params_.project_id;
    VLOG(1) << "URL: " << url;
  };
  call->failure_format = "Fetching subnets in project %s failed with error %s";
  call->resource = params_.project_id;
  call->failed_words = "Fetching subnets in project: ";
  // Every page of the listing.
  SendListing(call, std::make_shared<ListUsableSubnetsResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListUsableSubnetsResult&>(page);
    // A full link: scheme, host, "compute", "v1", "projects", project,
    // "regions", region, "subnetworks", name.
    for (const SharedSubnetInfoResult& item : answer.items()) {
      const std::vector<std::string> parts = Split(item.subnetwork(), "/", true, true);
      if (parts.size() < 10 || parts[parts.size() - 3] != params_.region) continue;
      const std::string network = GetBaseName(item.network(), "/");
      if (parts.back().empty() || network.empty()) continue;
      params_.result->emplace(parts.back(), network);
    }
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
