// The command phase of the session: one command from the command line (with
// help mode and secure values asked for without echo), or the shell: the
// full-screen line editor when standard input and output are a terminal it
// can drive, else the line-based shell. Each command run leaves a masked
// audit record in the system log.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/context/context.h"
#include "quelby/cli/terminal/history.h"

namespace quelby::cli::main {

struct CommandPhaseContext {
  std::vector<std::string> words;
  std::string header;
  std::string username;
  std::string domain;
  std::string server;
  std::string output;
  const server::data::public_::SessionUser* session_user = nullptr;
  adapter::QuelbyServicer* service = nullptr;
  terminal::History* history = nullptr;
  // Registers a clean-up step of the session (run last-registered first).
  std::function<void(std::function<void()>)> add_cleanup;
};

int RunCommandPhase(const CommandPhaseContext& ctx);

// Whether the user interrupted the shell's running command (SIGINT: Ctrl-C,
// or a signal sent to the process, while a shell runs a command; the shells
// take SIGINT for this from their start), or SIGTERM/SIGHUP arrived while
// a command runs, in either mode. Any thread may ask; SIGINT itself ends the
// process in one-shot mode.
bool ShellCommandCancelled();

// What the dispatcher looks words up in: the entity and operation alias maps
// and the secure-parameter set ("entity operation parameter").
struct DispatchTables {
  std::map<std::string, std::string> entity_aliases;
  std::map<std::string, std::string> op_aliases;
  std::set<std::string> secure;
  // The name of every secure parameter of the program, in both forms: what
  // masks a secret after entity and operation words that name no operation.
  std::set<std::string> secure_names;
};
// The full tables (the shell), or, for the words of a one-shot command, only
// the entries those words can reach: the entity alias of words[0], the
// operation alias of words[1] and the secure parameters of that pair. A
// one-shot run looks up nothing else, and the full tables cost every start.
DispatchTables BuildDispatchTables(const context::EntityMap& entities, const std::vector<std::string>* words);

// The audit record: "User: u Domain: d Timestamp: <ms> Command: <masked>".
std::string AuditRecord(const std::string& user, const std::string& domain, int64_t msecs,
                        const std::string& masked);
// Sends one audit record to the local system log (the socket named by
// QUELBY_CLI_SYSLOG_SOCKET, else /dev/log); failures are logged only.
void sendCommandToSyslog(const std::string& user, const std::string& domain, const std::string& masked);

}  // namespace quelby::cli::main
