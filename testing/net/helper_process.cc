/*
 * Spawns a script between two pipes: one keeps its standard input open for the life of the object,
 * the other brings back its first line. Start blocks until that line or the end of output; the
 * destructor closes the input as the sign to finish, then reaps the child.
 */
#include "testing/net/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvex::testing {

std::unique_ptr<HelperProcess> HelperProcess::Start(const std::string& python,
                                                    const std::string& script, bool quiet_stderr,
                                                    std::string* first_line, std::string* why) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // The child must not hold the write end of its own input, or it would not see end of file when
  // the parent closes its copy.
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  if (quiet_stderr) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string py = python;
  std::string path = script;
  char* argv[] = {py.data(), path.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, py.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  // With the parent's copy gone, a script that exits without printing a newline ends the read loop
  // below instead of blocking it.
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    *why = "cannot start " + py;
    return nullptr;
  }
  std::unique_ptr<HelperProcess> p(new HelperProcess);
  p->pid_ = pid;
  p->stdin_fd_ = in_pipe[1];
  first_line->clear();
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') first_line->push_back(c);
  close(out_pipe[0]);
  return p;
}

HelperProcess::~HelperProcess() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    // 200 tries 10 ms apart make the two seconds; a child that ends sooner is reaped and returns
    // early.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

}  // namespace tarvex::testing
