#include "pellix/cloud/connectors/azure/ops/delete_private_ip_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr int kRepeats = 4;
constexpr int kRepeatMsecs = 15000;

}  // namespace

DeletePrivateIPOp::DeletePrivateIPOp(Params params)
    : ClusterOpBase(params.base), nic_name_(std::move(params.nic_name)) {}

void DeletePrivateIPOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}, {&nic_name_, "network interface"}})) return;
  progress_reporter_(StringPrintf("Deleting private IP: %s", nic_name_.c_str()));
  Call call;
  call.method = util::net::kDelete;
  call.url = ArmUrl("resourcegroups/" + resource_group_ + "/providers/Microsoft.Network/networkInterfaces/" + nic_name_,
                    "2018-11-01");
  VLOG(2) << "Deleting private IP using url: " << call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      if (++retry_count_ <= kRepeats) {
        VLOG(2) << "Will try deleting the private IP after 15 seconds";
        After(kRepeatMsecs, [this] {
          SetError(ErrorProto::kNoError, "");
          StartImpl();
        });
        return;
      }
      error_detail_ = "Failed to delete private ip after multiple tries";
      EndOp();
      return;
    }
    FinishAcceptedDeletion(rpc);
  });
}

}  // namespace tarvex::pellix::cloud::azure
