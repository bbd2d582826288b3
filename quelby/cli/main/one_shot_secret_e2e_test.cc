// A bare secure parameter on a one-shot command line: read as one line of
// standard input when that is no terminal (no prompt), asked without echo at
// a terminal; the value travels in the request and nowhere else.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "quelby/cli/main/secret_check.h"
#include "testing/cli_runner/cli_test.h"

namespace {

namespace fs = std::filesystem;
using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

constexpr char kDestroyPath[] = "/quelbyservices/api/v1/pellix/cluster/destroy";
constexpr char kDestroyed[] = R"({"nodeStatus":[{"code":"KNoError","nodeId":5,"nodeIps":["10.1.1.5"],"message":"Destroying"}],)"
                              R"("message":"Destroy started"})";
constexpr char kDestroyedText[] =
    "NODE ID                       : 5\n"
    "NODE IPS                      : 10.1.1.5\n"
    "NODE STATUS                   : Destroying\n"
    "CLUSTER DESTROY STATUS        : Destroy started\n"
    "  To check the destroy status of each node, please run \"node status\" command for that node.\n";
constexpr char kSecret[] = "Piped-Totp-4471";

class OneShotSecretTest : public cli_runner::CliTest {
 protected:
  std::string Logs() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir() + "/logs"))
      if (e.is_regular_file()) all += cli_runner::ReadFile(e.path().string());
    return all;
  }
};

TEST_F(OneShotSecretTest, BareSecureParameterIsReadFromPipedInput) {
  cli_runner::AuditListener audit(dir() + "/syslog");
  ASSERT_TRUE(audit.ok());
  env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
  server().Script("POST", kDestroyPath, {Reply::Json(200, kDestroyed)});
  CliRun r = Cli({"cluster", "destroy", "id=42", "totp"}, {"-v=3"}, std::string(kSecret) + "\nnext line\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // No prompt and no stray line: the output is the command's alone.
  EXPECT_TRUE(SameText(r.out, kDestroyedText));
  EXPECT_EQ(JsonOf(LastBody("POST", kDestroyPath))["totp"], kSecret);

  const std::string masked = "cluster destroy id=42 totp=" + std::string(sizeof kSecret - 1, '*');
  EXPECT_EQ(cli_runner::ReadFile(dir() + "/.tarvex_history"), masked + "\n");
  std::optional<std::string> record = audit.Next();
  ASSERT_TRUE(record.has_value());
  EXPECT_NE(record->find(" Command: " + masked), std::string::npos) << *record;
  const std::string logs = Logs();
  EXPECT_NE(logs.find("REST Call: POST"), std::string::npos);  // the most verbose lines were written
  EXPECT_EQ(logs.find(kSecret), std::string::npos);
  EXPECT_EQ(r.err.find(kSecret), std::string::npos);
}

// How the one line ends; what is refused before anything is sent.
TEST_F(OneShotSecretTest, OneLineOfInput) {
  struct Case {
    std::string input;
    int code;
    std::string out;    // printed text when refused
    std::string value;  // the totp sent when accepted
  } cases[] = {
      {"crlf-ended\r\n", 0, "", "crlf-ended"},
      {"last line without feed", 0, "", "last line without feed"},
      {"with=equals and blanks\n", 0, "", "with=equals and blanks"},
      {"", 1, "Error: EOF\n", ""},
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    server().Script("POST", kDestroyPath, {Reply::Json(200, kDestroyed)});
    CliRun r = Cli({"cluster", "destroy", "id=42", "totp"}, {}, c.input);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.code == 0) {
      ++sent;
      EXPECT_TRUE(SameText(r.out, kDestroyedText));
      EXPECT_EQ(JsonOf(LastBody("POST", kDestroyPath))["totp"], c.value);
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(Count("POST", kDestroyPath), sent);
  }
  // An empty line is an empty value, refused as one typed on the line.
  CliRun typed = Cli({"cluster", "destroy", "id=42", "totp="});
  CliRun piped = Cli({"cluster", "destroy", "id=42", "totp"}, {}, "\n");
  EXPECT_EQ(piped.code, 1);
  EXPECT_EQ(piped.code, typed.code);
  EXPECT_EQ(piped.out, typed.out);
  EXPECT_EQ(Count("POST", kDestroyPath), sent);
}

// A secure parameter's value after entity or operation words that name no
// operation (a typo, a letter case), or a password flag among the command
// words (after a word that ends the flags), is masked all the same: in the history,
// the audit record and, in the full-screen shell, on the screen and in the
// saved history.
TEST_F(OneShotSecretTest, MistypedWordsLeaveNoSecretBehind) {
  cli_runner::AuditListener audit(dir() + "/syslog");
  ASSERT_TRUE(audit.ok());
  env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
  const std::string stars(sizeof kSecret - 1, '*');
  struct Case {
    std::vector<std::string> words;
    std::string masked;
  } cases[] = {
      {{"usr", "create", "user-name=x", std::string("password=") + kSecret},
       "usr create user-name=x password=" + stars},
      {{"user", "craete", std::string("password=") + kSecret}, "user craete password=" + stars},
      {{"USER", "create", std::string("PASSWORD=") + kSecret}, "USER create PASSWORD=" + stars},
      {{"cluster", "status", std::string("totp=") + kSecret}, "cluster status totp=" + stars},
      // Flags after the command words are command words.
      {{"cluster", "status", std::string("--password=") + kSecret}, "cluster status --password=" + stars},
      {{"true", std::string("--password=") + kSecret, "cluster", "status"},
       "true --password=" + stars + " cluster status"},
  };
  std::string history;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masked);
    CliRun r = Cli(c.words);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    history += c.masked + "\n";
    EXPECT_EQ(cli_runner::ReadFile(dir() + "/.tarvex_history"), history);
    std::optional<std::string> record = audit.Next();
    ASSERT_TRUE(record.has_value());
    EXPECT_NE(record->find(" Command: " + c.masked), std::string::npos) << *record;
  }
  // A name that merely begins like a secure one is no secret.
  Cli({"usr", "create", "passwords=plain"});
  EXPECT_NE(cli_runner::ReadFile(dir() + "/.tarvex_history").find("usr create passwords=plain\n"), std::string::npos);
  audit.Next();

  ASSERT_TRUE(StartTmuxShell());
  tmux().Type("usr create password=" + std::string(kSecret));
  ASSERT_TRUE(tmux().WaitRow(3, std::string(kPrompt) + "usr create password=" + stars));
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("Unsupported entity command: \"usr\""));
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  const std::string saved = cli_runner::ReadFile(dir() + "/.tarvex_history");
  EXPECT_NE(saved.find("usr create password=" + stars + "\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find(kSecret), std::string::npos) << saved;
  EXPECT_EQ(Logs().find(kSecret), std::string::npos);
}

// At a terminal the value is asked for with the parameter's name and not
// echoed.
TEST_F(OneShotSecretTest, TerminalAsksWithoutEcho) {
  server().Script("POST", kDestroyPath, {Reply::Json(200, kDestroyed)});
  std::vector<std::string> args = LoginArgs();
  for (const char* w : {"cluster", "destroy", "id=42", "totp"}) args.push_back(w);
  cli_runner::CliProcess cli(args, /*pty=*/true, env());
  ASSERT_TRUE(cli.Expect(" totp: "));
  cli.Send(std::string(kSecret) + "\n");
  EXPECT_EQ(cli.Wait(), 0) << cli.out();
  EXPECT_EQ(cli.out().find(kSecret), std::string::npos) << cli.out();
  EXPECT_NE(cli.out().find("CLUSTER DESTROY STATUS        : Destroy started"), std::string::npos) << cli.out();
  EXPECT_EQ(JsonOf(LastBody("POST", kDestroyPath))["totp"], kSecret);
}

// A service that quotes the secret it was sent in its refusal: the secret
// shows nowhere, neither in the error printed nor in the log.
class EchoedSecretTest : public cli_runner::SecretCliTest {};

TEST_F(EchoedSecretTest, RefusalQuotingTheSecretHidesIt) {
  struct Case {
    Reply reply;
    std::vector<std::string> words;
    std::string out;
  };
  Reply plain = Reply::Json(400, std::string("bad totp ") + kSecret + " given");
  plain.content_type = "text/plain";
  const Case cases[] = {
      {Reply::Error(400, std::string("bad totp ") + kSecret + " given"),
       {"cluster", "destroy", "id=42", std::string("totp=") + kSecret},
       "Error: bad totp [hidden] given\n"},
      {plain, {"cluster", "destroy", "id=42", std::string("totp=") + kSecret}, "Error: bad totp [hidden] given\n"},
  };
  for (const Case& c : cases) {
    server().Script("POST", kDestroyPath, {c.reply});
    CliRun r = RunHiding(c.words, {kSecret}, {"-v=5"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
