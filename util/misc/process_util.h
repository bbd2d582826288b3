// Blocking runs of other programs: time-limited shell lines, unchecked and
// checked argument-vector calls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

DECLARE_string(util_misc_timed_execute_timeout_command);

namespace tarvex::util::misc {

// Runs 'cmd' through the shell under the timeout tool; returns (stdout,
// stderr) and stores the exit status.
std::pair<std::string, std::string> TimedExecuteLinuxCommand(const std::string& cmd,
                                                             int32_t& exit_status,
                                                             int32_t timeout_secs,
                                                             int32_t kill_after_secs,
                                                             bool fatal_on_timeout);

// Runs 'argv' (argv[0] is a path) and returns its exit status (128 plus the
// signal for a killed child). With 'run_in_shell' the words are quoted into
// one shell line, so each reaches the program unchanged. 'display' stands in
// for the arguments in every log line.
int32_t UncheckedSystemCall(std::vector<std::string>& argv, bool capture_output = false,
                            const std::string& input = std::string(),
                            std::string* stdout_str = nullptr, std::string* stderr_str = nullptr,
                            bool skip_leading_empty = true, bool run_in_shell = false,
                            const std::string& display = std::string(),
                            const std::vector<std::string>* env = nullptr);

// As above; the process stops unless the exit status is 0.
void CheckedSystemCall(std::vector<std::string>& argv, bool capture_output = false,
                       const std::string& display = std::string());

// The text logged for a command: 'display' when set, else the joined words.
std::string CommandDisplayText(const std::vector<std::string>& argv, const std::string& display);

}  // namespace tarvex::util::misc
