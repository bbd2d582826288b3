#include "glog/glog.h"
#include "quelby/cli/commands/audit_logs.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/firewall_profile.h"
#include "quelby/cli/commands/service_identity.h"

namespace quelby::cli::commands {

using context::Entity;
using context::Operation;
using context::Param;
using context::ParamType;

namespace {
using T = context::ParamType;

constexpr ParamRow kAuditLogsListParams[] = {
    {"start-time", T::KInt64, 0, "",
     "Specifies a unix timestamp in microseconds, return only audit logs made after the start time."},
    {"end-time", T::KInt64, 0, "",
     "Specifies a unix timestamp in microseconds, return only audit logs made defore the end time."},
    {"action", T::KStringSlice, 0, "",
     "Specifies a list of actions, only audit logs containing these actions will be returned."},
    {"category", T::KStringSlice, 0, "",
     "Specifies a list of categories/entity types, only audit logs containing these entity types will be returned."},
};
constexpr OpRow kAuditLogsOps[] = {
    {"", "list", "ls", false, "List cluster audit logs", ListAuditLogs, kAuditLogsListParams, {}},
};
constexpr EntityTable kAuditLogs = {"audit-logs", "", "To run audit logs related operations", false, kAuditLogsOps};

std::function<void(EntityMap*)>& ExtraEntities() {
  static std::function<void(EntityMap*)> add;
  return add;
}
}  // namespace

namespace {
using T = ParamType;

constexpr ParamRow kPrivilegeListParams[] = {
    {"name", T::KString, 0, "", "Name of the Privilege to list"},
};
constexpr OpRow kPrivilegeOps[] = {
    {"", "list", "ls", false, "To list Privileges.", ListPrivileges, kPrivilegeListParams, {}},
};
constexpr EntityTable kPrivilegeTable = {"privilege", "", "To run any Privilege related operations.", false,
                                         kPrivilegeOps};

constexpr ParamRow kMfaUpdateParams[] = {
    {"is-cluster-mfa-enabled", T::KBool, 0, "", "Specifies if enable/disable cluster MFA."},
    {"authentication-types", T::KStringSlice, 0, "", "Specifies cluster MFA authentication types: totp, email."},
};
constexpr OpRow kMfaOps[] = {
    {"", "list", "ls", false, "To list MFA config on the cluster.", ListMfaConfig, {}, {}},
    {"", "update", "edit", false, "To update MFA config on the cluster.", UpdateMfaConfig, kMfaUpdateParams, {}},
};
constexpr EntityTable kMfaTable = {"mfa-config", "", "To run any cluster MFA config related operations.", false,
                                   kMfaOps};
}  // namespace

// sysctl, support-bundle and system-app.
namespace node_settings {
using T = ParamType;
constexpr ParamRow kSysctlUpdateParams[] = {
    {"sysctl-conf-names", T::KStringSlice, kRequired, "", "Comma separated list of sysctl config names."},
    {"value", T::KStringSlice, kRequired, "", "Comma separated list of sysctl config values."},
};
constexpr OpRow kSysctlOps[] = {
    {"", "list", "ls", false, "List sysctl configuration in nodes.", ListSysctlConfs, {}, {}},
    {"", "update", "edit", false, "Update sysctl configuration to nodes or cluster", UpdateSysctlConf,
     kSysctlUpdateParams, {}},
    {"", "reset", "", false, "Reset sysctl to default configuration.", ResetSysctlConf, {}, {}},
};
constexpr EntityTable kSysctl = {"sysctl", "", "Command to update sysctl configuration for nodes.", false, kSysctlOps};

constexpr ParamRow kBundleParams[] = {
    {"skip-solarvane-size-check", T::KBool, kHidden, "",
     "Flag to skip the solarvane size check. If set to true, solarvane data will generated no matter the size is. "
     "If set to false, generate solarvane data only if the size is less than 45M."},
    {"critical-logs-only", T::KBool, kHidden, "",
     "If set to true, only critical data will be collected like FATALS, gFlags, Stats. Heap files, physical agent "
     "logs, additional system information such as  lsblk, lscpi, netstat, df, lsscsi, lsof, ip, list of fans, "
     "dimms, ipmitool information, network information, iptable information will be skipped."},
};
constexpr OpRow kBundleOps[] = {
    {"", "generate", "", false, "To generate support bundle.", CreateSupportBundleOnAllNodes, kBundleParams, {}},
};
constexpr EntityTable kSupportBundle = {"support-bundle", "bundle", "To generate support bundle.", false, kBundleOps};

constexpr OpRow kSystemAppOps[] = {
    {"", "status", "", false, "To get the status of the System apps.", GetSystemAppStatus, {}, {}},
};
constexpr EntityTable kSystemApp = {"system-app", "", "To run any System app related operations.", false,
                                    kSystemAppOps};
}  // namespace node_settings

// firewall-ipset and service-identity.
namespace access_settings {
using T = ParamType;
constexpr OpRow kFirewallIpsetOps[] = {
    {"", "list", "ls", false, "To list the IP sets for firewall.", FirewallListIpsets, {}, {}},
};
constexpr EntityTable kFirewallIpset = {"firewall-ipset", "", "To run any Firewall ipset related operations.", false,
                                        kFirewallIpsetOps};

constexpr ParamRow kServiceIdentityPortsParams[] = {
    {"ports", T::KString, kRequired, "", "Comma seperated list of disabled ports"},
};
constexpr OpRow kServiceIdentityOps[] = {
    {"", "add-disabled-ports", "", false, "To add disabled ports  for service identity",
     ServiceIndentityAddDisabledPorts, kServiceIdentityPortsParams, {}},
    {"", "rm-disable-ports", "", false, "To remove disable ports for service identity",
     ServiceIndentityRemoveDisabledPorts, kServiceIdentityPortsParams, {}},
    {"", "status", "", false, "Show service identity status", ServiceIdentityStatus, {}, {}},
};
constexpr EntityTable kServiceIdentity = {"service-identity", "", "To run any Service Identity related operations.",
                                          false, kServiceIdentityOps};
}  // namespace access_settings

void SetExtraEntities(std::function<void(EntityMap*)> add) { ExtraEntities() = std::move(add); }

EntityMap RegisterAllCommands() {
  glog::V(2).Info("Loading entities map...");
  EntityMap m;
  auto add = [&m](Entity e) { m[e.Name] = std::move(e); };

  add(RegisterClusterCommands());
  add(RegisterDiskCommands());
  add(RegisterIpmiCommands());
  add(RegisterAppsCommands());
  add(RegisterBaseosPatchCommands());
  add(RegisterChassisCommands());
  add(BuildEntity(node_settings::kSysctl));
  add(BuildEntity(node_settings::kSupportBundle));
  add(BuildEntity(node_settings::kSystemApp));
  add(RegisterLdapProviderCommands());
  add(RegisterKMSConfigCommands());
  add(RegisterCertAuthCommands());
  add(RegisterCipherCommands());
  add(BuildEntity(kAuditLogs));
  add(RegisterCsrCommands());
  add(RegisterClientcsrCommands());
  add(RegisterNodeCsrCommands());
  add(RegisterTrustedCasCommands());
  add(RegisterNodeCommands());
  add(RegisterPatchCommands());
  add(RegisterRackCommands());
  add(RegisterStorageDomainCommands());
  add(RegisterViewBoxCommands());
  add(RegisterVaultCommands());
  add(RegisterUserQuotasCommands());
  add(RegisterUserCommands());
  add(RegisterGroupCommands());
  add(RegisterRoleCommands());
  add(BuildEntity(kPrivilegeTable));
  add(BuildEntity(kMfaTable));
  add(RegisterActiveDirectoryCommands());
  add(RegisterSwiftCommands());
  add(RegisterProtectionJobCommands());
  add(RegisterCustomReportingCommands());
  add(RegisterQosProfileCommands());
  add(RegisterQoSPrincipalCommands());
  add(RegisterRemoteClusterCommands());
  add(RegisterVYXConnectorConfigCommands());
  add(RegisterNfsShareCommands());
  add(RegisterViewCommands());
  add(RegisterAirgapCommands());
  add(RegisterFirewallProfileCommands());
  add(BuildEntity(access_settings::kFirewallIpset));
  add(RegisterSecurityConfigCommands());
  add(RegisterSupportServerCommands());
  add(BuildEntity(access_settings::kServiceIdentity));
  add(RegisterVlanCommands());
  add(RegisterNetworkResetCommands());
  add(RegisterRoutesCommands());
  add(RegisterTrevanVlanCommands());
  add(RegisterInterfaceCommands());
  add(RegisterBondCommands());
  add(RegisterIpCommands());
  add(RegisterInterfaceGroupCommands());

  Entity show_hidden{"show-hidden", "sh", "Turns on/off the display of hidden commands in the help.", {}, true};
  show_hidden.Ops["on"] = Operation{"on", "", "Turns on display of hidden commands in the help.", true, {},
                                    EnableShowHidden, {}};
  show_hidden.Ops["off"] = Operation{"off", "", "Turns off display of hidden commands in the help.", true, {},
                                     DisableShowHidden, {}};
  add(std::move(show_hidden));

  Entity set_option{"set-option", "set", "To set or override existing CLI options at runtime.", {}, false};
  Operation output{"output", "", "To control the CLI output format.", false, {}, SetOutputFormat, {}};
  Param format;
  format.Name = "format";
  format.HelpMessage = "Desired CLI output format at runtime, e.g. default, json, prettyjson.";
  format.IsRequired = true;
  format.Type = ParamType::KString;
  output.Params["format"] = format;
  set_option.Ops["output"] = std::move(output);
  add(std::move(set_option));

  Entity hide_secure{"hide-secure-param", "", "Hide the secure parameters and replace it with asterisks.", {}, true};
  hide_secure.Ops["on"] = Operation{"on", "", "Secure parameters will be replaced by asterisks.", true, {},
                                    HideSecure, {}};
  hide_secure.Ops["off"] = Operation{"off", "", "Secure parameter will be shown as it is.", true, {}, ShowSecure, {}};
  add(std::move(hide_secure));
  if (ExtraEntities()) ExtraEntities()(&m);
  return m;
}

}  // namespace quelby::cli::commands
