#include "pellix/cloud/connectors/azure/ops/run_command_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>

#include "open_util/json/json_reader.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "util/base/json_util.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_int32(pellix_azure_run_command_op_max_retries, 10, "Max number of retries to execute the Run Command Op.");

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kErrorString[] = "error";
constexpr char kCompletionMarker[] = "Tarvex script completed successfully.";
constexpr char kConflictMessage[] =
    "Run command extension execution is in progress. Please wait for completion before invoking a run "
    "command.";
constexpr char kStdErrSucceeded[] = "ComponentStatus/StdErr/succeeded";
constexpr int kConflictRetryMsecs = 30000;
constexpr int kMaxSends = 10;

bool ContainsIgnoringCase(const std::string& text, const std::string& word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

bool ParseJson(const std::string& text, Json::Value* out) {
  JsonReadOptions options;
  options.stack_limit = 200;
  return tarvex::ParseJson(text, out, nullptr, options);
}

}  // namespace

RunCommandOp::RunCommandOp(AzureConnectorInterface::RunCommandParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      vm_name_(std::move(params.vm_name)),
      run_command_request_(std::move(params.run_command_request)) {
  CHECK(run_command_request_);
}

void RunCommandOp::StartImpl() {
  if (!CheckNames({{&vm_name_, "VM"}, {&resource_group_, "resource group"}})) return;
  progress_reporter_("Running command in VM: " + vm_name_);
  run_command_request_->add_script(std::string("echo \"") + kCompletionMarker + "\"");
  // The request stays as it is from here: every send carries the same body.
  std::optional<std::string> encoded = JsonBody(*run_command_request_);
  if (!encoded) {
    FailOp(ErrorProto::kInvalidRequest, "Unable to encode the run command request for VM: " + vm_name_);
    return;
  }
  auto body = std::make_shared<const std::string>(std::move(*encoded));
  // One helper for every run of the op: its sends count over the op's life.
  helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, kMaxSends);
  CurlRPCRetryHelper* helper = helper_.get();
  std::function<void()> setup = [this, helper, body] {
    const auto& ctx = *azure_connector_context_;
    auto rpc = ctx.http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kPost);
    SetCommonHeaders(rpc);
    rpc->request()->set_url(ctx.management_endpoint() + "subscriptions/" + ctx.subscription_id() +
                            "/resourcegroups/" + resource_group_ + "/providers/Microsoft.Compute/virtualMachines/" +
                            vm_name_ + "/runcommand?api-version=2017-03-30");
    rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(*body));
    VLOG(2) << "Running command on VM: " << vm_name_;
  };
  muter_.Wrap(&setup);
  helper_->SetCurlRpcSetupCb(std::move(setup));
  RunCommand();
}

void RunCommandOp::RunCommand() {
  CurlRPCRetryHelper::DoneCb done = [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) { OnRunCommand(rpc); };
  muter_.Wrap(&done);
  helper_->Send(std::move(done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

void RunCommandOp::OnRunCommand(const Rpc& rpc) {
  RefreshOperationId();
  if (IsCheckAndSetPermissionError(rpc, false)) {
    Json::Value answer;
    const std::string text = FetchResponseStr(rpc);
    if (!ParseJson(text, &answer) || !(answer.isObject() || answer.isNull())) {
      LOG(ERROR) << "Coudn't parse the azure response.";
      CleanupAndFinishOp();
      return;
    }
    if (!answer.isObject() || !answer.isMember("error") || answer["error"].isNull()) {
      CleanupAndFinishOp();
      return;
    }
    const Json::Value& error = answer["error"];
    if (Status(rpc) == 409 && error.isObject() && error["message"].isString() &&
        error["message"].asString() == kConflictMessage) {
      if (PastWaitLimit("Run command on VM " + vm_name_)) return;
      LOG(INFO) << "Command execution is already in progress, will retry after 30 sec.";
      SetError(ErrorProto::kNoError, std::string());
      After(kConflictRetryMsecs, [this] { RunCommand(); });
      return;
    }
    CleanupAndFinishOp();
    return;
  }
  const int status = Status(rpc);
  if (status == 200) {
    CleanupAndFinishOp();
    return;
  }
  if (status == 202) {
    // The result comes from the operation's status URL; a Location answers
    // it too, when Azure gave no status URL.
    const std::string status_url = Header(rpc, "Azure-AsyncOperation");
    if (!status_url.empty()) {
      FollowStatus(status_url);
      return;
    }
    const std::string location = Header(rpc, "Location");
    if (location.empty()) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find location header in the response.");
      return;
    }
    VLOG(2) << "URL Location to check status: " << location;
    GetOperationStatus(location);
    return;
  }
  FailOp(ErrorProto::kCloudInternalError, "Unable to complete the task. RPC status: " + std::to_string(status) +
                                              ",  Azure response: " + FetchResponseStr(rpc));
}

void RunCommandOp::FollowStatus(const std::string& status_url) {
  VLOG(2) << "URL to check the command's status: " << status_url;
  PollStatus(status_url, FLAGS_pellix_azure_connector_operation_status_retry_interval_secs * 1000,
             "Got back the operation status", "Command is running in VM: " + vm_name_,
             [this](const StatusResponse& answer) {
               if (answer.status() != "Succeeded") {
                 // "Failed" or "Canceled": the extension did not run the
                 // script to its end.
                 const std::string why = answer.error().message().empty() ? answer.status()
                                                                          : answer.error().message();
                 FailOp(ErrorProto::kCloudInternalError,
                        "The script execution failed with error: " + why);
                 return;
               }
               TakeResult(answer.properties().output().value());
               if (CheckCommandExitCode()) CleanupAndFinishOp();
             });
}

void RunCommandOp::GetOperationStatus(const std::string& location) {
  auto body = std::make_shared<AzureConnectorInterface::GetOperationStatusResult>();
  FollowLocation(location, FLAGS_pellix_azure_connector_operation_status_retry_interval_secs,
                 [this, body] {
                   if (error_ != ErrorProto::kNoError) {
                     CleanupAndFinishOp();
                     return;
                   }
                   // The command's result, or a status body that holds it.
                   RunCommandResult result;
                   StatusResponse status;
                   if (JsonUtil::JsonStringToProto(body->response, &result, true) && result.value_size() > 0) {
                     TakeResult(result.value());
                   } else if (JsonUtil::JsonStringToProto(body->response, &status, true)) {
                     TakeResult(status.properties().output().value());
                   } else {
                     TakeResult({});
                   }
                   if (CheckCommandExitCode()) CleanupAndFinishOp();
                 },
                 body);
}

void RunCommandOp::TakeResult(const google::protobuf::RepeatedPtrField<InstanceViewStatus>& entries) {
  entries_.assign(entries.begin(), entries.end());
  output_ = std::make_shared<AzureConnectorInterface::GetOperationStatusResult>();
  for (const auto& entry : entries_) {
    if (!output_->response.empty() && !entry.message().empty()) output_->response += "\n";
    output_->response += entry.message();
  }
}

bool RunCommandOp::CheckCommandExitCode() {
  const std::string out = output();
  VLOG(2) << "RunCommandResponse: " << out;
  if (ContainsIgnoringCase(out, kErrorString)) {
    LOG(ERROR) << "The command returned an error. Response: " << out;
    ++attempt_;
    if (attempt_ < FLAGS_pellix_azure_run_command_op_max_retries) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { RunCommand(); });
      return false;
    }
  } else if (out.find(kCompletionMarker) != std::string::npos) {
    LOG(INFO) << "Tarvex script completed successfully.";
    return true;
  }
  LOG(ERROR) << "The script didn't complete successfully: " << out;
  std::string message;
  const bool shell = run_command_request_->commandid() == "RunShellScript";
  for (const auto& entry : entries_) {
    if (!shell && entry.code() != kStdErrSucceeded) continue;
    message = entry.message();
    break;
  }
  SetError(ErrorProto::kCloudInternalError, "The script execution failed with error: " + message);
  return true;
}

}  // namespace tarvex::pellix::cloud::azure
