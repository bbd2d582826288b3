#include "pellix/cloud/connectors/gcp/ops/issue_register_target_request_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/common/creator_child.h"
#include "pellix/cloud/connectors/gcp/ops/issue_cluster_create_request_op.h"

DEFINE_string(tarvex_gcp_register_target_bin_path, "tarvex_cloud_register_gcp_target",
              "Path to the program that issues the add external target request to one of the "
              "instances; a bare name is looked up on the search path.");
DEFINE_bool(tarvex_gcp_forever_incremental_archival_enabled, true,
            "Whether to support forever incremental archival for this vault. This will be used "
            "in Archival vault type only.");
DEFINE_bool(tarvex_gcp_source_side_dedup_enabled, true,
            "Whether to support source side dedup for this vault. This will be used in Archival "
            "vault type only.");
DEFINE_int32(tarvex_gcp_max_retries_to_register_external_target, 10,
             "Maximum number of times to retry registering the external targetin case of errors");
DEFINE_int32(tarvex_gcp_register_external_target_retry_delay_ms, 2000,
             "Delay is milliseconds between retries to register the external target");

namespace tarvex::pellix::cloud::gcp {

namespace {

std::string Bool(bool v) { return v ? "true" : "false"; }

}  // namespace

IssueRegisterTargetRequestOp::IssueRegisterTargetRequestOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info_ptr);
  CHECK(params_.cloud_cluster_info_ptr->has_provider_cluster_info());
  CHECK(params_.cloud_cluster_info_ptr->provider_cluster_info().has_gcp_cluster_info());
}

IssueRegisterTargetRequestOp::~IssueRegisterTargetRequestOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::vector<std::string> IssueRegisterTargetRequestOp::RegisterArgs() const {
  const GoogleCloudClusterInfo::ExternalTarget& t =
      params_.cloud_cluster_info_ptr->provider_cluster_info().gcp_cluster_info().external_target();
  std::string node_ips;
  for (const auto& ip : params_.node_ips) node_ips += (node_ips.empty() ? "" : ",") + ip;
  const bool next_gen = params_.is_next_gen;
  std::vector<std::string> args = {
      FLAGS_tarvex_gcp_register_target_bin_path,
      std::string("-vault_type=") + kGCPVaultType,
      "-node_ips=" + node_ips,
      "-external_target_name=" + t.target_name(),
      std::string("-usage_type=") + (next_gen ? kArchivalUsageType : kTieringUsageType),
      "-compression_enabled=true",
      "-encryption_enabled=true",
      "-bucket_name=" + t.bucket_name(),
      "-goog_project_id=" + t.project_id(),
      "-goog_client_email=" + t.client_email_id(),
      "-goog_client_private_key_file_loc=" + t.client_private_key_file_path(),
      "-tier_type=" + t.tier_type(),
      "-quelby_cli_file_path=" + FLAGS_tarvex_gcp_quelby_cli_file_path,
      "-cluster_username=" + FLAGS_gcp_cluster_username,
      connectors::kClusterPasswordArg + FLAGS_gcp_cluster_password,
      "-skip_password_prompt=" + Bool(FLAGS_gcp_cluster_skip_password_prompt),
      "-skip_force_password_change=" + Bool(FLAGS_gcp_cluster_skip_force_password_change),
      "-issue_quelby_cli_timeout_minutes=" + FLAGS_issue_quelby_cli_timeout_minutes,
      "-created_associated_viewbox=" + Bool(next_gen),
  };
  if (next_gen) {
    args.push_back("-forever_incremental_enabled=" +
                   Bool(FLAGS_tarvex_gcp_forever_incremental_archival_enabled));
    args.push_back("-dedup_enabled=" + Bool(FLAGS_tarvex_gcp_source_side_dedup_enabled));
    args.push_back(std::string("-view_box_name=") + kDefaultStorageDomain);
  }
  return args;
}

void IssueRegisterTargetRequestOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  LOG(INFO) << "Issuing register target request";
  RegisterExternalTarget(RegisterArgs(), 0);
}

void IssueRegisterTargetRequestOp::RegisterExternalTarget(std::vector<std::string> args,
                                                          int32_t attempt) {
  VLOG(1) << "Issuing the following command: " << connectors::MaskedCommandLine(args);
  if (attempt == 0) AutoRefresh("Target creation");
  connectors::ChildRun run;
  run.args = args;
  run.output_label = "Tarvex cluster creator";
  run.what = "The target registration";
  run.limit_secs = std::max<int64_t>(1, FLAGS_tarvex_gcp_cloud_cluster_creator_wait_timeout_secs);
  connectors::RunChild(
      *this, [this](Callback cb) { return Wrap(std::move(cb)); }, std::move(run),
      [this, args = std::move(args), attempt](const connectors::ChildEnd& end) {
        error_ = end.code;
        error_detail_ = end.detail;
        if (error_ == base::ErrorProto::kNoError) {
          Finish();
          return;
        }
        const std::string failure = StringPrintf(
            "Cluster creation failed with error code: %d, details: %s.", error_, error_detail_.c_str());
        progress_reporter_(failure);
        LOG(WARNING) << "Encountered error: " << failure;
        if (attempt < FLAGS_tarvex_gcp_max_retries_to_register_external_target) {
          progress_reporter_("Retrying the registration of external target.");
          runner_->Add(Wrap([this, args, attempt] { RegisterExternalTarget(args, attempt + 1); }),
                       std::max(0, FLAGS_tarvex_gcp_register_external_target_retry_delay_ms));
          return;
        }
        progress_reporter_("Unable to register external target. Pleasecontact Tarvex support.");
        Finish();
      });
}

}  // namespace tarvex::pellix::cloud::gcp
