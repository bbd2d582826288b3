// Spawns one child process and gives its owner synchronous control of it:
// descriptors to pipes, input, output, signals, poll and wait.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "util/misc/shell_quote.h"

DECLARE_string(util_misc_shell_command);

namespace tarvex::util::misc {

// How a child ended, from its raw wait status.
class ProcessReturnCode {
 public:
  enum State { NOT_STARTED = 0, RUNNING = 1, EXITED = 2, KILLED = 3 };
  static constexpr int32_t kNotStarted = -2;
  static constexpr int32_t kRunning = -1;

  explicit ProcessReturnCode(int32_t raw = kNotStarted) : rawStatus_(raw) {}

  State state() const;
  bool notStarted() const { return rawStatus_ == kNotStarted; }
  bool running() const { return rawStatus_ == kRunning; }
  bool exited() const { return state() == EXITED; }
  bool killed() const { return state() == KILLED; }
  void enforce(State expected) const;
  // Exit code, or 128 plus the signal for a killed child.
  int32_t exitStatus() const;
  int32_t killSignal() const;
  bool coreDumped() const;
  std::string str() const;
  int32_t rawStatus() const { return rawStatus_; }

 private:
  int32_t rawStatus_;
};

class SubprocessOptions {
 public:
  static constexpr int32_t CLOSE_FD = -1;
  static constexpr int32_t PIPE = -2;
  static constexpr int32_t PIPE_TO_CHILD = -3;
  static constexpr int32_t PIPE_FROM_CHILD = -4;

  using Options = SubprocessOptions;
  Options& fd(int32_t child_fd, int32_t action);
  Options& pipeStdin() { return fd(0, PIPE); }
  Options& pipeStdout() { return fd(1, PIPE); }
  Options& pipeStderr() { return fd(2, PIPE); }
  Options& closeOtherFds() {
    closeUnlistedFds_ = true;
    return *this;
  }
  Options& usePath() {
    usePath_ = true;
    return *this;
  }
  Options& chdir(std::string dir) {
    workingDir_ = std::move(dir);
    return *this;
  }
  Options& parentDeathSignal(int32_t sig) {
    deathSignal_ = sig;
    return *this;
  }
  Options& processGroupLeader() {
    newProcessGroup_ = true;
    return *this;
  }

  std::vector<std::pair<int32_t, int32_t>> descriptorActions_;
  bool closeUnlistedFds_ = false;
  bool usePath_ = false;
  std::string workingDir_;
  int32_t deathSignal_ = 1;
  bool newProcessGroup_ = false;
};


class Subprocess {
 public:
  using Ptr = std::shared_ptr<Subprocess>;

  static constexpr int32_t CLOSE_FD = -1;
  static constexpr int32_t PIPE = -2;
  static constexpr int32_t PIPE_TO_CHILD = -3;
  static constexpr int32_t PIPE_FROM_CHILD = -4;

  using Options = SubprocessOptions;

  struct PipeInfo {
    int32_t parentFd = -1;
    int32_t childFd = -1;
    int32_t pipeKind = 0;
    bool notify = true;
    bool closed = false;
  };

  // Executes 'executable' (default: argv[0]) with 'argv'. 'env', when given,
  // is the child's whole environment.
  Subprocess(const std::vector<std::string>& argv, const Options& options = Options(),
             const char* executable = nullptr,
             const std::vector<std::string>* env = nullptr);
  // Runs 'cmd' through the shell.
  Subprocess(const std::string& cmd, const Options& options = Options(),
             const std::vector<std::string>* env = nullptr);
  ~Subprocess();

  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  int32_t pid() const { return pid_; }
  ProcessReturnCode returnCode() const { return returnCode_; }
  int32_t stdout();
  int32_t stderr();

  ProcessReturnCode poll();
  bool pollChecked();
  ProcessReturnCode wait();
  void waitChecked();
  void sendSignal(int32_t signal);
  void terminate() { sendSignal(15); }
  void kill() { sendSignal(9); }

  using FdCallback = std::function<bool(int32_t parent_fd, int32_t child_fd)>;
  void communicate(const FdCallback& read_cb, const FdCallback& write_cb);
  std::pair<ZeroCopyBuffer::Ptr, ZeroCopyBuffer::Ptr> communicateZCBuf(ZeroCopyBuffer::Ptr input);
  std::pair<std::string, std::string> communicate(const std::string& input = std::string());

  void closeParentFd(int32_t child_fd);
  void closeAll();
  void setAllNonBlocking();
  int32_t findByChildFd(int32_t child_fd) const;
  bool notificationsEnabled(int32_t child_fd) const;
  void enableNotifications(int32_t child_fd, bool enabled);
  int32_t numOpenFdsInPipes() const;
  const std::vector<PipeInfo>& pipes() const { return pipes_; }

  static void RunCommandAndCheckSuccess(const std::string& cmd);
  static bool RunCommandAndReturnTrueOnSuccess(const std::string& cmd);

 private:
  void spawn(std::unique_ptr<const char*[]> argv, const char* executable, const Options& options,
             const std::vector<std::string>* env);
  void spawnInternal(std::unique_ptr<const char*[]> argv, const char* executable,
                     Options& options, const std::vector<std::string>* env, int errFd);
  int prepareChild(const Options& options, const sigset_t* sigmask) const;
  int runChild(const char* executable, char** argv, char** env) const;
  void fatalIfChildExecError(int fd, const char* executable);
  void closeChecked(int32_t fd, PipeInfo* pipe);

  int32_t pid_ = -1;
  ProcessReturnCode returnCode_;
  std::vector<PipeInfo> pipes_;
  bool usePath_ = false;
};

}  // namespace tarvex::util::misc
