// The full-screen shell of quelby_cli as a user meets it: the real program
// against the stand-in management service, on a terminal of tmux (80 x 24),
// typed at with send-keys and read back from the drawn screen. Each test has
// its own tmux server on a socket in its temporary directory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "testing/cli_runner/cli_runner.h"
#include "testing/cli_runner/tmux.h"
#include "testing/fake_mgmt/fake_mgmt.h"

namespace {

namespace fs = std::filesystem;
using fake_mgmt::Account;
using fake_mgmt::FakeMgmtServer;
using fake_mgmt::Reply;

constexpr char kStatusPath[] = "/quelbyservices/api/v1/pellix/cluster/status";
constexpr char kFooterStart[] = "Spacebar/Ctrl-F to page down";
constexpr char kPrompt[] = "admin@127.0.0.1> ";
// Bound of every poll: generous, since a loaded machine can take seconds to
// draw a screen, yet short enough that a test whose every wait fails still
// ends within its time limit.
constexpr auto kWaitLimit = cli_runner::kTmuxWaitLimit;
// The name the program runs by (a link in the test's directory).
constexpr char kProgram[] = "./quelby_cli";

using cli_runner::HaveTmux;
using cli_runner::ReadFile;
using cli_runner::Tmux;

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string NodeJson(int id) {
  return R"({"nodeId":)" + std::to_string(id) + R"(,"nodeIps":["10.0.0.)" + std::to_string(id) +
         R"("],"nodeSwVersion":"7.1","activeOp":"kNone","serviceStatus":[{"name":"zorrel","processIds":[)" +
         std::to_string(100 + id) + "]}]}";
}

std::string StatusJson(int nodes) {
  std::string list;
  for (int i = 1; i <= nodes; ++i) list += (i > 1 ? "," : "") + NodeJson(i);
  return R"({"clusterId":42,"incarnationId":7,"clusterName":"c1","nodeStatus":[)" + list +
         R"(],"isServiceStateSynced":true,"healingStatus":"kNone","ipPreference":1})";
}

class ShellE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    temp_ = std::make_unique<tarvex::testing::ScopedTempDir>("shelle2e");
    dir_ = temp_->path();
    fs::create_directory(dir_ + "/logs");
    server_ = std::make_unique<FakeMgmtServer>(FakeMgmtServer::Options());
    std::string err;
    ASSERT_TRUE(server_->Start(&err)) << err;
    Account a;
    a.password = "Old-pass-1";
    server_->AddAccount(a);
    std::string status = StatusJson(10);
    server_->On("GET", kStatusPath, [status](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, status); });
    tmux_ = std::make_unique<Tmux>(dir_);
  }
  void TearDown() override {
    tmux_.reset();
    server_.reset();
    temp_.reset();
  }

  // The shell line of the window: quelby_cli (its pid in pid, the terminal's
  // settings after it in stty, its exit code in rc), then a bounded wait so
  // the screen stays readable.
  std::string Line(const std::vector<std::string>& extra, const std::string& redirect = "") {
    std::vector<std::string> args = {"-log_dir=" + dir_ + "/logs", "-port=" + std::to_string(server_->port()),
                                     "--username=admin", "--skip_password_prompt=true", "--password=Old-pass-1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli_runner::ShellLine(dir_, args, redirect);
  }
  bool StartShell(const std::vector<std::string>& extra = {}, int w = 80, int h = 24) {
    if (!tmux_->Start(Line(extra), w, h)) return false;
    return tmux_->WaitRow(3, kPrompt);
  }
  // The exit code once the program has ended (-1, a failure, when it has not within kWaitLimit).
  int ExitCode() { return cli_runner::WaitExitCode(dir_, *tmux_); }
  // The terminal is back in its ordinary mode: line editing and echo.
  void ExpectTerminalRestored() {
    std::string stty = ReadFile(dir_ + "/stty");
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  }
  int Gets() const { return server_->Count("GET", kStatusPath); }

  std::unique_ptr<tarvex::testing::ScopedTempDir> temp_;
  std::string dir_;
  std::unique_ptr<FakeMgmtServer> server_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(ShellE2eTest, HeaderPromptCompletionAndACommand) {
  ASSERT_TRUE(StartShell());
  auto rows = tmux_->Screen();
  EXPECT_EQ(rows[0].rfind(std::string(kProgram) + ", Version: ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind(" Host: ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2], " Cluster Server: 127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_EQ(tmux_->Cursor(), std::make_pair(17, 3));

  tmux_->Type("clu");
  tmux_->Keys({"Tab"});
  ASSERT_TRUE(tmux_->WaitRow(3, std::string(kPrompt) + "cluster"));
  EXPECT_EQ(tmux_->Cursor(), std::make_pair(17 + 8, 3));
  // The only visible operation starting "sta" (start-services is hidden).
  tmux_->Type("sta");
  tmux_->Keys({"Tab"});
  ASSERT_TRUE(tmux_->WaitRow(3, std::string(kPrompt) + "cluster status"));
  tmux_->Keys({"BSpace", "BSpace", "Tab"});  // "cluster stat" completes the word again
  ASSERT_TRUE(tmux_->WaitRow(3, std::string(kPrompt) + "cluster status"));
  // With show-hidden on, the hidden cloud operations are listed below the prompt.
  tmux_->Keys({"C-u"});
  tmux_->Type("show-hidden on");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitContains("Success:"));
  tmux_->Type("clear");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitRow(0, kPrompt));
  tmux_->Type("cluster cloud-");
  tmux_->Keys({"Tab"});
  ASSERT_TRUE(tmux_->WaitRow(1, "cloud-add cloud-create cloud-join"));
  EXPECT_EQ(Gets(), 0);

  tmux_->Keys({"C-u"});
  tmux_->Type("cluster status");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitContains(kFooterStart));
  tmux_->Keys({"q"});
  ASSERT_TRUE(tmux_->WaitFor([](const auto& rows) { return rows.size() == 24 && rows[23] == RTrim(kPrompt); },
                             "the prompt on the last row"));
  EXPECT_EQ(Gets(), 1);
  tmux_->Type("exit");
  tmux_->Keys({"Enter"});
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(server_->Count("POST", "/logout"), 1);
  ExpectTerminalRestored();
}

TEST_F(ShellE2eTest, HistoryKeysAndTheNextSession) {
  ASSERT_TRUE(StartShell());
  for (const char* line : {"alpha one", "beta two"}) {
    tmux_->Type(line);
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitContains("Unsupported entity command: \"" + std::string(line).substr(0, 4)));
  }
  auto last_prompt = [&](const std::string& want) {
    return tmux_->WaitFor(
        [&](const auto& rows) {
          for (size_t i = rows.size(); i-- > 0;)
            if (rows[i].rfind(RTrim(kPrompt), 0) == 0) return rows[i] == RTrim(std::string(kPrompt) + want);
          return false;
        },
        "prompt with '" + want + "'");
  };
  tmux_->Keys({"Up"});
  ASSERT_TRUE(last_prompt("beta two"));
  tmux_->Keys({"Up"});
  ASSERT_TRUE(last_prompt("alpha one"));
  tmux_->Keys({"Down"});
  ASSERT_TRUE(last_prompt("alpha one"));
  tmux_->Keys({"Down"});
  ASSERT_TRUE(last_prompt("beta two"));
  tmux_->Keys({"Down"});
  ASSERT_TRUE(last_prompt(""));
  tmux_->Type("exit");
  tmux_->Keys({"Enter"});
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/.tarvex_history"), "alpha one\nbeta two\nexit\n");

  // The next session starts from the saved history.
  tmux_ = std::make_unique<Tmux>(dir_);
  fs::remove(dir_ + "/rc");
  ASSERT_TRUE(StartShell());
  tmux_->Keys({"Up"});
  ASSERT_TRUE(tmux_->WaitRow(3, std::string(kPrompt) + "exit"));
  tmux_->Keys({"Up"});
  ASSERT_TRUE(tmux_->WaitRow(3, std::string(kPrompt) + "beta two"));
  tmux_->Keys({"C-c"});
  EXPECT_EQ(ExitCode(), 0);
}

// The history keeps secure values as asterisks; a recalled line with them
// is refused before anything is sent, whether the screen hides secure values
// or not.
TEST_F(ShellE2eTest, RecalledSecureValuesAreRefused) {
  const std::string users = "/quelbyservices/api/v1/public/users";
  server_->On("POST", users, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, "{}"); });
  const std::string typed = "user create user-name=dana password=Pw-9z";
  const std::string masked = "user create user-name=dana password=*****";
  struct Case {
    std::string option;  // typed before the command
    std::string shown;   // the prompt line while the command is typed
  } cases[] = {
      {"", masked},
      {"hide-secure-param off", typed},
  };
  for (auto& c : cases) {
    tmux_ = std::make_unique<Tmux>(dir_);
    fs::remove(dir_ + "/rc");
    fs::remove(dir_ + "/.tarvex_history");
    server_->ClearRequests();
    // Wide and tall enough for the error and the help without the pager.
    ASSERT_TRUE(StartShell({}, 160, 40));
    if (!c.option.empty()) {
      tmux_->Type(c.option);
      tmux_->Keys({"Enter"});
      ASSERT_TRUE(tmux_->WaitContains("Success:"));
      tmux_->Type("clear");
      tmux_->Keys({"Enter"});
      ASSERT_TRUE(tmux_->WaitRow(0, kPrompt));
    }
    tmux_->Type(typed);
    ASSERT_TRUE(tmux_->WaitContains(std::string(kPrompt) + c.shown)) << c.option;
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitFor([&](const auto&) { return server_->Count("POST", users) == 1; }, "the create"));
    for (auto& r : server_->Requests()) {
      if (r.path == users) {
        EXPECT_NE(r.body.find("\"Pw-9z\""), std::string::npos) << r.body;
      }
    }
    tmux_->Type("clear");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitRow(0, kPrompt));
    tmux_->Keys({"Up", "Up"});
    ASSERT_TRUE(tmux_->WaitRow(0, std::string(kPrompt) + masked)) << c.option;
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitContains(
        "Cannot read value of Secure field password from command log. Please retype this value."))
        << c.option;
    tmux_->Type("exit");
    tmux_->Keys({"Enter"});
    EXPECT_EQ(ExitCode(), 0) << c.option;
    EXPECT_EQ(server_->Count("POST", users), 1) << c.option;
    std::string history = ReadFile(dir_ + "/.tarvex_history");
    EXPECT_EQ(history.find("Pw-9z"), std::string::npos) << history;
    EXPECT_NE(history.find(masked + "\n" + "clear\n" + masked + "\n"), std::string::npos) << history;
  }
}

// A refusal whose help needs the pager: the error is on the screen once the
// pager is left.
TEST_F(ShellE2eTest, ARefusalStaysInSightBelowAPagedHelp) {
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {"user create user-name=x password=***",
       "Error: Cannot read value of Secure field password from command log. Please retype this value."},
      {"user create", "Error: Required parameter: user-name is missing."},
      {"cluster no-such-op", "Error: Invalid operation: \"no-such-op\" specified."},
      {"cluster no-such-op help", "Error: Unsupported operation: \"no-such-op\"."},
  };
  ASSERT_TRUE(StartShell());
  for (auto& c : cases) {
    tmux_->Type(c.line);
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitContains(kFooterStart)) << c.line;
    tmux_->Keys({"q"});
    ASSERT_TRUE(tmux_->WaitFor(
        [&](const auto& rows) {
          if (rows.size() != 24 || rows[23] != RTrim(kPrompt)) return false;
          for (auto& r : rows)
            if (r.rfind(c.error.substr(0, 50), 0) == 0) return true;  // wider ones wrap
          return false;
        },
        "the error above the prompt"))
        << c.line;
  }
  tmux_->Keys({"C-d"});
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(ShellE2eTest, LongOutputPages) {
  ASSERT_TRUE(StartShell());
  tmux_->Type("cluster status");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitFor(
      [](const auto& rows) { return rows.size() == 24 && rows[23].rfind(kFooterStart, 0) == 0; }, "the footer"));
  auto first = tmux_->Screen();
  EXPECT_EQ(first[0].rfind("CLUSTER ID", 0), 0u) << first[0];
  tmux_->Keys({"Space"});
  ASSERT_TRUE(tmux_->WaitFor([&](const auto& rows) { return rows[0] != first[0]; }, "the next page"));
  tmux_->Keys({"C-b"});
  ASSERT_TRUE(tmux_->WaitRow(0, first[0]));
  // Space to the end, then q: the prompt stands below the last page.
  for (int i = 0; i < 4; ++i) tmux_->Keys({"Space"});
  ASSERT_TRUE(tmux_->WaitContains("End of output. Press 'q' to quit."));
  tmux_->Keys({"q"});
  ASSERT_TRUE(tmux_->WaitFor([](const auto& rows) { return rows.size() == 24 && rows[23] == RTrim(kPrompt); },
                             "the prompt on the last row"));
  EXPECT_EQ(Gets(), 1);
  tmux_->Keys({"C-d"});
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(ShellE2eTest, WaysOut) {
  struct Case {
    std::vector<std::string> keys;
    int signal;
    int code;
  } cases[] = {
      {{"e", "x", "i", "t", "Enter"}, 0, 0},
      {{"q", "u", "i", "t", "Enter"}, 0, 0},
      {{"C-c"}, 0, 0},
      {{"Escape"}, 0, 0},
      {{}, SIGABRT, 255},
      // Asked to end: through the clean-up, as a failure.
      {{}, SIGTERM, 1},
      {{}, SIGHUP, 1},
  };
  int logouts = 0;
  for (auto& c : cases) {
    tmux_ = std::make_unique<Tmux>(dir_);
    fs::remove(dir_ + "/rc");
    fs::remove(dir_ + "/stty");
    ASSERT_TRUE(StartShell());
    tmux_->Type("typed");
    ASSERT_TRUE(tmux_->WaitRow(3, std::string(kPrompt) + "typed"));
    tmux_->Keys({"C-u"});
    ASSERT_TRUE(tmux_->WaitRow(3, kPrompt));
    if (c.signal) {
      pid_t pid = std::atoi(ReadFile(dir_ + "/pid").c_str());
      ASSERT_GT(pid, 1);
      kill(pid, c.signal);
    } else {
      tmux_->Keys(c.keys);
    }
    EXPECT_EQ(ExitCode(), c.code) << c.keys.size();
    ExpectTerminalRestored();
    // The fatal path ends the process at once: no logout.
    if (c.signal != SIGABRT) ++logouts;
    EXPECT_EQ(server_->Count("POST", "/logout"), logouts);
  }
}

// Ctrl-C while a password is read without echo ends the program through the
// fatal path, SIGTERM and SIGHUP with exit code 1; the terminal gets its echo
// back on the way.
TEST_F(ShellE2eTest, InterruptAtAPasswordPromptGivesTheEchoBack) {
  const std::string port = "-port=" + std::to_string(server_->port());
  const std::vector<std::string> bare_secure = {"--username=admin", "--skip_password_prompt=true",
                                                "--password=Old-pass-1", "user", "create", "user-name=x", "password"};
  struct Case {
    std::vector<std::string> args;
    std::string prompt;
    int signal;  // sent to the program; 0: the key Ctrl-C
    int code;
  } cases[] = {
      {{"--username=admin"}, " 'admin' Password:", 0, 255},
      // A secure parameter named bare on a one-shot command line.
      {bare_secure, " password:", 0, 255},
      {{"--username=admin"}, " 'admin' Password:", SIGTERM, 1},
      {bare_secure, " password:", SIGTERM, 1},
  };
  for (auto& c : cases) {
    tmux_ = std::make_unique<Tmux>(dir_);
    fs::remove(dir_ + "/rc");
    fs::remove(dir_ + "/stty");
    std::vector<std::string> args = {"-log_dir=" + dir_ + "/logs", port};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(tmux_->Start(cli_runner::ShellLine(dir_, args)));
    ASSERT_TRUE(tmux_->WaitContains(c.prompt));
    tmux_->Type("abc");
    if (c.signal) {
      pid_t pid = std::atoi(ReadFile(dir_ + "/pid").c_str());
      ASSERT_GT(pid, 1);
      kill(pid, c.signal);
    } else {
      tmux_->Keys({"C-c"});
    }
    EXPECT_EQ(ExitCode(), c.code) << c.prompt;
    ExpectTerminalRestored();
  }
  EXPECT_EQ(server_->Count("POST", "/quelbyservices/api/v1/public/users"), 0);
}

TEST_F(ShellE2eTest, LosingTheTerminalEndsTheShellThroughItsCleanup) {
  // Hang-ups ignored: the program sees its terminal fail on the next read.
  ASSERT_TRUE(tmux_->Start("trap '' HUP; " + Line({})));
  ASSERT_TRUE(tmux_->WaitRow(3, kPrompt));
  tmux_->Type("beta two");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitContains("Unsupported entity command"));
  tmux_->KillPane();
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_EQ(server_->Count("POST", "/logout"), 1);
  EXPECT_EQ(ReadFile(dir_ + "/.tarvex_history"), "beta two\n");
}

TEST_F(ShellE2eTest, TerminalsItCannotDriveGetTheLineShell) {
  for (std::string term : {"unset TERM; ", "export TERM=dumb; ", "export TERM=no-such-terminal; "}) {
    tmux_ = std::make_unique<Tmux>(dir_);
    fs::remove(dir_ + "/rc");
    ASSERT_TRUE(tmux_->Start(term + Line({})));
    ASSERT_TRUE(tmux_->WaitContains("Tarvex Command Line Interface.")) << term;
    ASSERT_TRUE(tmux_->WaitContains(RTrim(kPrompt)));
    tmux_->Type("exit");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitContains("Exiting Tarvex CLI Shell."));
    EXPECT_EQ(ExitCode(), 0) << term;
  }
}

TEST_F(ShellE2eTest, ShrinkingTheWindowMovesThePrompt) {
  ASSERT_TRUE(StartShell());
  tmux_->Type("cluster status");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitContains(kFooterStart));
  tmux_->Keys({"q"});
  ASSERT_TRUE(tmux_->WaitRow(23, kPrompt));
  tmux_->Resize(80, 12);
  tmux_->Type("ab");
  ASSERT_TRUE(tmux_->WaitFor([](const auto& rows) { return rows.size() == 12 && rows[11] == std::string(kPrompt) + "ab"; },
                             "the prompt on row 11"));
  EXPECT_EQ(tmux_->Cursor(), std::make_pair(17 + 2, 11));
  tmux_->Keys({"C-c"});
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(ShellE2eTest, OutputToAFileIsWholeAndPlain) {
  // Standard output a file: the line-based shell; the status is not paged.
  ASSERT_TRUE(tmux_->Start(Line({}, " > out.txt")));
  auto out_has = [&](const std::string& text) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadFile(dir_ + "/out.txt").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "waiting for '" << text << "' in out.txt:\n" << ReadFile(dir_ + "/out.txt");
    return false;
  };
  ASSERT_TRUE(out_has(kPrompt));
  tmux_->Type("cluster status");
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(out_has("NODE ID                       : 10"));
  tmux_->Type("exit");
  tmux_->Keys({"Enter"});
  EXPECT_EQ(ExitCode(), 0);
  std::string out = ReadFile(dir_ + "/out.txt");
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find("Spacebar"), std::string::npos);
  EXPECT_NE(out.find("NODE ID                       : 1\n"), std::string::npos);
  EXPECT_NE(out.find("Exiting Tarvex CLI Shell."), std::string::npos);
  std::string logs;
  for (auto& e : fs::directory_iterator(dir_ + "/logs")) logs += ReadFile(e.path());
  EXPECT_NE(logs.find("Unable to initialize the terminal info library."), std::string::npos);

  // One-shot mode on the terminal: written whole, no footer, no key wait.
  tmux_ = std::make_unique<Tmux>(dir_);
  fs::remove(dir_ + "/rc");
  ASSERT_TRUE(tmux_->Start(Line({"cluster", "status"})));
  EXPECT_EQ(ExitCode(), 0);
  for (auto& r : tmux_->Screen()) EXPECT_EQ(r.find("Spacebar"), std::string::npos) << r;
  EXPECT_EQ(Gets(), 2);
}

}  // namespace
