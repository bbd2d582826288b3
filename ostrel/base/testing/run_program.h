// Runs a program from an argument vector with the given standard input and
// returns its standard output; for tests that check our output against an
// independent tool (`protoc --decode_raw`, `date -u`).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

namespace tarvex::ostrel::testing {

// "" when the program cannot be run or exits with a status other than 0.
inline std::string RunProgram(const std::vector<std::string>& args, const std::string& input) {
  char in_path[] = "/tmp/run_program_inXXXXXX";
  char out_path[] = "/tmp/run_program_outXXXXXX";
  const int in_fd = mkstemp(in_path);
  const int out_fd = mkstemp(out_path);
  std::string result;
  if (in_fd >= 0 && out_fd >= 0 &&
      write(in_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
    lseek(in_fd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::ifstream out(out_path);
      std::stringstream text;
      text << out.rdbuf();
      result = text.str();
    }
  }
  if (in_fd >= 0) close(in_fd), unlink(in_path);
  if (out_fd >= 0) close(out_fd), unlink(out_path);
  return result;
}

// What `protoc --decode_raw` prints for the message's bytes.
inline std::string DecodeRaw(const google::protobuf::Message& m) {
  return RunProgram({"protoc", "--decode_raw"}, m.SerializePartialAsString());
}

}  // namespace tarvex::ostrel::testing
