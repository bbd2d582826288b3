#include "pellix/cloud/connectors/azure/ops/create_tarvex_cluster_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstdlib>
#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "pellix/cloud/connectors/azure/ops/run_command_op.h"
#include "pellix/cloud/connectors/azure/util.h"

DEFINE_string(pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd,
              "/home/tarvex/bin/tools/tarvex_azure_cloud_cluster_creator",
              "Full path of the program that configures the VMs and creates the Tarvex cluster.");
DEFINE_int32(pellix_cloud_azure_tarvex_cloud_cluster_creator_max_wait_secs, 4 * 3600,
             "Seconds to wait for the cluster creator program before it is stopped.");
DEFINE_string(tarvex_azure_quelby_cli_file_path, "/home/tarvex/bin/quelby_cli", "Full path to quelby_cli command");
DEFINE_bool(azure_cluster_skip_password_prompt, true, "Whether to skip password prompt while using quelby_cli.");
DEFINE_bool(azure_cluster_skip_force_password_change, true,
            "Whether to skip force password change while using quelby_cli.");
DEFINE_string(azure_cluster_default_admin_password, "qorvu",
              "Password of the cluster's admin user before it is changed.");
DEFINE_string(azure_cluster_new_admin_password, "zebra946",
              "Password that the xlarge cluster commands set for the admin user.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr char kDefaultStorageDomain[] = "DefaultStorageDomain";
constexpr char kVaultCloudSpillUsageType[] = "cloud-spill";
constexpr char kVaultArchivalUsageType[] = "archival";
constexpr char kAzureStandardVaultType[] = "Microsoft-Azure";
constexpr char kAzureGovVaultType[] = "Azure-Gov-Cloud";
constexpr char kAzureTierType[] = "Azure-hot";
constexpr char kAzureKMSAuthMethod[] = "AzureManagedIdentity";
constexpr char kAzureKMSType[] = "TarvexManaged";
constexpr char kKMSServerIdKeyword[] = "KMSSERVERID";
constexpr char kKMSServerTypeKeyword[] = "KMSTYPE";
constexpr char kNoServer[] = "Unable to connect to server";

const char* Bool(bool b) { return b ? "true" : "false"; }

// cli --username=admin --password=<password>
ScriptLine AdminLine(const std::string& password) {
  ScriptLine line;
  line.Value(FLAGS_tarvex_azure_quelby_cli_file_path).Text(" --username=admin").Text(" --password=").Secret(password);
  return line;
}

}  // namespace

CreateTarvexClusterOp::CreateTarvexClusterOp(Params params)
    : ClusterOpBase(TakeBase(params, params.name)), params_(std::move(params)) {
  CHECK_EQ(params_.subnet_gateway.empty(), params_.subnet_mask.empty());
  if (FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd.empty()) {
    refusal_ = "The path of the cluster creator program is not set.";
  }
}

std::string CreateTarvexClusterOp::PrivateIpList() const {
  std::string out;
  for (const std::string& ip : params_.node_ips) out += (out.empty() ? "" : ",") + ip;
  return out;
}

std::vector<std::string> CreateTarvexClusterOp::CreatorArgv() const {
  const Params& p = params_;
  const char* size = "large";
  switch (p.cluster_type) {
    case 0: size = "small"; break;
    case 1: size = "medium"; break;
    case 3: size = "xlarge"; break;
    case 4: size = "nextGen"; break;
    default: break;
  }
  std::vector<std::string> argv = {
      FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd,
      "-pellix_cloud_cluster_name=" + p.cluster_name,
      "-pellix_cloud_public_ips=" + PrivateIpList(),
      "-pellix_cloud_private_ips=" + PrivateIpList(),
      "-pellix_cloud_subnet_gateway=" + (p.subnet_gateway.empty() ? std::string("10.0.0.1") : p.subnet_gateway),
      "-pellix_cloud_subnet_mask=" + (p.subnet_mask.empty() ? std::string("255.255.255.0") : p.subnet_mask),
      "-pellix_cloud_ntp_servers=" + p.ntp_servers,
      "-pellix_cloud_dns_server=" + p.dns_server,
      "-pellix_cloud_dn=" + p.domain_name,
      StringPrintf("-metadata_fault_tolerance=%d", p.replication_factor - 1),
      std::string("-pellix_cloud_is_encryption_enabled=") + Bool(p.is_encryption_enabled),
      "-pellix_cloud_host_name=" + p.host_name,
      std::string("-pellix_cloud_cluster_size=") + size,
      "-quelby_cli_file_path=" + FLAGS_tarvex_azure_quelby_cli_file_path,
      std::string("-skip_password_prompt=") + Bool(FLAGS_azure_cluster_skip_password_prompt),
      std::string("-skip_force_password_change=") + Bool(FLAGS_azure_cluster_skip_force_password_change),
  };
  if (!p.apps_subnet.empty() && !p.apps_subnet_mask.empty()) {
    argv.push_back("-pellix_cloud_apps_subnet=" + p.apps_subnet);
    argv.push_back("-pellix_cloud_apps_subnet_mask=" + p.apps_subnet_mask);
  }
  return argv;
}

void CreateTarvexClusterOp::StartImpl() {
  VLOG(1) << "Started creating Tarvex cluster";
  if (!refusal_.empty()) {
    Fail(ErrorProto::kInvalidRequest, refusal_);
    return;
  }
  const std::vector<std::string> argv = CreatorArgv();
  if (!params_.should_create_cluster) {
    LOG(INFO) << "Please issue the following command to create the Tarvex cluster: " << Join(argv, " ", true);
    FinishWith(base::Error());
    return;
  }
  RunChild(
      argv, "",
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        VLOG(1) << "Azure Tarvex cluster creator stdout: " << chunk->ToString();
        LOG(INFO) << "stdout: Creating the Tarvex Cluster...";
      },
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(ERROR) << "Azure Tarvex cluster creator stderr: " << chunk->ToString();
      },
      FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_max_wait_secs,
      [this](std::shared_ptr<util::misc::ProcessReturnCode> code) { OnCreatorExit(code); });
}

void CreateTarvexClusterOp::OnCreatorExit(const std::shared_ptr<util::misc::ProcessReturnCode>& code) {
  if (!code) {
    SetError(ErrorProto::kTimeout,
             StringPrintf("The cluster creator did not end within %d seconds.",
                          FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_max_wait_secs));
  } else if (code->exited()) {
    const int status = code->exitStatus();
    SetError(static_cast<ErrorProto::Type>(status),
             status == 0 ? std::string() : StringPrintf("Subprocess failed, exit code: %d", status));
  } else {
    SetError(ErrorProto::kCloudClusterCreateError, code->str());
  }
  if (error_ != ErrorProto::kNoError) {
    progress_reporter_(StringPrintf("Create cluster failed with error code: %d, details: %s", error_,
                                    error_detail_.c_str()));
    progress_reporter_("Please contact Tarvex support.");
    EndOp();
    return;
  }
  if (params_.cluster_type == CloudClusterInfo::kXLarge) {
    PopulateAndRunCommandsForXLCluster();
  } else if (params_.cluster_type == CloudClusterInfo::kNextGen) {
    if (params_.azure_kms) {
      PopulateAndRunCommandsForExternalAzureKMS();
    } else {
      PopulateAndRunCommandsForVEZACluster(0);
    }
  } else {
    FinishWith(base::Error());
  }
}

std::vector<std::string> CreateTarvexClusterOp::Secrets() const {
  return {FLAGS_azure_cluster_default_admin_password, FLAGS_azure_cluster_new_admin_password,
          Target().storage_access_key};
}

const CreateTarvexClusterOp::ExternalTargetParams& CreateTarvexClusterOp::Target() const {
  static const ExternalTargetParams kNone;
  return params_.external_target ? *params_.external_target : kNone;
}

std::string CreateTarvexClusterOp::VaultType() const {
  return Target().is_gov_target ? kAzureGovVaultType : kAzureStandardVaultType;
}

void CreateTarvexClusterOp::RunCommands(OutputCb cb) {
  VLOG(1) << "Run commands";
  AzureConnectorInterface::RunCommandParams p;
  p.base_params = SubBase();
  p.resource_group_name = params_.resource_group_name;
  p.vm_name = params_.vm_name;
  p.run_command_request = std::make_shared<RunCommandRequest>();
  p.run_command_request->set_commandid("RunShellScript");
  p.run_command_request->add_script("#!/bin/sh");
  for (const ScriptLine& line : commands_) {
    LOG(INFO) << "Running command: " << line.shown();
    p.run_command_request->add_script(line.line());
  }
  auto op = std::make_shared<RunCommandOp>(std::move(p));
  RunCommandOp* raw = op.get();
  StartSub(std::move(op), [this, raw, cb = std::move(cb)](const base::Error& error) {
    if (!error.ok()) {
      TakeError(error);
      progress_reporter_(StringPrintf("Post cluster creation commands failed with error code: %d, details: %s",
                                      error_, error_detail_.c_str()));
      progress_reporter_("Please contact Tarvex support.");
      EndOp();
      return;
    }
    AzureConnectorInterface::GetOperationStatusResult result;
    result.response = raw->output();
    LOG(INFO) << MaskSecrets(result.response, Secrets());
    if (result.response.find(kNoServer) != std::string::npos && run_attempts_ < FLAGS_pellix_azure_ops_max_retries) {
      ++run_attempts_;
      LOG(INFO) << "Retry attempt: " << run_attempts_;
      After(GetRetryDelayMsecs(static_cast<int>(run_attempts_)), [this, cb] { RunCommands(cb); });
      return;
    }
    cb(result);
  });
}

std::vector<ScriptLine> CreateTarvexClusterOp::XLargeCommands() const {
  const ExternalTargetParams& t = Target();
  const std::string& pw = FLAGS_azure_cluster_new_admin_password;
  // quelby_cli takes a password flag only together with skipping the prompt.
  auto admin = [&pw] {
    ScriptLine line = AdminLine(pw);
    line.Text(" --skip_password_prompt=true --skip_force_password_change=true");
    return line;
  };
  std::vector<ScriptLine> lines(5);
  lines[0]
      .Value(FLAGS_tarvex_azure_quelby_cli_file_path)
      .Text(" --new-password=")
      .Secret(pw)
      .Text(" --confirm-password=")
      .Secret(pw)
      .Text(" --skip_force_password_change=false");
  lines[1] = admin();
  lines[1]
      .Text(" vault create")
      .Text(" azure-storage-access-key=")
      .Secret(t.storage_access_key)
      .Text(" azure-storage-account-name=")
      .Value(t.storage_account_name)
      .Text(" bucket-name=")
      .Value(t.storage_container_name)
      .Text(" name=")
      .Value(t.target_name)
      .Text(" compression-enabled=true encryption-enabled=true")
      .Text(std::string(" usage-type=") + kVaultCloudSpillUsageType)
      .Text(" vault-type=")
      .Value(VaultType())
      .Text(std::string(" tier-type=") + kAzureTierType)
      .Text(" | head -n 15");
  lines[2] = admin();
  lines[2]
      .Text(" sd update")
      .Text(std::string(" name=") + kDefaultStorageDomain)
      .Text(" vault-name=")
      .Value(t.target_name)
      .Text(" | head -n 15");
  lines[3] = admin();
  lines[3]
      .Text(" sd update-hidden")
      .Text(std::string(" name=") + kDefaultStorageDomain)
      .Text(" downtier-delay-threshold-secs=0,0," + std::to_string(0) + ",0")
      .Text(" | head -n 15");
  lines[4] = admin();
  lines[4]
      .Text(" cluster update-io-pref-tier")
      .Text(" downtier-percent-thresholds=60,60," + std::to_string(50) + ",60")
      .Text(" | head -n 15");
  return lines;
}

ScriptLine CreateTarvexClusterOp::KmsCommand() const {
  const AzureKMSCreateParams kms = params_.azure_kms ? *params_.azure_kms : AzureKMSCreateParams();
  ScriptLine line = AdminLine(FLAGS_azure_cluster_default_admin_password);
  line.Text(" --skip_password_prompt=true")
      .Text(" --skip_force_password_change=true ")
      .Text("kms create-azure")
      .Text(" azure-client-id=")
      .Value(Target().managed_identity_client_id)
      .Text(std::string(" azure-kms-auth-method=") + kAzureKMSAuthMethod)
      .Text(" key-name=")
      .Value(kms.kms_key_name)
      .Text(" keyvault-url=")
      .Value(kms.key_vault_url)
      .Text(" keyvault-key-name=")
      .Value(kms.keyvault_key_name)
      .Text(std::string(" vault-owner=") + kAzureKMSType);
  return line;
}

ScriptLine CreateTarvexClusterOp::NextGenCommand(int64_t kms_server_id) const {
  const ExternalTargetParams& t = Target();
  ScriptLine line = AdminLine(FLAGS_azure_cluster_default_admin_password);
  line.Text(" --skip_password_prompt=true").Text(" --skip_force_password_change=true").Text(" vault create");
  if (!t.storage_access_key.empty()) {
    line.Text(" azure-storage-access-key=").Secret(t.storage_access_key);
  } else {
    line.Text(" azure-client-id=").Value(t.managed_identity_client_id);
  }
  line.Text(" azure-storage-account-name=")
      .Value(t.storage_account_name)
      .Text(" bucket-name=")
      .Value(t.storage_container_name)
      .Text(" name=")
      .Value(t.target_name)
      .Text(" compression-enabled=true ")
      .Text(" encryption-enabled=true")
      .Text(std::string(" usage-type=") + kVaultArchivalUsageType)
      .Text(" vault-type=")
      .Value(VaultType())
      .Text(std::string(" tier-type=") + kAzureTierType)
      .Text(" forever-incremental-enabled=true")
      .Text(" dedup-enabled=true")
      .Text(std::string(" view-box-name=") + kDefaultStorageDomain);
  if (kms_server_id >= 1) line.Text(" kms-server-id=" + std::to_string(kms_server_id));
  line.Text(" | head -n 20");
  return line;
}

void CreateTarvexClusterOp::PopulateAndRunCommandsForXLCluster() {
  VLOG(1) << "Populating commands for XL Cluster.";
  for (ScriptLine& line : XLargeCommands()) commands_.push_back(std::move(line));
  RunCommands([this](const AzureConnectorInterface::GetOperationStatusResult&) { FinishWith(base::Error()); });
}

void CreateTarvexClusterOp::PopulateAndRunCommandsForExternalAzureKMS() {
  VLOG(1) << "Populating commands for Azure kms creation";
  commands_.push_back(KmsCommand());
  RunCommands([this](const AzureConnectorInterface::GetOperationStatusResult& result) {
    if (result.response.find("KMS SERVER ID") == std::string::npos) {
      FinishWith(base::Error());
      return;
    }
    const int64_t id = FetchKMSId(result.response);
    commands_.pop_back();
    PopulateAndRunCommandsForVEZACluster(id);
  });
}

void CreateTarvexClusterOp::PopulateAndRunCommandsForVEZACluster(int64_t kms_server_id) {
  VLOG(1) << "Populating commands for VEZA Cluster.";
  VLOG(1) << "KMS server id : " << kms_server_id;
  commands_.push_back(NextGenCommand(kms_server_id));
  RunCommands([this](const AzureConnectorInterface::GetOperationStatusResult&) { FinishWith(base::Error()); });
}

int64_t CreateTarvexClusterOp::FetchKMSId(const std::string& output) {
  std::string text;
  for (char c : output) {
    if (c != ' ') text.push_back(c);
  }
  const size_t id_at = text.find(kKMSServerIdKeyword);
  if (id_at == std::string::npos) return 0;
  const size_t start = id_at + 12;
  if (start > text.size()) return 0;
  const size_t type_at = text.find(kKMSServerTypeKeyword);
  std::string id;
  if (type_at == std::string::npos || type_at < start + 1) {
    id = type_at == std::string::npos ? text.substr(start) : std::string();
  } else {
    id = text.substr(start, type_at - 1 - start);
  }
  VLOG(1) << "KMS Id  :" << id << ":";
  // The leading digits count, with an optional sign before them.
  return std::strtoll(id.c_str(), nullptr, 10);
}

}  // namespace tarvex::pellix::cloud::azure
