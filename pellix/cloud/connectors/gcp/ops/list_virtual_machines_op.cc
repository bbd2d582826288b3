#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListVirtualMachinesOp::ListVirtualMachinesOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

std::shared_ptr<ListVirtualMachinesOp> ListVirtualMachinesOp::ForPrefix(
    const GcpConnectorBaseOp::BaseParams& base, const std::string& zone,
    const std::string& name_prefix) {
  Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = base;
  p.zone = zone;
  p.name_prefix = name_prefix;
  return std::make_shared<ListVirtualMachinesOp>(std::move(p));
}

ListVirtualMachinesOp::~ListVirtualMachinesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListVirtualMachinesOp::StartImpl() {
  VLOG(1) << "Listing the virtual machines";
  AutoRefresh("List virtual machines");
  if (!CheckPathName(params_.zone, "zone")) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->url = StringPrintf("%s/zones/%s/instances", GetURLPrefix(params_.project_id).c_str(),
                           params_.zone.c_str());
  if (!params_.name_prefix.empty()) {
    call->url += "?filter=" + googleapis::client::EscapeForUrl(
                                  StringPrintf("name eq %s.*", params_.name_prefix.c_str()));
  }
  VLOG(1) << "URL: " << call->url;
  call->retry = Retry::kNone;
  call->failure_format = "Listing VM instances failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Listing VM instances";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    // The answer holds the disks' key names and the start-up scripts: its
    // size only.
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc).size() << " bytes";
    ListVirtualMachinesResult result;
    IsCheckAndSetParseResponseError(rpc, &result);
    VLOG(1) << "Listed " << result.items_size() << " instances";
    vm_info_vec_ = std::make_shared<VMInfoVec>();
    for (const VMInfo& vm : result.items()) vm_info_vec_->push_back(std::make_shared<const VMInfo>(vm));
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
