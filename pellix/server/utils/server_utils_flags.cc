#include "pellix/server/utils/server_utils_flags.h"

#include <re2/re2.h>

#include <cstdlib>

#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "pellix/server/utils/health_check.h"
#include "util/goflag/flag_table.h"
#include "util/hal/node_model_seam.h"
#include "util/utils/node_switches.h"
#include "util/utils/setup.h"

namespace pellix::server::utils {

namespace {

using goflag::FlagDef;
using goflag::FlagType;

constexpr const char* kPellixDataDir = "/home_tarvex_data/pellix";

constexpr FlagDef kFaultInjectionFlags[] = {
    {"pellix_crash_threshold_secs", FlagType::kInt64, "0",
     "Crash pellix if it has been running at least for time specified by this threshold and with probability "
     "defined by pellix_crash_probability_pct flag. A default value of 0 means crash will happen with "
     "pellix_crash_probability_pct, if it is set. This should be used with non-release builds only."},
    {"pellix_crash_probability_pct", FlagType::kInt64, "0",
     "This flag defines the probability % with which pellix will be crashed. If pellix_crash_threshold_secs flag "
     "is set, the attempt to crash will be made only after pellix_crash_threshold_secs seconds have passed since "
     "it has been running. Values can be in the range [0, 100]. A default value of 0 means it will never crash. "
     "This should be used with non-release builds only."},
    {"pellix_crash_max_delay_secs", FlagType::kInt64, "0",
     "This flag defines the max delay in seconds after which pellix will be crashed once other crash conditions "
     "have been met. The exact delay will be randomly chosen at a nanosecond resolution from between 0 and this "
     "value. A default value of 0 means no delay before crashing. This should be used with non-release builds "
     "only."},
};

constexpr FlagDef kCertFlags[] = {
    {"node_root_ca_dir", FlagType::kString, "/home/tarvex/data/zentor/rootca",
     "Path to the directory where the root ca key & crt are stored."},
    {"node_custom_certs_dir", FlagType::kString, "/home/tarvex/data/pellix/customcerts",
     "Path to the directory where the custom certs for the node are stored."},
    {"fqdn_for_node_default_certificate", FlagType::kString, "zentor.tarvex.local",
     "Default common name used by zentor client to connect to grpc server."},
    {"pellix_node_addition_certs_dir", FlagType::kString, "/home/tarvex/data/pellix/node_addition",
     "Path to the directory where the custom certs for the node are stored."},
    {"pellix_internode_enc_host_mapping_json_file_path", FlagType::kString,
     "/home/tarvex/data/pellix/host_mapping.json", "Path in which the mapping of ip to fqdn is found ."},
    {"kernel_fips_enable_file_path", FlagType::kString, "/etc/default/KERNEL_FIPS_ENABLE",
     "Path to the file which specifies if fips is enabled."},
    {"pellix_started_secure_https_server", FlagType::kString,
     "/home/tarvex/data/pellix/pellix_started_secure_https_server",
     "Flag which states if the node has started the secure server."},
    {"cluster_wide_pellix_started_secure_https_server", FlagType::kString,
     "/home/tarvex/data/pellix/cluster_wide_pellix_started_secure_https_server",
     "Flag which states if all nodes in the cluster have started the secure server."},
    {"disable_pellix_https_server", FlagType::kBool, "false",
     "Flag to disable pellix https server and fall back to http server."},
    {"https_key_reload_retry_count", FlagType::kInt64, "15", "max retry count for the key and certificate reload."},
    {"disable_gorsk_agent_https_server", FlagType::kBool, "true",
     "Flag to disable gorsk agent https server and fall back to http server."},
};

constexpr FlagDef kNodeAgentFlags[] = {
    {"mastership_interface_error_retry_delay_msecs", FlagType::kUint64, "1000",
     "Delay in msecs before retrying operations."},
    {"node_network_config_yaml_path", FlagType::kString, "/home/tarvex/data/pellix",
     "Path to store node_network_config.yaml file."},
};

constexpr FlagDef kRoutingFlags[] = {
    {"bgp_default_keepalive_timer", FlagType::kInt64, "10", "BGP default keepalive timer."},
    {"bgp_default_hold_timer", FlagType::kInt64, "30", "BGP default hold timer."},
    {"bgp_default_redistribute_connected", FlagType::kBool, "true", "BGP redistributed connected or not."},
};

// The SPIRE flags up to spire_svid_ttl, to spire_log_level, and the rest.
constexpr FlagDef kSpireFlagsA[] = {
    {"spire_server_dir", FlagType::kString, "/home_tarvex_data/pellix/spire_server",
     "Spire directory server config/data resides."},
    {"spire_agent_dir", FlagType::kString, "/home_tarvex_data/pellix/spire_agent",
     "Spire directory agent config/data resides."},
    {"spire_upstream_dir", FlagType::kString, "/home_tarvex_data/pellix/spire_upstream",
     "Spire directory Root CA resides."},
    {"spire_ca_ttl", FlagType::kString, "720h", "Spire CA TTL."},
    {"root_ca_ttl", FlagType::kInt64, "3650", "Root CA TTL."},
    {"root_ca_rsa_key_pair_size", FlagType::kInt64, "4096", "RSA Key pair size."},
    {"spire_svid_ttl", FlagType::kString, "24h", "Spire SVID TTL."},
};
constexpr FlagDef kSpireFlagsB[] = {
    {"spire_log_level", FlagType::kString, "INFO", "Spire log level."},
};
constexpr FlagDef kSpireFlagsC[] = {
    {"spire_data_store_type", FlagType::kString, "sqlite3", "Spire Datastore type."},
    {"spire_data_store", FlagType::kString, "/home_tarvex_data/pellix/spire_server/datastore.sqlite3",
     "Spire Datastore path."},
    {"spire_keys_path", FlagType::kString, "/home_tarvex_data/pellix/spire_server/keys.json", "Spire keys path."},
    {"spire_agent_socket_path", FlagType::kString, "/home_tarvex_data/pellix/spire_agent/agent.sock",
     "Spire agent socket path."},
    {"spire_agent_insecure_bootstrap", FlagType::kBool, "false", "Spire agent insecure bootstrap."},
    {"spire_trust_domain", FlagType::kInt64, "1", "Spire trust domain. 1=Single, 2=PerNode."},
    {"spire_server_ip", FlagType::kString, "127.0.0.1", "Spire server IP."},
    {"enable_service_identity", FlagType::kBool, "true", "If true, service identity is enabled in the system."},
    {"use_spire_service_identity", FlagType::kBool, "true", "If true, spire service identity is used."},
    {"transfer_root_ca_max_retries", FlagType::kUint64, "10",
     "Maximum number of times to retry transferring Root CA."},
    {"transfer_root_ca_retry_interval", FlagType::kUint64, "1",
     "Retry interval in seconds between retries of transferring Root CA."},
    {"spire_agent_token_max_retries", FlagType::kUint64, "10", "Maximum number of times to retry to gte join token."},
    {"svid_file_name", FlagType::kString, "svid.pem", "File to store Workload SVID."},
    {"svid_key_file_name", FlagType::kString, "svid_key.pem", "File to store Workload SVID Key."},
    {"svid_bundle_file_name", FlagType::kString, "svid_bundle.pem", "File to store Workload SVID Bundle."},
    {"spire_service_identity_enabled_file_path", FlagType::kString,
     "/home/tarvex/data/pellix/spire_service_identity_enabled",
     "File which states if spire service identity is enabled."},
};

constexpr FlagDef kSshStoreFlags[] = {
    {"ssh_key_pair_store_dir_path", FlagType::kString, "/home/tarvex/data/pellix/ssh/",
     "Path to store adapter specific ssh keys in pellix data directory."},
};
constexpr FlagDef kSshFlags[] = {
    {"default_node_ssh_private_key_path", FlagType::kString, "/home/tarvex/software/sprall/conf/ssh_keys/id_rsa",
     "Path to the SSH private key used by default for the node."},
    {"default_node_ssh_public_key_path", FlagType::kString,
     "/home/tarvex/software/sprall/conf/ssh_keys/id_rsa.pub",
     "Path to the SSH public key used by default for the node."},
    {"node_ssh_key_dir", FlagType::kString, "/home/tarvex/.ssh",
     "Path to the directory where the node SSH keys are stored."},
    {"node_support_user_ssh_key_dir", FlagType::kString, "/home/support/.ssh",
     "Path to the directory where the support user SSH keys are stored."},
    {"use_free_node_ssh_key", FlagType::kBool, "true",
     "If set to true ssh utils shall alternatively use cluster and free ssh private key to transfer and execute "
     "ssh and scp commands."},
};
constexpr FlagDef kKernelFlags[] = {
    {"disable_ipv4_forward", FlagType::kBool, "false", "Specifies whether to disable ipv4 forwarding."},
    {"disable_strict_ipv4_filter", FlagType::kBool, "true", "Specifies whether to disbale ipv4 filter."},
    {"virtual_memory_free_kbytes_percent", FlagType::kFloat64, "0.015",
     "Specifies vm.min_free_kbytes. Caution should be exercised before changing the default value of this."},
};
constexpr FlagDef kUpgradeServerFlags[] = {
    {"allow_missing_compatibility_info", FlagType::kBool, "false",
     "If true, we treat missing upgrade or hardware compatibility info as valid. This should not be used in "
     "production."},
    {"skip_all_compatibility_checks", FlagType::kBool, "false",
     "If true, we skip all compatibility checks. This should not be used in production."},
    {"upgrade_server_request_timeout_secs", FlagType::kInt64, "5",
     "Timeout in seconds to use when querying the upgrade server."},
    {"plimb_server", FlagType::kString, "",
     "Hostname or IP address of the Plimb server to sync with. If this is empty, then one of the default servers "
     "will be used."},
    {"skip_cert_verify", FlagType::kBool, "false",
     "Skip the certificate verification step by client in case of a self-signed certificate used by the server."},
    {"client_cert", FlagType::kString, "", "Absolute file path for the certificate."},
    {"client_key", FlagType::kString, "", "Absolute file path for the certificate key."},
};
constexpr FlagDef kUpgradeFlags[] = {
    {"pellix_upgrade_preserve_glob_files", FlagType::kString, "/usr/samplePath/*,/usr/samplePath1/ovs-*",
     "List of comma separated glob files to be preserved across upgrades."},
    {"pellix_upgrade_preserve_files", FlagType::kString, "/usr/samplePath2/1.txt,/usr/samplePath3/symlink1",
     "List of comma separated files to be preserved across upgrades."},
    {"pellix_upgrade_linux_release_rpm_url", FlagType::kString, "",
     "URL specifying Linux release rpm used to bootstrap /spare partition during custom baseos installation."},
    {"skip_upgrade_prerequisite_features_check", FlagType::kBool, "true",
     "Boolean flag if set, will skip the prerequisite features check during upgrade."},
    {"validate_rindle_app_running", FlagType::kBool, "false",
     "If true, validate Rindle app running status as part of pre upgrade checks. Dont allow upgrade if any app is "
     "running"},
};

// Compatibility override tool.
constexpr FlagDef kCompatToolFlags[] = {
    {"compat_token_signing_url", FlagType::kString,
     "http://artifactory.tarvex.local/artifactory/pellix-tools/code_sign_test/CertsA", "Url of signature.properties."},
};

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// path with its first "/etc" replaced by root.
std::string Rebase(const std::string& path, const std::string& root) {
  std::string out = path;
  auto pos = out.find("/etc");
  if (pos != std::string::npos) out.replace(pos, 4, root);
  return out;
}

ServerUtilsState& State() {
  static ServerUtilsState* s = new ServerUtilsState();
  return *s;
}

}  // namespace

const ServerUtilsState& ServerUtils() { return State(); }

const re2::RE2& spireEntryFieldRx() {
  static const re2::RE2 rx(R"((\w.+\w)\s+:\s+(\S+))");
  return rx;
}
const re2::RE2& kReRootUUID() {
  static const re2::RE2 rx(R"(root=UUID=(\S+))");
  return rx;
}
const re2::RE2& kReKernelVersion() {
  static const re2::RE2 rx(R"(\d+\.\d+)");
  return rx;
}

bool& FLAG_DisableIpv4Forward() { return goflag::MustVar<bool>("disable_ipv4_forward"); }
bool& FLAGS_EnableSpireServiceIdentity() { return goflag::MustVar<bool>("enable_service_identity"); }
bool& FLAGS_UseSpireServiceIdentity() { return goflag::MustVar<bool>("use_spire_service_identity"); }

std::string ExtendedSearchPath(const char* oldPath) {
  if (oldPath == nullptr || *oldPath == '\0') return kSoftwareBinDir;
  return std::string(oldPath) + ":" + kSoftwareBinDir;
}

void ApplyBuildTypeDefaults(const std::string& buildType) {
  if (buildType == "qa") goflag::MustVar<std::string>("spire_svid_ttl") = "30m";
}

void EnableOrDisableServiceIdentity() {
  bool off = util::hal::IsCorvathVariant() || util::hal::IsCloudVariant();
  if (!off) {
    int32_t chassis = util::hal::FindHardwareModel();
    off = chassis == util::hal::VirtualTenantVE || chassis == util::hal::VirtualTrevanHyperv;
  }
  off = off || util::hal::IsLanthorOnPremVariant() || util::utils::IsDodinModeEnabled();
  FLAGS_EnableSpireServiceIdentity() = !off;
  FLAGS_UseSpireServiceIdentity() = !off;
}

void InitServerUtils() {
  static bool done = false;
  if (done) return;
  done = true;
  ServerUtilsState& st = State();
  // 1. Data directory (the patterns compile on first use).
  st.FLAGS_PellixDataDir = kPellixDataDir;
  // 2-3. Fault injection, certificates, the health-check settings.
  goflag::RegisterFlagTable(kFaultInjectionFlags);
  goflag::RegisterFlagTable(kCertFlags);
  st.serviceToTlsConfigMap.clear();
  RegisterHealthCheckFlags();
  // 4. Search path for programs started by bare name.
  ::setenv("PATH", ExtendedSearchPath(std::getenv("PATH")).c_str(), 1);
  // 5. Node agent operation and the network configuration copies.
  goflag::RegisterFlagTable(kNodeAgentFlags);
  st.networkConfigPath = tarvex::configs::NodeConfigProto::default_instance().network_config_filepath();
  const std::string backup = "/home/tarvex/data/pellix/networking_backup";
  const std::string golden = "/home/tarvex/software/sprall/conf/networking_golden";
  st.resetNetworkConfigPath = Join(backup, "network_config.json");
  st.resetNetworkScriptsPath = Rebase("/etc/sysconfig/network-scripts", backup);
  st.goldenNetworkScriptsPath = Rebase("/etc/sysconfig/network-scripts", golden);
  st.resetNetworkPath = Rebase("/etc/sysconfig/network", backup);
  st.goldenNetworkPath = Rebase("/etc/sysconfig/network", golden);
  st.resetIproute2Path = Rebase("/etc/iproute2", backup);
  st.goldenIproute2Path = Rebase("/etc/iproute2", golden);
  st.resetOpenvswitchPath = Rebase("/etc/openvswitch", backup);
  st.goldenOpenvswitchPath = Rebase("/etc/openvswitch", golden);
  st.resetSysctlPath = Rebase("/etc/sysctl.conf", backup);
  st.goldenSysctlPath = Rebase("/etc/sysctl.conf", golden);
  // 6. Routing.
  goflag::RegisterFlagTable(kRoutingFlags);
  // 7. Service identity.
  goflag::RegisterFlagTable(kSpireFlagsA);
  ApplyBuildTypeDefaults(std::get<1>(util::utils::BuildInfo()));
  goflag::RegisterFlagTable(kSpireFlagsB);
  const std::string& level = goflag::MustVar<std::string>("spire_log_level");
  st.KSpireServerLogFile = "/home/tarvex/logs/spire_server." + level;
  st.KSpireAgentLogFile = "/home/tarvex/logs/spire_agent." + level;
  goflag::RegisterFlagTable(kSpireFlagsC);
  st.SpireServerConfigPath = Join(goflag::MustVar<std::string>("spire_server_dir"), "config.json");
  st.SpireAgentConfigPath = Join(goflag::MustVar<std::string>("spire_agent_dir"), "config.json");
  EnableOrDisableServiceIdentity();
  // 8. SSH, kernel, upgrade server and upgrades.
  goflag::RegisterFlagTable(kSshStoreFlags);
  goflag::RegisterFlagTable(kSshFlags);
  goflag::RegisterFlagTable(kKernelFlags);
  goflag::RegisterFlagTable(kUpgradeServerFlags);
  goflag::RegisterFlagTable(kUpgradeFlags);
  goflag::RegisterFlagTable(kCompatToolFlags);
}

}  // namespace pellix::server::utils
