#include "pellix/cloud/connectors/gcp/ops/list_vpc_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListVpcOp::ListVpcOp(GcpConnectorInterface::ListVpcParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListVpcOp::~ListVpcOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListVpcOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id", true}})) {
    return;
  }
  AutoRefresh("Fetching VPC Network Info");
  auto call = ListingCall(
      StringPrintf("%s/global/networks", GetURLPrefix(params_.project_id).c_str()), "VPCs");
  call->before_send = [this] { VLOG(1) << "Listing VPCs in project: " << params_.project_id; };
  call->failure_format = "Fetching VPCs in project %s failed with error %s";
  call->resource = params_.project_id;
  call->failed_words = "Fetching VPCs in project: ";
  // Every page of the listing.
  SendListing(call, std::make_shared<ListVpcResult>(), [this](const google::protobuf::Message& page) {
    const auto& answer = static_cast<const ListVpcResult&>(page);
    for (const GetVpcInfoResult& item : answer.items()) params_.result->push_back(item.name());
  }, [this] { Finish(); });
}

}  // namespace tarvex::pellix::cloud::gcp
