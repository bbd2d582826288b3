#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tarvex::testing {

// A peer program started for a test from an argument vector, with extra
// environment entries; its standard output and error are read through one
// pipe. The destructor stops it (SIGTERM, then SIGKILL after two seconds);
// it also gets SIGTERM when the test process dies.
class PeerProcess {
 public:
  // Null with *why set when the program cannot be started.
  static std::unique_ptr<PeerProcess> Start(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env,
                                            std::string* why);
  ~PeerProcess();

  // Reads output until a line matches; false when the output ends or the
  // time passes first. *groups gets the match and its groups; output() holds
  // all read so far.
  bool WaitForLine(const std::regex& pattern, std::chrono::milliseconds limit,
                   std::vector<std::string>* groups = nullptr);
  // Sends a signal; Wait reaps the process within the limit (false if not).
  void Signal(int sig);
  bool Wait(std::chrono::milliseconds limit, int* status = nullptr);
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  PeerProcess() = default;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  size_t scanned_ = 0;
  bool reaped_ = false;
};

// Whether a program is found on PATH (or is an executable path).
bool FindProgram(const std::string& name, std::string* path = nullptr);

}  // namespace tarvex::testing
