#include "util/utils/cli/quelby_cli/execute.h"

#include <gtest/gtest.h>

#include "util/utils/cli/quelby_cli/cli_log.h"

namespace util::utils::cli::quelby_cli {
namespace {

using std::chrono::milliseconds;

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    SetLogSink([this](LogSeverity, int, const std::string& l) { lines.push_back(l); });
  }
  ~LogCapture() { SetLogSink(nullptr); }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

TEST(ExecuteTest, MasksPasswordValues) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--password=abc", "x"}, "p --password=*** x"},
      {{"-password=secret"}, "p -password=******"},
      {{"--password="}, "p --password="},
      {{"--password", "abc"}, "p --password abc"},  // only the name=value form carries one
      {{"--new-password=abc", "password=abc"}, "p --new-password=abc password=abc"},
      {{"--username=u", "--password=a=b"}, "p --username=u --password=***"},
  };
  for (const auto& [args, line] : cases) EXPECT_EQ(MaskedCommandLine("p", args), line);
}

TEST(ExecuteTest, CollectsBothStreamsTrimmed) {
  LogCapture logs;
  auto r = Execute("/bin/sh", {"-c", "printf '  out\\n'; printf 'err  \\n' >&2"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.output, "out\nerr");
  EXPECT_EQ(r.stdout_output, "out");
  EXPECT_EQ(logs.All(), "/bin/sh -c printf '  out\\n'; printf 'err  \\n' >&2\n");
}

TEST(ExecuteTest, FailuresCarryMaskedCommandLineAndOutput) {
  LogCapture logs;
  auto r = Execute("/bin/sh", {"-c", "echo denied; exit 3", "--password=hunter2"});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.output, "denied");
  EXPECT_EQ(r.error,
            "Failed to execute [/bin/sh -c echo denied; exit 3 --password=*******], "
            "Error: exit status 3, Output: denied");
  EXPECT_EQ(logs.All().find("hunter2"), std::string::npos);
  EXPECT_NE(logs.All().find(r.error), std::string::npos);

  r = Execute("/nonexistent/quelby_cli", {"--password=pw"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error,
            "Failed to execute [/nonexistent/quelby_cli --password=**], Error: fork/exec "
            "/nonexistent/quelby_cli: no such file or directory, Output: ");

  r = Execute("no-such-program-here", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            "Failed to execute [no-such-program-here], Error: exec: \"no-such-program-here\": "
            "executable file not found in $PATH, Output: ");

  r = Execute("/bin/sh", {"-c", "kill -9 $$"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Error: signal: killed"), std::string::npos) << r.error;
}

TEST(ExecuteTest, TimeLimitKillsTheWholeGroup) {
  LogCapture logs;
  // The shell's background child holds the pipe too; both must go.
  auto start = std::chrono::steady_clock::now();
  auto r = Execute("/bin/sh", {"-c", "echo started; sleep 30 & sleep 30"}, milliseconds(100));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.output, "started");
  EXPECT_NE(r.error.find("killed after its time limit of 100ms"), std::string::npos) << r.error;
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(ExecuteTest, LargeOutputIsReadWhileTheChildRuns) {
  LogCapture logs;
  // Far more than a pipe holds: a runner that waits before reading deadlocks.
  auto r = Execute("/usr/bin/python3",
                   {"-c", "import sys; sys.stdout.write('x' * 3000000); sys.stderr.write('e')"},
                   std::chrono::seconds(20));
  ASSERT_TRUE(r.ok) << r.error.substr(0, 200);
  EXPECT_EQ(r.output.size(), 3000001u);
  EXPECT_EQ(r.output.back(), 'e');
}

TEST(ExecuteTest, StandardInputIsEmptyAndBareNamesAreSearched) {
  LogCapture logs;
  auto r = Execute("cat", {}, std::chrono::seconds(10));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace util::utils::cli::quelby_cli
