#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/common/creator_child.h"

DEFINE_string(tarvex_aws_cloud_cluster_creator_bin_path, "tarvex_cloud_cluster_creator",
              "Path to the program that issues the cluster create request to one of the "
              "instances; a bare name is looked up on the search path.");
DEFINE_int64(tarvex_aws_cloud_cluster_creator_wait_timeout_secs, 4 * 3600,
             "Longest wait for the cluster creator to exit; it is then stopped and the "
             "creation fails with a time-out.");
DEFINE_string(tarvex_aws_quelby_cli_file_path, "quelby_cli", "Path to quelby_cli.");
DEFINE_string(cluster_username, "admin", "Cluster Username.");
DEFINE_string(cluster_password, "qorvu", "Cluster Password.");
DEFINE_bool(skip_password_prompt, true, "Whether to skip password prompt while using quelby_cli");
DEFINE_bool(skip_force_password_change, true,
            "Whether to skip force password change while using quelby_cli");

namespace tarvex::pellix::cloud::aws {

namespace {

const char* SizeWord(int type) {
  switch (type) {
    case 0:
      return "small";
    case 1:
      return "medium";
    case 3:
      return "xlarge";
    case 4:
      return "nextGen";
    default:
      return "large";
  }
}

}  // namespace

IssueClusterCreateRequestOp::IssueClusterCreateRequestOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info);
  CHECK(params_.cloud_cluster_info->has_provider_cluster_info());
  CHECK(params_.cloud_cluster_info->provider_cluster_info().has_aws_cluster_info());
}

IssueClusterCreateRequestOp::~IssueClusterCreateRequestOp() = default;

std::vector<std::string> IssueClusterCreateRequestOp::CreatorArgs() const {
  const CloudClusterInfo& c = *params_.cloud_cluster_info;
  connectors::CreatorFlags f;
  f.program = FLAGS_tarvex_aws_cloud_cluster_creator_bin_path;
  f.node_ips = c.vm_ip_addresses();
  f.subnet_gateway = params_.subnet_gateway;
  f.subnet_mask = params_.subnet_mask;
  f.host_name = c.host_name();
  f.size_word = SizeWord(c.type());
  f.quelby_cli_path = FLAGS_tarvex_aws_quelby_cli_file_path;
  f.username = FLAGS_cluster_username;
  f.skip_password_prompt = FLAGS_skip_password_prompt;
  f.skip_force_password_change = FLAGS_skip_force_password_change;
  return connectors::CreatorArgs(c, f);
}

std::string IssueClusterCreateRequestOp::MaskedCommandLine(const std::vector<std::string>& args) {
  return connectors::MaskedCommandLine(args);
}

void IssueClusterCreateRequestOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  VLOG(2) << "Issuing cluster create request";
  connectors::ChildRun run;
  run.args = CreatorArgs();
  run.password = FLAGS_cluster_password;
  run.output_label = "Tarvex cluster creator";
  run.what = "The cluster creator";
  // Not the tool's AWS keys and session token.
  run.environment = connectors::CreatorEnvironment();
  // The creator bounds its own waits; this bounds a creator that does not.
  run.limit_secs = std::max<int64_t>(1, FLAGS_tarvex_aws_cloud_cluster_creator_wait_timeout_secs);
  LOG(INFO) << "Issuing the following command: " << MaskedCommandLine(run.args);

  AutoRefreshOperationId(
      30,
      Wrap([this] {
        call_.KeepAlive();
        progress_reporter_(StringPrintf("Waiting for the cluster to be created. Elapsed time: %ld secs",
                                        static_cast<long>(ElapsedSecs())));
      }),
      nullptr, 0);

  connectors::RunChild(
      *this, [this](Callback cb) { return Wrap(std::move(cb)); }, std::move(run),
      [this](const connectors::ChildEnd& end) {
        call_.SetError(end.code, end.detail);
        if (call_.error() != base::ErrorProto::kNoError) {
          // The exit status alone does not say which node failed, or how: the
          // creator's own last lines do, and nothing else shows them.
          if (!end.last_lines.empty()) {
            std::string said = "The cluster creator's last output lines:";
            for (const std::string& line : end.last_lines) said += "\n  " + line;
            LOG(ERROR) << said;
          }
          if (call_.error() == base::ErrorProto::kTimeout) {
            LOG(ERROR) << call_.error_detail();
          } else if (call_.error() != base::ErrorProto::kCloudClusterCreateError) {
            progress_reporter_("Please contact Tarvex support.");
          }
          progress_reporter_(
              StringPrintf("Cluster creation failed with error code: %d, details: %s",
                           call_.error(), call_.error_detail().c_str()));
        }
        Finish();
      });
}

}  // namespace tarvex::pellix::cloud::aws
