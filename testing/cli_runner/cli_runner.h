// Running the real quelby_cli in tests, against the stand-in management
// service (testing/fake_mgmt).
//
//   class MyTest : public cli_runner::CliTest {};      // temp dir, stand-in, account
//   TEST_F(MyTest, X) {
//     server().Script("GET", path, {fake_mgmt::Reply::Json(200, "{...}")});
//     cli_runner::CliRun r = Cli({"cluster", "get-etc-hosts"}, {"-output=json"});
//     EXPECT_EQ(r.code, 0) << r.err;
//     EXPECT_TRUE(cli_runner::SameText(r.out, "golden text\n"));
//     auto sent = RequestsTo("POST", path);              // method, path, query, body bytes
//     EXPECT_EQ(cli_runner::JsonOf(sent[0].body)["version"], 8);
//   }
//
// Pieces (each usable on its own):
// - BuildDir(), SourceDir(), CliPath(): where the build and sources are
//   ($TARVEX_BUILD_DIR, $TARVEX_SOURCE_DIR, set by ctest).
// - RunProgram(): one run from an argument vector; standard input from a text
//   (end of input after it), output and error collected, exit code; a run
//   that does not end in time is killed and reported as a test failure, and
//   so is one whose error output holds the line quelby_cli logs when a
//   handler reads a parameter its operation does not declare (also for
//   CliProcess).
// - CliProcess: an interactive run on a pseudo-terminal (or pipes): Expect(),
//   Send(), Wait(). For prompts and the line-based shell.
// - SameText(), SameJson(), JsonOf(), Golden(): comparing output.
// - AuditListener: a datagram socket standing in for syslog, for the audit
//   record (point QUELBY_CLI_SYSLOG_SOCKET at path()).
// - Tmux, ShellLine(), WaitExitCode() (tmux.h): the full-screen shell in a
//   tmux window.
// - CliTest (cli_test.h): a gtest fixture joining all of the above.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cli_runner {

std::string BuildDir();   // $TARVEX_BUILD_DIR, else "build"
std::string SourceDir();  // $TARVEX_SOURCE_DIR, else "."
std::string CliPath();    // BuildDir() + "/bin/quelby_cli"

// Whole file, or empty when it cannot be read.
std::string ReadFile(const std::string& path);

struct CliRun {
  int code = -1;  // exit code; 128 + signal when killed by one; -1 when it did not end in time
  std::string out, err;
};

struct RunOptions {
  // Set in the child's environment; an empty value removes the variable.
  std::map<std::string, std::string> env;
  // Fed to standard input, then end of input.
  std::string input;
  std::chrono::milliseconds timeout{60000};
};

// Runs argv[0] with argv (no shell).
CliRun RunProgram(const std::vector<std::string>& argv, const RunOptions& opts = {});

// One interactive run: standard input and output on a pseudo-terminal (pty
// true) or on pipes; standard error always on a pipe. Killed when destroyed
// before Wait().
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, bool pty, const std::map<std::string, std::string>& env = {},
             const std::string& program = CliPath());
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads until the output after the last match holds text (at most 20 s;
  // a failure shows what was seen).
  bool Expect(const std::string& text);
  void Send(const std::string& text);
  // Closes standard input (pipes only; a pty stays open).
  void CloseInput();
  // Closes the input, reads to the end, waits; the exit code. A program that
  // has not ended 20 s after its output stopped is killed and the test fails.
  int Wait();
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1, in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  bool waited_ = false;
  std::string out_, err_;
  size_t pos_ = 0;
};

// Equal texts; otherwise the first differing line of both (quoted, so
// trailing blanks show) and the whole actual text.
::testing::AssertionResult SameText(const std::string& actual, const std::string& expected);
// Equal JSON values (object members in any order); both pretty-printed
// otherwise. Byte-exact Go encodings are checked with EXPECT_EQ instead.
::testing::AssertionResult SameJson(const std::string& actual, const std::string& expected);
// The parsed value; a test failure and null when the text is not JSON.
nlohmann::json JsonOf(const std::string& text);
// A file under the source tree (SourceDir()/relative); a test failure when
// it cannot be read.
std::string Golden(const std::string& relative);

// A Unix datagram socket bound at path (removed on destruction).
class AuditListener {
 public:
  explicit AuditListener(std::string path);
  ~AuditListener();
  AuditListener(const AuditListener&) = delete;
  AuditListener& operator=(const AuditListener&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The next datagram, or nothing after timeout.
  std::optional<std::string> Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace cli_runner
