#include "pellix/cloud/connectors/gcp/ops/list_projects_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/misc/oauth2_utils.h"

DEFINE_string(tarvex_backup_project_tag, "tarvex-skip-project",
              "Label present on Tarvex-owned GCP projects.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListProjectsOp::ListProjectsOp(GcpConnectorInterface::ListProjectsParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListProjectsOp::~ListProjectsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListProjectsOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!params_.result) {
    SetError(ErrorProto::kInvalidRequest, "No result holder");
    Finish();
    return;
  }
  progress_reporter_("Listing projects");
  AutoRefresh("Fetch projects");
  ListProjects();
}

void ListProjectsOp::ListProjects() {
  VLOG(1) << " Listing projects ";
  // A retry asks for the page that failed; the projects of earlier pages
  // are already listed and are not asked for again.
  if (!next_page_token_.empty()) {
    VLOG(1) << "Fetching next set of projects.";
    page_token_ = std::move(next_page_token_);
    next_page_token_.clear();
  }
  auto call = std::make_shared<Call>();
  call->step = "ListProjects";
  call->url = ApiBase(FLAGS_pellix_cloud_gcp_resource_manager_host) + "/v1/projects";
  if (!page_token_.empty()) {
    call->url += "?pageToken=" + googleapis::client::EscapeForUrl(page_token_);
  }
  call->failure_format = "Fetching projects failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Fetching accessible projects ";
  call->on_retry = [this](int32_t count) {
    const std::string text = "Retry attempt: " + std::to_string(count);
    LOG(INFO) << text;
    progress_reporter_(text);
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    const std::string body = FetchResponseStr(rpc);
    VLOG(1) << "JSON output is " << body.size() << " bytes";
    ListProjectsResult answer;
    IsCheckAndSetParseResponseError(rpc, &answer);
    VLOG(1) << RedactedShortDebugString(answer);
    for (const ProjectMetadata& project : answer.projects()) {
      if (project.lifecycle_state() != ACTIVE) {
        LOG(INFO) << "Skipping project " << project.project_id()
                  << " because it is not in ACTIVE state.";
        continue;
      }
      if (project.labels_map().count(FLAGS_tarvex_backup_project_tag)) continue;
      params_.result->push_back(project.project_id());
    }
    if (!answer.next_page_token().empty() && answer.next_page_token() != page_token_) {
      next_page_token_ = answer.next_page_token();
      ListProjects();
      return;
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
