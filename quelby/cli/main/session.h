// The session runner of quelby_cli: preparation, login phase (credentials,
// login, session record, tenant check, one-time password, forced password
// change) and command phase; its result is the exit code.
#pragma once

#include <string>
#include <vector>

namespace quelby::cli::main {

int RunSession(const std::vector<std::string>& words, const std::string& header);

// The whole program: flags, common start-up, session runner. A fault that
// escapes the runner (after its clean-up steps ran as it unwound) ends the
// process through the fatal path: "Fatal error:" logged, exit code 255.
int QuelbyCliMain(int argc, char** argv);

// The header text of the interactive shell.
std::string HeaderText(const std::string& argv0);

}  // namespace quelby::cli::main
