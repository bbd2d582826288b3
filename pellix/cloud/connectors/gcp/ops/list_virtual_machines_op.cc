#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>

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
  p.numbered_only = true;
  return std::make_shared<ListVirtualMachinesOp>(std::move(p));
}

bool ListVirtualMachinesOp::IsNumberedVMName(const std::string& prefix, const std::string& name) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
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
  // Every page; the answers hold start-up scripts and keys, which the
  // logs of the pages leave out.
  // The result stands only once the last page is in.
  auto listed = std::make_shared<VMInfoVec>();
  SendListing(call, std::make_shared<ListVirtualMachinesResult>(),
              [this, listed](const google::protobuf::Message& page) {
                const auto& result = static_cast<const ListVirtualMachinesResult&>(page);
                VLOG(1) << "Listed " << result.items_size() << " instances";
                for (const VMInfo& vm : result.items()) {
                  if (params_.numbered_only && !IsNumberedVMName(params_.name_prefix, vm.name())) {
                    VLOG(1) << "Not of this cluster: " << vm.name();
                    continue;
                  }
                  listed->push_back(std::make_shared<const VMInfo>(vm));
                }
              },
              [this, listed] {
                vm_info_vec_ = listed;
                Finish();
              });
}

}  // namespace tarvex::pellix::cloud::gcp
