#include "pellix/cloud/connectors/azure/ops/find_sas_token_op.h"

#include <glog/logging.h>

#include <ctime>

#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

std::string UtcTime(int64_t secs) {
  const time_t t = static_cast<time_t>(secs);
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

FindSASTokenOp::FindSASTokenOp(AzureConnectorInterface::ListStorageKeyParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      account_(std::move(params.storage_account_name)),
      result_(std::move(params.result)) {
  CHECK(result_);
}

std::string FindSASTokenOp::Body(int64_t now_secs) {
  constexpr int64_t kDay = 86400;
  return R"({"signedServices":"b","signedResourceTypes":"o","signedPermission":"r","signedIp":"",)"
         R"("signedProtocol":"https","signedStart":")" +
         UtcTime(now_secs - kDay) + R"(","signedExpiry":")" + UtcTime(now_secs + kDay) +
         R"(","keyToSign":"key1"})";
}

void FindSASTokenOp::StartImpl() {
  if (!CheckNames({{&account_, "storage account"}, {&resource_group_, "resource group"}})) return;
  Call call;
  call.method = util::net::kPost;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Storage/storageAccounts/" +
                        account_ + "/ListAccountSas",
                    "2016-12-01");
  call.max_sends = 1;
  call.throttled = false;
  VLOG(2) << "Finding storage account SAS with url: " << call.url;
  const std::string body = Body(NowSecs());
  VLOG(2) << "parameters body: " << body;
  call.body = [body] { return body; };
  // The answer holds the token: it is never logged.
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { StartImpl(); });
      return;
    }
    ListSASTokenResponse answer;
    if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc) ||
        IsCheckAndSetParseResponseError(rpc, &answer)) {
      CleanupAndFinishOp();
      return;
    }
    if (answer.has_accountsastoken()) {
      result_->name = answer.accountsastoken();
      result_->id = account_ + "/sas/" + answer.accountsastoken();
      CleanupAndFinishOp();
      return;
    }
    SetError(ErrorProto::kCloudInternalError, "Did not find SAS token for the storage account.");
    LOG(ERROR) << error_detail_ << ", details: " << answer.ShortDebugString();
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
