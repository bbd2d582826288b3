// Handlers of the active-directory entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// Handlers return nothing: flags are read from ec, and results and errors are reported through it.
void CreateActiveDirectory(context::ExecutionContext* ec);
void DeleteActiveDirectory(context::ExecutionContext* ec);
void ListActiveDirectory(context::ExecutionContext* ec);
void ListCentrifyZones(context::ExecutionContext* ec);
void UpdateMachineAccountsForAD(context::ExecutionContext* ec);
void UpdateLdapBindCredentialsForAD(context::ExecutionContext* ec);
// Shares its flags and request type with RemoveActiveDirectoryCaPaths, so a change to either set
// of flags touches both.
void AddActiveDirectoryCaPaths(context::ExecutionContext* ec);
void RemoveActiveDirectoryCaPaths(context::ExecutionContext* ec);
void ListCaPaths(context::ExecutionContext* ec);
// Makes two service calls, a list and then an update; a change made by someone else between them
// can be overwritten.
void UpdatePreferredDomainControllersForAD(context::ExecutionContext* ec);
void UpdateLdapProviderForAD(context::ExecutionContext* ec);
void UpdateKerberosPluginSetting(context::ExecutionContext* ec);
void ListKerberosPluginSetting(context::ExecutionContext* ec);
void ClearOstrelCache(context::ExecutionContext* ec);

// Identity mapping and trusted domains.
void UpdateIdMappingInfo(context::ExecutionContext* ec);
void UpdateIgnoredTrustedDomainsForAD(context::ExecutionContext* ec);
// The command line says "allowed" where the code says "whitelisted": set-allowed-trusted-domains
// runs this one.
void UpdateWhitelistedTrustedDomains(context::ExecutionContext* ec);
void EnableWhitelistedTrustedDomains(context::ExecutionContext* ec);
void ReDiscoverTrustedDomains(context::ExecutionContext* ec);
void UpdateTrustedDomainForAD(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
