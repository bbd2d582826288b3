#include "pellix/cloud/connectors/gcp/ops/list_vpc_connectors_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListVPCConnectorsOp::ListVPCConnectorsOp(GcpConnectorInterface::ListVPCConnectorsParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListVPCConnectorsOp::~ListVPCConnectorsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListVPCConnectorsOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}, {params_.region, "region"}})) {
    return;
  }
  AutoRefresh("Fetching VPC connectors");
  auto call = ListingCall(
      StringPrintf("%s/projects/%s/locations/%s/connectors", ServerlessVpcUrlPrefix().c_str(),
                   params_.project_id.c_str(), params_.region.c_str()),
      "vpc connectors");
  call->step = "ListVPCConnectors";
  call->before_send = [this] {
    VLOG(1) << "Listing connectors in project " << params_.project_id
            << " in region: " << params_.region;
  };
  // Both names passed the path check: no "%" in them.
  call->failure_format = "Fetching connectors in project " + params_.project_id + " and region " +
                         params_.region + "  failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Fetching vpc connectors in project: ";
  call->resource = params_.project_id + " in region " + params_.region;
  // Every page of the listing.
  SendListing(call, std::make_shared<ListVPCConnectorsResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListVPCConnectorsResult&>(page);
    // Ready connectors by their short names, to their networks as given;
    // the first entry of a name stays.
    for (const VPCConnector& connector : answer.connectors()) {
      if (connector.state() != "READY") continue;
      const std::vector<std::string> pieces = Split(connector.name(), "/", true, true);
      if (pieces.empty() || connector.network().empty()) continue;
      params_.result->emplace(pieces.back(), connector.network());
    }
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
