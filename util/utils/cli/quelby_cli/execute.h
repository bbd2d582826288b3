// Runs a program from an argument vector (no shell) and collects its
// standard output and standard error together.
#ifndef UTIL_UTILS_CLI_QUELBY_CLI_EXECUTE_H_
#define UTIL_UTILS_CLI_QUELBY_CLI_EXECUTE_H_

#include <chrono>
#include <string>
#include <vector>

namespace util::utils::cli::quelby_cli {

struct ExecResult {
  bool ok = false;         // started and exited with status 0
  bool timed_out = false;  // killed when its time limit passed
  std::string output;         // standard output and error, white space trimmed
  std::string stdout_output;  // standard output alone, trimmed
  std::string error;       // when !ok: why, with the command line masked
};

// "prog a b" with the value of every --password= (or -password=) argument
// written as asterisks, one per character.
std::string MaskedCommandLine(const std::string& program, const std::vector<std::string>& args);
std::vector<std::string> MaskPasswordArgs(const std::vector<std::string>& args);

// For a program's main routine, before its first Execute: on SIGINT,
// SIGTERM or SIGHUP (unless ignored at the call) the process group of the
// child being waited for is killed, then the process ends by the signal as
// it would have. Without it, an interrupted caller leaves that child running.
// It knows one child at a time: Execute is then called from one thread only.
void KillChildOnTerminatingSignals();

// Whether Execute could start program (looked up the same way): false with
// the reason in *why, in the words of a failed start ("fork/exec <path>: no
// such file or directory", "exec: \"<name>\": executable file not found in
// $PATH").
bool CanExecute(const std::string& program, std::string* why);

// Starts program with args (the program path is argv[0]; a name without a
// slash is looked up on PATH), standard input
// from /dev/null, in its own process group. Reads the output while the
// child runs (both streams into `output`, standard output alone also into
// `stdout_output`); a positive time_limit bounds the run, after which the whole
// group is killed. Always reaps the child. Logs the masked command line
// at verbosity 2 and a warning on failure:
// "Failed to execute [<line>], Error: <why>, Output: <output>", which is
// also the returned error text.
// 'extra_env' ("NAME=value" entries) is added to the child's environment,
// replacing variables of the same names: the way to hand the child a secret
// that other users must not read in its argument vector.
ExecResult Execute(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::nanoseconds time_limit = std::chrono::nanoseconds(0),
                   const std::vector<std::string>& extra_env = {});

}  // namespace util::utils::cli::quelby_cli

#endif  // UTIL_UTILS_CLI_QUELBY_CLI_EXECUTE_H_
