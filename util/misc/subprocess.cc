/*
 * Starts a child with vfork and exec, feeds and drains its streams through pipes, and reaps it
 * into a ProcessReturnCode. The constructors end in spawn(), which returns once the child has run
 * exec or has reported why it could not. A caller that piped output then calls communicate()
 * before wait(), because a child blocked on a full pipe does not exit. pid_, returnCode_ and
 * pipes_ carry the state between calls, without a lock.
 */
#include "util/misc/subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"

DEFINE_string(util_misc_shell_command, "/bin/bash", "Path to the shell that runs command lines");

extern char** environ;

namespace tarvex::util::misc {

// ---------------------------------------------------------------------------
// ProcessReturnCode

ProcessReturnCode::State ProcessReturnCode::state() const {
  // The two markers are tested first, since the wait macros mean something only for a status
  // stored by waitpid().
  if (rawStatus_ == kNotStarted) return NOT_STARTED;
  if (rawStatus_ == kRunning) return RUNNING;
  if (WIFEXITED(rawStatus_)) return EXITED;
  if (WIFSIGNALED(rawStatus_)) return KILLED;
  LOG(FATAL) << "Invalid ProcessReturnCode " << rawStatus_;
  return NOT_STARTED;
}

namespace {
const char* StateName(ProcessReturnCode::State s) {
  switch (s) {
    case ProcessReturnCode::NOT_STARTED:
      return "NOT_STARTED";
    case ProcessReturnCode::RUNNING:
      return "RUNNING";
    case ProcessReturnCode::EXITED:
      return "EXITED";
    case ProcessReturnCode::KILLED:
      return "KILLED";
  }
  return "?";
}
}  // namespace

// Catches calls in the wrong state, such as a second wait(): the state is then EXITED or KILLED,
// not RUNNING.
void ProcessReturnCode::enforce(State expected) const {
  const State s = state();
  if (s != expected) {
    LOG(FATAL) << "Bad use of ProcessReturnCode; state is " << StateName(s) << " expected "
               << StateName(expected);
  }
}

// Follows the shell's convention for signals: signal 9 gives 128 + 9 = 137. A child that exits
// with 137 gives the same number; state() tells them apart.
int32_t ProcessReturnCode::exitStatus() const {
  if (state() == KILLED) return 128 + killSignal();
  enforce(EXITED);
  return WEXITSTATUS(rawStatus_);
}

int32_t ProcessReturnCode::killSignal() const {
  enforce(KILLED);
  return WTERMSIG(rawStatus_);
}

bool ProcessReturnCode::coreDumped() const {
  enforce(KILLED);
  return WCOREDUMP(rawStatus_);
}

std::string ProcessReturnCode::str() const {
  switch (state()) {
    case NOT_STARTED:
      return "not started";
    case RUNNING:
      return "running";
    case EXITED:
      return StringPrintf("exited with status %d", exitStatus());
    case KILLED:
      return StringPrintf("killed by signal %d %s", killSignal(),
                          coreDumped() ? " (core dumped)" : "");
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Options

SubprocessOptions& SubprocessOptions::fd(int32_t child_fd, int32_t action) {
  // PIPE takes its direction from the descriptor. Others than 0, 1 and 2 must be given
  // PIPE_TO_CHILD or PIPE_FROM_CHILD.
  if (action == PIPE) {
    if (child_fd == 0) {
      action = PIPE_TO_CHILD;
    } else if (child_fd == 1 || child_fd == 2) {
      action = PIPE_FROM_CHILD;
    } else {
      LOG(FATAL) << "Only fds 0, 1, 2 are valid for action=PIPE: " << child_fd;
    }
  }
  // Keeps the list sorted with one entry per descriptor, so a later call replaces the earlier
  // action. INT32_MIN makes the search land on an existing entry whatever its action.
  // findByChildFd() depends on this order.
  auto it = std::lower_bound(descriptorActions_.begin(), descriptorActions_.end(),
                             std::make_pair(child_fd, INT32_MIN));
  if (it != descriptorActions_.end() && it->first == child_fd) {
    it->second = action;
  } else {
    descriptorActions_.insert(it, {child_fd, action});
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Subprocess

namespace {
// Builds the null-terminated array exec expects. The pointers are borrowed, so the strings must
// stay alive and unchanged until exec has run.
std::unique_ptr<const char*[]> CloneStrings(const std::vector<std::string>& s) {
  std::unique_ptr<const char*[]> out(new const char*[s.size() + 1]);
  for (size_t i = 0; i < s.size(); ++i) out[i] = s[i].c_str();
  out[s.size()] = nullptr;
  return out;
}
}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, const Options& options,
                       const char* executable, const std::vector<std::string>* env) {
  CHECK(!argv.empty()) << "argv cannot be empty";
  if (!executable) executable = argv[0].c_str();
  spawn(CloneStrings(argv), executable, options, env);
}

Subprocess::Subprocess(const std::string& cmd, const Options& options,
                       const std::vector<std::string>* env) {
  CHECK(!options.usePath_) << "usePath() not allowed when running in shell";
  const std::string& shell = FLAGS_util_misc_shell_command;
  // The command is one word after -c, so the shell does all splitting and expansion. This vector
  // outlives spawn(), which uses pointers into it.
  std::vector<std::string> argv = {shell, "-c", cmd};
  spawn(CloneStrings(argv), shell.c_str(), options, env);
}

// With pipes open, an unreaped child is fatal. Without them it is only logged, and the child is
// neither stopped nor waited for.
Subprocess::~Subprocess() {
  if (numOpenFdsInPipes() > 0) {
    CHECK_NE(returnCode_.state(), ProcessReturnCode::RUNNING)
        << "Subprocess destroyed without reaping child";
    closeAll();
  } else if (returnCode_.state() == ProcessReturnCode::RUNNING) {
    LOG(WARNING) << "Subprocess destroyed without reaping child";
  }
}

void Subprocess::spawn(std::unique_ptr<const char*[]> argv, const char* executable,
                       const Options& optionsIn, const std::vector<std::string>* env) {
  // execvp() takes no environment argument, so a path search cannot be combined with `env`.
  if (optionsIn.usePath_ && env) LOG(FATAL) << "usePath() not allowed when overriding environment";
  // A copy, because spawnInternal() replaces pipe actions with real descriptors.
  Options options(optionsIn);
  int execStatusFds[2];
  // Close-on-exec makes this pipe the success signal: when exec works, the child's end closes and
  // the parent reads end of file.
  PCHECK(!pipe2(execStatusFds, O_CLOEXEC));
  spawnInternal(std::move(argv), executable, options, env, execStatusFds[1]);
  if (options.newProcessGroup_) ::setpgid(pid_, pid_);
  // Must come before the read below, which would never reach end of file while the parent holds a
  // write end.
  PCHECK(::close(execStatusFds[1]) == 0) << "::close(execStatusFds[1])";
  fatalIfChildExecError(execStatusFds[0], executable);
  PCHECK(::close(execStatusFds[0]) == 0) << "::close(execStatusFds[0])";
}

namespace {
// Child side: report {code, errno} and end at once.
[[noreturn]] void ChildError(int errFd, int code, int err) {
  // Both numbers go in one small write, which a pipe takes whole, so the parent does not see half
  // a report.
  int data[2] = {code, err};
  ssize_t r;
  do {
    r = ::write(errFd, data, sizeof(data));
  } while (r == -1 && errno == EINTR);
  // _exit() skips exit handlers and stdio flushing, which would act on memory the vfork child
  // shares with its parent.
  _exit(code);
}
}  // namespace

void Subprocess::spawnInternal(std::unique_ptr<const char*[]> argv, const char* executable,
                               Options& options, const std::vector<std::string>* env,
                               int errFd) {
  std::vector<int> childFds;
  for (auto& p : options.descriptorActions_) {
    // Makes the pipe, keeps the parent's end in `pipes_` and puts the child's end in the action,
    // so prepareChild() only has to dup2 or close. O_CLOEXEC keeps the ends out of other programs;
    // the copy made by dup2 does not carry the flag.
    if (p.second == PIPE_TO_CHILD || p.second == PIPE_FROM_CHILD) {
      int fds[2];
      PCHECK(!pipe2(fds, O_CLOEXEC));
      PipeInfo info;
      info.childFd = p.first;
      info.pipeKind = p.second;
      int cfd;
      if (p.second == PIPE_TO_CHILD) {
        info.parentFd = fds[1];
        cfd = fds[0];
      } else {
        info.parentFd = fds[0];
        cfd = fds[1];
      }
      p.second = cfd;
      childFds.push_back(cfd);
      pipes_.push_back(info);
    }
  }

  std::unique_ptr<const char*[]> envArray;
  // Without `env` the child gets this process's environment; otherwise it gets exactly the strings
  // in `env`.
  char** envp = environ;
  if (env) {
    envArray = CloneStrings(*env);
    envp = const_cast<char**>(envArray.get());
  }

  // Signals are blocked around vfork so that no handler of the parent runs in the child while both
  // use the same memory.
  sigset_t allBlocked;
  PCHECK(!sigfillset(&allBlocked));
  sigset_t oldSignals;
  PCHECK(!pthread_sigmask(SIG_SETMASK, &allBlocked, &oldSignals));

  usePath_ = options.usePath_;
  // Prepared before vfork: from there until exec the child runs in the parent's memory while the
  // calling thread is suspended.
  char** argvp = const_cast<char**>(argv.get());
  pid_t pid = vfork();
  if (pid == 0) {
    int err = prepareChild(options, &oldSignals);
    if (err != 0) ChildError(errFd, 126, err);
    err = runChild(executable, argvp, envp);
    ChildError(errFd, 127, err);
  }
  PCHECK(pid != -1);
  pid_ = pid;
  returnCode_ = ProcessReturnCode(ProcessReturnCode::kRunning);

  PCHECK(!pthread_sigmask(SIG_SETMASK, &oldSignals, nullptr));
  // If the parent kept the child's write ends, communicate() would never see end of file.
  for (int cfd : childFds) PCHECK(::close(cfd) == 0) << "::close(cfd)";
}

int Subprocess::prepareChild(const Options& options, const sigset_t* sigmask) const {
  // Handlers are reset while signals are still blocked; a pending signal would otherwise run the
  // parent's handler as soon as the mask is restored.
  for (int sig = 1; sig <= 64; ++sig) ::signal(sig, SIG_DFL);
  if (pthread_sigmask(SIG_SETMASK, sigmask, nullptr) != 0) return errno;
  if (!options.workingDir_.empty() && ::chdir(options.workingDir_.c_str()) == -1) return errno;
  for (const auto& p : options.descriptorActions_) {
    if (p.second == CLOSE_FD) {
      if (::close(p.first) == -1) return errno;
    } else if (p.second != p.first) {
      if (::dup2(p.second, p.first) == -1) return errno;
    }
  }
  if (options.closeUnlistedFds_) {
    for (int fd = getdtablesize() - 1; fd >= 3; --fd) {
      bool listed = false;
      for (const auto& p : options.descriptorActions_) listed |= (p.first == fd);
      if (!listed) ::close(fd);
    }
  }
  // The setting survives exec. The signal comes when the thread that started the child ends, even
  // if the process lives on.
  if (options.deathSignal_ != 0 && prctl(PR_SET_PDEATHSIG, options.deathSignal_, 0, 0, 0) == -1) {
    return errno;
  }
  if (options.newProcessGroup_ && ::setpgrp() == -1) return errno;
  return 0;
}

int Subprocess::runChild(const char* executable, char** argv, char** env) const {
  if (usePath_) {
    ::execvp(executable, argv);
  } else {
    ::execve(executable, argv, env);
  }
  return errno;
}

// No data means that exec succeeded. A full pair means the child is ending, so it is reaped before
// the process stops with the errno text: 127 for a failed exec, 126 for failed preparation.
// Anything else is only logged.
void Subprocess::fatalIfChildExecError(int fd, const char* executable) {
  int data[2];
  ssize_t r;
  do {
    r = ::read(fd, data, sizeof(data));
  } while (r == -1 && errno == EINTR);
  if (r == 0) return;
  if (r == static_cast<ssize_t>(sizeof(data))) {
    wait();
    LOG(FATAL) << (data[0] == 127 ? "Failed to execute " : "Error preparing to execute ")
               << executable << ": " << std::strerror(data[1]);
  }
  LOG(ERROR) << "unexpected error trying to read from child error pipe " << "rc=" << r
             << ", errno=" << errno;
}

// Fatal, through findByChildFd(), when the stream is not piped or its pipe is already closed.
int32_t Subprocess::stdout() { return pipes_[findByChildFd(1)].parentFd; }
int32_t Subprocess::stderr() { return pipes_[findByChildFd(2)].parentFd; }

// Does not block: waitpid() gives 0 while the child runs. Once another state has been returned, a
// further call is fatal.
ProcessReturnCode Subprocess::poll() {
  returnCode_.enforce(ProcessReturnCode::RUNNING);
  int status;
  pid_t found = ::waitpid(pid_, &status, WNOHANG);
  PCHECK(found != -1) << "waitpid on " << pid_ << " failed.";
  if (found != 0) {
    returnCode_ = ProcessReturnCode(status);
    pid_ = -1;
  }
  return returnCode_;
}

bool Subprocess::pollChecked() {
  if (poll().state() == ProcessReturnCode::RUNNING) return false;
  CHECK(returnCode_.state() == ProcessReturnCode::EXITED);
  CHECK(returnCode_.exitStatus() == 0);
  return true;
}

// Blocks until the child ends and retries when a signal interrupts it. It leaves the pipes alone.
ProcessReturnCode Subprocess::wait() {
  returnCode_.enforce(ProcessReturnCode::RUNNING);
  int status;
  pid_t found;
  do {
    found = ::waitpid(pid_, &status, 0);
  } while (found == -1 && errno == EINTR);
  PCHECK(found != -1) << "waitpid on " << pid_ << " failed.";
  returnCode_ = ProcessReturnCode(status);
  pid_ = -1;
  return returnCode_;
}

void Subprocess::waitChecked() {
  wait();
  CHECK(returnCode_.state() == ProcessReturnCode::EXITED);
  CHECK(returnCode_.exitStatus() == 0);
}

// The child is not reaped in this state, so its pid cannot have passed to another process.
void Subprocess::sendSignal(int32_t signal) {
  returnCode_.enforce(ProcessReturnCode::RUNNING);
  PCHECK(!::kill(pid_, signal));
}

// Runs until every pipe is closed, not until the child exits: a grandchild holding the stdout pipe
// keeps the loop going. A callback returns true when its pipe is finished and should be closed.
void Subprocess::communicate(const FdCallback& read_cb, const FdCallback& write_cb) {
  returnCode_.enforce(ProcessReturnCode::RUNNING);
  setAllNonBlocking();
  std::vector<pollfd> fds;
  std::vector<size_t> index;
  while (numOpenFdsInPipes() > 0) {
    fds.clear();
    index.clear();
    for (size_t i = 0; i < pipes_.size(); ++i) {
      const PipeInfo& p = pipes_[i];
      if (p.closed) continue;
      pollfd pfd{};
      pfd.fd = p.parentFd;
      // With notifications off no event is asked for, but poll() still reports hang-ups and
      // errors.
      if (p.notify) pfd.events = p.pipeKind == PIPE_TO_CHILD ? POLLOUT : POLLIN;
      fds.push_back(pfd);
      index.push_back(i);
    }
    int r;
    do {
      r = ::poll(fds.data(), fds.size(), -1);
    } while (r == -1 && errno == EINTR);
    PCHECK(r != -1);
    std::vector<size_t> done;
    for (size_t k = 0; k < fds.size(); ++k) {
      const PipeInfo& p = pipes_[index[k]];
      const short ev = fds[k].revents;
      bool closed = false;
      if ((ev & POLLOUT) && write_cb(p.parentFd, p.childFd)) closed = true;
      // A hang-up can arrive with data still in the pipe, so the reader runs before the pipe is
      // closed.
      if (!closed && (ev & (POLLIN | POLLHUP)) && read_cb(p.parentFd, p.childFd)) closed = true;
      if (!closed && (ev & (POLLHUP | POLLERR))) closed = true;
      if (closed) done.push_back(index[k]);
    }
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      closeChecked(pipes_[*it].parentFd, &pipes_[*it]);
    }
  }
}

std::pair<ZeroCopyBuffer::Ptr, ZeroCopyBuffer::Ptr> Subprocess::communicateZCBuf(
    ZeroCopyBuffer::Ptr input) {
  // Called for its check only: input without a piped stdin is fatal.
  if (input) findByChildFd(0);
  auto out = std::make_shared<ZeroCopyBuffer>(0);
  auto err = std::make_shared<ZeroCopyBuffer>(0);
  // Reads until the pipe is empty for now (EAGAIN, returns false) or at end of file, seen as a
  // read that adds nothing (returns true).
  auto handleRead = [](int fd, ZeroCopyBuffer* buf) {
    for (;;) {
      const int64_t before = buf->size();
      if (!buf->ReadFromDescriptor(fd, 100, -1)) {
        PCHECK(errno == EAGAIN);
        return false;
      }
      if (buf->size() == before) return true;
    }
  };
  auto read_cb = [&](int32_t pfd, int32_t cfd) {
    if (cfd == 1) return handleRead(pfd, out.get());
    if (cfd == 2) return handleRead(pfd, err.get());
    return true;
  };
  auto write_cb = [&](int32_t pfd, int32_t cfd) {
    // Without input stdin is closed at once, so the child reads end of file instead of waiting.
    if (cfd != 0 || !input) return true;
    while (input->size() > 0) {
      const auto ret = input->WriteToDescriptor(pfd, -1);
      // Saved at once, before the calls below can change errno.
      const int err = errno;
      CHECK_LE(ret.second, input->size()) << "bytes_written <= zcbuf->size()";
      if (ret.second > 0) input->Erase(0, ret.second);
      if (!ret.first) {
        // The pipe is full. Written bytes are already erased, so the next round goes on where this
        // one stopped: if 65536 of 100000 bytes fit, 34464 remain.
        if (err == EAGAIN) return false;
        // The child closed its input early; the rest is dropped.
        VLOG(1) << "Write to child input failed: " << std::strerror(err);
        return true;
      }
    }
    return true;
  };
  communicate(read_cb, write_cb);
  return {out, err};
}

std::pair<std::string, std::string> Subprocess::communicate(const std::string& input) {
  ZeroCopyBuffer::Ptr in;
  if (!input.empty()) in = ZeroCopyBuffer::FromString(input);
  auto r = communicateZCBuf(in);
  return {r.first->ToString(), r.second->ToString()};
}

// Closing 0 is how a caller that writes by itself gives the child end of file.
void Subprocess::closeParentFd(int32_t child_fd) {
  PipeInfo& p = pipes_[findByChildFd(child_fd)];
  closeChecked(p.parentFd, &p);
}

void Subprocess::closeAll() {
  for (auto& p : pipes_) {
    if (!p.closed) closeChecked(p.parentFd, &p);
  }
  pipes_.clear();
}

// The two ends of a pipe have separate flags, so the child's own reads and writes still block.
void Subprocess::setAllNonBlocking() {
  for (auto& p : pipes_) {
    if (p.closed) continue;
    int flags = ::fcntl(p.parentFd, F_GETFL);
    CHECK(flags != -1) << "fcntl failed.";
    int r = ::fcntl(p.parentFd, F_SETFL, flags | O_NONBLOCK);
    CHECK(r != -1) << "fcntl failed.";
  }
}

// The ascending order ends the search early: looking for 1 among pipes for 0 and 2 stops at 2 and
// is fatal.
int32_t Subprocess::findByChildFd(int32_t child_fd) const {
  for (size_t i = 0; i < pipes_.size(); ++i) {
    if (pipes_[i].closed) continue;
    if (pipes_[i].childFd >= child_fd) {
      if (pipes_[i].childFd == child_fd) return static_cast<int32_t>(i);
      break;
    }
  }
  LOG(FATAL) << "child fd not found " << child_fd;
  return -1;
}

bool Subprocess::notificationsEnabled(int32_t child_fd) const {
  return pipes_[findByChildFd(child_fd)].notify;
}

void Subprocess::enableNotifications(int32_t child_fd, bool enabled) {
  pipes_[findByChildFd(child_fd)].notify = enabled;
}

int32_t Subprocess::numOpenFdsInPipes() const {
  int32_t n = 0;
  for (const auto& p : pipes_) n += p.closed ? 0 : 1;
  return n;
}

// The mark prevents a second close, by which time the number may belong to another file.
void Subprocess::closeChecked(int32_t fd, PipeInfo* pipe) {
  CHECK(!::close(fd));
  pipe->closed = true;
}

void Subprocess::RunCommandAndCheckSuccess(const std::string& cmd) {
  Subprocess proc(cmd);
  proc.waitChecked();
}

// Only a non-zero exit gives false; a shell killed by a signal stops this process.
bool Subprocess::RunCommandAndReturnTrueOnSuccess(const std::string& cmd) {
  Subprocess proc(cmd);
  const ProcessReturnCode rc = proc.wait();
  CHECK(rc.state() == ProcessReturnCode::EXITED);
  if (rc.exitStatus() == 0) return true;
  LOG(WARNING) << "Command " << cmd << " failed with exit status " << rc.exitStatus();
  return false;
}

}  // namespace tarvex::util::misc
