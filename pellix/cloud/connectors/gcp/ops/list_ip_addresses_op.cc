#include "pellix/cloud/connectors/gcp/ops/list_ip_addresses_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListIpAddressesOp::ListIpAddressesOp(GcpConnectorInterface::ListIpAddressesParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListIpAddressesOp::~ListIpAddressesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListIpAddressesOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Fetching Ip addresses");
  if (!CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  ListIpAddresses();
}

void ListIpAddressesOp::ListIpAddresses() {
  auto call = std::make_shared<Call>();
  call->before_send = [this] {
    VLOG(1) << "Listing ip addresses in region " << params_.region
            << " in project: " << params_.project_id;
  };
  call->url = StringPrintf("%s/regions/%s/addresses", GetURLPrefix(params_.project_id).c_str(),
                           params_.region.c_str());
  call->failure_format = "Fetching ip addresses in region %s failed with error %s";
  call->resource = params_.region;
  call->failed_words = "Fetching ip addresses in region: ";
  call->on_retry = [this](int32_t n) {
    VLOG(1) << "Retrying fetching ip addresses. Retry count: " << n;
    params_.progress_reporter(StringPrintf("Retrying fetching ip addresses. Retry count: %d", n));
  };
  // Every page: a region may hold more addresses than one page shows.
  SendListing(call, std::make_shared<ListIpAddressesResult>(),
              [this](const google::protobuf::Message& page) {
                const auto& result = static_cast<const ListIpAddressesResult&>(page);
                for (const IpAddress& address : result.items()) {
                  if (address.users_size() > 0) used_ip_addresses_.insert(address.address());
                }
              },
              [this] {
                VLOG(1) << "Fetched IP addresses successfully.";
                Finish();
              });
}

}  // namespace tarvex::pellix::cloud::gcp
