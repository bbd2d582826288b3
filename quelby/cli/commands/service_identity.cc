// Service identity through the node agent: its status and the ports it is
// not applied on. Ports are passed on as typed; the node agent judges them.
#include "quelby/cli/commands/service_identity.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "pellix/server/common/security.rec.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
using context::ExecutionContext;

constexpr char kOutputKey[] = "service-identity";

void ChangeDisabledPorts(ExecutionContext* ec, bool add) {
  auto [cluster, err] = output::Service(ec)->GetClusterInfo();
  if (output::Failed(ec, err)) return;
  if (!cluster || !cluster->Id) {
    output::Error(ec, "Invalid state. Cluster cannot be nil.");
    return;
  }
  agent::ServiceIdentityDisabledPortsReq req;
  req.IsAdd = add;
  req.DisabledPorts = record::Slice<std::string>::Empty();
  for (const std::string& p : ec->GetStringSlice("ports")) req.DisabledPorts.push_back(p);
  auto [reply, sendErr] = output::Service(ec)->ServiceIdentityDisabledPorts(req);
  if (output::Failed(ec, sendErr)) return;
  output::Show(ec, kOutputKey, output::ValueOf(reply), KServiceIdentityReqStatusTemplate);
}

}  // namespace

void ServiceIndentityAddDisabledPorts(ExecutionContext* ec) { ChangeDisabledPorts(ec, true); }

void ServiceIndentityRemoveDisabledPorts(ExecutionContext* ec) { ChangeDisabledPorts(ec, false); }

void ServiceIdentityStatus(ExecutionContext* ec) {
  auto [status, err] = output::Service(ec)->ServiceIdentityStatus();
  if (output::Failed(ec, err)) return;
  output::Show(ec, kOutputKey, output::ValueOf(status), KServiceIdentityStatusTemplate);
}

}  // namespace quelby::cli::commands
