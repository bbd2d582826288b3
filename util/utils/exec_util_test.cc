/*
 * Runs small real programs through the command runner and checks the returned output, the exact
 * error text, the log lines and the time taken. The fixture redirects the process-wide tool paths
 * and timing to scripts in a temporary directory, then puts them back, because every test in the
 * process shares that state. Privileged calls reach a sudo script that writes down its arguments
 * before running the command, so tests can count and compare calls. The final tests swap the
 * runner itself for a recording one and check that calls are answered from fixtures unless their
 * programs are allowed to run.
 */
#include "util/utils/exec_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/exec/process.h"
#include "util/goflag/goflag.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

// A file that doesn't exist reads as an empty string, so a script that was never called looks the
// same as one that recorded nothing.
std::string ReadFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Saves the process-wide tool paths and timing before each test and restores them after it, so a
// test may change Tools(), Timing() and the flags it resets without affecting the next one.
class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("exectest");
    // Must be set before Script() is called, which builds its paths from it.
    dir_ = tmp_dir_->path();
    // The copy has to be taken before the overrides below; otherwise TearDown would restore paths
    // into a deleted directory.
    saved_tools_ = Tools();
    saved_timing_ = Timing();
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    // Log lines must go to standard error, since the tests read them back with CaptureStderr.
    Set("logtostderr", "true");
    Set("stderrthreshold", "FATAL");
    // Privileged runs go through a recording stand-in for sudo.
    Tools().sudo_wrapper = dir_ + "/no-wrapper";
    // Each call appends one line with all its arguments, then shift drops the leading -n and exec
    // runs the rest. SudoExecute("echo", {"hi"}) thus records "-n echo hi" and runs echo hi. The
    // wrapper path above names no existing file, which makes GetSudoCommand choose this script
    // directly.
    Tools().sudo = Script("sudo", "printf '%s\\n' \"$*\" >> " + dir_ + "/sudo.calls\nshift\nexec \"$@\"");
  }
  void TearDown() override {
    Tools() = saved_tools_;
    Timing() = saved_timing_;
    // The Retries test installs a lambda that refers to its local vector; it must be gone before
    // anything else sleeps through it.
    SetRetrySleeperForTest(nullptr);
    Set("post_execute_cmd_delay_duration", "0s");
    Set("v", "0");
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  // ASSERT_TRUE needs a function returning void. On failure it leaves only Set, so the calling
  // test carries on with the failure recorded.
  static void Set(const std::string& n, const std::string& v) {
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(n, v, &err)) << err;
  }
  // Writes an executable shell script into the temporary directory and returns its path; a second
  // call with the same name overwrites the first. The temporary stream closes at the end of its
  // statement, before the script can be run, because Linux refuses to execute a file still open
  // for writing.
  std::string Script(const std::string& name, const std::string& body) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }

  // Owns the directory on disk; dir_ is just its path and is of no use once this is reset.
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  ToolPaths saved_tools_;
  ExecTiming saved_timing_;
};

TEST_F(ExecTest, OutputOfBothStreamsInOrderAndExitStatus) {
  auto [out, err] = Execute("sh", {"-c", "echo out1; echo err1 >&2; echo out2; exit 3"});
  // Both streams share one text in the order written, and the final newline is trimmed.
  EXPECT_EQ(out, "out1\nerr1\nout2");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "Failed to execute [sh -c echo out1; echo err1 >&2; echo out2; exit 3], Error: exit status 3, "
            "Output: out1\nerr1\nout2");
  auto ee = util::exec::GetExitError(err);
  ASSERT_TRUE(ee.has_value());
  EXPECT_EQ(ee->exit_code, 3);

  // Blanks and newlines are trimmed at both ends, not only the last newline.
  auto [ok, noerr] = Execute("sh", {"-c", "printf '  padded \\n\\n'"});
  EXPECT_FALSE(noerr);
  EXPECT_EQ(ok, "padded");
}

// A name with a slash fails when it is started, a bare name already when $PATH is searched, and
// the two give different texts. With no arguments the blank after the name remains, as in
// "[/no/such/prog ]".
TEST_F(ExecTest, MissingProgramAndKilledChild) {
  struct Case {
    std::string name;
    Args args;
    std::string want;
  } cases[] = {
      {"/no/such/prog", {}, "Failed to execute [/no/such/prog ], Error: fork/exec /no/such/prog: No such file or directory, Output: "},
      {"no-such-prog-xyz", {}, "Failed to execute [no-such-prog-xyz ], Error: exec: \"no-such-prog-xyz\": executable file not found in $PATH, Output: "},
      {"sh", {"-c", "kill -9 $$"}, "Failed to execute [sh -c kill -9 $$], Error: signal: killed, Output: "},
  };
  for (const auto& c : cases) {
    auto [out, err] = Execute(c.name, c.args);
    EXPECT_EQ(err.Message(), c.want);
  }
  auto [out, err] = Execute("sh", {"-c", "kill -9 $$"});
  // A child ended by a signal still carries an exit status, with code -1. A program that never
  // started carries none, so callers must test for a value before reading it.
  EXPECT_EQ(util::exec::GetExitError(err)->exit_code, -1);
  EXPECT_FALSE(util::exec::GetExitError(Execute("/no/such/prog").second).has_value());
}

TEST_F(ExecTest, QuietRunText) {
  ::testing::internal::CaptureStderr();
  auto [out, err] = ExecuteCmdWithoutLog("false", false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The two blanks after "false" surround the empty argument list. Unlike the text from Execute,
  // this one ends in a newline and has no Output part.
  EXPECT_EQ(err.Message(), "Failed to execute the command false  with error:  exit status 1\n");
}

TEST_F(ExecTest, SecretArgumentIsMaskedButReachesChild) {
  Set("v", "2");
  ::testing::internal::CaptureStderr();
  // With sh -c, the argument after the script becomes $0, so the child prints the secret back.
  // This exercises masking in the command text as well as in the captured output.
  auto [out, err] = Execute("sh", {"-c", "echo got:$0; exit 1", Arg::Secret("hunter2")});
  std::string log = ::testing::internal::GetCapturedStderr();
  // The returned output keeps the secret as the child wrote it; masking applies to the error and
  // the log. The seven characters of "hunter2" become seven stars there.
  EXPECT_EQ(out, "got:hunter2");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().find("hunter2"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("[sh -c echo got:$0; exit 1 *******]"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("Output: got:*******"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_NE(log.find("] sh -c echo got:$0; exit 1 *******\n"), std::string::npos) << log;
  EXPECT_NE(log.find("W"), std::string::npos);
  EXPECT_NE(log.find(" exec_util_test.cc:"), std::string::npos) << "the warning names the caller: " << log;

  // The caller's wait is (1 + 0) * 0.01 s = 10 ms, far below the wrapper's one-second sleep, so
  // the error comes from the wait limit. That separate error path has to mask its command text
  // too.
  Timing().scale = 0.01;
  Timing().wait_margin_secs = 0;
  Tools().sudo_wrapper = Script("hang", "sleep 1");
  auto [tout, terr] = SudoTimedExecute(1, "true", {Arg::Secret("s3cret")});
  EXPECT_EQ(terr.Message().find("s3cret"), std::string::npos);
  EXPECT_NE(terr.Message().find("******"), std::string::npos);
}

TEST_F(ExecTest, MaskingShowsOnlyTheSecretPartAsStars) {
  // SecretAfter leaves "--password=" readable and masks two characters. MaskSecrets must look for
  // "pw" alone, not for the whole argument, to catch it in a child's message.
  const Args args{"--user=bob", Arg::SecretAfter("--password=", "pw"), Arg::Secret("*")};
  EXPECT_EQ(ShownArgs(args), "--user=bob --password=** *");
  // The child may echo the secret alone; a secret that is its own mask ends.
  EXPECT_EQ(MaskSecrets("denied for pw (pw) *", args), "denied for ** (**) *");
}

// Covers both privileged forms: sudo -n when the wrapper file is absent, and the wrapper followed
// by the sudo path and -n when it exists. The choice follows the file's presence at the time of
// the call.
TEST_F(ExecTest, PrivilegedForm) {
  auto [prog, args] = GetSudoCommand("ls", {"/tmp"});
  EXPECT_EQ(prog, Tools().sudo);
  EXPECT_EQ(ArgValues(args), (std::vector<std::string>{"-n", "ls", "/tmp"}));
  auto [out, err] = SudoExecute("echo", {"hi"});
  EXPECT_FALSE(err);
  EXPECT_EQ(out, "hi");
  EXPECT_EQ(ReadFile(dir_ + "/sudo.calls"), "-n echo hi\n");

  // shift 2 drops the sudo path and -n, so the wrapper runs the command itself and the sudo script
  // isn't involved.
  Tools().sudo_wrapper = Script("wrapper", "printf '%s\\n' \"$*\" >> " + dir_ + "/wrapper.calls\nshift 2\nexec \"$@\"");
  std::tie(prog, args) = GetSudoCommand("ls", {"/tmp"});
  EXPECT_EQ(prog, Tools().sudo_wrapper);
  EXPECT_EQ(ArgValues(args), (std::vector<std::string>{Tools().sudo, "-n", "ls", "/tmp"}));
  EXPECT_EQ(SudoExecute("echo", {"x"}).first, "x");
  EXPECT_EQ(ReadFile(dir_ + "/wrapper.calls"), Tools().sudo + " -n echo x\n");
}

TEST_F(ExecTest, TimedRunArgumentsAndLimit) {
  // Production form of the timeout tool's arguments, seen by a stand-in.
  Tools().timeout = Script("timeout", "echo \"$@\"");
  EXPECT_EQ(TimedExecute(3, "prog", {"a", "b"}).first, "--kill-after=5 3 prog a b");

  // The real tool stops a child that ignores the terminate signal; the
  // failure is the tool's status, not the caller's wait limit, which is far
  // away here.
  Tools().timeout = saved_tools_.timeout;
  // A limit of 2 becomes 20 ms and the kill delay of 5 becomes 50 ms, while the caller waits (2 +
  // 3000) * 0.01 s, about 30 s. The later limits of 20 and 200 give the shell 0.2 s and 2 s to set
  // its trap.
  Timing().scale = 0.01;
  Timing().wait_margin_secs = 3000;
  const std::string trapped = dir_ + "/trapped";
  bool tried = false;
  // Under load the signal can beat the shell's trap; the marker shows whether
  // the trap was set in time, otherwise the run is repeated with a longer limit.
  for (int64_t limit : {2, 20, 200}) {
    // A marker left by an earlier round would make this round look as if its trap had been set.
    unlink(trapped.c_str());
    auto start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored across exec, so sleep ignores TERM as well and only the kill
    // signal ends it. The marker is touched after the trap, which makes its presence proof that
    // the trap was in force.
    auto [out, err] = TimedExecute(limit, "sh", {"-c", "trap '' TERM; touch " + trapped + "; exec sleep 30"});
    auto took = std::chrono::steady_clock::now() - start;
    if (access(trapped.c_str(), F_OK) != 0) continue;
    tried = true;
    ASSERT_TRUE(err);
    // The tool kills its own process group once the kill delay has passed.
    EXPECT_EQ(err.Message().rfind("Failed to execute [" + Tools().timeout + " --kill-after=", 0), 0u) << err.Message();
    EXPECT_NE(err.Message().find("Error: signal: killed"), std::string::npos) << err.Message();
    // Ten seconds is well under both the 30 s sleep and the caller's wait, so passing means the
    // kill delay ended the run.
    EXPECT_LT(took, std::chrono::seconds(10));
    break;
  }
  EXPECT_TRUE(tried) << "the shell never set its trap";

  // A quick child well inside its limit.
  auto [ok, okerr] = TimedExecute(500, "echo", {"fast"});
  EXPECT_FALSE(okerr);
  EXPECT_EQ(ok, "fast");
}

TEST_F(ExecTest, TimedRunGivesUpWhenPrivilegeStepHangs) {
  Timing().scale = 0.01;
  Tools().sudo_wrapper = Script("hang", "sleep 1");
  auto [out, err] = SudoTimedExecute(1, "true");
  EXPECT_EQ(out, "");
  // The message gives unscaled seconds, limit 1 plus the default margin 10, though the real wait
  // is about 110 ms. The command shown begins at the timeout tool, not at the wrapper that hangs.
  EXPECT_EQ(err.Message().rfind("Timeout exceeded 11 secs running " + Tools().timeout + " --kill-after=", 0), 0u)
      << err.Message();
  EXPECT_EQ(err.Message().back(), '\n');
}

TEST_F(ExecTest, Retries) {
  std::vector<std::chrono::milliseconds> sleeps;
  // Records each requested delay instead of waiting, which keeps the test fast and lets it check
  // the exact durations.
  SetRetrySleeperForTest([&](std::chrono::milliseconds d) { sleeps.push_back(d); });
  struct Case {
    int retries;
    size_t attempts;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    sleeps.clear();
    // Starts the count of recorded sudo calls afresh for each case.
    unlink((dir_ + "/sudo.calls").c_str());
    auto [out, err] = SudoExecuteWithRetry(2, c.retries, "false");
    EXPECT_TRUE(err);
    std::string calls = ReadFile(dir_ + "/sudo.calls");
    EXPECT_EQ(static_cast<size_t>(std::count(calls.begin(), calls.end(), '\n')), c.attempts);
    EXPECT_EQ(sleeps.size(), c.attempts - 1);
    for (auto d : sleeps) EXPECT_EQ(d, std::chrono::milliseconds(2000));
  }
  sleeps.clear();
  std::string flag = dir_ + "/flag";
  // Fails once, then succeeds.
  auto [out, err] = SudoExecuteWithRetry(1, 5, "sh", {"-c", "test -e " + flag + " || { touch " + flag + "; exit 1; }"});
  EXPECT_FALSE(err);
  EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(ExecTest, PostExecuteDelay) {
  Set("post_execute_cmd_delay_duration", "30ms");
  // The delay applies after failed commands as well as successful ones. Only a lower bound is
  // checked, since a busy machine can take longer.
  for (const char* prog : {"true", "false"}) {
    auto start = std::chrono::steady_clock::now();
    Execute(prog);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30)) << prog;
  }
}

TEST_F(ExecTest, Pipelines) {
  auto [out, prog, err] = ExecutePipedCommands({{"printf", {"a\\nb\\nc\\n"}}, {"grep", {"b"}}, {"tr", {"b", "B"}}});
  EXPECT_FALSE(err);
  EXPECT_EQ(out, "B");
  // The failed program's name is empty when the pipeline succeeds.
  EXPECT_EQ(prog, "");

  std::tie(out, prog, err) = ExecutePipedCommands({{"echo", {"one"}}});
  EXPECT_EQ(out, "one");

  std::tie(out, prog, err) = ExecutePipedCommands({{"/no/such", {}}, {"cat", {}}});
  EXPECT_EQ(prog, "/no/such");
  EXPECT_EQ(err.Message(), "Failed to execute the command \"/no/such | cat\" with error: fork/exec /no/such: No such file or directory");

  // yes writes without end and stops only when its reader has gone, so the pipeline must not wait
  // for it to finish by itself. The failure reported is the last stage's status 4, not the broken
  // pipe of yes.
  std::tie(out, prog, err) = ExecutePipedCommands({{"yes", {}}, {"sh", {"-c", "read x; exit 4"}}});
  EXPECT_EQ(prog, "sh");
  EXPECT_EQ(err.Message(), "Failed to execute the command \"yes | sh -c read x; exit 4\" with error: exit status 4");
  // An empty list of stages is an error rather than an empty success.
  EXPECT_TRUE(std::get<2>(ExecutePipedCommands({})));
  // The panic ends the process, so the call runs in a child process whose exit code and standard
  // error are checked.
  EXPECT_EXIT(ExecutePipedCommandsOrPanic({{"false", {}}}), ::testing::ExitedWithCode(255), "exit status 1");
}

// With a test's runner in place, every package form goes to it: the
// program, which would leave a mark file, never runs on the host.
TEST_F(ExecTest, PackageFormsGoToTheTestRunner) {
  const std::string mark = dir_ + "/ran";
  const std::string prog = Script("tool", "touch " + mark + "\necho ran");
  struct Case {
    const char* line;  // the recorded call, prog as "P"
    // The OrPanic forms return a bare string; their lambdas pair it with an empty Error so that
    // one loop can check every form.
    std::function<Result<std::string>(const std::string&)> run;
  } cases[] = {
      {"P a", [](const std::string& p) { return Execute(p, {"a"}); }},
      {"sudo P a", [](const std::string& p) { return SudoExecute(p, {"a"}); }},
      {"sudo P a", [](const std::string& p) { return Result<std::string>{SudoExecuteOrPanic(p, {"a"}), Error()}; }},
      {"timeout=7 P a", [](const std::string& p) { return TimedExecute(7, p, {"a"}); }},
      {"sudo timeout=7 P a", [](const std::string& p) { return SudoTimedExecute(7, p, {"a"}); }},
      {"P a", [](const std::string& p) { return Result<std::string>{ExecuteOrPanic(p, {"a"}), Error()}; }},
      {"sudo timeout=7 P a",
       [](const std::string& p) { return Result<std::string>{SudoTimedExecuteOrPanic(7, p, {"a"}), Error()}; }},
      {"sudo P a", [](const std::string& p) { return SudoExecuteWithRetry(1, 3, p, {"a"}); }},
      {"P a", [](const std::string& p) { return ExecuteCmdWithoutLog(p, false, {"a"}); }},
      {"sudo P a", [](const std::string& p) { return ExecuteCmdWithoutLog(p, true, {"a"}); }},
      {"pipe P a | P a", [](const std::string& p) {
         auto [out, failed, err] = ExecutePipedCommands({{p, {"a"}}, {p, {"a"}}});
         return Result<std::string>{out, err};
       }},
      {"pipe P a", [](const std::string& p) {
         return Result<std::string>{ExecutePipedCommandsOrPanic({{p, {"a"}}}), Error()};
       }},
  };
  for (const auto& c : cases) {
    // A new runner for each case starts with an empty call list. It is in place only while this
    // object lives, which is why Execute after the loop runs the real program.
    testing::RecordingRunner r;
    // One answer serves the plain, sudo and timed forms alike: it is keyed by program and
    // arguments, while the recorded line shows the sudo and timeout parts.
    r.Answer({prog, "a"}, "fixture");
    r.AnswerPipe({{prog, "a"}, {prog, "a"}}, "fixture");
    r.AnswerPipe({{prog, "a"}}, "fixture");
    auto [out, err] = c.run(prog);
    EXPECT_FALSE(err) << c.line << ": " << err.Message();
    EXPECT_EQ(out, "fixture") << c.line;
    // The program's path may hold a "P" of its own: search on after it.
    std::string want = c.line;
    for (size_t at = want.find('P'); at != std::string::npos; at = want.find('P', at + prog.size()))
      want.replace(at, 1, prog);
    EXPECT_EQ(r.CallLines(), std::vector<std::string>{want}) << c.line;
  }
  struct stat st;
  EXPECT_NE(::stat(mark.c_str(), &st), 0) << "a package form ran the program on the host";
  // Without a test runner the program runs.
  EXPECT_EQ(Execute(prog).first, "ran");
  // The mark now exists, which proves that the earlier check could have caught a real run.
  EXPECT_EQ(::stat(mark.c_str(), &st), 0);
}

// Checks how the recording runner treats pipelines: a matching fixture is answered, a pipeline
// whose stages are all allowed runs for real, and anything else fails. Each call is recorded in
// order, whichever way it went.
TEST(RecordingRunnerPipes, FixturesAllowListAndRecord) {
  testing::RecordingRunner r;
  r.AnswerPipe({{"ps", "aef"}, {"grep", "42"}}, "  42 pts/0 S  bash\n");
  // The last argument is the exit status; a nonzero one yields the same error text as a real
  // failed pipeline and names the last stage.
  r.AnswerPipe({{"ps", "aef"}, {"grep", "43"}}, "", 1);
  r.Allow("printf");
  r.Allow("tr");
  auto [out, prog, err] = ExUtils().ExecutePipedCommands({{"ps", {"aef"}}, {"grep", {"42"}}});
  EXPECT_FALSE(err);
  // Fixture output is trimmed like real output, so the leading blanks and the newline disappear.
  EXPECT_EQ(out, "42 pts/0 S  bash");
  std::tie(out, prog, err) = ExUtils().ExecutePipedCommands({{"ps", {"aef"}}, {"grep", {"43"}}});
  EXPECT_EQ(err.Message(), "Failed to execute the command \"ps aef | grep 43\" with error: exit status 1");
  EXPECT_EQ(prog, "grep");
  std::tie(out, prog, err) = ExUtils().ExecutePipedCommands({{"ps", {"aef"}}, {"grep", {"44"}}});
  EXPECT_TRUE(err);
  // Every stage allowed: the real pipeline runs.
  std::tie(out, prog, err) = ExUtils().ExecutePipedCommands({{"printf", {"ab"}}, {"tr", {"a", "A"}}});
  EXPECT_FALSE(err);
  EXPECT_EQ(out, "Ab");
  // One stage not allowed: answered from fixtures (none here).
  std::tie(out, prog, err) = ExUtils().ExecutePipedCommands({{"printf", {"ab"}}, {"cat", {}}});
  EXPECT_TRUE(err);
  EXPECT_EQ(r.CallLines(), (std::vector<std::string>{"pipe ps aef | grep 42", "pipe ps aef | grep 43",
                                                     "pipe ps aef | grep 44", "pipe printf ab | tr a A",
                                                     "pipe printf ab | cat"}));
}

}  // namespace
}  // namespace util::utils
