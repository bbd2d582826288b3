/*
 * Runs a test body in a forked child and brings its string back through a pipe. RunAsUser wraps
 * the body with the switch of user and hands it to RunInChild, which polls the child against a
 * deadline and reads the pipe once the child is gone.
 */
#include "testing/base/run_as.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tarvex::testing {

std::string RunAsUser(uid_t uid, const std::function<std::string()>& body, std::chrono::seconds limit) {
  if (::geteuid() != 0) return "RunAsUser needs root";
  return RunInChild(
      [&]() -> std::string {
        // Groups and gid go first: after setuid to an ordinary user the child could no longer
        // change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
          return "cannot become uid " + std::to_string(uid) + ": " + std::strerror(errno);
        return body();
      },
      limit);
}

std::string RunInChild(const std::function<std::string()>& body, std::chrono::seconds limit) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  pid_t pid = ::fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::close(p[0]);
    const std::string out = body();
    size_t off = 0;
    // write may take only part of the string, so the rest is sent from off.
    while (off < out.size()) {
      ssize_t n = ::write(p[1], out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += n;
    }
    ::_exit(0);
  }
  ::close(p[1]);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool hung = false;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, n);
  ::close(p[0]);
  // hung is tested before the signal, since a child killed at the deadline would otherwise read as
  // died of signal 9.
  if (hung) return "hung: killed after " + std::to_string(limit.count()) + " s" + (out.empty() ? "" : "; " + out);
  if (WIFSIGNALED(status)) return "died of signal " + std::to_string(WTERMSIG(status)) + (out.empty() ? "" : "; " + out);
  return out;
}

}  // namespace tarvex::testing
