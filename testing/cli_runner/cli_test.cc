/*
 * Gives each test its own directory, management server and account, and runs quelby_cli against
 * them. SetUp() must come first, because LoginArgs() takes the port from the started server and
 * the log directory from dir_. Cli() and StartTmuxShell() both build on those arguments, and the
 * request helpers then filter what the server recorded.
 */
#include "testing/cli_runner/cli_test.h"

#include <filesystem>

namespace cli_runner {

void CliTest::SetUp() {
  tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("clitest");
  dir_ = tmp_dir_->path();
  std::filesystem::create_directory(dir_ + "/logs");
  // The empty value takes SSL_CERT_FILE out of the child's environment; nothing here binds a
  // socket at the syslog path.
  env_ = {{"TMPDIR", dir_}, {"QUELBY_CLI_SYSLOG_SOCKET", dir_ + "/no-syslog"}, {"SSL_CERT_FILE", ""}};
  server_ = std::make_unique<fake_mgmt::FakeMgmtServer>(fake_mgmt::FakeMgmtServer::Options());
  std::string err;
  ASSERT_TRUE(server_->Start(&err)) << err;
  fake_mgmt::Account a;
  a.username = kUser;
  a.password = kPassword;
  server_->AddAccount(a);
}

void CliTest::TearDown() {
  // The directory goes last, since the tmux object was given its path.
  tmux_.reset();
  server_.reset();
  tmp_dir_.reset();
}

std::vector<std::string> CliTest::LoginArgs() const {
  return {"-log_dir=" + dir_ + "/logs", "-port=" + std::to_string(server_->port()), std::string("-username=") + kUser,
          "-skip_password_prompt=true", std::string("-password=") + kPassword};
}

CliRun CliTest::Cli(const std::vector<std::string>& words, const std::vector<std::string>& flags,
                    const std::string& input) {
  std::vector<std::string> argv = {CliPath()};
  for (auto& a : LoginArgs()) argv.push_back(a);
  // Flags go before the command words: login flags, then "-output=json", then "cluster
  // get-etc-hosts".
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), words.begin(), words.end());
  RunOptions o;
  o.env = env_;
  o.input = input;
  return RunProgram(argv, o);
}

std::vector<fake_mgmt::RecordedRequest> CliTest::ApiRequests() const {
  std::vector<fake_mgmt::RecordedRequest> out;
  // Login and logout are left out, so a test sees just the calls its command made.
  for (auto& r : server_->Requests())
    if (r.path != fake_mgmt::kLoginPath && r.path != fake_mgmt::kLogoutPath) out.push_back(r);
  return out;
}

std::vector<fake_mgmt::RecordedRequest> CliTest::RequestsTo(const std::string& method, const std::string& path) const {
  std::vector<fake_mgmt::RecordedRequest> out;
  for (auto& r : server_->Requests())
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

int CliTest::Count(const std::string& method, const std::string& path) const {
  return server_->Count(method, path);
}

std::string CliTest::LastBody(const std::string& method, const std::string& path) const {
  auto all = RequestsTo(method, path);
  if (all.empty()) {
    ADD_FAILURE() << "no " << method << " " << path << " was sent";
    return "";
  }
  return all.back().body;
}

bool CliTest::StartTmuxShell(const std::vector<std::string>& extra, int w, int h) {
  if (!HaveTmux()) {
    ADD_FAILURE() << "tmux is not installed";
    return false;
  }
  tmux_ = std::make_unique<Tmux>(dir_);
  // A file left by an earlier shell in the same test must not be taken for this one's.
  std::filesystem::remove(dir_ + "/rc");
  std::vector<std::string> args = LoginArgs();
  args.insert(args.end(), extra.begin(), extra.end());
  if (!tmux_->Start(ShellLine(dir_, args), w, h)) return false;
  return tmux_->WaitRow(3, kPrompt);
}

}  // namespace cli_runner
