// Split-key host access shell: switched on once, never off again.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "glog/glog.h"
#include "pellix/server/common/security.rec.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/terminal/stop_signals.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
using context::ExecutionContext;

constexpr char kQuestion[] = "Enabling the split key host access can't be reversed. Do you want to continue(Y/N): ";

// One line of standard input up to a line break; false with the reason at
// a failure or the end of input.
bool ReadAnswer(std::string* line, std::string* why) {
  for (;;) {
    if (terminal::StopRequested()) {
      *why = terminal::kStoppedBySignal;
      return false;
    }
    char c;
    const ssize_t n = terminal::ReadUnlessStopped(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      *why = "EOF";
      return false;
    }
    if (c == '\n') return true;
    line->push_back(c);
  }
}

// Whether the user goes on; the question on standard output.
bool Confirmed(ExecutionContext* ec) {
  if (ec->Ctx->CmdLine) return utils::PromptForDisclaimerAcceptance(ec->Ctx->CmdLine, kQuestion);
  utils::HandleSimplePrintingOnConsole(kQuestion);
  std::string line, why;
  if (!ReadAnswer(&line, &why)) {
    utils::HandleSimplePrintingOnConsole("Error: " + why + "\n");
    return false;
  }
  const std::string answer = util::utils::TrimSpace(line);
  return answer == "Y" || answer == "y";
}

}  // namespace

void ClusterSplitKeyHostAccessEnable(ExecutionContext* ec) {
  const bool enable = ec->GetBool("enable");
  if (enable && !ec->GetBool("force") && !Confirmed(ec)) return;
  if (ec->Ctx->IsInteractiveMode) {
    output::Error(ec, "Not supported in interactive mode.");
    return;
  }
  auto [cluster, err] = output::Service(ec)->GetClusterInfoWithStats(false, std::nullopt, std::nullopt);
  if (output::Failed(ec, err)) return;
  const bool on = cluster && cluster->SplitKeyHostAccess;
  if (enable == on) {
    output::Success(ec, on ? "split-key host access shell is already enabled."
                           : "split-key host access shell access is NOT enabled");
    return;
  }
  if (!enable) {
    output::Success(ec, "split-key host access cannot be Disabled.");
    return;
  }
  agent::UpdateSplitKeyHostAccess req;
  req.EnableSplitKeyHostAccess = true;
  auto [reply, uerr] = output::Service(ec)->UpdateSplitKeyHostAccess(&req);
  glog::Info("response");
  if (output::Failed(ec, uerr)) return;
  output::Success(ec, "Successfully enabled split-key host access shell.");
}

}  // namespace quelby::cli::commands
