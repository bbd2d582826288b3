// Web-server certificate, source certificates and SSH keys.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetSSLCertificateFromCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateSSLCertificateOfCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void DeleteSSLCertificateFromCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CreateSourceGlobalCertificate(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ListSourceGlobalCertificates(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void AddSshKey(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RemoveSshKey(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ListSshKeys(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RotateClusterSshKeys(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
