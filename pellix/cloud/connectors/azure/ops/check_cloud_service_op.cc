#include "pellix/cloud/connectors/azure/ops/check_cloud_service_op.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

CheckCloudServiceOp::CheckCloudServiceOp(Params params)
    : ClusterOpBase(TakeBase(params, params.resource_group_name)), use_existing_resource_group_(params.use_existing_resource_group) {}

void CheckCloudServiceOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}})) return;
  Call call;
  call.url = ArmUrl("resourcegroups/" + resource_group_, "2018-05-01");
  call.max_sends = 1;
  call.throttled = false;
  VLOG(2) << "Checking resource group using url: " << call.url;
  SendOne(std::move(call), [this](const Rpc& rpc) { OnAnswer(rpc); });
}

void CheckCloudServiceOp::OnAnswer(const Rpc& rpc) {
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (ShouldRetryOp()) {
    LOG(INFO) << "Retry Attempt: " << attempt_;
    After(GetRetryDelayMsecs(attempt_), [this] { StartImpl(); });
    return;
  }
  if (error_ == ErrorProto::kNonExistent) {
    if (use_existing_resource_group_) {
      Fail(ErrorProto::kNonExistent,
           "The given resource group does not exist.Provide a valid resource group name");
      return;
    }
    FinishWith(base::Error());
    return;
  }
  ResourceGroupDetails details;
  if (AnswerOk(rpc, &details, true)) {
    if (details.has_id() && !use_existing_resource_group_) {
      Fail(ErrorProto::kAlreadyExists,
           "Cloud cluster has a conflict with existing azure cloud service. Try a different name for the "
           "cloud cluster.");
      return;
    }
    SetError(ErrorProto::kNoError, "");
  }
  EndOp();
}

}  // namespace tarvex::pellix::cloud::azure
