#include "util/exec/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace util::exec {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c += 32;
  return s;
}

// A regular file with an execute bit that this process may run.
bool Executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name, Error()};
  const char* path = ::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (!name.empty() && start <= p.size()) {
    size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty (or relative) entry would mean the working directory: a bare
    // name must never run whatever another user left there.
    if (!dir.empty() && dir[0] == '/') {
      std::string cand = dir + "/" + name;
      if (Executable(cand)) return {cand, Error()};
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {"", Error::New("exec: \"" + name + "\": executable file not found in $PATH")};
}

std::string ExitError::String() const {
  if (signal != 0) return "signal: " + Lower(::strsignal(signal));
  return "exit status " + std::to_string(exit_code);
}

Error NewExitError(int status) {
  ExitError e;
  if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
    e.exit_code = -1;
  } else {
    e.exit_code = WEXITSTATUS(status);
  }
  return Error::WithValue(e.String(), e);
}

std::optional<ExitError> GetExitError(const Error& err) {
  if (!err) return std::nullopt;
  if (const ExitError* e = err.Cause().As<ExitError>()) return *e;
  return std::nullopt;
}

Process::~Process() {
  if (!waited_) {
    int st;
    ::waitpid(pid_, &st, WNOHANG);
  }
}

Result<std::unique_ptr<Process>> Process::Start(const std::string& name, const std::vector<std::string>& args,
                                                const SpawnOptions& opts) {
  auto [path, lerr] = LookPath(name);
  if (lerr) return {nullptr, lerr};
  std::vector<std::string> argv_s;
  argv_s.push_back(name);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  std::vector<char*> envp;
  if (opts.env) {
    env_s = *opts.env;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  int errpipe[2];
  if (::pipe2(errpipe, O_CLOEXEC) != 0) return {nullptr, Error::New(std::string("pipe: ") + std::strerror(errno))};
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(errpipe[0]);
    ::close(errpipe[1]);
    if (devnull >= 0) ::close(devnull);
    return {nullptr, Error::New(std::string("fork/exec ") + path + ": " + std::strerror(e))};
  }
  if (pid == 0) {
    int in = opts.stdin_fd >= 0 ? opts.stdin_fd : devnull;
    int out = opts.stdout_fd >= 0 ? opts.stdout_fd : devnull;
    int errfd = opts.stderr_fd >= 0 ? opts.stderr_fd : devnull;
    // Order matters when out and err are the same descriptor.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(errfd, 2) < 0) {
      int e = errno;
      (void)!::write(errpipe[1], &e, sizeof e);
      ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (opts.env) {
      ::execve(path.c_str(), argv.data(), envp.data());
    } else {
      ::execv(path.c_str(), argv.data());
    }
    int e = errno;
    (void)!::write(errpipe[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(errpipe[1]);
  if (devnull >= 0) ::close(devnull);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(errpipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(errpipe[0]);
  if (n == sizeof child_errno) {
    int st;
    ::waitpid(pid, &st, 0);
    return {nullptr, Error::New("fork/exec " + path + ": " + std::strerror(child_errno))};
  }
  return {std::unique_ptr<Process>(new Process(pid)), Error()};
}

Error Process::Wait() {
  if (waited_) return Error::New("exec: Wait was already called");
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  waited_ = true;
  if (r < 0) return Error::New(std::string("wait: ") + std::strerror(errno));
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return Error();
  return NewExitError(st);
}

Error Process::Kill(int sig) {
  if (waited_) return Error::New("os: process already finished");
  if (::kill(pid_, sig) != 0) return Error::New(std::string("kill: ") + std::strerror(errno));
  return Error();
}

Result<std::string> ReadAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {out, Error::New(std::string("read: ") + std::strerror(errno))};
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return {out, Error()};
}

Result<std::string> CombinedOutput(const std::string& name, const std::vector<std::string>& args,
                                   const std::optional<std::vector<std::string>>& env) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return {"", Error::New(std::string("pipe: ") + std::strerror(errno))};
  SpawnOptions o;
  o.stdout_fd = p[1];
  o.stderr_fd = p[1];
  o.env = env;
  auto [proc, err] = Process::Start(name, args, o);
  ::close(p[1]);
  if (err) {
    ::close(p[0]);
    return {"", err};
  }
  auto [out, rerr] = ReadAll(p[0]);
  ::close(p[0]);
  Error werr = proc->Wait();
  if (werr) return {out, werr};
  return {out, rerr};
}

}  // namespace util::exec
