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
constexpr auto kWaitLimit = std::chrono::seconds(30);
// Bound of one tmux command.
constexpr int kRunLimitMs = 20000;
// The name the program runs by (a link in the test's directory): the header's
// first line holds it, so a long build path would wrap that line.
constexpr char kProgram[] = "./quelby_cli";

std::string BuildDir() {
  const char* b = std::getenv("TARVEX_BUILD_DIR");
  return b ? b : "build";
}

bool HaveTmux() { return ::access("/usr/bin/tmux", X_OK) == 0; }

// Single-quotes a word for the shell line that tmux runs.
std::string Quote(const std::string& w) {
  std::string out = "'";
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs a program from its argument vector; its standard output. One that has
// not ended within kRunLimitMs is killed (a test failure, code -1).
std::string Run(const std::vector<std::string>& argv, int* code = nullptr) {
  int p[2];
  if (pipe(p) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  close(p[1]);
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd pfd{p[0], POLLIN, 0};
    int r = left > 0 ? poll(&pfd, 1, static_cast<int>(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      timed_out = true;
      break;
    }
    if (r < 0) break;
    char buf[4096];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, n);
  }
  close(p[0]);
  if (timed_out) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << argv[0] << " " << (argv.size() > 3 ? argv[3] : "") << " did not end within " << kRunLimitMs
                  << " ms";
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (code) *code = !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One tmux server with one window.
class Tmux {
 public:
  // A socket of its own for every server: one that is still going away
  // never meets the next.
  explicit Tmux(const std::string& dir) : socket_(dir + "/tmux" + std::to_string(++count_) + ".sock") {}
  ~Tmux() {
    if (started_) Run({"/usr/bin/tmux", "-S", socket_, "kill-server"});
  }
  bool Start(const std::string& shell_line, int w = 80, int h = 24) {
    int code = 0;
    Run({"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", std::to_string(w),
         "-y", std::to_string(h), shell_line},
        &code);
    started_ = code == 0;
    return started_;
  }
  // Key names as tmux knows them (Enter, Tab, C-c, Up, Space, ...).
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> a = {"/usr/bin/tmux", "-S", socket_, "send-keys", "-t", "t"};
    a.insert(a.end(), keys.begin(), keys.end());
    Run(a);
  }
  void Type(const std::string& text) { Run({"/usr/bin/tmux", "-S", socket_, "send-keys", "-t", "t", "-l", text}); }
  void KillPane() { Run({"/usr/bin/tmux", "-S", socket_, "kill-pane", "-t", "t"}); }
  void Resize(int w, int h) {
    Run({"/usr/bin/tmux", "-S", socket_, "resize-window", "-t", "t", "-x", std::to_string(w), "-y",
         std::to_string(h)});
  }
  std::vector<std::string> Screen() {
    std::string out = Run({"/usr/bin/tmux", "-S", socket_, "capture-pane", "-p", "-t", "t"});
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) rows.push_back(RTrim(l));
    return rows;
  }
  std::pair<int, int> Cursor() {
    std::string out = Run({"/usr/bin/tmux", "-S", socket_, "display-message", "-p", "-t", "t",
                           "#{cursor_x} #{cursor_y}"});
    int x = -1, y = -1;
    std::istringstream(out) >> x >> y;
    return {x, y};
  }
  // Polls the screen (every 50 ms, at most kWaitLimit) until pred holds.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, const std::string& what) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    std::vector<std::string> rows;
    while (std::chrono::steady_clock::now() < end) {
      rows = Screen();
      if (pred(rows)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string shown;
    for (auto& r : rows) shown += r + "\n";
    ADD_FAILURE() << "waiting for " << what << "; the screen:\n" << shown;
    return false;
  }
  // capture-pane drops trailing blanks; so does the comparison.
  bool WaitRow(int y, const std::string& text) {
    std::string want = RTrim(text);
    return WaitFor([&](const auto& rows) { return y < static_cast<int>(rows.size()) && rows[y] == want; },
                   "row " + std::to_string(y) + " = '" + text + "'");
  }
  bool WaitContains(const std::string& text) {
    return WaitFor(
        [&](const auto& rows) {
          for (auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
          return false;
        },
        "'" + text + "'");
  }

 private:
  static inline int count_ = 0;
  std::string socket_;
  bool started_ = false;
};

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
    std::error_code ec;
    fs::create_symlink(fs::absolute(BuildDir() + "/bin/quelby_cli"), dir_ + "/quelby_cli", ec);
    ASSERT_FALSE(ec) << ec.message();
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
    std::string cmd = "cd " + Quote(dir_) + " && TMPDIR=" + Quote(dir_) + " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
                      Quote(kProgram);
    for (const auto& w : std::vector<std::string>{"-log_dir=" + dir_ + "/logs", "-port=" + std::to_string(server_->port()),
                                                  "--username=admin", "--skip_password_prompt=true",
                                                  "--password=Old-pass-1"})
      cmd += " " + Quote(w);
    for (const auto& w : extra) cmd += " " + Quote(w);
    // rc last: once it is there, stty is whole.
    cmd += redirect + "; rc=$?; stty -a > stty; echo $rc > rc; sleep 120";
    return cmd;
  }
  bool StartShell(const std::vector<std::string>& extra = {}, int w = 80, int h = 24) {
    if (!tmux_->Start(Line(extra), w, h)) return false;
    return tmux_->WaitRow(3, kPrompt);
  }
  // The exit code once the program has ended (-1, a failure, when it has not within kWaitLimit).
  int ExitCode() {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      std::string rc = ReadFile(dir_ + "/rc");
      if (!rc.empty() && rc.back() == '\n') return std::atoi(rc.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string shown;
    for (auto& r : tmux_->Screen()) shown += r + "\n";
    ADD_FAILURE() << "the program has not ended; the screen:\n" << shown;
    return -1;
  }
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
    if (c.signal == 0) ++logouts;
    EXPECT_EQ(server_->Count("POST", "/logout"), logouts);
  }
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
