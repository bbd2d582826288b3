/*
 * Grants read or write access to a managed disk, or read access to a snapshot, and keeps the SAS
 * URL that Azure answers. StartImpl checks the request and posts beginGetAccess; the status URL in
 * the answer's header then drives PollStatus. Once the grant has succeeded, the SAS is taken from
 * the status body, or else FetchResult reads it from the Location of the first answer. The
 * callbacks share params_ and result_ through this op, and sas_url is written only on the paths
 * that end without FailOp.
 */
#include "pellix/cloud/connectors/azure/ops/get_sas_url_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

// The base class is built before params_, so base_params and the resource group are read while
// params is still whole; the move comes last.
GetSASUrlOp::GetSASUrlOp(AzureConnectorInterface::GetSASUrlParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void GetSASUrlOp::StartImpl() {
  if (!CheckNames({{&params_.snapshot_id, "snapshot"}, {&resource_group_, "resource group"}})) return;
  // Only a managed disk can be granted write access. A snapshot asked for with write access is
  // refused here, before a request is built.
  if (!params_.is_managed_disk && params_.access_level == AzureConnectorInterface::kAccessLevelWrite) {
    FailOp(ErrorProto::kInvalidRequest, "A snapshot grants read access only.");
    return;
  }
  LOG(INFO) << "Starting GetSASUrlOp for snapshot: " << params_.snapshot_id;
  TracePrintf(false, "Starting GetSASUrlOp for snapshot: %s", params_.snapshot_id.c_str());
  Call call;
  call.method = util::net::kPost;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/" +
                        (params_.is_managed_disk ? "disks/" : "snapshots/") + params_.snapshot_id +
                        "/beginGetAccess",
                    "2019-03-01");
  call.log_line = "Sending request to grant access using url: " + call.url;
  // An access level other than kAccessLevelWrite is sent as "Read". JsonBody may give no text;
  // that empty optional is passed on, and only the logging is skipped.
  call.body = [this] {
    GetSASUrlRequest request;
    request.set_access(params_.access_level == AzureConnectorInterface::kAccessLevelWrite ? "Write" : "Read");
    request.set_duration_in_seconds(params_.duration_secs);
    std::optional<std::string> text = JsonBody(request);
    if (text) VLOG(2) << "Grant access to snapshot request: " << *text;
    return text;
  };
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for Grant Access to snapshot: " + params_.snapshot_id);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const std::string status_url = Header(rpc, "Azure-Asyncoperation");
    if (status_url.empty()) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find Azure-Asyncoperation in the response.");
      return;
    }
    LOG(INFO) << "Initiating request for snapshot " << params_.snapshot_id << " with url: " << status_url;
    // Copied out now and captured by value below, because rpc is only a reference lent to this
    // callback while the polling ends later.
    const std::string location = Header(rpc, "Location");
    PollStatus(status_url, 5000, "Got response for GetSASUrl request for snapshot: " + params_.snapshot_id,
               "SAS url generation is in process for snapshot: " + params_.snapshot_id,
               [this, location](const StatusResponse& response) {
                 if (response.status() == "Succeeded") {
                   LOG(INFO) << "Creation of SAS url is succeeded.";
                   TracePrintf(false, "Creation of SAS url is succeeded.");
                   // The status body's SAS when it carries one; else the
                   // final result at the Location, where there is one.
                   const std::string& sas = response.properties().output().access_sas();
                   // A status with neither a SAS nor a Location also ends here, leaving sas_url
                   // empty.
                   if (!sas.empty() || location.empty()) {
                     result_->sas_url = sas;
                     CleanupAndFinishOp();
                     return;
                   }
                   FetchResult(location);
                 } else if (response.status() == "Failed") {
                   // The SAS is itself a credential, so it is cleared from a copy of the answer
                   // before the text goes into the error detail.
                   StatusResponse shown = response;
                   shown.mutable_properties()->mutable_output()->clear_access_sas();
                   FailOp(ErrorProto::kCloudInternalError, "Create SAS url failed: " + AnswerText(shown));
                 } else {
                   // A status that reaches this callback and is neither Succeeded nor Failed ends
                   // the op and is named in the error.
                   FailOp(ErrorProto::kCloudInternalError,
                          StringPrintf("Unknown status for SAS url generation for snapshot: %s, status: %s",
                                       params_.snapshot_id.c_str(), response.status().c_str()));
                 }
               });
  });
}

// body is shared between FollowLocation and the callback, so the answer is still there to be
// parsed when the callback runs.
void GetSASUrlOp::FetchResult(const std::string& location) {
  auto body = std::make_shared<AzureConnectorInterface::GetOperationStatusResult>();
  FollowLocation(location, 1,
                 [this, body] {
                   // An error already set on the op is kept as its result; the body is not parsed
                   // then.
                   if (error_ != ErrorProto::kNoError) {
                     CleanupAndFinishOp();
                     return;
                   }
                   AccessUri access;
                   if (!JsonUtil::JsonStringToProto(body->response, &access, true)) {
                     FailOp(ErrorProto::kCloudInternalError,
                            "The SAS grant of " + params_.snapshot_id + " answered a result that is not JSON.");
                     return;
                   }
                   result_->sas_url = access.access_sas();
                   CleanupAndFinishOp();
                 },
                 body);
}

}  // namespace tarvex::pellix::cloud::azure
