// Runs the local quelby_cli with JSON output and login flags, and tells
// error records apart in what it prints.
#ifndef UTIL_UTILS_CLI_QUELBY_CLI_QUELBY_CLI_H_
#define UTIL_UTILS_CLI_QUELBY_CLI_QUELBY_CLI_H_

#include <chrono>
#include <string>
#include <vector>

#include "util/utils/cli/quelby_cli/execute.h"

namespace util::utils::cli::quelby_cli {

// Default of -quelby_cli_file_path: the node's software binary directory
// joined with "quelby_cli".
inline constexpr char kDefaultQuelbyCliPath[] = "/home/tarvex/software/sprall/bin/quelby_cli";

// The variable of quelby_cli's environment that stands for its --password
// flag when the flag is not given.
inline constexpr char kPasswordEnvVar[] = "QUELBY_CLI_PASSWORD";

// Runs `<quelby_cli_file_path> --output=prettyjson --username=<quelby_user>
// args...` once, with the password (`password`, or -quelby_password when
// null) in the child's environment as kPasswordEnvVar, never in its argument
// vector. The output is returned on failure too. A positive time_limit
// bounds the run; a child still running then is killed and the run fails.
ExecResult LocalCliExec(const std::vector<std::string>& args,
                        std::chrono::nanoseconds time_limit = std::chrono::nanoseconds(0),
                        const std::string* password = nullptr);

// Whether the -quelby_cli_file_path program can be started; else false with
// the reason (see CanExecute).
bool LocalCliRunnable(std::string* why);

// The full argument list LocalCliExec hands to the program (after argv[0]).
std::vector<std::string> LocalCliArgs(const std::vector<std::string>& args);

struct CliError {
  bool found = false;
  std::string message;
  int64_t code = 0;
};

// Whether the output of quelby_cli is an error: text that is neither a JSON
// object nor an array of objects ("Wrong parameters for CLI: <output>",
// code -1); a JSON null ("Unexpected CLI output: null", code -1); an error
// record, that is an object with a non-zero "errorCode" (its "message" and
// code) or with an "Error" member (its text, code -1). Keys match without
// regard to letter case. Empty output is no error.
CliError HasCliError(const std::string& output);

}  // namespace util::utils::cli::quelby_cli

#endif  // UTIL_UTILS_CLI_QUELBY_CLI_QUELBY_CLI_H_
