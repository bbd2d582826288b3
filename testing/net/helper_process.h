#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace tarvex::testing {

// A Python helper script run for a test binary: its standard input stays open
// (the script ends when it closes) and its first output line is read at start.
class HelperProcess {
 public:
  // Null with *why set when the script cannot be started or prints nothing.
  // 'quiet_stderr' sends the script's standard error to /dev/null.
  static std::unique_ptr<HelperProcess> Start(const std::string& python, const std::string& script,
                                              bool quiet_stderr, std::string* first_line,
                                              std::string* why);
  // Closes the script's input, waits two seconds for it to end, then kills it.
  ~HelperProcess();

 private:
  HelperProcess() = default;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

}  // namespace tarvex::testing
