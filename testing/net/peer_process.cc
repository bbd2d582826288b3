/*
 * Starts a child with its output on a pipe, searches that output line by line and stops the child
 * again; a program search stands beside it. WaitForLine is what reads the pipe, so output_ grows
 * only while it runs. Wait and the destructor reap the child, and reaped_ keeps later calls from
 * using a process id that the system may have given away.
 */
#include "testing/net/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tarvex::testing {

std::unique_ptr<PeerProcess> PeerProcess::Start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env,
                                                std::string* why) {
  if (argv.empty()) {
    *why = "no program";
    return nullptr;
  }
  int out_pipe[2];
  // Close-on-exec keeps both ends out of other children; the copies that dup2 puts on 1 and 2 do
  // not carry the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  std::vector<std::string> args = argv;
  // The peer ends with the test even when the test is killed.
  static const bool have_setpriv = FindProgram("setpriv");
  // setpriv execs the program, so pid stays the peer's. posix_spawnp then reports on setpriv
  // alone: a missing program shows as an early exit, not as null.
  if (have_setpriv) args.insert(args.begin(), {"setpriv", "--pdeathsig", "TERM"});
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& x : env) {
      const size_t eq = x.find('=');
      // Compares the name together with its "=": PATH=/x replaces the inherited PATH (five
      // characters compared) but not PATHS. Entries must have the form NAME=value.
      if (strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) envs.emplace_back(*e);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 2);
  // Nothing else of the test leaks in (a peer holding a pipe of the test
  // framework open would keep it waiting).
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a stop reaches what it starts.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // 0 makes the child's process id the group id, which kill(-pid_) in the destructor relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's write end has to go, or read would not report the end of output.
  close(out_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    *why = "cannot start " + argv[0] + ": " + strerror(rc);
    return nullptr;
  }
  std::unique_ptr<PeerProcess> p(new PeerProcess);
  p->pid_ = pid;
  p->out_fd_ = out_pipe[0];
  return p;
}

bool PeerProcess::WaitForLine(const std::regex& pattern, std::chrono::milliseconds limit,
                              std::vector<std::string>* groups) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    size_t nl;
    // Lines already read are tried before the time check. scanned_ moves past each line tried, so
    // a later call goes on behind the match: once "a" matches in "a\nb\n" it is 2, and the next
    // call starts at b. A last line without a newline is not tried.
    while ((nl = output_.find('\n', scanned_)) != std::string::npos) {
      const std::string line = output_.substr(scanned_, nl - scanned_);
      scanned_ = nl + 1;
      std::smatch m;
      if (std::regex_search(line, m, pattern)) {
        if (groups) {
          groups->clear();
          for (const auto& g : m) groups->push_back(g.str());
        }
        return true;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return false;
    pollfd pfd{out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left decides.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof(buf));
    if (n <= 0) {
      close(out_fd_);
      out_fd_ = -1;
      return false;
    }
    output_.append(buf, n);
  }
}

void PeerProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

bool PeerProcess::Wait(std::chrono::milliseconds limit, int* status) {
  if (reaped_) return true;
  const auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  // Tries at least once, even with a zero limit. status gets the raw waitpid value and stays
  // untouched if the child was reaped earlier.
  do {
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      reaped_ = true;
      if (status) *status = st;
      return true;
    }
    usleep(5000);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    if (!Wait(std::chrono::seconds(2))) {
      // A negative id addresses the whole process group.
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
}

bool FindProgram(const std::string& name, std::string* path) {
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) != 0) return false;
    if (path) *path = name;
    return true;
  }
  const char* env = getenv("PATH");
  std::string dirs = env ? env : "/usr/bin:/bin";
  size_t pos = 0;
  // With no colon left, colon becomes the size and the step past it ends the loop: in "/a:/b"
  // (size 5) pos goes 0, 3, 6.
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(pos, colon - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      if (path) *path = candidate;
      return true;
    }
    pos = colon + 1;
  }
  return false;
}

}  // namespace tarvex::testing
