#include "pellix/cloud/connectors/gcp/ops/issue_cluster_create_request_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/common/creator_child.h"

DEFINE_string(tarvex_gcp_cloud_cluster_creator_bin_path, "tarvex_cloud_cluster_creator",
              "Path to the program that issues the cluster create request to one of the "
              "instances; a bare name is looked up on the search path.");
DEFINE_string(tarvex_gcp_quelby_cli_file_path, "quelby_cli", "Path to quelby_cli.");
DEFINE_string(issue_quelby_cli_timeout_minutes, "10", "Timeout for issuing quelby_cli command.");
DEFINE_string(wait_cluster_creation_timeout_minutes, "30",
              "Timeout for waiting for cluster creation.");
DEFINE_string(wait_node_reachable_timeout_seconds, "1200",
              "Timeout for waiting for node become reachable.");
DEFINE_bool(tarvex_gcp_disable_rollback_cluster_create_on_failure, false,
            "When set to true, cluster resources are not destroyed if cluster creation fails.");
DEFINE_string(gcp_cluster_username, "admin", "Cluster username.");
DEFINE_string(gcp_cluster_password, "qorvu", "Cluster password.");
DEFINE_bool(gcp_cluster_skip_password_prompt, true,
            "Whether to skip password prompt while using quelby_cli.");
DEFINE_bool(gcp_cluster_skip_force_password_change, true,
            "Whether to skip force password change while using quelby_cli.");
DEFINE_int64(tarvex_gcp_cloud_cluster_creator_wait_timeout_secs, 4 * 3600,
             "Longest wait for the cluster creator to exit; it is then stopped and the "
             "creation fails with a time-out.");

namespace tarvex::pellix::cloud::gcp {

namespace {

const char* SizeWord(CloudClusterInfo::Type type) {
  switch (type) {
    case CloudClusterInfo::kSmall:
      return "small";
    case CloudClusterInfo::kMedium:
      return "medium";
    case CloudClusterInfo::kNextGen:
      return "nextGen";
    default:
      return "large";
  }
}

}  // namespace

IssueClusterCreateRequestOp::IssueClusterCreateRequestOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info);
  CHECK(params_.cloud_cluster_info->has_provider_cluster_info());
  CHECK(params_.cloud_cluster_info->provider_cluster_info().has_gcp_cluster_info());
}

IssueClusterCreateRequestOp::~IssueClusterCreateRequestOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string IssueClusterCreateRequestOp::HostName() const {
  const std::string& given = params_.cloud_cluster_info->host_name();
  if (!given.empty() || params_.node_ips.empty()) return given;
  return params_.node_ips[0];
}

std::vector<std::string> IssueClusterCreateRequestOp::CreatorArgs() const {
  const CloudClusterInfo& c = *params_.cloud_cluster_info;
  connectors::CreatorFlags f;
  f.program = FLAGS_tarvex_gcp_cloud_cluster_creator_bin_path;
  for (const auto& ip : params_.node_ips) f.node_ips += (f.node_ips.empty() ? "" : ",") + ip;
  f.subnet_gateway = params_.subnet_gateway;
  f.subnet_mask = params_.subnet_mask;
  f.host_name = HostName();
  f.size_word = SizeWord(c.type());
  f.quelby_cli_path = FLAGS_tarvex_gcp_quelby_cli_file_path;
  f.username = FLAGS_gcp_cluster_username;
  f.skip_password_prompt = FLAGS_gcp_cluster_skip_password_prompt;
  f.skip_force_password_change = FLAGS_gcp_cluster_skip_force_password_change;
  // The creator's own time limits.
  f.extra = {"-issue_quelby_cli_timeout_minutes=" + FLAGS_issue_quelby_cli_timeout_minutes,
             "-wait_cluster_creation_timeout_minutes=" + FLAGS_wait_cluster_creation_timeout_minutes,
             "-wait_node_reachable_timeout_seconds=" + FLAGS_wait_node_reachable_timeout_seconds};
  return connectors::CreatorArgs(c, f);
}

void IssueClusterCreateRequestOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(2) << "Issuing cluster create request";
  if (HostName().empty()) {
    SetError(base::ErrorProto::kInvalidRequest, "No host name and no node address to form the cluster on");
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  connectors::ChildRun run;
  run.args = CreatorArgs();
  run.password = FLAGS_gcp_cluster_password;
  run.output_label = "Tarvex cluster creator";
  run.what = "The cluster creator";
  run.limit_secs = std::max<int64_t>(1, FLAGS_tarvex_gcp_cloud_cluster_creator_wait_timeout_secs);
  VLOG(1) << "Issuing the following command: " << connectors::MaskedCommandLine(run.args);
  AutoRefresh("cluster creation");
  connectors::RunChild(
      *this, [this](Callback cb) { return Wrap(std::move(cb)); }, std::move(run),
      [this](const connectors::ChildEnd& end) {
        error_ = end.code;
        error_detail_ = end.detail;
        if (error_ != base::ErrorProto::kNoError) {
          progress_reporter_(StringPrintf(
              "Cluster creation failed with error code: %d, details: %s. Proceeding with garbage "
              "collection.",
              error_, error_detail_.c_str()));
          progress_reporter_("Please contact Tarvex support.");
        }
        Finish();
      });
}

}  // namespace tarvex::pellix::cloud::gcp
