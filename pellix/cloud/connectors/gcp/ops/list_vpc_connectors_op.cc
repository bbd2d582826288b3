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
  if (!params_.result) {
    SetError(ErrorProto::kInvalidRequest, "No result holder");
    Finish();
    return;
  }
  if (!CheckPathName(params_.project_id, "project id") ||
      !CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  AutoRefresh("Fetching Serverless VPC connectors info");
  auto call = std::make_shared<Call>();
  call->step = "ListVPCConnectors";
  call->url = StringPrintf("%s/projects/%s/locations/%s/connectors", ServerlessVpcUrlPrefix().c_str(),
                           params_.project_id.c_str(), params_.region.c_str());
  call->before_send = [this] {
    VLOG(1) << "Listing VPC connectors in region " << params_.region << " in project "
            << params_.project_id;
  };
  call->failure_format = "Fetching vpc connectors in project %s failed with error %s";
  call->resource = params_.project_id;
  call->failed_words = "Fetching vpc connectors in project: ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying fetching vpc connectors. Retry count: " << count;
    progress_reporter_(StringPrintf("Retrying fetching vpc connectors. Retry count: %d", count));
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    num_retries_ = 0;
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc);
    ListVPCConnectorsResult answer;
    IsCheckAndSetParseResponseError(rpc, &answer);
    VLOG(1) << answer.ShortDebugString();
    // Connector and network by their short names; the first entry of a name
    // stays.
    for (const VPCConnector& connector : answer.connectors()) {
      const std::string name = GetBaseName(connector.name(), "/");
      const std::string network = GetBaseName(connector.network(), "/");
      if (!name.empty() && !network.empty()) params_.result->emplace(name, network);
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
