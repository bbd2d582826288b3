// The command phase of the session: one command from the command line, or
// the shell. Until the command framework registers entities, every command
// is an unsupported entity and the shell is the line-based fallback shell.
#pragma once

#include <string>
#include <vector>

#include "quelby/cli/adapter/quelby_service.h"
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
};

int RunCommandPhase(const CommandPhaseContext& ctx);

// Runs the words of one command; 1 when it failed.
int RunCommand(const CommandPhaseContext& ctx, const std::vector<std::string>& words);

}  // namespace quelby::cli::main
