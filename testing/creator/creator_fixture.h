// Fixtures for tests of the cloud cluster creator: TCP listeners on
// loopback addresses standing in for nodes, a recording stand-in for
// quelby_cli, and a way to run a program and collect its two outputs.
#ifndef TESTING_CREATOR_CREATOR_FIXTURE_H_
#define TESTING_CREATOR_CREATOR_FIXTURE_H_

#include <csignal>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_creator {

// The build and source roots (from the test environment).
std::string BuildDir();
std::string SourceDir();

// Listening TCP sockets on loopback addresses, all on one port.
class Listeners {
 public:
  // Binds every address on one common free port; empty on failure.
  static std::unique_ptr<Listeners> Open(const std::vector<std::string>& ips);
  ~Listeners();
  int port() const { return port_; }
  // Stops listening on ips[i]: connections to it are refused.
  void Close(size_t i);
  // Listens again on ips[i] (same port).
  bool Reopen(size_t i);

 private:
  std::vector<std::string> ips_;
  std::vector<int> fds_;
  int port_ = 0;
};

// A port on which nothing listens on the given loopback address.
int ClosedPort(const std::string& ip);

// The recording quelby_cli stand-in working in a fresh temporary directory.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  const std::string& dir() const { return dir_; }
  std::string program() const;  // path of the stand-in
  void Script(const nlohmann::json& script);
  // The argument lists of every call so far, in order.
  std::vector<std::vector<std::string>> Calls() const;
  // Per call: the QUELBY_CLI_PASSWORD the stand-in saw ("<unset>" if none).
  std::vector<std::string> Passwords() const;
  // Per call: the core-file size limit it was started with, "soft hard".
  std::vector<std::string> CoreLimits() const;
  // Per call: the stand-in's process id.
  std::vector<int> Pids() const;
  // Every call's /proc/self/cmdline, words joined by blanks, one line each.
  std::string CommandLines() const;
  // "QUELBY_RECORDER_DIR=<dir>", for the environment of a child.
  std::string EnvEntry() const;

 private:
  std::string dir_;
};

struct RunResult {
  int exit_code = -1;  // -1 when killed or not started
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs path with args and extra environment entries, without a shell;
// after limit, or once stop_when (polled while it runs) answers true, sends
// it stop_signal (a signal other than SIGKILL is followed by SIGKILL five
// seconds later).
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env,
                     std::chrono::milliseconds limit = std::chrono::seconds(30),
                     int stop_signal = SIGKILL, const std::function<bool()>& stop_when = {});

std::vector<std::string> Lines(const std::string& text);

}  // namespace testing_creator

#endif  // TESTING_CREATOR_CREATOR_FIXTURE_H_
