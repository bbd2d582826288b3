/*
 * Creates a cloud function with a POST and, if asked, polls it until it leaves the deploying
 * state. StartImpl checks the names and the result holder, DeployCloudFunction builds and sends
 * the request, and CheckDeploymentStatus reads the function's info and schedules itself again as
 * needed. Two limits apply to the polling: a count of reads while the function is not found, and
 * elapsed time while it is deploying. The trigger URL reaches the caller through params_.result
 * once the function is active.
 */
#include "pellix/cloud/connectors/gcp/ops/deploy_cloud_function_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

// The header's extern declarations give these constants external linkage; without that include a
// namespace-scope const would be private to this file.
const std::string kGCPCloudFunctionDeployingStatus = "DEPLOY_IN_PROGRESS";
const std::string kGCPCloudFunctionActiveStatus = "ACTIVE";

DeployCloudFunctionOp::DeployCloudFunctionOp(GcpConnectorInterface::DeployCloudFunctionParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

// Replies and delayed status checks use this, so they are muted and awaited before the members go.
DeployCloudFunctionOp::~DeployCloudFunctionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeployCloudFunctionOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Deploying cloud function " << params_.function_name;
  if (!CheckPathName(params_.project_id, "project id") ||
      !CheckPathName(params_.region, "region") ||
      !CheckPathName(params_.function_name, "function name")) {
    Finish();
    return;
  }
  // Refused before anything is created: otherwise the function would be deployed and its URL would
  // have nowhere to go. Without a wait the holder is not written, so null is accepted.
  if (params_.wait_for_deployment && !params_.result) {
    SetError(ErrorProto::kInvalidRequest, "No result holder");
    Finish();
    return;
  }
  AutoRefresh("Cloud function creation");
  DeployCloudFunction();
}

void DeployCloudFunctionOp::DeployCloudFunction() {
  // With project p1 and region us-east1 this is projects/p1/locations/us-east1; it serves both the
  // function's full name and the URL.
  const std::string location =
      StringPrintf("projects/%s/locations/%s", params_.project_id.c_str(), params_.region.c_str());
  // Every member, empty texts and zeros included, under the API's JSON
  // names; but an empty time-out is no duration: without one the service's
  // default applies.
  Json::Value body(Json::objectValue);
  body["name"] = location + "/functions/" + params_.function_name;
  body["entryPoint"] = params_.entry_point;
  if (!params_.timeout.empty()) body["timeout"] = params_.timeout;
  body["runtime"] = params_.runtime;
  body["availableMemoryMb"] = params_.available_memory_mb;
  body["vpcConnector"] = params_.vpc_connector;
  body["maxInstances"] = params_.max_instances;
  body["sourceArchiveUrl"] = params_.source_archive_url;
  // An explicit empty object, since a default Json::Value would be written as null.
  body["httpsTrigger"] = Json::Value(Json::objectValue);

  auto call = std::make_shared<Call>();
  call->step = "DeployCloudFunction";
  call->method = util::net::kPost;
  call->url = CloudFunctionsURLPrefix() + "/" + location + "/functions";
  call->body = JsonUtil::ToCompactString(body);
  // The settings above are not applied to a function that already exists; if asked to wait, the op
  // waits for that function as it is.
  call->done = {ErrorProto::kAlreadyExists};
  call->before_send = [this, url = call->url, text = call->body] {
    VLOG(1) << "Creating cloud function " << params_.function_name
            << " in project: " << params_.project_id;
    progress_reporter_("Creating cloud function " + params_.function_name + "in project " +
                       params_.project_id);
    VLOG(1) << "URL" << url;
    VLOG(1) << "BODY: " << text;
  };
  call->failure_format = "Creating cloud function in project %s failed with error %s";
  call->resource = params_.project_id;
  call->failed_words = "Creating function ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying creating cloud function. Retry count: " << count;
    TracePrintf(false, "Retrying creating cloud function. Retry count %d", count);
    progress_reporter_(StringPrintf("Retrying creating cloud function. Retry count: %d", count));
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    // Tries used up by the create call are not carried into the status phase.
    num_retries_ = 0;
    if (params_.wait_for_deployment) {
      CheckDeploymentStatus();
    } else {
      Finish();
    }
  });
}

void DeployCloudFunctionOp::CheckDeploymentStatus() {
  TracePrintf(false, "%s", "CheckDeploymentStatus");
  VLOG(1) << "Checking creation status of funcion:" << params_.function_name;
  progress_reporter_("Checking creation status of function: " + params_.function_name);
  GcpConnectorInterface::GetCloudFunctionInfoParams p = GetCloudFunctionInfoOp::ReadOf(
      params_, params_.function_name, params_.project_id, params_.region);
  auto read = std::make_shared<GetCloudFunctionInfoOp>(p);
  GetCloudFunctionInfoOp* raw = read.get();
  // A not-found read raises the counter before comparing it. With a maximum of 3, the first and
  // second misses schedule another read; the third gives 3 < 3, which is false, and falls through
  // to be reported as kNonExistent.
  StartSubOp(read, [this, raw, info = p.result] {
    // Not visible yet: read again, a bounded number of times.
    if (raw->error() == ErrorProto::kNonExistent &&
        ++status_retry_count_ < FLAGS_gcp_ops_max_retries) {
      TracePrintf(false, "Retrying get cloud function info. Retry count %d", status_retry_count_);
      progress_reporter_(
          StringPrintf("Retrying get cloud function info. Retry count %d", status_retry_count_));
      runner_->Add(Wrap([this] { CheckDeploymentStatus(); }),
                   FLAGS_pellix_cloud_gcp_resource_status_check_interval_msecs);
      return;
    }
    // Any other outcome starts the count afresh, so the limit covers misses in a row rather than
    // in total.
    status_retry_count_ = 0;
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Unable to check status of function " << params_.function_name;
      Finish();
      return;
    }
    // A deployment takes minutes: it is waited for up to the resource wait
    // limit, not a count of reads.
    if (info->status == kGCPCloudFunctionDeployingStatus) {
      progress_reporter_(StringPrintf("Waiting for the function to be created. Elapsed time: %ld secs",
                                      static_cast<long>(ElapsedSecs())));
      // Ends with kTimeout once the wait has lasted
      // --pellix_cloud_gcp_resource_wait_max_secs.
      PollAgain("the deployment of cloud function " + params_.function_name,
                [this] { CheckDeploymentStatus(); });
      return;
    }
    // Getting here means the op waits, so StartImpl has made sure that result is not null. The URL
    // is stored before Finish, so it is there when the op ends.
    if (info->status == kGCPCloudFunctionActiveStatus) {
      *params_.result = info->https_trigger_url;
      VLOG(1) << "Cloud Function " << params_.function_name << " created.";
      Finish();
      return;
    }
    // A status other than deploying or active is treated as final, with no further reads.
    SetError(ErrorProto::kCloudInternalError,
             StringPrintf("Function %s in project %s and region %s isin a bad state. Status %s",
                          params_.function_name.c_str(), params_.project_id.c_str(),
                          params_.region.c_str(), info->status.c_str()));
    LOG(ERROR) << "Error creating function " << params_.function_name << " in project "
               << params_.project_id << " and region " << params_.region;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
