// A one-shot command whose output cannot be written (standard output closed,
// a full device, a pipe whose reader left) ends with exit code 1, in every
// format, and its output lands in no file the run opens; a run ended early
// (a closed pipe, SIGTERM, SIGHUP) still logs out.
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;

constexpr char kNodes[] = "/quelbyservices/api/v1/nodes";
constexpr char kHost[] = "host-of-the-lost-output";

class LostOutputTest : public cli_runner::CliTest {};

TEST_F(LostOutputTest, OneShotCommandFails) {
  server().On("GET", kNodes, [](const fake_mgmt::RecordedRequest&) {
    return fake_mgmt::Reply::Json(200, std::string(R"([{"id":5,"hostName":")") + kHost + R"("}])");
  });
  struct Case {
    std::string redirect, format;
    int code;
    std::vector<std::string> words = {"node", "list"};
  } cases[] = {
      {">&-", "json", 1},
      {">&-", "default", 1},
      {">/dev/full", "prettyjson", 1},
      {">/dev/full", "default", 1},
      {">/dev/null", "json", 0},
      // Help that cannot be written is no help printed.
      {">/dev/full", "default", 1, {"help"}},
      {">/dev/full", "default", 1, {"node", "help"}},
      {">/dev/full", "default", 1, {"node", "list", "help"}},
      {">/dev/full", "json", 1, {"node", "help"}},  // printed in every format
      {">/dev/null", "default", 0, {"node", "help"}},
      {">/dev/null", "default", 0, {"no-such-entity", "help"}},
      {">/dev/full", "default", 1, {"-version"}},
      {">/dev/null", "default", 0, {"-version"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect + " " + c.format + " " + c.words.front() + " " + c.words.back());
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + c.redirect, cli_runner::CliPath()};
    for (const std::string& a : LoginArgs()) argv.push_back(a);
    argv.push_back("-output=" + c.format);
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    cli_runner::RunOptions o;
    o.env = env();
    CliRun r = cli_runner::RunProgram(argv, o);
    EXPECT_EQ(r.code, c.code) << r.err;
  }
  EXPECT_EQ(Count("GET", kNodes), 5);
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir())) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(cli_runner::ReadFile(f.path()).find(kHost), std::string::npos) << f.path();
  }
}

// The reader of the output leaves early (head, true): the program ends
// quietly with exit code 1 (no signal death, no fault report) once its
// output is refused, and the session it opened is closed.
TEST_F(LostOutputTest, ClosedPipeEndsTheRunAfterItsLogout) {
  std::string nodes;
  for (int i = 1; i <= 4000; ++i)
    nodes += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"hostName":"node-)" +
             std::to_string(i) + std::string(40, 'x') + "\"}";
  server().On("GET", kNodes, [nodes](const fake_mgmt::RecordedRequest&) {
    return fake_mgmt::Reply::Json(200, "[" + nodes + "]");
  });
  struct Case {
    std::string pipe, format;
    std::vector<std::string> words;
    std::string input;  // the line shell's script when no words
  } cases[] = {
      {"| head -c 1 >/dev/null", "default", {"node", "list"}, ""},
      {"| true", "default", {"node", "list"}, ""},
      {"| head -c 1 >/dev/null", "json", {"node", "list"}, ""},
      // The line shell stops at the prompt it cannot write, not after the script.
      {"| head -c 1 >/dev/null", "default", {}, "node list\nnode list\nnode list\nnode list\n"},
  };
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe + " " + c.format + (c.words.empty() ? " (shell)" : ""));
    std::vector<std::string> argv = {"/bin/sh", "-c", "{ \"$0\" \"$@\"; echo \"rc=$?\" >&2; } " + c.pipe,
                                     cli_runner::CliPath()};
    for (const std::string& a : LoginArgs()) argv.push_back(a);
    argv.push_back("-output=" + c.format);
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    cli_runner::RunOptions o;
    o.env = env();
    o.input = c.input;
    CliRun r = cli_runner::RunProgram(argv, o);
    ++runs;
    EXPECT_NE(r.err.find("rc=1\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Fatal"), std::string::npos) << r.err;
    EXPECT_EQ(server().Count("POST", "/logout"), runs);
  }
  EXPECT_LT(Count("GET", kNodes), 7);
}

// SIGTERM or SIGHUP while a command waits for its answer ends the
// exchange at once; the run ends with exit code 1 after its logout, in
// one-shot mode and in the line shell.
TEST_F(LostOutputTest, TerminatingSignalEndsTheRunThroughItsLogout) {
  std::atomic<bool> release{false};
  server().On("GET", kNodes, [&release](const fake_mgmt::RecordedRequest&) {
    for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fake_mgmt::Reply::Json(200, "[]");
  });
  struct ReleaseAtEnd {
    std::atomic<bool>* r;
    ~ReleaseAtEnd() { *r = true; }
  } release_at_end{&release};
  struct Case {
    int signal;
    bool shell;
  } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGHUP, true}};
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.shell ? " shell" : " one-shot"));
    const int gets = Count("GET", kNodes);
    std::vector<std::string> args = LoginArgs();
    if (!c.shell) args.insert(args.end(), {"node", "list"});
    cli_runner::CliProcess p(args, false, env());
    if (c.shell) {
      ASSERT_TRUE(p.Expect(kPrompt));
      p.Send("node list\n");
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count("GET", kNodes) == gets && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(Count("GET", kNodes), gets);
    ASSERT_EQ(::kill(p.pid(), c.signal), 0);
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(p.Wait(), 1) << p.out() << p.err();
    // Long before the service answers (it holds the answer for 30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    EXPECT_FALSE(release.load());
    EXPECT_EQ(server().Count("POST", "/logout"), ++runs);
  }
}

}  // namespace

// SIGTERM or SIGHUP while a prompt or question waits for its answer ends
// the run at once with exit code 1, through its logout when a session is
// open. Each run waits at its prompt, so a wait the signal does not end
// shows as a run over its bound.
TEST_F(LostOutputTest, TerminatingSignalAtAPromptEndsTheRun) {
  server().On("GET", "/quelbyservices/api/v1/public/cluster", [](const fake_mgmt::RecordedRequest&) {
    return fake_mgmt::Reply::Json(200, R"({"id":42,"name":"c1"})");
  });
  const std::string port = "-port=" + std::to_string(server().port());
  const std::string log_dir = "-log_dir=" + dir() + "/logs";
  struct Case {
    std::string name;
    std::vector<std::string> args;  // LoginArgs() when empty
    std::vector<std::string> words;
    std::string prompt;
    int signal;
    bool logout;
  } cases[] = {
      {"line shell prompt", {}, {}, kPrompt, SIGTERM, true},
      {"line shell prompt", {}, {}, kPrompt, SIGHUP, true},
      {"y/n question",
       {},
       {"cluster", "upgrade", "target-version=7.0", "parallel=true"},
       "(y/n): ",
       SIGTERM,
       true},
      {"split-key question", {}, {"cluster", "split-key-host-access", "enable=true"}, "(Y/N): ", SIGHUP, true},
      {"user name prompt", {log_dir, port}, {}, " Username: ", SIGTERM, false},
      {"secret value", {}, {"user", "create", "user-name=x", "password"}, "", SIGTERM, true},
  };
  int logouts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.signal));
    std::vector<std::string> args = c.args.empty() ? LoginArgs() : c.args;
    args.insert(args.end(), c.words.begin(), c.words.end());
    cli_runner::CliProcess p(args, false, env());
    if (c.prompt.empty()) {
      // A bare secret read from standard input: no prompt, so wait for the
      // login before the signal.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (server().Count("POST", "/login") <= logouts && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
      ASSERT_TRUE(p.Expect(c.prompt)) << p.out();
    }
    ASSERT_EQ(::kill(p.pid(), c.signal), 0);
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(p.Wait(), 1) << p.out() << p.err();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    if (c.logout) ++logouts;
    EXPECT_EQ(server().Count("POST", "/logout"), logouts);
  }
}

// SIGTERM while the output waits for a reader that stopped reading (a full
// pipe, a terminal nobody reads): the output is given up after a short
// while and the run ends through its logout with exit code 1, instead of
// waiting for the reader for ever.
TEST_F(LostOutputTest, TerminatingSignalEndsARunWhoseOutputIsNotRead) {
  std::string nodes;
  for (int i = 1; i <= 2000; ++i)
    nodes += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"hostName":"node-)" +
             std::to_string(i) + std::string(400, 'x') + "\"}";
  server().On("GET", kNodes, [nodes](const fake_mgmt::RecordedRequest&) {
    return fake_mgmt::Reply::Json(200, "[" + nodes + "]");
  });
  std::vector<std::string> args = LoginArgs();
  args.insert(args.end(), {"node", "list"});
  cli_runner::CliProcess p(args, false, env());
  // Its output pipe is not read: the program stops in a write once it is full.
  const std::string wchan = "/proc/" + std::to_string(p.pid()) + "/wchan";
  auto in_write = [&wchan] { return cli_runner::ReadFile(wchan).find("pipe_write") != std::string::npos; };
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!in_write() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(in_write()) << cli_runner::ReadFile(wchan);
  ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
  // Ended without anyone reading: waited for, but left to Wait() to collect.
  siginfo_t info{};
  end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (::waitid(P_PID, p.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(info.si_pid, p.pid()) << "still waiting for its reader 15 s after SIGTERM";
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_EQ(server().Count("POST", "/logout"), 1);
}
