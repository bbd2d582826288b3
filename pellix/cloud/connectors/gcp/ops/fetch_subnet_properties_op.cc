#include "pellix/cloud/connectors/gcp/ops/fetch_subnet_properties_op.h"

#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_availability_zones_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

FetchSubnetPropertiesOp::FetchSubnetPropertiesOp(
    GcpConnectorInterface::FetchSubnetPropertiesParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchSubnetPropertiesOp::~FetchSubnetPropertiesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchSubnetPropertiesOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.vpc_name, "VPC network name"}, {params_.project_id, "project id", true}})) {
    return;
  }
  AutoRefresh("Fetching VPC Network Info");
  FetchRegion();
}

void FetchSubnetPropertiesOp::FetchRegion() {
  auto call = std::make_shared<Call>();
  call->step = "FetchRegion";
  call->url = StringPrintf("%s/global/networks/%s", GetURLPrefix(params_.project_id).c_str(),
                           params_.vpc_name.c_str());
  call->before_send = [this] {
    VLOG(1) << "Fetching information of VPC network: " << params_.vpc_name
            << " in project: " << params_.project_id;
  };
  call->failure_format = "Fetching information of vpc network %s failed with error %s";
  call->resource = params_.vpc_name;
  call->failed_words = "Fetching info of vpc network";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying fetching network information. Retry count:  " << count;
    progress_reporter_(StringPrintf("Retrying fetching network information. Retry count: %d", count));
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    VpcNetworkInfo answer;
    ReadAnswer(rpc, &answer);
    // Links end in "regions", the region, "subnetworks" and the name; shorter
    // ones are passed over.
    for (const std::string& link : answer.subnetworks()) {
      const std::vector<std::string> parts = Split(link, "/", true, true);
      if (parts.size() < 4 || parts.back() != params_.subnet_name) continue;
      region_ = parts[parts.size() - 3];
      break;
    }
    if (!region_.empty()) {
      FetchZonesInRegion();
      return;
    }
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("Could not determine region of subnetwork %s", params_.subnet_name.c_str()));
    LOG(ERROR) << "Could not determine region of the subnet: " << params_.subnet_name;
    Finish();
  });
}

void FetchSubnetPropertiesOp::FetchZonesInRegion() {
  TracePrintf(false, "FetchZonesInRegion");
  VLOG(1) << "Fetching zones in the region: " << region_;
  progress_reporter_("Fetching zones in the region: " + region_);
  GcpConnectorInterface::FetchAvailabilityZonesParams p;
  p.op_context = context_;
  p.connector_context = connector_context_;
  p.progress_reporter = progress_reporter_;
  p.project_id = params_.project_id;
  p.region = region_;
  auto zones = std::make_shared<GcpConnectorInterface::FetchAvailabilityZonesResult>();
  p.result = zones;
  auto sub = std::make_shared<FetchAvailabilityZonesOp>(std::move(p));
  FetchAvailabilityZonesOp* raw = sub.get();
  StartSubOp(sub, [this, raw, zones] {
    if (raw->error() != ErrorProto::kNoError) {
      const auto type = static_cast<ErrorProto::Type>(raw->error());
      SetError(type, StringPrintf("Fetching zones of region %s failed with error %s",
                                  region_.c_str(), ErrorProto::Type_Name(type).c_str()));
      LOG(ERROR) << "Fetching zones of region" << region_ << " failed." << "error: " << raw->error()
                 << ", error detail: " << error_detail_;
      Finish();
      return;
    }
    if (zones->zones.empty()) {
      SetError(ErrorProto::kNonExistent,
               StringPrintf("No zones found in region %s", region_.c_str()));
      LOG(ERROR) << error_detail_;
      Finish();
      return;
    }
    std::vector<std::string> sorted = zones->zones;
    std::sort(sorted.begin(), sorted.end());
    params_.result->region = region_;
    params_.result->zone = sorted.front();
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
