#include "testing/net/loopback_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace tarvex::testing {

std::unique_ptr<LoopbackServers> LoopbackServers::Start(std::string* why) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  const std::string script = std::string(root ? root : ".") + "/testing/net/loopback_servers.py";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  std::string py = "/usr/bin/python3";
  char* argv[] = {py.data(), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, py.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    *why = "cannot start " + py;
    return nullptr;
  }
  std::unique_ptr<LoopbackServers> s(new LoopbackServers);
  s->pid_ = pid;
  s->stdin_fd_ = in_pipe[1];
  std::string line;
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out_pipe[0]);
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream is(line);
  if (line.empty() || !Json::parseFromStream(b, is, &s->info_, &errors)) {
    *why = "the loopback servers did not start (openssl and python3 needed)";
    return nullptr;
  }
  return s;
}

LoopbackServers::~LoopbackServers() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

}  // namespace tarvex::testing
