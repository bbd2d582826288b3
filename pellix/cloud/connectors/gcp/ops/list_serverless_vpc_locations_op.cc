#include "pellix/cloud/connectors/gcp/ops/list_serverless_vpc_locations_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListServerlessVPCLocationsOp::ListServerlessVPCLocationsOp(GcpConnectorInterface::ListServerlessVPCLocationsParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListServerlessVPCLocationsOp::~ListServerlessVPCLocationsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListServerlessVPCLocationsOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}})) {
    return;
  }
  AutoRefresh("Fetching Serverless VPC locations info");
  auto call = std::make_shared<Call>();
  call->step = "ListServerlessVPCLocations";
  call->url = StringPrintf("%s/projects/%s/locations", ServerlessVpcUrlPrefix().c_str(),
                           params_.project_id.c_str());
  call->before_send = [this] { VLOG(1) << "Listing locations in project " << params_.project_id; };
  call->failure_format = "Fetching vpc locations in project %s failed with error %s";
  call->resource = params_.project_id;
  call->failed_words = "Fetching locations in project: ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying fetching vpc locations. Retry count: " << count;
    progress_reporter_(StringPrintf("Retrying fetching locations. Retry count: %d", count));
  };
  // Every page of the listing.
  SendListing(call, std::make_shared<ListServerlessVPCLocationsResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListServerlessVPCLocationsResult&>(page);
    for (const Location& location : answer.locations()) {
      const std::string name = GetBaseName(location.name(), "/");
      if (!name.empty()) params_.result->push_back(name);
    }
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
