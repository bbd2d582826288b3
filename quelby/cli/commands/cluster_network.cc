// Cluster subnets, DNS, domain names, NTP and proxies.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetClusterSubnets(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterSubnet(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetClusterDNSServerIP(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterDNSServerIP(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetClusterDomainNames(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterDomainNames(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void SyncClusterNTPServers(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetClusterNTPServers(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterNTPServers(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetClusterProxyServers(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RemoveClusterProxyServer(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterProxyServer(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
