/*
 * Runs real child processes, some through the shell and some straight from an argument vector, and
 * checks what Subprocess and ProcessReturnCode report about them. A test that exchanges data asks
 * for pipes in Subprocess::Options, calls communicate() and then waits for the child. Misuse is
 * expected to abort the process, so those cases are death tests matched on their messages. The
 * tests need a POSIX shell and programs at fixed paths such as /usr/bin/printf and /bin/sleep.
 */
#include "util/misc/subprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/base/log_capture.h"

namespace tarvex::util::misc {
namespace {

// A single string is run by the shell, so the lines may use $$, redirection and built-ins such as
// exit.
ProcessReturnCode RunShell(const std::string& line) {
  Subprocess proc(line);
  return proc.wait();
}

TEST(ProcessReturnCodeTest, ExitedAndKilled) {
  // A killed child reports 128 plus the signal as its exit status: kill -15 $$ makes the shell
  // signal itself and gives 128 + 15 = 143. A command the shell cannot find is an ordinary exit
  // with 127, because the shell itself did start.
  struct Case {
    std::string line;
    ProcessReturnCode::State state;
    int exit_status;
    std::string text;
  } cases[] = {
      {"exit 0", ProcessReturnCode::EXITED, 0, "exited with status 0"},
      {"exit 3", ProcessReturnCode::EXITED, 3, "exited with status 3"},
      {"exit 255", ProcessReturnCode::EXITED, 255, "exited with status 255"},
      {"kill -9 $$", ProcessReturnCode::KILLED, 137, "killed by signal 9 "},
      {"kill -15 $$", ProcessReturnCode::KILLED, 143, "killed by signal 15 "},
      {"no-such-program-anywhere 2>/dev/null", ProcessReturnCode::EXITED, 127,
       "exited with status 127"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ProcessReturnCode rc = RunShell(c.line);
    EXPECT_EQ(rc.state(), c.state);
    EXPECT_EQ(rc.exitStatus(), c.exit_status);
    EXPECT_EQ(rc.str(), c.text);
    if (c.state == ProcessReturnCode::KILLED) {
      EXPECT_EQ(rc.killSignal(), c.exit_status - 128);
      EXPECT_FALSE(rc.coreDumped());
    }
  }
  EXPECT_EQ(ProcessReturnCode().str(), "not started");
  EXPECT_EQ(ProcessReturnCode(ProcessReturnCode::kRunning).str(), "running");
}

TEST(ProcessReturnCodeDeathTest, WrongStateIsFatal) {
  // In this style the death test's child process runs the test binary afresh up to the checked
  // statement instead of carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ProcessReturnCode(ProcessReturnCode::kRunning).exitStatus(),
               "Bad use of ProcessReturnCode; state is RUNNING expected EXITED");
  EXPECT_DEATH(ProcessReturnCode(0).killSignal(),
               "Bad use of ProcessReturnCode; state is EXITED expected KILLED");
  // The argument is a raw wait status. A low byte of 0x7f marks a stopped child, which is neither
  // exited nor killed, so state() has nothing to return.
  EXPECT_DEATH(ProcessReturnCode(0x7f).state(), "Invalid ProcessReturnCode 127");
}

TEST(SubprocessOptionsTest, PipeResolvesByDescriptor) {
  Subprocess::Options o;
  // PIPE takes its direction from the descriptor: 0 leads to the child, 1 comes from it. The later
  // fd(2, 1) replaces the pipe asked for on 2, and the result is in descriptor order although 2
  // was set before 1.
  o.fd(0, Subprocess::PIPE).fd(2, Subprocess::PIPE).fd(1, Subprocess::PIPE).fd(2, 1);
  std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, Subprocess::PIPE_TO_CHILD}, {1, Subprocess::PIPE_FROM_CHILD}, {2, 1}};
  EXPECT_EQ(o.descriptorActions_, expected);
  EXPECT_EQ(o.deathSignal_, 1);
}

TEST(SubprocessDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Subprocess::Options().fd(3, Subprocess::PIPE),
               "Only fds 0, 1, 2 are valid for action=PIPE: 3");
  EXPECT_DEATH(Subprocess(std::vector<std::string>{}), "argv cannot be empty");
  EXPECT_DEATH(Subprocess("true", Subprocess::Options().usePath()),
               "usePath\\(\\) not allowed when running in shell");
  // The statement makes no call to wait(), so a failed exec has to surface from the constructor.
  EXPECT_DEATH(Subprocess(std::vector<std::string>{"/no/such/program", "x"}),
               "Failed to execute /no/such/program: No such file or directory");
  // The first close succeeds and forgets descriptor 0; the second finds no such pipe and aborts.
  EXPECT_DEATH(
      {
        Subprocess proc("cat", Subprocess::Options().pipeStdin());
        proc.closeParentFd(0);
        proc.closeParentFd(0);
      },
      "child fd not found 0");
}

TEST(SubprocessTest, ArgumentsArriveUnchanged) {
  const std::vector<std::string> words = {"a b",    "it's",  "\"quoted\"", "$HOME", "`id`",
                                          "$(id)", "x;y|z", "",           "*",     "back\\slash",
                                          "tab\tnew\nline"};
  std::string expected;
  for (const auto& w : words) expected += "[" + w + "]";
  // printf reuses its format for each further argument, so the brackets show where every word
  // starts and ends, and the empty word still prints as [].
  std::vector<std::string> argv = {"/usr/bin/printf", "[%s]"};
  argv.insert(argv.end(), words.begin(), words.end());
  Subprocess::Options options;
  options.pipeStdout();
  {
    Subprocess direct(argv, options);
    EXPECT_EQ(direct.communicate().first, expected);
    EXPECT_EQ(direct.wait().exitStatus(), 0);
  }
  {
    // Here the words pass through a shell, so ShellJoin must quote them: unquoted, $HOME would
    // expand and x;y|z would split into commands.
    Subprocess shell(ShellJoin(argv), options);
    EXPECT_EQ(shell.communicate().first, expected);
    EXPECT_EQ(shell.wait().exitStatus(), 0);
  }
}

TEST(SubprocessTest, ShellJoinSkipsLeadingEmptyWords) {
  EXPECT_EQ(ShellJoin({"", "", "/bin/echo", "a b"}), "/bin/echo 'a b'");
  EXPECT_EQ(ShellQuote(""), "''");
  // A single quote cannot be escaped inside single quotes, so the quoting closes, adds \' and
  // opens again: 'it'\''s'.
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
}

TEST(SubprocessTest, BothPipesReadWhileChildRuns) {
  // The child fills standard error first and standard input is larger than a
  // pipe, so reading one stream to its end before the other would hang.
  const std::string input(300000, 'i');
  Subprocess proc(
      "head -c 200000 /dev/zero | tr '\\0' e >&2; cat; head -c 100000 /dev/zero | tr '\\0' e >&2",
      Subprocess::Options().pipeStdin().pipeStdout().pipeStderr());
  auto out = proc.communicate(input);
  EXPECT_EQ(out.first, input);
  // The child writes 200000 bytes to standard error before cat and 100000 after it, so both parts
  // must be collected.
  EXPECT_EQ(out.second, std::string(300000, 'e'));
  EXPECT_EQ(proc.wait().exitStatus(), 0);
  EXPECT_EQ(proc.numOpenFdsInPipes(), 0);
}

// cat ends when its input reaches end of file, so communicate() must close the pipe even with
// nothing to write; otherwise "done" would not appear and the test would hang.
TEST(SubprocessTest, EmptyInputGivesEndOfFile) {
  Subprocess proc("cat; echo done", Subprocess::Options().pipeStdin().pipeStdout());
  EXPECT_EQ(proc.communicate("").first, "done\n");
  EXPECT_EQ(proc.wait().exitStatus(), 0);
}

// SIGPIPE is ignored first, since writing to a pipe without a reader would otherwise kill the test
// process instead of failing with EPIPE.
TEST(SubprocessTest, InputRefusedByChildIsDropped) {
  ::signal(SIGPIPE, SIG_IGN);
  Subprocess proc("exec 0<&-; echo gone", Subprocess::Options().pipeStdin().pipeStdout());
  EXPECT_EQ(proc.communicate(std::string(1 << 20, 'x')).first, "gone\n");
  EXPECT_EQ(proc.wait().exitStatus(), 0);
}

// The given vector is the child's whole environment: one line of output shows that nothing was
// inherited from the parent.
TEST(SubprocessTest, EnvironmentReplacesParents) {
  const std::vector<std::string> env = {"ONLY=this one"};
  Subprocess proc(std::vector<std::string>{"/usr/bin/env"}, Subprocess::Options().pipeStdout(),
                  nullptr, &env);
  EXPECT_EQ(proc.communicate().first, "ONLY=this one\n");
  proc.waitChecked();
}

TEST(SubprocessTest, WorkingDirectoryAndSignal) {
  Subprocess pwd(std::vector<std::string>{"/bin/pwd"},
                 Subprocess::Options().pipeStdout().chdir("/tmp"));
  EXPECT_EQ(pwd.communicate().first, "/tmp\n");
  pwd.waitChecked();

  Subprocess sleeper(std::vector<std::string>{"/bin/sleep", "30"});
  // The child sleeps for 30 seconds, so it is still running at this poll.
  EXPECT_FALSE(sleeper.pollChecked());
  sleeper.sendSignal(9);
  const ProcessReturnCode rc = sleeper.wait();
  EXPECT_TRUE(rc.killed());
  EXPECT_EQ(rc.killSignal(), 9);
  // Once the child is reaped its pid may be reused by the system, so the object stops reporting
  // it.
  EXPECT_EQ(sleeper.pid(), -1);
}

TEST(SubprocessTest, RunCommandHelpers) {
  // The capture has to exist before the commands run, or the failure message would be missed.
  testing::LogCapture logs;
  EXPECT_TRUE(Subprocess::RunCommandAndReturnTrueOnSuccess("true"));
  EXPECT_FALSE(Subprocess::RunCommandAndReturnTrueOnSuccess("exit 1"));
  EXPECT_NE(logs.text().find("Command exit 1 failed with exit status 1"), std::string::npos);
  Subprocess::RunCommandAndCheckSuccess("true");
}

TEST(SubprocessTest, DestroyingUnreapedChildWithClosedPipesOnlyWarns) {
  testing::LogCapture logs;
  int pid;
  {
    Subprocess proc(std::vector<std::string>{"/bin/sleep", "30"});
    // The pid is copied out because proc is gone after this scope, and the test must still kill
    // and reap the sleeping child itself.
    pid = proc.pid();
  }
  EXPECT_NE(logs.text().find("Subprocess destroyed without reaping child"), std::string::npos);
  ::kill(pid, 9);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace tarvex::util::misc
