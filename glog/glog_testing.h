// Test hooks of the leveled logger.
#ifndef GLOG_GLOG_TESTING_H_
#define GLOG_GLOG_TESTING_H_

#include <chrono>
#include <functional>
#include <string>

namespace glog::testing {

struct Identity {
  std::string program = "prog";
  std::string host = "host";
  std::string user = "user";
  int pid = 4242;
};

// Closes all files and returns the logger to its start-up state with the
// given identity: flags at their defaults, no exit hook, default MaxSize.
void ResetForTest(const Identity& id);
// Time source of line headers and file names.
void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now);
// Whether the command line counts as parsed (default: the flag set says).
void SetFlagsParsedForTest(std::function<bool()> parsed);
// The identity in use.
Identity CurrentIdentity();

}  // namespace glog::testing

#endif  // GLOG_GLOG_TESTING_H_
