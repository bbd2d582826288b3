#include "pellix/cloud/connectors/gcp/ops/list_subnets_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListSubnetsOp::ListSubnetsOp(GcpConnectorInterface::ListSubnetsParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListSubnetsOp::~ListSubnetsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListSubnetsOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.region, "region"}, {params_.project_id, "project id", true}})) {
    return;
  }
  AutoRefresh("Fetching VPC Network Info");
  auto call =
      ListingCall(StringPrintf("%s/regions/%s/subnetworks",
                               GetURLPrefix(params_.project_id).c_str(), params_.region.c_str()),
                  "subnets");
  call->before_send = [this] {
    VLOG(1) << "Listing subnets in region " << params_.region << " in project: "
            << params_.project_id;
  };
  call->failure_format = "Fetching subnets in region %s failed with error %s";
  call->resource = params_.region;
  call->failed_words = "Fetching subnets in region: ";
  // Every page of the listing.
  SendListing(call, std::make_shared<ListSubnetsResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListSubnetsResult&>(page);
    for (const GetSubnetInfoResult& item : answer.items()) {
      const std::string network = GetBaseName(item.network(), "/");
      // An entry without a name or a network is left out.
      if (item.name().empty() || network.empty()) continue;
      params_.result->emplace(item.name(), network);
    }
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
