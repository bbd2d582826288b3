#include "util/utils/cli/quelby_cli/execute.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/goflag/goflag.h"
#include "util/utils/cli/quelby_cli/cli_log.h"

extern char** environ;

namespace util::utils::cli::quelby_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this is dropped and the run fails.
constexpr size_t kMaxOutput = size_t{256} << 20;
// How long the pipe is drained after the group was killed.
constexpr auto kDrainAfterKill = std::chrono::seconds(2);

std::string Trim(const std::string& s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = s[0] - 'A' + 'a';
  return s;
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGKILL: return "killed";
    case SIGTERM: return "terminated";
    case SIGSEGV: return "segmentation fault";
    case SIGABRT: return "aborted";
    case SIGINT: return "interrupt";
    case SIGPIPE: return "broken pipe";
    default: return "signal " + std::to_string(sig);
  }
}

// The process group of the child being waited for (0: none), for the
// handlers of KillChildOnTerminatingSignals.
std::atomic<pid_t> running_group{0};
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void KillGroupAndDie(int sig) {
  pid_t group = running_group.load();
  if (group > 0) kill(-group, SIGKILL);
  // The handler was reset: the signal, pending until return, ends the process.
  raise(sig);
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60000 ? 60000 : static_cast<int>(left.count()) + 1;
}

}  // namespace

std::vector<std::string> MaskPasswordArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out = args;
  for (auto& a : out) {
    for (const char* prefix : {"--password=", "-password="}) {
      size_t n = std::strlen(prefix);
      if (a.compare(0, n, prefix) == 0) {
        a = std::string(prefix) + std::string(a.size() - n, '*');
        break;
      }
    }
  }
  return out;
}

std::string MaskedCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& a : MaskPasswordArgs(args)) line += " " + a;
  return line;
}

void KillChildOnTerminatingSignals() {
  for (int sig : kTerminatingSignals) {
    struct sigaction old_action;
    if (sigaction(sig, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = KillGroupAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

bool CanExecute(const std::string& program, std::string* why) {
  auto runnable = [](const std::string& path, int* err) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *err = errno;
      return false;
    }
    if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
      *err = EACCES;
      return false;
    }
    return true;
  };
  int err = 0;
  if (program.find('/') != std::string::npos) {
    if (runnable(program, &err)) return true;
    *why = "fork/exec " + program + ": " + ErrnoText(err);
    return false;
  }
  const char* path_env = getenv("PATH");
  std::string dirs = path_env ? path_env : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    if (!program.empty() && runnable((dir.empty() ? "." : dir) + "/" + program, &err)) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *why = "exec: \"" + program + "\": executable file not found in $PATH";
  return false;
}

ExecResult Execute(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::nanoseconds time_limit, const std::vector<std::string>& extra_env) {
  ExecResult res;
  const std::string cmdline = MaskedCommandLine(program, args);
  VLog(2, cmdline);
  auto fail = [&](const std::string& why) {
    res.ok = false;
    res.error = "Failed to execute [" + cmdline + "], Error: " + why + ", Output: " + res.output;
    LogWarning(res.error);
    return res;
  };

  int out_fds[2], err_fds[2];
  if (pipe2(out_fds, O_CLOEXEC) != 0) return fail("pipe: " + ErrnoText(errno));
  if (pipe2(err_fds, O_CLOEXEC) != 0) {
    close(out_fds[0]);
    close(out_fds[1]);
    return fail("pipe: " + ErrnoText(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  // The terminating signals stay blocked until the child's group is known
  // to their handlers; the child starts with the caller's mask.
  sigset_t terminating, caller_mask;
  sigemptyset(&terminating);
  for (int sig : kTerminatingSignals) sigaddset(&terminating, sig);
  pthread_sigmask(SIG_BLOCK, &terminating, &caller_mask);
  posix_spawnattr_setsigmask(&attr, &caller_mask);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra_env) {
      replaced = replaced || std::string_view(x).substr(0, x.find('=')) == name;
    }
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& x : extra_env) envp.push_back(const_cast<char*>(x.c_str()));
  envp.push_back(nullptr);
  // A bare name is looked up on the search path, as a shell would.
  const bool search = program.find('/') == std::string::npos;
  pid_t pid = -1;
  int rc = search ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                  : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) running_group.store(pid);
  pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
  close(out_fds[1]);
  close(err_fds[1]);
  if (rc != 0) {
    close(out_fds[0]);
    close(err_fds[0]);
    if (search && rc == ENOENT) {
      return fail("exec: \"" + program + "\": executable file not found in $PATH");
    }
    return fail("fork/exec " + program + ": " + ErrnoText(rc));
  }

  const bool bounded = time_limit.count() > 0;
  const auto start = Clock::now();
  auto deadline = bounded ? start + time_limit : Clock::time_point::max();
  bool killed = false, truncated = false;
  // Both streams in arrival order, and standard output alone.
  std::string combined, out_only;
  char buf[65536];
  struct pollfd p[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    int wait_ms = (bounded || killed) ? RemainingMs(deadline) : -1;
    int n = poll(p, 2, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      if (killed) break;  // a stray holder of a pipe; give up on it
      kill(-pid, SIGKILL);
      killed = true;
      deadline = Clock::now() + kDrainAfterKill;
      continue;
    }
    for (int i = 0; i < 2; i++) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      ssize_t r = read(p[i].fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        close(p[i].fd);
        p[i].fd = -1;
        open_fds--;
        continue;
      }
      if (combined.size() + r > kMaxOutput) {
        truncated = true;
        continue;
      }
      combined.append(buf, r);
      if (i == 0) out_only.append(buf, r);
    }
  }
  for (auto& q : p)
    if (q.fd >= 0) close(q.fd);
  int status = 0;
  running_group.store(0);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  res.output = Trim(combined);
  res.stdout_output = Trim(out_only);
  res.timed_out = killed;
  if (killed) {
    return fail("killed after its time limit of " + goflag::FormatDuration(time_limit));
  }
  if (WIFSIGNALED(status)) return fail("signal: " + SignalName(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (truncated) return fail("output larger than " + std::to_string(kMaxOutput) + " bytes");
  res.ok = true;
  return res;
}

}  // namespace util::utils::cli::quelby_cli
