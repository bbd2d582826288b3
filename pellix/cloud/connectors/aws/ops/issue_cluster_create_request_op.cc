#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"

#include <gflags/gflags.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string_view>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/util.h"
#include "pellix/go/cloud/cluster_creator.h"
#include "util/misc/subprocess_op.h"

extern char** environ;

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

constexpr char kPasswordArg[] = "-cluster_password=";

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

// Status of a program that cannot be found or started, as a shell gives it.
constexpr int kNotFoundStatus = 127;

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
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  std::vector<std::string> args = {
      FLAGS_tarvex_aws_cloud_cluster_creator_bin_path,
      "-cluster_name=" + c.name(),
      "-node_ips=" + c.vm_ip_addresses(),
      "-subnet_gateway=" + params_.subnet_gateway,
      "-subnet_mask=" + params_.subnet_mask,
      "-dns_server=" + c.dns_server(),
      "-ntp_servers=" + c.ntp_servers(),
      "-domain_name=" + c.domain_name(),
      "-host_name=" + c.host_name(),
      StringPrintf("-metadata_fault_tolerance=%d", c.replication_factor() - 1),
      std::string("-cluster_size=") + SizeWord(c.type()),
      "-quelby_cli_file_path=" + FLAGS_tarvex_aws_quelby_cli_file_path,
      "-enable_encryption=" + b(c.is_encryption_enabled()),
      "-cluster_username=" + FLAGS_cluster_username,
      "-skip_password_prompt=" + b(FLAGS_skip_password_prompt),
      "-skip_force_password_change=" + b(FLAGS_skip_force_password_change),
  };
  if (!c.apps_subnet().empty() && !c.apps_subnet_mask().empty()) {
    args.push_back("-apps_subnet=" + c.apps_subnet());
    args.push_back("-apps_subnet_mask=" + c.apps_subnet_mask());
  }
  return args;
}

std::string IssueClusterCreateRequestOp::MaskedCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    line += a.rfind(kPasswordArg, 0) == 0 ? std::string(kPasswordArg) + "****" : a;
  }
  return line;
}

void IssueClusterCreateRequestOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  VLOG(2) << "Issuing cluster create request";
  std::vector<std::string> args = CreatorArgs();
  const std::string shown = MaskedCommandLine(args);
  LOG(INFO) << "Issuing the following command: " << shown;

  auto finish_with_status = [this](int status, const std::string& detail) {
    error_ = status;
    if (error_ != base::ErrorProto::kNoError) {
      error_detail_ = detail;
      progress_reporter_("Please contact Tarvex support.");
      progress_reporter_(StringPrintf("Cluster creation failed with error code: %d, details: %s",
                                      error_, error_detail_.c_str()));
    }
    Finish();
  };
  const std::string program = FindExecutable(args[0]);
  if (program.empty()) {
    LOG(ERROR) << "Cluster creator not found: " << args[0];
    finish_with_status(kNotFoundStatus,
                       StringPrintf("Subprocess failed, exit code: %d", kNotFoundStatus));
    return;
  }
  args[0] = program;

  auto ed = std::make_shared<thread::EventDriver>(1, "");
  // The password reaches the creator in its environment: its argument vector
  // is readable by every local user.
  auto env = std::make_shared<std::vector<std::string>>();
  const std::string password_var = std::string(::pellix::go::cloud::kClusterPasswordEnvVar) + "=";
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).substr(0, password_var.size()) != password_var) env->push_back(*e);
  }
  env->push_back(password_var + FLAGS_cluster_password);
  // Started from the argument vector itself: each value reaches the creator
  // as one argument, and a bare program name is looked up on the search path.
  auto sub = util::misc::WrappedSubprocessOp::CreatePtr(
      context_, ed, std::move(args),
      [](std::shared_ptr<const ZeroCopyBuffer> buf) {
        VLOG(2) << "Tarvex cluster creator stdout: " << buf->ToString();
      },
      [](std::shared_ptr<const ZeroCopyBuffer> buf) {
        LOG(WARNING) << "Tarvex cluster creator stderr: " << buf->ToString();
      },
      false, shown, false, std::move(env));

  AutoRefreshOperationId(
      30,
      Wrap([this] {
        MaybeRefreshOperationId(30, false);
        progress_reporter_(StringPrintf("Waiting for the cluster to be created. Elapsed time: %ld secs",
                                        static_cast<long>(ElapsedSecs())));
      }),
      nullptr, 0);

  // The creator bounds its own waits; this bounds a creator that does not.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  const int64_t limit_msecs =
      std::max<int64_t>(1, FLAGS_tarvex_aws_cloud_cluster_creator_wait_timeout_secs) * 1000;
  runner_->Add(Wrap([sub, timed_out] {
                 if (sub->GetReturnCode() && !sub->GetReturnCode()->running()) return;
                 *timed_out = true;
                 if (!sub->Cancel(true)) *timed_out = false;  // it ended meanwhile
               }),
               static_cast<int>(std::min<int64_t>(limit_msecs, INT32_MAX)));

  sub->Start(Wrap([this, sub, finish_with_status, timed_out] {
               runner_->Add(Wrap([this, sub, finish_with_status, timed_out] {
                 if (*timed_out) {
                   error_ = base::ErrorProto::kTimeout;
                   error_detail_ = StringPrintf(
                       "The cluster creator did not finish within %ld secs and was stopped",
                       static_cast<long>(FLAGS_tarvex_aws_cloud_cluster_creator_wait_timeout_secs));
                   LOG(ERROR) << error_detail_;
                   progress_reporter_(
                       StringPrintf("Cluster creation failed with error code: %d, details: %s",
                                    error_, error_detail_.c_str()));
                   Finish();
                   return;
                 }
                 auto rc = sub->GetReturnCode();
                 if (rc && rc->exited()) {
                   finish_with_status(
                       rc->exitStatus(),
                       StringPrintf("Subprocess failed, exit code: %d", rc->exitStatus()));
                   return;
                 }
                 error_ = base::ErrorProto::kCloudClusterCreateError;
                 error_detail_ = rc ? rc->str() : "the creator did not report an exit status";
                 progress_reporter_(
                     StringPrintf("Cluster creation failed with error code: %d, details: %s",
                                  error_, error_detail_.c_str()));
                 Finish();
               }));
             }),
             true);
}

}  // namespace tarvex::pellix::cloud::aws
