// Shell access to the nodes: the secured shell switch of the cluster, the
// host-access token and the host access itself. Access codes never reach
// the output or the log.
#include "glog/glog.h"
#include "pellix/server/common/security.rec.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/support_server.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace {
namespace data = ::quelby::server::data;
namespace agent = ::pellix::server::common;
using context::ExecutionContext;

// The node-access record as printed: without the access code.
const data::NodeAccess& ShownAccess(data::NodeAccess* a) {
  a->NodeAccessCode.reset();
  return *a;
}

}  // namespace

void ClusterSecureShellEnable(ExecutionContext* ec) {
  agent::UpdateSecureShell req;
  req.EnableSecureShell = ec->GetBool("enable");
  auto [reply, err] = output::Service(ec)->UpdateSecureShell(&req);
  glog::Info("response");
  if (output::Failed(ec, err)) return;
  output::Success(ec, req.EnableSecureShell ? "Successfully enabled secured shell."
                                            : "Successfully disabled secured shell.");
}

void UpdateSupportToken(ExecutionContext* ec) {
  data::NodeAccess req;
  req.Force = ec->GetBool("force");
  req.TokenValidityHours = ec->GetInt32("validity-in-hours");
  auto [reply, err] = output::Service(ec)->UpdateSupportToken(&req);
  if (output::Failed(ec, err)) return;
  glog::Info("response");
  data::NodeAccess shown = output::ValueOf(reply);
  output::Show(ec, "host-access-token", ShownAccess(&shown), KNodeAccessTokenTemplate);
}

void ListNodeAccess(ExecutionContext* ec) {
  auto [access, err] = output::Service(ec)->ListNodeAccess();
  if (output::Failed(ec, err)) return;
  output::Show(ec, "host-access", ShownAccess(&access), KNodeAccessTemplate);
}

void UpdateNodeAccess(ExecutionContext* ec) {
  const std::optional<bool> tsh = ec->GetBoolPtr("tsh-enable");
  const std::optional<bool> ssh = ec->GetBoolPtr("ssh-enable");
  const std::string code = ec->GetString("access-code");
  if ((tsh.value_or(false) || ssh.value_or(false)) && code.size() < 4) {
    output::Error(ec, "Invalid parameter : " + code + " Valid access code must be provided with enable=true.\n");
    return;
  }
  data::NodeAccess req;
  req.EnableTshNodeAccess = tsh;
  req.EnableSshNodeAccess = ssh;
  req.NodeAccessCode = code;
  auto [reply, err] = output::Service(ec)->UpdateNodeAccess(&req);
  if (output::Failed(ec, err)) return;
  glog::Info("response");
  data::NodeAccess shown = output::ValueOf(reply);
  output::Show(ec, "host-access", ShownAccess(&shown), KNodeAccessTemplate);
}

}  // namespace quelby::cli::commands
