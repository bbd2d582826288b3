// Child processes started from an argument vector (never through a shell).
#ifndef UTIL_EXEC_PROCESS_H_
#define UTIL_EXEC_PROCESS_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::exec {

using util::errors::Error;
using util::errors::Result;

// How a child ended when it did not exit with 0.
struct ExitError {
  int exit_code = -1;  // 0..255 when it exited; -1 when a signal ended it
  int signal = 0;
  std::string stderr_bytes;  // filled by callers that collect it
  // "exit status 3" or "signal: killed".
  std::string String() const;
};

Error NewExitError(int wait_status);

// The exit error at the root of err's wrapping chain.
std::optional<ExitError> GetExitError(const Error& err);

struct SpawnOptions {
  int stdin_fd = -1;   // -1: the null device
  int stdout_fd = -1;  // -1: the null device
  int stderr_fd = -1;  // -1: the null device
  // When set, the child's whole environment; else the caller's.
  std::optional<std::vector<std::string>> env;
};

class Process {
 public:
  ~Process();
  // Starts name (a path, or a bare name looked up on PATH) with args.
  static Result<std::unique_ptr<Process>> Start(const std::string& name, const std::vector<std::string>& args,
                                                const SpawnOptions& opts);
  // Waits for the child; an ExitError value when it did not exit with 0.
  Error Wait();
  Error Kill(int sig);
  pid_t pid() const { return pid_; }
  // The child was reaped by the caller (waitpid on pid()).
  void MarkReaped() { waited_ = true; }

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool waited_ = false;
};

// The program a name runs: the name itself when it holds a '/', else the
// first regular executable file of that name in a directory of $PATH
// (empty and relative entries, which would mean the working directory,
// are skipped).
// An error naming the program when there is none.
Result<std::string> LookPath(const std::string& name);

// Runs a child to its end with standard input empty; its standard output
// and standard error are collected together in the order written.
Result<std::string> CombinedOutput(const std::string& name, const std::vector<std::string>& args,
                                   const std::optional<std::vector<std::string>>& env = std::nullopt);

// Reads fd to its end.
Result<std::string> ReadAll(int fd);

}  // namespace util::exec

#endif  // UTIL_EXEC_PROCESS_H_
