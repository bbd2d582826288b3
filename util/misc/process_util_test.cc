/*
 * Runs real programs through the unchecked, checked and time-limited calls and compares status,
 * output and log text. Fatal paths run as death tests, in a separate process. The timed tests
 * point the tool flag at a script that records its arguments and shortens the limits before
 * handing over to the real tool.
 */
#include "util/misc/process_util.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::util::misc {
namespace {

// The stream is a temporary, closed before chmod and before any run; Linux refuses to execute a
// file that is still open for writing.
void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/bash\n" << body;
  chmod(path.c_str(), 0755);
}

// A child killed by signal 9 is expected as 128 + 9 = 137. The cat case ends only because its
// stdin is closed once the input is written.
TEST(UncheckedSystemCallTest, StatusOutputAndInput) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {{"/bin/bash", "-c", "echo out; echo err >&2; exit 4"}, "", 4, "out\n", "err\n"},
      {{"/bin/cat"}, "fed in", 0, "fed in", ""},
      {{"/bin/bash", "-c", "kill -9 $$"}, "", 137, "", ""},
      {{"", "", "/bin/echo", "x"}, "", 0, "x\n", ""},
  };
  // The reference is not const because the call takes `argv` by non-const reference and trims the
  // leading empty words.
  for (auto& c : cases) {
    // The old text shows that the outputs are replaced, not appended to, even when the child
    // prints nothing.
    std::string out = "stale", err = "stale";
    EXPECT_EQ(UncheckedSystemCall(c.argv, true, c.input, &out, &err), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

TEST(UncheckedSystemCallTest, WithoutCaptureOutputsAreEmpty) {
  std::vector<std::string> argv = {"/bin/true"};
  std::string out = "stale", err = "stale";
  EXPECT_EQ(UncheckedSystemCall(argv, false, "ignored", &out, &err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

// printf repeats its format for each remaining argument, so every word comes back in its own
// brackets. An expanded or split word would change the output.
TEST(UncheckedSystemCallTest, ShellModeQuotesEveryWord) {
  std::vector<std::string> argv = {"/usr/bin/printf", "[%s]", "a b", "$(touch /tmp/pwned)",
                                   "it's; rm -rf x", "`id`"};
  std::string out;
  EXPECT_EQ(UncheckedSystemCall(argv, true, "", &out, nullptr, true, true), 0);
  EXPECT_EQ(out, "[a b][$(touch /tmp/pwned)][it's; rm -rf x][`id`]");
}

TEST(UncheckedSystemCallTest, DisplayTextStandsInForSecrets) {
  testing::LogCapture logs;
  // The word after the script becomes $0 of bash and does not affect the run, but it is part of
  // argv and would appear in the log if `display` were not used.
  std::vector<std::string> argv = {"/bin/bash", "-c", "exit 2", "hunter2"};
  EXPECT_EQ(UncheckedSystemCall(argv, true, "", nullptr, nullptr, true, false,
                                "/bin/bash -c <password hidden>"),
            2);
  const std::string text = logs.text();
  EXPECT_NE(text.find("Failed command: /bin/bash -c <password hidden> status: 2 returncode_str: "
                      "exited with status 2 stdout:  stderr: "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST(CheckedSystemCallDeathTest, NonZeroStatusIsFatal) {
  // The threadsafe style starts the test binary again for the dying statement instead of
  // continuing in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::string> ok = {"/bin/true"};
  CheckedSystemCall(ok);
  std::vector<std::string> bad = {"/bin/bash", "-c", "exit 255"};
  EXPECT_DEATH(CheckedSystemCall(bad, false, "shown"), "Failed command: shown status: 255");
  // A program that cannot be executed is fatal even in the unchecked call; no status is returned.
  // The message names the second word, so the empty one was skipped first.
  std::vector<std::string> missing = {"", "/no/such/tool"};
  EXPECT_DEATH(UncheckedSystemCall(missing), "Failed to execute /no/such/tool");
}

class TimedExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("process_util_test");
    dir_ = tmp_dir_->path();
    // Stands in for the timeout tool with the same arguments, but counts the
    // limits in hundredths of a second so the test does not wait long.
    fake_timeout_ = dir_ + "/timeout";
    // $1 is the option name, so $2 is the grace period and $3 the limit; `shift 3` leaves the
    // command. 500 becomes 5.00 and 5 becomes 0.05. With exec the real tool replaces the script,
    // so its exit status arrives unchanged.
    WriteScript(fake_timeout_,
                "echo \"$@\" > " + dir_ + "/args\n"
                "secs() { printf '%d.%02d' $(($1 / 100)) $(($1 % 100)); }\n"
                "kill_after=$(secs $2) limit=$(secs $3); shift 3\n"
                "exec /usr/bin/timeout --kill-after $kill_after $limit \"$@\"\n");
    FLAGS_util_misc_timed_execute_timeout_command = fake_timeout_;
  }
  // The flag is process-wide and would otherwise keep naming a script in this test's directory.
  void TearDown() override {
    FLAGS_util_misc_timed_execute_timeout_command = "/usr/bin/timeout";
    tmp_dir_.reset();
  }
  std::string Args() {
    std::ifstream in(dir_ + "/args");
    std::string line;
    std::getline(in, line);
    return line;
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_, fake_timeout_;
};

TEST_F(TimedExecuteTest, FinishesInTime) {
  testing::LogCapture logs;
  int32_t status = -1;
  WriteScript(dir_ + "/both", "echo hi; echo there >&2\n");
  auto out = TimedExecuteLinuxCommand(dir_ + "/both", status, 900, 500, true);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.first, "hi\n");
  EXPECT_EQ(out.second, "there\n");
  // The grace period comes before the limit on the line, the reverse of the parameter order.
  EXPECT_EQ(Args(), "--kill-after 500 900 " + dir_ + "/both");
  EXPECT_NE(logs.text().find("TimedExecuteLinuxCommand: Running " + fake_timeout_ +
                             " --kill-after 500 900 " + dir_ + "/both"),
            std::string::npos);
  EXPECT_EQ(logs.text().find("failed"), std::string::npos);
}

TEST_F(TimedExecuteTest, TimeLimitStopsAndKills) {
  // A command that dies on TERM gets a long grace period it never needs; the
  // one that ignores TERM gets time to set its trap before the limit.
  struct Case {
    std::string cmd;
    int32_t limit, kill_after;
    int status;
    std::string message;
  } cases[] = {
      {"sleep 30", 5, 300, 124, " force terminated after 5 secs"},
      {"ignores-term", 100, 5, 137,
       " did not force terminate after 100 secs and was force killed after 5 secs"},
  };
  // The sleep gets 0.05 s and dies on TERM, giving 124. The script gets 1 s, ignores TERM and is
  // killed 0.05 s later, giving 137. The messages still print the numbers passed in, 5 and 100.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // An ignored signal stays ignored across exec, so the sleep started by the script does not die
    // on TERM either.
    WriteScript(dir_ + "/ignores-term", "trap '' TERM\nsleep 30\n");
    testing::LogCapture logs;
    int32_t status = -1;
    TimedExecuteLinuxCommand(c.cmd == "sleep 30" ? c.cmd : dir_ + "/" + c.cmd, status, c.limit,
                             c.kill_after, false);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(logs.text().find(": command failed with exit code " + std::to_string(c.status)),
              std::string::npos);
    EXPECT_NE(logs.text().find(c.message), std::string::npos) << logs.text();
  }
}

TEST_F(TimedExecuteTest, FatalWhenAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int32_t status = -1;
  // The limit of 1 is 0.01 s here, so the 30 s sleep is certain to overrun it.
  EXPECT_DEATH(TimedExecuteLinuxCommand("sleep 30", status, 1, 300, true),
               "force terminated after 1 secs");
}

}  // namespace
}  // namespace tarvex::util::misc
