// quelby_cli as a program against the stand-in management service: flags,
// prompts on a pseudo-terminal, login, one-time password, password change,
// TLS settings, logout on every way out, and no secret in the logs.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "testing/cli_runner/cli_runner.h"
#include "testing/fake_mgmt/fake_mgmt.h"

namespace {

// The key of a PEM text, encrypted under a pass phrase.
std::string EncryptedPem(const std::string& key_pem, const std::string& phrase) {
  // The BIO reads straight from key_pem's own bytes without copying them, so the string has to
  // stay alive and unchanged until BIO_free.
  BIO* in = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  // A PEM text with no readable private key gives an empty string. The input BIO is already freed
  // at this point, so this early return leaves nothing behind.
  if (!key) return "";
  BIO* out = BIO_new(BIO_s_mem());
  // With no explicit key string, length or callback, OpenSSL takes the last argument as a
  // null-terminated pass phrase. That parameter is a plain void pointer, hence the const_cast.
  PEM_write_bio_PrivateKey(out, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>(phrase.c_str()));
  char* data;
  long n = BIO_get_mem_data(out, &data);
  // data points into the BIO's own buffer, so the bytes must be copied into pem before BIO_free
  // releases them.
  std::string pem(data, n);
  BIO_free(out);
  EVP_PKEY_free(key);
  return pem;
}

namespace fs = std::filesystem;
using fake_mgmt::Account;
using fake_mgmt::FakeMgmtServer;
using fake_mgmt::Reply;

using cli_runner::CliPath;
using Cli = cli_runner::CliProcess;

// Gives each test its own temporary directory and its own running service with one known account.
// The program under test gets both through Args and Env, and the service's request record then
// shows what was really sent.
class QuelbyCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quelbycliXXXXXX";
    const char* made = mkdtemp(tmpl);
    ASSERT_NE(made, nullptr) << "mkdtemp: " << strerror(errno);
    // Set only once the directory exists. A failed mkdtemp leaves SetUp at the assertion with dir_
    // still empty, and TearDown then removes nothing.
    dir_ = made;
    fs::create_directory(dir_ + "/logs");
    StartServer(FakeMgmtServer::Options());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Also called by a test that needs other options. Assigning server_ destroys the previous server
  // along with its request record, and later Args calls pick up the new port.
  void StartServer(FakeMgmtServer::Options opts) {
    server_ = std::make_unique<FakeMgmtServer>(opts);
    std::string err;
    ASSERT_TRUE(server_->Start(&err)) << err;
    Account a;
    // Must stay equal to the --password value in kWithPassword, or the tests that expect a plain
    // login to succeed will fail.
    a.password = "Old-pass-1";
    server_->AddAccount(a);
  }
  std::string Port() const { return std::to_string(server_->port()); }

  // The fixture's flags come first and extra follows, so command words such as "volume status" in
  // extra stay behind all flags. The port is read on each call, so the server must be started by
  // then.
  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> a = {"-log_dir=" + dir_ + "/logs", "-port=" + Port()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // TERM unset: a shell on a pseudo-terminal is the line-based one.
  std::map<std::string, std::string> Env() { return {{"TMPDIR", dir_}, {"SSL_CERT_FILE", ""}, {"TERM", ""}}; }
  // With pty false the program has no terminal: input can still be sent, but a password prompt
  // fails. Tests that answer password or one-time code prompts must pass true.
  std::unique_ptr<Cli> Run(std::vector<std::string> extra, bool pty = false) {
    return std::make_unique<Cli>(Args(std::move(extra)), pty, Env());
  }
  // Counts attempts, not successes: three wrong passwords make it 3.
  int Logins() const { return server_->Count("POST", "/login"); }
  // Counts requests even when the service answers them with an error, so a failed logout still
  // adds one.
  int Logouts() const { return server_->Count("POST", "/logout"); }

  std::string dir_;
  std::unique_ptr<FakeMgmtServer> server_;
};

// All three flags are needed together, since --password is refused without
// --skip_password_prompt=true unless a client certificate is used.
const std::vector<std::string> kWithPassword = {"--username=admin", "--skip_password_prompt=true",
                                                "--password=Old-pass-1"};

// Takes the first list by value, so a shared constant such as kWithPassword is copied and never
// changed. The order is kept: a first, then b.
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(QuelbyCliTest, FlagErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-port=abc"}, "Incorrect port number. Please provide a valid server port.\n"},
      {{"-port=-1"}, "Incorrect port number. Please provide a valid server port.\n"},
      {{"-port="}, "Incorrect port number. Please provide a valid server port.\n"},
      {{"-port=1", "-cli_read_timeout=0"},
       "Incorrect read timeout value specified. Please provide a positive integer value.\n"},
      // A format the printers do not know would print text in its place.
      {{"-output=yaml"},
       "Incorrect output format \"yaml\" specified. Please provide one of: default, json, prettyjson.\n"},
      {{"--output=JSON"},
       "Incorrect output format \"JSON\" specified. Please provide one of: default, json, prettyjson.\n"},
      {{"-output="}, "Incorrect output format \"\" specified. Please provide one of: default, json, prettyjson.\n"},
  };
  for (auto& c : cases) {
    // Built without Args, so the case's own -port is the only one on the command line.
    Cli cli(Plus({"-log_dir=" + dir_ + "/logs"}, c.args), false, Env());
    EXPECT_EQ(cli.Wait(), 2) << c.args[0];
    EXPECT_EQ(cli.out(), c.out) << c.args[0];
  }
  // These fail in flag parsing itself, so the usage text goes to the error stream and the output
  // stays empty. Compare -cli_read_timeout=x here with -cli_read_timeout=0 above: zero parses as a
  // number and is turned down by a later check with its own message.
  for (auto args : {std::vector<std::string>{"-h"}, {"-cli_read_timeout=x"}, {"--no_such_flag"}}) {
    Cli cli(args, false, Env());
    EXPECT_EQ(cli.Wait(), 2);
    EXPECT_EQ(cli.out(), "");
    EXPECT_NE(cli.err().find("Usage of " + CliPath() + ":"), std::string::npos) << cli.err();
  }
  // Port 0 passes the check; the run then stops at the password read (no terminal).
  Cli zero({"-log_dir=" + dir_ + "/logs", "-port=0", "-username=admin"}, false, Env());
  // Status 1 rather than 2 shows that the flag checks were passed and the run failed later.
  EXPECT_EQ(zero.Wait(), 1);
  EXPECT_EQ(zero.out(), " 'admin' Password: \nError: inappropriate ioctl for device\n");
  EXPECT_EQ(Logins(), 0);
}

TEST_F(QuelbyCliTest, HelpListsLinkedModulesFlags) {
  Cli cli({"-h"}, false, Env());
  // Asking for help ends with the same status 2 as a flag error, not with 0.
  EXPECT_EQ(cli.Wait(), 2);
  for (const char* entry : {
           "  -upgrade_checks_max_timeout_secs uint\n"
           "    \tMax wait time for upgrade checks on node before deeming timeout error. (default 180)\n",
           "  -upgrade_checks_poll_interval uint\n"
           "    \tPolling interval to check status of upgrade checks completion. (default 30)\n",
           "  -upgrade_checks_skip_tests string\n"
           "    \tComma separated list of upgrade check tests to be skipped.\n",
           "  -upgrade_checks_use_portable_option\n"
           "    \tIf true use the portable version of hc_cli instead of installed version of hc_cli\n",
       }) {
    // Each entry is looked up on its own, so the order of flags and any others in the list do not
    // matter, but the spaces, the tab and the default shown must match exactly.
    EXPECT_NE(cli.err().find(entry), std::string::npos) << entry;
  }
}

TEST_F(QuelbyCliTest, PasswordFlagsNeedSkipPasswordPrompt) {
  for (auto flag : {"--password=x", "--new-password=abcdefgh", "--confirm-password=abcdefgh"}) {
    // One such flag alone is enough for the refusal, so each is tried by itself.
    auto cli = Run({"--username=admin", flag});
    EXPECT_EQ(cli->Wait(), 1);
    EXPECT_EQ(cli->out(),
              "Error: quelby_cli password related flag options are disabled due to security concerns. Please use "
              "quelby_cli shell.\n");
  }
  // Covers all three runs: the refusal comes before anything is sent to the service.
  EXPECT_EQ(server_->Requests().size(), 0u);
}

TEST_F(QuelbyCliTest, PasswordFlagLogsInAndShellEndsWithExit) {
  auto cli = Run(kWithPassword);
  // Three lines, one empty, one of blanks and one with the command, account for the three prompts
  // in the expected output. The blank ones print nothing and do not end the shell.
  cli->Send("\n  \nexit\n");
  EXPECT_EQ(cli->Wait(), 0);
  EXPECT_EQ(cli->out(),
            "Tarvex Command Line Interface.\nVersion: 1.0\n"
            "This command line tool helps to run any cluster management operations.\n"
            "admin@127.0.0.1> admin@127.0.0.1> admin@127.0.0.1> Exiting Tarvex CLI Shell.\n");
  auto reqs = server_->Requests();
  // Only login and logout: neither the blank lines nor exit itself causes a request of its own.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/login");
  EXPECT_EQ(reqs[0].Header("Login-Source"), "quelby_cli");
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));
  EXPECT_EQ(reqs[1].path, "/logout");
  EXPECT_EQ(reqs[1].Header("Cookie"), "session_id=" + server_->LastCookie());
}

// A line the line shell cannot take ends it as a failure: the script's
// remaining commands are not run, and that is said.
TEST_F(QuelbyCliTest, OverLongLineEndsTheLineShellAsAFailure) {
  struct Case {
    size_t length;
    // The limit counts the bytes before the newline. A line of 65535 is taken, the shell goes on
    // to read exit and ends with 0; one byte more ends the shell with 1 before exit is read.
    int code;
  } cases[] = {{65535, 0}, {65536, 1}};
  for (const Case& c : cases) {
    auto cli = Run(kWithPassword);
    cli->Send(std::string(c.length, 'x') + "\nexit\n");
    EXPECT_EQ(cli->Wait(), c.code) << c.length;
    // Compares two truth values, so the message must be present for the long line and absent for
    // the shorter one.
    EXPECT_EQ(cli->out().find("Error: an input line of 65536 bytes or more") != std::string::npos, c.code == 1)
        << cli->out().substr(0, 400);
    // The closing line is printed in both cases, so it says nothing about success; only the exit
    // status does.
    EXPECT_NE(cli->out().find("Exiting Tarvex CLI Shell.\n"), std::string::npos) << c.length;
  }
}

// The network configuration file is read at start, before login: a file
// that is not JSON ends the run with the reader's error; one that names an
// Open vSwitch port does not stop it.
TEST_F(QuelbyCliTest, NetworkConfigFileReadBeforeLogin) {
  const std::string path = dir_ + "/network_config.json";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program opens it.
  std::ofstream(path) << "not json";
  auto bad = Run(Plus({"-network_config_file=" + path}, kWithPassword));
  EXPECT_EQ(bad->Wait(), 255) << bad->out() << bad->err();
  // The two streams are joined because the test does not fix which one carries the reader's error.
  EXPECT_NE((bad->out() + bad->err()).find("Failed to parse Json with err="), std::string::npos)
      << bad->out() << bad->err();
  EXPECT_TRUE(server_->Requests().empty()) << "no request before the file is read";

  std::ofstream(path, std::ios::trunc) << R"({"networkConfig":{"bondInfo":[{"bondName":"bond0"}]}})";
  auto good = Run(Plus({"-network_config_file=" + path}, kWithPassword));
  good->Send("exit\n");
  EXPECT_EQ(good->Wait(), 0) << good->out() << good->err();
  // The good run accounts for the single login; the bad one added none.
  EXPECT_EQ(Logins(), 1);
}

// A parent hands the password over in QUELBY_CLI_PASSWORD; a --password flag
// wins over it.
TEST_F(QuelbyCliTest, PasswordFromTheEnvironment) {
  // In the second case the environment holds a wrong password and the flag the right one, so the
  // run can succeed only if the flag is the one used.
  struct Case {
    std::vector<std::string> args;
    std::string env_password;
  } cases[] = {
      {{"--username=admin", "--skip_password_prompt=true"}, "Old-pass-1"},
      {kWithPassword, "wrong-pass"},
  };
  for (const Case& c : cases) {
    auto env = Env();
    env["QUELBY_CLI_PASSWORD"] = c.env_password;
    // Run always passes the plain Env(), so a test that changes the environment builds the process
    // itself.
    Cli cli(Args(c.args), false, env);
    cli.Send("exit\n");
    EXPECT_EQ(cli.Wait(), 0) << cli.out();
    EXPECT_NE(cli.out().find("Exiting Tarvex CLI Shell."), std::string::npos) << cli.out();
  }
  EXPECT_EQ(Logins(), 2);
  // Without the prompt skip it is refused like the flag.
  auto env = Env();
  env["QUELBY_CLI_PASSWORD"] = "Old-pass-1";
  Cli refused(Args({"--username=admin"}), false, env);
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_EQ(refused.out(),
            "Error: the password in QUELBY_CLI_PASSWORD is used only with --skip_password_prompt=true.\n");
  // Still 2 from the loop above: the refusal happens before any login is tried.
  EXPECT_EQ(Logins(), 2);
}

TEST_F(QuelbyCliTest, PromptsWithoutEchoAndThreeAttempts) {
  auto cli = Run({}, /*pty=*/true);
  // With no --username flag, each new attempt asks for the name again as well as the password.
  // When the flag gives the name, only the password is asked again.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(cli->Expect(" Username: "));
    cli->Send("admin\n");
    ASSERT_TRUE(cli->Expect(" 'admin' Password: "));
    cli->Send("Wrong-pass-" + std::to_string(i) + "\n");
  }
  ASSERT_TRUE(cli->Expect("Error: Incorrect username or Password."));
  EXPECT_EQ(cli->Wait(), 1);
  // The terminal would echo typed text into this output, so a missing password shows that echo was
  // off. The common prefix covers all three attempts in one search.
  EXPECT_EQ(cli->out().find("Wrong-pass-"), std::string::npos) << cli->out();
  // Each refusal but the last is said before the next try.
  int said = 0;
  // Each search starts one past the last match, so every occurrence is counted once. Three
  // attempts give 2, because the last refusal is reported by the "Error:" line instead.
  for (size_t at = 0; (at = cli->out().find("Login refused: Incorrect username or Password.", at)) != std::string::npos;
       ++at)
    ++said;
  EXPECT_EQ(said, 2) << cli->out();
  EXPECT_EQ(Logins(), 3);
  // No login succeeded, so there is no session to log out of.
  EXPECT_EQ(Logouts(), 0);
}

TEST_F(QuelbyCliTest, SecondAttemptSucceeds) {
  auto cli = Run({"--username=admin"}, true);
  ASSERT_TRUE(cli->Expect(" 'admin' Password: "));
  cli->Send("nope\n");
  // The refusal is said before the password is asked again.
  ASSERT_TRUE(cli->Expect("Login refused: Incorrect username or Password."));
  ASSERT_TRUE(cli->Expect(" 'admin' Password: "));
  cli->Send("Old-pass-1\n");
  ASSERT_TRUE(cli->Expect("admin@127.0.0.1> "));
  cli->Send("exit\n");
  ASSERT_TRUE(cli->Expect("Exiting Tarvex CLI Shell."));
  EXPECT_EQ(cli->Wait(), 0);
  EXPECT_EQ(cli->out().find("Old-pass-1"), std::string::npos);
  EXPECT_EQ(Logins(), 2);
  EXPECT_EQ(Logouts(), 1);
}

TEST_F(QuelbyCliTest, RefusalWithoutPasswordWordEndsAtOnce) {
  server_->Script("POST", "/login", {Reply::Error(403, "Account is locked.")});
  auto cli = Run(kWithPassword);
  EXPECT_EQ(cli->Wait(), 1);
  EXPECT_EQ(cli->out(), "Error: Account is locked.\n");
  // One request shows that this refusal ended the run without another attempt.
  EXPECT_EQ(Logins(), 1);
  // With the flag's password wrong and no terminal to ask again, the
  // service's refusal is the answer, in one-shot mode and for the shell.
  for (auto words : {std::vector<std::string>{"cluster", "status"}, std::vector<std::string>{}}) {
    auto again = Run(Plus({"--username=admin", "--skip_password_prompt=true", "--password=bad"}, words));
    EXPECT_EQ(again->Wait(), 1);
    EXPECT_EQ(again->out(), "Error: Login refused: Incorrect username or Password.\n");
  }
  // The locked account's one attempt plus one for each of the two runs in the loop: a password
  // given by flag is not tried again.
  EXPECT_EQ(Logins(), 3);
  EXPECT_EQ(Logouts(), 0);
}

TEST_F(QuelbyCliTest, EndOfInputAtUsernamePrompt) {
  auto cli = Run({});
  EXPECT_EQ(cli->Wait(), 1);
  EXPECT_EQ(cli->out(), " Username: Error: EOF\n");
}

// The two codes differ, so a check that compared against the wrong method's code would fail.
Account MfaAccount() {
  Account a;
  a.password = "Old-pass-1";
  a.cluster_mfa_enabled = true;
  a.mfa_methods = {"totp", "email"};
  a.has_mfa_info = true;
  a.totp_setup_done = true;
  a.totp_code = "731946";
  a.email_code = "582017";
  return a;
}

TEST_F(QuelbyCliTest, OneTimePasswordByFlags) {
  // The rows go from a good code to each kind of refusal. "TOTP" in capitals passes, so case does
  // not matter. "sms" is no known type, while "Email" is known but missing from the account's
  // methods. The last row sends the right code, 731946, and still fails because the setup is not
  // done.
  struct Case {
    std::string type, code;
    bool totp_done;
    std::vector<std::string> methods;
    int rc;
    std::string out;
  } cases[] = {
      {"TOTP", "731946", true, {"totp", "email"}, 0, ""},
      {"totp", "000000", true, {"totp"}, 1, "Verify OTP code error: Invalid OTP code.\n"},
      {"sms", "1", true, {"totp"}, 1, "Invalid OTP code type. OTP code type should be Totp or Email.\n"},
      {"Email", "1", true, {"totp"}, 1, "MFA email validation is not enabled.\n"},
      {"totp", "731946", false, {"totp"}, 1,
       "The user has not setup Time-base One-time Password (TOTP). Please finish the TOTP setup via UI.\n"},
  };
  for (auto& c : cases) {
    Account a = MfaAccount();
    a.totp_setup_done = c.totp_done;
    a.mfa_methods = c.methods;
    server_->AddAccount(a);
    // Clears the record so that the logout count of 1 below applies to this case alone.
    server_->ClearRequests();
    auto cli = Run(Plus(kWithPassword, {"--otp-type=" + c.type, "--otp-code=" + c.code}));
    EXPECT_EQ(cli->Wait(), c.rc) << c.type << " " << c.code;
    if (c.rc == 0)
      EXPECT_NE(cli->out().find("Exiting Tarvex CLI Shell."), std::string::npos);
    else
      EXPECT_EQ(cli->out(), c.out);
    EXPECT_EQ(Logouts(), 1) << c.type;  // the session was open
  }
}

TEST_F(QuelbyCliTest, OneTimePasswordByPromptTotpAndCookies) {
  server_->AddAccount(MfaAccount());
  auto cli = Run(kWithPassword, true);
  ASSERT_TRUE(cli->Expect("Please enter OTP code and OTP type (if needed)."));
  ASSERT_TRUE(cli->Expect(" 'admin' OTP type (Email or Totp): "));
  cli->Send("Totp\n");
  ASSERT_TRUE(cli->Expect(" 'admin' totp OTP code: "));
  cli->Send("111111\n");
  ASSERT_TRUE(cli->Expect("Verify OTP code error: Invalid OTP code."));
  ASSERT_TRUE(cli->Expect(" 'admin' OTP type (Email or Totp): "));
  // Blanks around the type and its case are ignored: the request body checked below carries it as
  // "Totp".
  cli->Send(" totp \n");
  ASSERT_TRUE(cli->Expect(" 'admin' totp OTP code: "));
  cli->Send("731946\n");
  ASSERT_TRUE(cli->Expect("admin@127.0.0.1> "));
  cli->Send("exit\n");
  EXPECT_EQ(cli->Wait(), 0);
  auto reqs = server_->Requests();
  // Login, the failed check, the good check and logout, in that order. The assertion also guards
  // the indexing that follows.
  ASSERT_EQ(reqs.size(), 4u);
  // The first check is the first request after login, so its cookie is the one login set. It is
  // the baseline for the two cookie comparisons below.
  std::string login_cookie = reqs[0].path == "/login" ? reqs[1].Header("Cookie") : "";
  EXPECT_EQ(reqs[1].path, "/quelbyservices/api/v1/public/verify-otp");
  EXPECT_EQ(reqs[2].Header("Cookie"), login_cookie);  // the failed check set no cookie
  EXPECT_EQ(reqs[2].body, R"({"otpCode":"731946","otpType":"Totp"})");
  EXPECT_EQ(reqs[3].path, "/logout");
  // The successful check set a fresh cookie; logout carries it.
  EXPECT_EQ(reqs[3].Header("Cookie"), "session_id=" + server_->LastCookie());
  EXPECT_NE(reqs[3].Header("Cookie"), login_cookie);
}

TEST_F(QuelbyCliTest, OneTimePasswordByPromptEmail) {
  server_->AddAccount(MfaAccount());
  auto cli = Run(kWithPassword, true);
  ASSERT_TRUE(cli->Expect(" 'admin' OTP type (Email or Totp): "));
  cli->Send("email\n");
  ASSERT_TRUE(cli->Expect("Do you want to send the OTP code to the email now? (Y/N): "));
  // Only a Y or N answer is taken. "yes" is an error that leads back to the type question and
  // sends no mail, which the count of 1 at the end confirms.
  cli->Send("yes\n");
  ASSERT_TRUE(cli->Expect("Read error: invalid input. "));
  ASSERT_TRUE(cli->Expect(" 'admin' OTP type (Email or Totp): "));
  cli->Send("Email\n");
  ASSERT_TRUE(cli->Expect("(Y/N): "));
  cli->Send("Y\n");
  ASSERT_TRUE(cli->Expect(" 'admin' email OTP code: "));
  cli->Send("582017\n");
  ASSERT_TRUE(cli->Expect("admin@127.0.0.1> "));
  cli->Send("quit\n");
  EXPECT_EQ(cli->Wait(), 0);
  EXPECT_EQ(server_->Count("POST", "/v2/send-email-otp"), 1);
  EXPECT_EQ(Logouts(), 1);
}

TEST_F(QuelbyCliTest, ExemptOrFreeNodeSkipsTheChecks) {
  Account a = MfaAccount();
  a.force_password_change = true;
  // With this field left out of the login reply, neither the one-time password nor the forced
  // password change is asked for, though the account calls for both.
  a.send_is_node_in_cluster = false;
  server_->AddAccount(a);
  auto cli = Run(kWithPassword);
  cli->Send("exit\n");
  EXPECT_EQ(cli->Wait(), 0);
  a.send_is_node_in_cluster = true;
  a.exempt_from_mfa = true;
  // Turned off so that this second run tests only the exemption from the one-time password.
  a.force_password_change = false;
  server_->AddAccount(a);
  auto exempt = Run(kWithPassword);
  exempt->Send("exit\n");
  EXPECT_EQ(exempt->Wait(), 0);
  EXPECT_EQ(server_->Count("POST", "/quelbyservices/api/v1/public/verify-otp"), 0);
  EXPECT_EQ(server_->Count("PUT", "/quelbyservices/api/v1/public/users"), 0);
}

TEST_F(QuelbyCliTest, ForcedPasswordChangeByFlags) {
  // "Short-7" has 7 bytes, one below the minimum. The second pair is long enough but differs in
  // its last character, so it gets past the length check and fails the match.
  struct Case {
    std::string new_pw, confirm;
    int rc;
    std::string out;
  } cases[] = {
      {"Short-7", "Short-7", 1, "Password should be minimum of 8 characters.\n"},
      {"New-pass-8", "New-pass-9", 1, "New password and Confirm password should match.\n"},
      {"New-pass", "New-pass", 0, ""},  // exactly 8 bytes
  };
  for (auto& c : cases) {
    Account a;
    a.password = "Old-pass-1";
    a.force_password_change = true;
    // Puts the old password and the forced change back for each case, so every run begins from the
    // same account.
    server_->AddAccount(a);
    auto cli = Run(Plus(kWithPassword, {"--new-password=" + c.new_pw, "--confirm-password=" + c.confirm}));
    // No exit command is sent: in the case that succeeds, the shell meets the end of input and
    // still finishes with 0.
    cli->CloseInput();
    EXPECT_EQ(cli->Wait(), c.rc) << c.new_pw;
    if (c.rc) { EXPECT_EQ(cli->out(), c.out); }
  }
  EXPECT_EQ(server_->PasswordOf("admin"), "New-pass");
  auto puts = server_->Count("PUT", "/quelbyservices/api/v1/public/users");
  // Only the valid pair reached the service; the other two were turned down by the program itself.
  EXPECT_EQ(puts, 1);
  // All three runs had logged in, so the two that failed on the new password also closed their
  // sessions.
  EXPECT_EQ(Logouts(), 3);
}

TEST_F(QuelbyCliTest, ForcedPasswordChangeByPrompt) {
  Account a;
  a.password = "Old-pass-1";
  a.force_password_change = true;
  server_->AddAccount(a);
  auto cli = Run(kWithPassword, true);
  ASSERT_TRUE(cli->Expect("Please change the password"));
  ASSERT_TRUE(cli->Expect(" 'admin' New Password: "));
  // The length is checked before the confirmation is asked for, so a short password leads straight
  // back to the first prompt.
  cli->Send("short\n");
  ASSERT_TRUE(cli->Expect("Password should be minimum of 8 characters."));
  ASSERT_TRUE(cli->Expect(" 'admin' New Password: "));
  cli->Send("Brand-new-1\n");
  ASSERT_TRUE(cli->Expect(" 'admin' Confirm Password: "));
  cli->Send("Brand-new-1\n");
  ASSERT_TRUE(cli->Expect("admin@127.0.0.1> "));
  cli->Send("exit\n");
  EXPECT_EQ(cli->Wait(), 0);
  EXPECT_EQ(server_->PasswordOf("admin"), "Brand-new-1");
  EXPECT_EQ(cli->out().find("Brand-new-1"), std::string::npos);
  // The change carries the login password as the current one.
  auto reqs = server_->Requests();
  bool found = false;
  for (auto& r : reqs)
    if (r.method == "PUT") {
      found = true;
      EXPECT_NE(r.body.find(R"("currentPassword":"Old-pass-1")"), std::string::npos);
    }
  // Without this the test would pass with no PUT at all, since the check in the loop would never
  // run.
  EXPECT_TRUE(found);
}

TEST_F(QuelbyCliTest, SkipForcePasswordChange) {
  Account a;
  a.password = "Old-pass-1";
  a.force_password_change = true;
  server_->AddAccount(a);
  auto cli = Run(Plus(kWithPassword, {"--skip_force_password_change=true"}));
  cli->Send("exit\n");
  EXPECT_EQ(cli->Wait(), 0);
  EXPECT_EQ(server_->Count("PUT", "/quelbyservices/api/v1/public/users"), 0);
}

TEST_F(QuelbyCliTest, TenantRefusalAndNoLogoutBeforeTheSessionIsTaken) {
  Account a;
  a.password = "Old-pass-1";
  a.tenant_id = "org1/";
  server_->AddAccount(a);
  auto cli = Run(Plus(kWithPassword, {"--allow_tenant_login=false"}));
  EXPECT_EQ(cli->Wait(), 1);
  EXPECT_EQ(cli->out(), "Tenant user is not allowed to access quelby_cli\n");
  // The service accepted the login, but the refusal comes before the program takes over the
  // session, so no logout is sent.
  EXPECT_EQ(Logouts(), 0);
  // Without the flag the same tenant account gets in, so tenant logins are allowed by default.
  auto allowed = Run(kWithPassword);
  allowed->Send("exit\n");
  EXPECT_EQ(allowed->Wait(), 0);
  EXPECT_EQ(Logouts(), 1);

  server_->Script("POST", "/login", {Reply::Json(200, "not json")});
  auto broken = Run(kWithPassword);
  EXPECT_EQ(broken->Wait(), 1);
  // A search with rfind at position 0 tests for a prefix only, which leaves the parser's own
  // wording after it free.
  EXPECT_EQ(broken->out().rfind("Session user unmarshalling error: ", 0), 0u) << broken->out();
  // The 1 is from the allowed run. A login reply that cannot be read leaves no session to close,
  // even though its status was 200.
  EXPECT_EQ(Logouts(), 1);
}

TEST_F(QuelbyCliTest, OneShotCommandIsRecordedAndLogsOut) {
  auto cli = Run(Plus(kWithPassword, {"volume", "status"}));
  EXPECT_EQ(cli->Wait(), 1);
  EXPECT_EQ(cli->out(), "Error: Unsupported entity command: \"volume\", Try \"help\".\n\n");
  EXPECT_EQ(Logouts(), 1);
  std::ifstream f(dir_ + "/.tarvex_history");
  std::string hist((std::istreambuf_iterator<char>(f)), {});
  // Only the command words are recorded; the flags, and with them the password, stay out of the
  // history.
  EXPECT_EQ(hist, "volume status\n");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/.tarvex_history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // Words after a lone "--" are command words even when they begin with a dash.
  auto dashed = Run(Plus(kWithPassword, {"--", "-x", "y"}));
  EXPECT_EQ(dashed->Wait(), 1);
  EXPECT_EQ(dashed->out(), "Error: Unsupported entity command: \"-x\", Try \"help\".\n\n");
  // A failed logout changes nothing.
  server_->Script("POST", "/logout", {Reply::Error(500, "logout failed")});
  auto shell = Run(kWithPassword);
  shell->Send("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
  EXPECT_EQ(Logouts(), 3);
  // Help words end at once with 0 and no command.
  auto help = Run(Plus(kWithPassword, {"HEL"}));
  EXPECT_EQ(help->Wait(), 0);
  EXPECT_EQ(Logouts(), 4);
}

TEST_F(QuelbyCliTest, CertificateVerification) {
  auto strict = Run(Plus(kWithPassword, {"--skip-verify-cert=false"}));
  EXPECT_EQ(strict->Wait(), 1);
  EXPECT_EQ(strict->out(), "Unable to connect to server 127.0.0.1:" + Port() +
                               ". Certificate is signed by unknown authority. Use -skip-verify-cert=true if you "
                               "want to skip certificate validation.\n");
  // The certificate is rejected during connection setup, so the password never leaves the program.
  EXPECT_EQ(Logins(), 0);
  std::string ca = dir_ + "/ca.pem";
  // The server's own certificate is used as the trusted authority, so the same strict flag that
  // failed above now succeeds.
  ASSERT_TRUE(fake_mgmt::WriteFile(ca, server_->server_cert().cert_pem));
  auto env = Env();
  env["SSL_CERT_FILE"] = ca;
  Cli trusted(Args(Plus(kWithPassword, {"--skip-verify-cert=false"})), false, env);
  trusted.Send("exit\n");
  EXPECT_EQ(trusted.Wait(), 0) << trusted.out();
  EXPECT_EQ(Logins(), 1);
  EXPECT_EQ(Logouts(), 1);
}

TEST_F(QuelbyCliTest, ClientCertificate) {
  std::string err;
  auto ca = fake_mgmt::MakeCert({.common_name = "cli-ca", .ip_sans = {}, .dns_sans = {}}, nullptr, &err);
  auto leaf = fake_mgmt::MakeCert({.common_name = "ops-cert", .ip_sans = {}, .dns_sans = {}, .is_ca = false}, &ca, &err);
  FakeMgmtServer::Options opts;
  // Makes the service require a client certificate signed by this authority, which is what the run
  // without a full pair fails on at the end.
  opts.client_ca_pem = ca.cert_pem;
  StartServer(opts);
  std::string cert = dir_ + "/c.pem", key = dir_ + "/k.pem", other = dir_ + "/o.pem";
  ASSERT_TRUE(fake_mgmt::WriteFile(cert, leaf.cert_pem));
  ASSERT_TRUE(fake_mgmt::WriteFile(key, leaf.key_pem));
  // The authority's key is a valid key that does not belong to the leaf certificate, so the later
  // failure is about the mismatch and not about reading the file.
  ASSERT_TRUE(fake_mgmt::WriteFile(other, ca.key_pem));
  // Certificate mode: the password flag is accepted and nothing is prompted.
  auto cli = Run({"--cert=" + cert, "--key=" + key, "--username=admin", "--password=Old-pass-1"});
  cli->Send("exit\n");
  EXPECT_EQ(cli->Wait(), 0) << cli->out();
  ASSERT_GE(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].client_cert_cn, "ops-cert");
  auto bad = Run({"--cert=" + cert, "--key=" + other, "--username=admin"});
  EXPECT_EQ(bad->Wait(), 1);
  EXPECT_EQ(bad->out(), "tls: private key does not match public key\n");
  // An encrypted key fails at once: no pass phrase prompt on the terminal.
  std::string locked = dir_ + "/locked.pem";
  ASSERT_TRUE(fake_mgmt::WriteFile(locked, EncryptedPem(leaf.key_pem, "phrase-1")));
  auto enc = Run({"--cert=" + cert, "--key=" + locked, "--username=admin"});
  EXPECT_EQ(enc->Wait(), 1);
  EXPECT_EQ(enc->out(), "tls: failed to parse private key\n");
  // Only one of the two: no certificate, and the service refuses the handshake.
  auto half = Run(Plus(kWithPassword, {"--cert=" + cert}));
  EXPECT_EQ(half->Wait(), 1);
  EXPECT_EQ(half->out(), "Unable to connect to server 127.0.0.1:" + Port() + ".\n");
  // Both requests belong to the first run, its login and logout. The three failing runs ended
  // before any request got through.
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(QuelbyCliTest, ClosedPort) {
  // Read before Stop, and the arguments are built by hand below, so that nothing asks the stopped
  // server for its port.
  std::string port = Port();
  server_->Stop();
  Cli cli({"-log_dir=" + dir_ + "/logs", "-port=" + port, "--username=admin", "--skip_password_prompt=true",
           "--password=x"},
          false, Env());
  EXPECT_EQ(cli.Wait(), 1);
  EXPECT_EQ(cli.out(), "Unable to connect to server 127.0.0.1:" + port + ".\n");
}

TEST_F(QuelbyCliTest, NoSecretReachesTheLogs) {
  Account a = MfaAccount();
  a.force_password_change = true;
  server_->AddAccount(a);
  // Takes one run through login, the code check, the password change and logout at a raised log
  // level, so that every secret passes through the code that writes logs.
  auto cli = Run(Plus(kWithPassword, {"-v=3", "--otp-type=totp", "--otp-code=731946",
                                      "--new-password=Planted-new-9", "--confirm-password=Planted-new-9"}));
  cli->Send("exit\n");
  ASSERT_EQ(cli->Wait(), 0) << cli->out();
  EXPECT_EQ(server_->PasswordOf("admin"), "Planted-new-9");
  std::vector<std::string> cookies;
  for (auto& r : server_->Requests()) {
    std::string c = r.Header("Cookie");
    // Keeps the value after the "=", so a cookie logged without its name is found too. The login
    // request carries no cookie and is skipped.
    if (!c.empty()) cookies.push_back(c.substr(c.find('=') + 1));
  }
  ASSERT_FALSE(cookies.empty());
  std::vector<std::string> secrets = {"Old-pass-1", "731946", "Planted-new-9"};
  secrets.insert(secrets.end(), cookies.begin(), cookies.end());
  int files = 0;
  std::string all;
  for (auto& e : fs::directory_iterator(dir_ + "/logs")) {
    // A link to a log would otherwise be counted and read as a second file.
    if (fs::is_symlink(e.path())) continue;
    ++files;
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    // The mask covers only the bits for other users: mode 0640 passes, while 0644 leaves 4 and
    // fails.
    EXPECT_EQ(st.st_mode & 0007, 0u) << e.path();
    std::ifstream f(e.path());
    all += std::string((std::istreambuf_iterator<char>(f)), {});
  }
  EXPECT_GT(files, 0);
  EXPECT_NE(all.find("REST Call: POST"), std::string::npos);  // the verbose lines were written
  for (auto& s : secrets) {
    EXPECT_EQ(all.find(s), std::string::npos) << "secret " << s << " in the logs";
    EXPECT_EQ(cli->out().find(s), std::string::npos);
    EXPECT_EQ(cli->err().find(s), std::string::npos);
  }
}

}  // namespace
