// The command registry, the dispatcher and the session options of
// quelby_cli, and the entities registered into it.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "quelby/cli/context/context.h"

namespace tarvex::util::net {
class HttpClient;
}
namespace quelby::server::utils {
using ::tarvex::util::net::HttpClient;
}

namespace quelby::cli::commands {

using context::ClientContext;
using context::EntityMap;

// The client context of the most recent RunCommand; none before the first.
extern ClientContext* GlobalClientContext;

// Every entity of the program, built once at start.
EntityMap RegisterAllCommands();
// Entities a program linking this package adds to the registry (called by
// RegisterAllCommands after its own entities).
void SetExtraEntities(std::function<void(EntityMap*)> add);
context::Entity RegisterClusterCommands();
context::Entity RegisterDiskCommands();
context::Entity RegisterIpmiCommands();
context::Entity RegisterAppsCommands();
context::Entity RegisterBaseosPatchCommands();
context::Entity RegisterChassisCommands();
context::Entity RegisterSysctlCommands();
context::Entity RegisterSupportBundleCommands();
context::Entity RegisterSystemAppCommands();
context::Entity RegisterAuditLogsCommands();
context::Entity RegisterPrivilegeCommands();
context::Entity RegisterMfaConfigCommands();
context::Entity RegisterFirewallIpsetCommands();
context::Entity RegisterServiceIdentityCommands();
context::Entity RegisterLdapProviderCommands();
context::Entity RegisterKMSConfigCommands();
context::Entity RegisterCertAuthCommands();
context::Entity RegisterCipherCommands();
context::Entity RegisterCsrCommands();
context::Entity RegisterClientcsrCommands();
context::Entity RegisterNodeCsrCommands();
context::Entity RegisterTrustedCasCommands();
context::Entity RegisterNodeCommands();
context::Entity RegisterPatchCommands();
context::Entity RegisterRackCommands();
// storage-domain (sd) and the hidden view-box (vb): one operation table.
context::Entity RegisterStorageDomainCommands();
context::Entity RegisterViewBoxCommands();
context::Entity RegisterVaultCommands();
context::Entity RegisterUserQuotasCommands();
context::Entity RegisterUserCommands();
context::Entity RegisterGroupCommands();
context::Entity RegisterRoleCommands();
context::Entity RegisterActiveDirectoryCommands();
// Storage and data-protection entities.
context::Entity RegisterSwiftCommands();
context::Entity RegisterProtectionJobCommands();
context::Entity RegisterCustomReportingCommands();
context::Entity RegisterQosProfileCommands();
context::Entity RegisterQoSPrincipalCommands();
context::Entity RegisterRemoteClusterCommands();
context::Entity RegisterVYXConnectorConfigCommands();
context::Entity RegisterNfsShareCommands();
context::Entity RegisterViewCommands();
context::Entity RegisterAirgapCommands();
context::Entity RegisterFirewallProfileCommands();
context::Entity RegisterSecurityConfigCommands();
context::Entity RegisterSupportServerCommands();
// Networking entities.
context::Entity RegisterVlanCommands();
context::Entity RegisterNetworkResetCommands();
context::Entity RegisterRoutesCommands();
context::Entity RegisterRoutingCommands();
context::Entity RegisterSyslogServerCommands();
context::Entity RegisterAlertCommands();
context::Entity RegisterSnmpConfigCommands();
context::Entity RegisterNodeGroupCommands();
// Networking entities.
context::Entity RegisterTrevanVlanCommands();
context::Entity RegisterInterfaceCommands();
context::Entity RegisterBondCommands();
context::Entity RegisterIpCommands();
context::Entity RegisterInterfaceGroupCommands();
// Networking entities.

std::map<std::string, std::string> GenerateOpsAliasesMap(const EntityMap& entities);
std::map<std::string, std::string> GenerateEntitiesAliasesMap(const EntityMap& entities);
// "entity op param" for every secure parameter, under every combination of
// entity and operation name and short name.
std::set<std::string> GenerateSecureParameterMap(const EntityMap& entities);

// A context whose management client talks through the given HTTP client.
std::unique_ptr<ClientContext> NewCommandsClientContext(server::utils::HttpClient* client, const std::string& baseUrl,
                                                        const std::string& v2BaseUrl, const std::string& outputFormat,
                                                        EntityMap entities, std::map<std::string, std::string> entityAliases,
                                                        std::map<std::string, std::string> opAliases);

// Runs one command; 1 when it reported an error, else 0.
int RunCommand(ClientContext* ctx, const std::vector<std::string>& words);

void PrintCommandHelp(const std::vector<std::string>& words, const std::map<std::string, std::string>& entityAliases,
                      const EntityMap& entities, const std::map<std::string, std::string>& opAliases,
                      const std::string& outputFormat, bool showHidden, terminal::CommandLine* cmdLine);

// False in the JSON output formats: help is then never printed.
bool ShouldPrintHelp();

// A prefix of "help" (the empty word included), compared case-sensitively.
bool IsHelpWord(const std::string& w);

// Session options.
void SetOutputFormat(context::ExecutionContext* ec);
void EnableShowHidden(context::ExecutionContext* ec);
void DisableShowHidden(context::ExecutionContext* ec);
void HideSecure(context::ExecutionContext* ec);
void ShowSecure(context::ExecutionContext* ec);

// Handlers of the privilege and mfa-config entities.
void ListPrivileges(context::ExecutionContext* ec);
void ListMfaConfig(context::ExecutionContext* ec);
void UpdateMfaConfig(context::ExecutionContext* ec);

// Cluster executors.
void CreateCloudCluster(context::ExecutionContext* ec);
void GetClusterStatus(context::ExecutionContext* ec);

// sysctl, support-bundle and system-app executors.
void ListSysctlConfs(context::ExecutionContext* ec);
void UpdateSysctlConf(context::ExecutionContext* ec);
void ResetSysctlConf(context::ExecutionContext* ec);
void CreateSupportBundleOnAllNodes(context::ExecutionContext* ec);
void GetSystemAppStatus(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
