// A gtest fixture for end-to-end tests of quelby_cli commands: each test gets
// a temporary directory (TMPDIR of the program, so history and audit stay in
// it; logs under dir()/logs), a started stand-in service with the account
// kUser / kPassword, and runs of the real program logged in with flags.
//
//   class HostsTest : public cli_runner::CliTest {};
//   TEST_F(HostsTest, Add) {
//     CliRun r = Cli({"cluster", "add-etc-hosts", "host-ip=10.0.0.9"}, {"-output=json"});
//     auto puts = RequestsTo("POST", kUploadPath);
//   }
//
// env() may be changed before a run (e.g. QUELBY_CLI_SYSLOG_SOCKET to an
// AuditListener's path); an empty value removes a variable.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "testing/cli_runner/cli_runner.h"
#include "testing/cli_runner/tmux.h"
#include "testing/fake_mgmt/fake_mgmt.h"

namespace cli_runner {

class CliTest : public ::testing::Test {
 public:
  static constexpr char kUser[] = "admin";
  static constexpr char kPassword[] = "Pass-1";
  static constexpr char kPrompt[] = "admin@127.0.0.1> ";

 protected:
  void SetUp() override;
  void TearDown() override;

  // quelby_cli LoginArgs() flags... words...; input is its standard input
  // (end of input after it, so a prompt reads "no answer").
  CliRun Cli(const std::vector<std::string>& words, const std::vector<std::string>& flags = {},
             const std::string& input = "");
  // -log_dir, -port, -username, -skip_password_prompt, -password.
  std::vector<std::string> LoginArgs() const;

  fake_mgmt::FakeMgmtServer& server() { return *server_; }
  const std::string& dir() const { return dir_; }
  std::map<std::string, std::string>& env() { return env_; }

  // The recorded requests other than login and logout, in order.
  std::vector<fake_mgmt::RecordedRequest> ApiRequests() const;
  // Those of one method and path (no query), in order.
  std::vector<fake_mgmt::RecordedRequest> RequestsTo(const std::string& method, const std::string& path) const;
  int Count(const std::string& method, const std::string& path) const;
  // Body of the last request to method and path; a test failure when none.
  std::string LastBody(const std::string& method, const std::string& path) const;

  // The shell in a tmux window (tmux is a listed package: its absence is a
  // failure): started with LoginArgs() and extra, ready once the prompt is
  // drawn on row 3. Its program links and files (pid, stty, rc) are in dir().
  bool StartTmuxShell(const std::vector<std::string>& extra = {}, int w = 80, int h = 24);
  Tmux& tmux() { return *tmux_; }
  int TmuxExitCode() { return WaitExitCode(dir_, *tmux_); }

  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<fake_mgmt::FakeMgmtServer> server_;
  std::unique_ptr<Tmux> tmux_;
};

}  // namespace cli_runner
