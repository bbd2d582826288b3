// The session runner of quelby_cli: preparation, login phase (credentials,
// login, session record, tenant check, one-time password, forced password
// change) and command phase; its result is the exit code.
#pragma once

#include <string>
#include <vector>

namespace quelby::cli::main {

int RunSession(const std::vector<std::string>& words, const std::string& header);

// The header text of the interactive shell.
std::string HeaderText(const std::string& argv0);

}  // namespace quelby::cli::main
