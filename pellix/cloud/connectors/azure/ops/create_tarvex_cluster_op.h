// Forms the cluster on its new VMs: runs the outside cluster creator with
// the cluster's settings, then, for the xlarge and nextGen sizes, quelby_cli
// command sets on one VM through Run Command.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_TARVEX_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_TARVEX_CLUSTER_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/azure/ops/script_line.h"

DECLARE_string(pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd);
DECLARE_int32(pellix_cloud_azure_tarvex_cloud_cluster_creator_max_wait_secs);
DECLARE_string(tarvex_azure_quelby_cli_file_path);
DECLARE_bool(azure_cluster_skip_password_prompt);
DECLARE_bool(azure_cluster_skip_force_password_change);
DECLARE_string(azure_cluster_default_admin_password);
DECLARE_string(azure_cluster_new_admin_password);

namespace tarvex::pellix::cloud::azure {

class CreateTarvexClusterOp : public ClusterOpBase {
 public:
  struct ExternalTargetParams {
    std::string storage_account_name;
    std::string storage_container_name;
    std::string storage_access_key;
    std::string target_name;
    bool is_gov_target = false;
    std::string managed_identity_client_id;
  };
  struct AzureKMSCreateParams {
    std::string kms_key_name;
    std::string key_vault_url;
    std::string keyvault_key_name;
  };
  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    std::string name;
    std::function<void(const std::string&)> progress_reporter;
    std::vector<std::string> node_ips;
    std::string ntp_servers;
    std::string dns_server;
    std::string domain_name;
    std::string subnet_gateway;
    std::string subnet_mask;
    int32_t replication_factor = 0;
    bool is_encryption_enabled = false;
    bool should_create_cluster = true;
    std::string cluster_name;
    std::string host_name;
    std::string apps_subnet;
    std::string apps_subnet_mask;
    int32_t cluster_type = 0;
    std::shared_ptr<ExternalTargetParams> external_target;
    std::shared_ptr<AzureKMSCreateParams> azure_kms;
    std::string vm_name;
    std::string resource_group_name;
  };
  using OutputCb = std::function<void(const AzureConnectorInterface::GetOperationStatusResult&)>;

  explicit CreateTarvexClusterOp(Params params);

  std::string PrivateIpList() const;
  // The creator's argument vector.
  std::vector<std::string> CreatorArgv() const;
  // The command sets, as sent and as logged.
  std::vector<ScriptLine> XLargeCommands() const;
  ScriptLine KmsCommand() const;
  ScriptLine NextGenCommand(int64_t kms_server_id) const;
  // The KMS id of the output of the KMS command; 0 when it holds none.
  static int64_t FetchKMSId(const std::string& output);

 protected:
  void StartImpl() override;

 private:
  void OnCreatorExit(const std::shared_ptr<util::misc::ProcessReturnCode>& code);
  void RunCommands(OutputCb cb);
  void PopulateAndRunCommandsForXLCluster();
  void PopulateAndRunCommandsForVEZACluster(int64_t kms_server_id);
  void PopulateAndRunCommandsForExternalAzureKMS();
  std::vector<std::string> Secrets() const;
  const ExternalTargetParams& Target() const;
  std::string VaultType() const;

  Params params_;
  std::vector<ScriptLine> commands_;
  int64_t run_attempts_ = 0;
  std::string refusal_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_TARVEX_CLUSTER_OP_H_
