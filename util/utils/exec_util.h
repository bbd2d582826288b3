// Running Linux programs: with or without superuser rights (sudo -n, or the
// node's sudo wrapper script), with or without a time limit (the timeout
// tool and a wait limit), and pipelines. Programs start from an argument
// vector, never through a shell.
#ifndef UTIL_UTILS_EXEC_UTIL_H_
#define UTIL_UTILS_EXEC_UTIL_H_

#include <chrono>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include <source_location>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// One command-line argument. A secret one (a password or key handed to a
// child) reaches the child unchanged but is shown as "*" of its length in
// every logged or returned command text.
class Arg {
 public:
  Arg(std::string v) : value_(std::move(v)) {}
  Arg(const char* v) : value_(v) {}
  Arg(std::string_view v) : value_(v) {}
  static Arg Secret(std::string v) {
    Arg a(std::move(v));
    a.secret_ = true;
    return a;
  }
  // One argument of a shown prefix and a secret ("--password=" and the
  // password): only the secret part is masked.
  static Arg SecretAfter(const std::string& prefix, const std::string& secret) {
    Arg a(prefix + secret);
    a.secret_ = true;
    a.shown_ = prefix.size();
    return a;
  }
  const std::string& value() const { return value_; }
  bool secret() const { return secret_; }
  // The part that is masked (the whole value unless a prefix is shown).
  std::string SecretPart() const { return secret_ ? value_.substr(shown_) : std::string(); }
  std::string Shown() const {
    return secret_ ? value_.substr(0, shown_) + std::string(value_.size() - shown_, '*') : value_;
  }

 private:
  std::string value_;
  bool secret_ = false;
  size_t shown_ = 0;
};
using Args = std::vector<Arg>;

std::vector<std::string> ArgValues(const Args& args);
// The arguments as shown in logs: joined by blanks, secrets masked.
std::string ShownArgs(const Args& args);
// text with every secret part of args in it masked.
std::string MaskSecrets(std::string text, const Args& args);
// err as one error whose text has the secrets of args masked; an exit
// status it carries stays reachable for GetExitError, its standard error
// masked as well.
Error MaskErrorSecrets(const Error& err, const Args& args);

// Paths of the tools the node library runs; tests point them elsewhere.
struct ToolPaths {
  std::string timeout = "/usr/bin/timeout";
  std::string sudo = "/usr/bin/sudo";
  std::string sudo_wrapper = "/home/tarvex/bin/sudo_wrapper.sh";
  std::string rm = "/bin/rm";
  std::string cp = "/bin/cp";
  std::string mktemp = "mktemp";
  std::string mv = "/usr/bin/mv";
  std::string install = "install";
  std::string chmod = "chmod";
  std::string chown = "chown";
  std::string sh = "sh";
  std::string ping = "ping";
  std::string ping6 = "ping6";
  std::string arping = "/usr/sbin/arping";
  std::string ndisc6 = "/usr/bin/ndisc6";  // where Debian installs it
  std::string ip = "ip";
  std::string ovs_vsctl = "/usr/bin/ovs-vsctl";
  std::string hostnamectl = "/usr/bin/hostnamectl";
  std::string echo = "echo";
  std::string tee = "tee";
  std::string readlink = "readlink";
  std::string grep = "grep";
  std::string privileged_chmod = "/usr/bin/chmod";
  std::string privileged_chown = "/bin/chown";
  // The node network library's programs.
  std::string sbin_ip = "/usr/sbin/ip";
  std::string sysctl = "/usr/sbin/sysctl";
  std::string sed = "sed";
  std::string touch = "/usr/bin/touch";
  std::string ifup = "/usr/sbin/ifup";
  std::string ifdown = "/usr/sbin/ifdown";
  // The BMC tool.
  std::string ipmitool = "/usr/bin/ipmitool";
};
ToolPaths& Tools();

// Timing of timed runs. The timeout tool gets the limit and a kill delay
// of kill_after_secs; the caller waits the limit plus wait_margin_secs.
// scale converts these seconds into real time (1 in production).
struct ExecTiming {
  int64_t kill_after_secs = 5;
  int64_t wait_margin_secs = 10;
  double scale = 1.0;
};
ExecTiming& Timing();

// One stage of a pipeline: the program and its arguments.
struct PipedCommand {
  std::string name;
  Args args;
};

// The command runner.
class ExecuteUtilServicer {
 public:
  virtual ~ExecuteUtilServicer() = default;
  virtual Result<std::string> Execute(const std::string& name, const Args& args) = 0;
  virtual Result<std::string> SudoExecute(const std::string& name, const Args& args) = 0;
  virtual std::string SudoExecuteOrPanic(const std::string& name, const Args& args) = 0;
  virtual Result<std::string> SudoTimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) = 0;
  virtual Result<std::string> TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) = 0;
  // The stages connected stdout to stdin, as the package ExecutePipedCommands.
  virtual std::tuple<std::string, std::string, Error> ExecutePipedCommands(
      const std::vector<PipedCommand>& commands) = 0;
};

class ExecuteUtils : public ExecuteUtilServicer {
 public:
  Result<std::string> Execute(const std::string& name, const Args& args) override;
  Result<std::string> SudoExecute(const std::string& name, const Args& args) override;
  std::string SudoExecuteOrPanic(const std::string& name, const Args& args) override;
  Result<std::string> SudoTimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) override;
  Result<std::string> TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) override;
  std::tuple<std::string, std::string, Error> ExecutePipedCommands(const std::vector<PipedCommand>& commands) override;
};

// The process-wide runner.
ExecuteUtilServicer& ExUtils();
// Replaces the process-wide runner (tests); nullptr restores the real one.
// Returns the runner that was in place.
ExecuteUtilServicer* SetExUtilsForTest(ExecuteUtilServicer* runner);

// The package forms; a failure's warning line names the caller's statement.
// While a test's runner is in place (SetExUtilsForTest) they run through it.
using Loc = std::source_location;
Result<std::string> Execute(const std::string& name, const Args& args = {}, Loc loc = Loc::current());
Result<std::string> SudoExecute(const std::string& name, const Args& args = {}, Loc loc = Loc::current());
std::string SudoExecuteOrPanic(const std::string& name, const Args& args = {}, Loc loc = Loc::current());
Result<std::string> TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args = {},
                                 Loc loc = Loc::current());
Result<std::string> SudoTimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args = {},
                                     Loc loc = Loc::current());
std::string ExecuteOrPanic(const std::string& name, const Args& args = {}, Loc loc = Loc::current());
std::string SudoTimedExecuteOrPanic(int64_t timeoutSecs, const std::string& name, const Args& args = {},
                                    Loc loc = Loc::current());
// Attempts until one succeeds or numRetries attempts were made (at least
// one), sleeping delaySecs between them.
Result<std::string> SudoExecuteWithRetry(int64_t delaySecs, int numRetries, const std::string& name,
                                         const Args& args = {}, Loc loc = Loc::current());
// No warning line on failure.
Result<std::string> ExecuteCmdWithoutLog(const std::string& name, bool sudo, const Args& args = {});

// The privileged form: (program, arguments).
std::pair<std::string, Args> GetSudoCommand(const std::string& name, const Args& args);

// Runs the stages connected stdout to stdin; returns the trimmed output of
// the last stage, the program of the stage that failed, and the error.
std::tuple<std::string, std::string, Error> ExecutePipedCommands(const std::vector<PipedCommand>& commands);
std::string ExecutePipedCommandsOrPanic(const std::vector<PipedCommand>& commands);

// Sleep used between retries (tests replace it).
void SetRetrySleeperForTest(std::function<void(std::chrono::milliseconds)> sleeper);
// Sleeps through the replaceable retry sleeper (retry waits and random
// delays of the hardware tools).
void RetrySleep(std::chrono::milliseconds d);

// Registers post_execute_cmd_delay_duration and the two registered-only
// flags; safe to call more than once.
void RegisterExecFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_EXEC_UTIL_H_
