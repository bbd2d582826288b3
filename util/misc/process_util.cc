/*
 * Runs a program to its end and hands back its exit status and, on request, its output. Both ways
 * in build a Subprocess, drain its pipes with communicate() and only then call wait(), since a
 * child blocked on a full pipe would never exit. The timed call wraps a shell line in the timeout
 * tool and reads the outcome from the exit status. CheckedSystemCall() goes through
 * UncheckedSystemCall() and stops the process on a non-zero status.
 */
#include "util/misc/process_util.h"

#include <memory>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "util/misc/subprocess.h"

DEFINE_string(util_misc_timed_execute_timeout_command, "/usr/bin/timeout",
              "Path to the timeout tool that bounds time-limited command lines");

namespace tarvex::util::misc {

namespace {
constexpr char kTimed[] = "TimedExecuteLinuxCommand";
}  // namespace

// An empty `display` counts as not set, so the arguments are logged then.
std::string CommandDisplayText(const std::vector<std::string>& argv, const std::string& display) {
  return display.empty() ? Join(argv, " ", true) : display;
}

std::pair<std::string, std::string> TimedExecuteLinuxCommand(const std::string& cmd,
                                                             int32_t& exit_status,
                                                             int32_t timeout_secs,
                                                             int32_t kill_after_secs,
                                                             bool fatal_on_timeout) {
  // The tool's path is quoted, but `cmd` goes in as it is: the shell splits and expands it, so the
  // caller quotes its words. With limits 900 and 500 the line reads "<tool> --kill-after 500 900
  // <cmd>".
  const std::string line =
      StringPrintf("%s --kill-after %d %d %s",
                   ShellQuote(FLAGS_util_misc_timed_execute_timeout_command).c_str(),
                   kill_after_secs, timeout_secs, cmd.c_str());
  LOG(INFO) << kTimed << ": Running " << line;
  Subprocess::Options options;
  options.pipeStdout().pipeStderr();
  Subprocess proc(line, options);
  auto out = proc.communicate();
  exit_status = proc.wait().exitStatus();
  if (exit_status == 0) return out;
  LOG(ERROR) << kTimed << line << ": command failed with exit code " << exit_status
             << ": Error: " << out.second;
  std::string msg;
  // The timeout tool exits with 124 when the limit passed and TERM was sent. 137 is 128 + 9, the
  // status after KILL had to follow. Only the number is looked at, so a command that itself exits
  // with 124 gets the same message.
  if (exit_status == 124) {
    msg = std::string(kTimed) + ": command " + line + " force terminated after " +
          std::to_string(timeout_secs) + " secs";
  } else if (exit_status == 137) {
    msg = std::string(kTimed) + ": command " + line + " did not force terminate after " +
          std::to_string(timeout_secs) + " secs" + " and was force killed after " +
          std::to_string(kill_after_secs) + " secs";
  }
  if (!msg.empty()) {
    // LOG(FATAL) ends the process, so with `fatal_on_timeout` the caller sees no return value.
    // Other failures come back through `exit_status` alone.
    if (fatal_on_timeout) LOG(FATAL) << msg;
    LOG(ERROR) << msg;
  }
  return out;
}

namespace {
int32_t UncheckedSystemCallInternal(const std::vector<std::string>& argv, bool capture_output,
                                    const std::string& input, std::string* stdout_str,
                                    std::string* stderr_str, bool run_in_shell,
                                    const std::string& display,
                                    const std::vector<std::string>* env) {
  Subprocess::Options options;
  if (capture_output) {
    // With empty input stdin is not piped, and the child keeps the stdin of this process.
    if (!input.empty()) options.pipeStdin();
    options.pipeStdout().pipeStderr();
  }
  std::unique_ptr<Subprocess> proc;
  if (run_in_shell) {
    // ShellJoin() drops leading empty words itself, whatever the caller chose for
    // `skip_leading_empty`.
    proc = std::make_unique<Subprocess>(ShellJoin(argv), options, env);
  } else {
    proc = std::make_unique<Subprocess>(argv, options, nullptr, env);
  }
  std::pair<std::string, std::string> out;
  // Without capture `out` stays empty, so the callers' strings are overwritten with empty text and
  // `input` is not used.
  if (capture_output) out = proc->communicate(input);
  const ProcessReturnCode rc = proc->wait();
  const int32_t status = rc.exitStatus();
  const std::string summary =
      StringPrintf("command: %s status: %d returncode_str: %s stdout: %s stderr: %s",
                   CommandDisplayText(argv, display).c_str(), status, rc.str().c_str(),
                   out.first.c_str(), out.second.c_str());
  VLOG(1) << "Executed: " << summary;
  if (status != 0) LOG(ERROR) << "Failed " << summary;
  // The output is moved only now, because the summary above still needed it.
  if (stdout_str) *stdout_str = std::move(out.first);
  if (stderr_str) *stderr_str = std::move(out.second);
  return status;
}
}  // namespace

int32_t UncheckedSystemCall(std::vector<std::string>& argv, bool capture_output,
                            const std::string& input, std::string* stdout_str,
                            std::string* stderr_str, bool skip_leading_empty, bool run_in_shell,
                            const std::string& display, const std::vector<std::string>* env) {
  // The caller's own vector is shortened: {"", "", "/bin/echo", "x"} becomes {"/bin/echo", "x"}.
  // If all words are empty nothing is left, and without the shell Subprocess stops the process on
  // an empty argv.
  if (skip_leading_empty && !argv.empty() && argv[0].empty()) {
    auto it = argv.begin();
    while (it != argv.end() && it->empty()) ++it;
    argv.erase(argv.begin(), it);
  }
  return UncheckedSystemCallInternal(argv, capture_output, input, stdout_str, stderr_str,
                                     run_in_shell, display, env);
}

void CheckedSystemCall(std::vector<std::string>& argv, bool capture_output,
                       const std::string& display) {
  // No output strings are passed, so captured output is seen only in the log.
  const int32_t exit_status = UncheckedSystemCall(argv, capture_output, std::string(), nullptr,
                                                  nullptr, true, false, display, nullptr);
  CHECK_EQ(0, exit_status) << "Failed command: " << CommandDisplayText(argv, display)
                           << " status: " << exit_status;
}

}  // namespace tarvex::util::misc
