#include "glog/glog.h"
#include "quelby/cli/commands/commands.h"

namespace quelby::cli::commands {

using context::Entity;
using context::Operation;
using context::Param;
using context::ParamType;

namespace {
std::function<void(EntityMap*)>& ExtraEntities() {
  static std::function<void(EntityMap*)> add;
  return add;
}
}  // namespace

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
  add(RegisterSysctlCommands());
  add(RegisterSupportBundleCommands());
  add(RegisterSystemAppCommands());
  add(RegisterLdapProviderCommands());
  add(RegisterKMSConfigCommands());
  add(RegisterCertAuthCommands());
  add(RegisterCipherCommands());
  add(RegisterAuditLogsCommands());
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
  add(RegisterPrivilegeCommands());
  add(RegisterMfaConfigCommands());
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
  add(RegisterFirewallIpsetCommands());
  add(RegisterSecurityConfigCommands());
  add(RegisterSupportServerCommands());
  add(RegisterServiceIdentityCommands());
  add(RegisterVlanCommands());
  add(RegisterNetworkResetCommands());
  add(RegisterRoutesCommands());
  add(RegisterTrevanVlanCommands());
  add(RegisterInterfaceCommands());
  add(RegisterBondCommands());
  add(RegisterIpCommands());
  add(RegisterInterfaceGroupCommands());
  add(RegisterSyslogServerCommands());
  add(RegisterAlertCommands());
  add(RegisterRoutingCommands());
  add(RegisterSnmpConfigCommands());
  add(RegisterNodeGroupCommands());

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
