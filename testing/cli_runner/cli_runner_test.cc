// The runner's own contract: input, output, exit codes, environment and the
// bound on a run that does not end; the text comparison's report.
#include "testing/cli_runner/cli_runner.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"

namespace cli_runner {
namespace {

CliRun Sh(const std::string& script, RunOptions o = {}) { return RunProgram({"/bin/sh", "-c", script}, o); }

TEST(RunProgramTest, StreamsCodesAndEnvironment) {
  setenv("CLI_RUNNER_DROPPED", "x", 1);
  struct Case {
    std::string script;
    RunOptions opts;
    int code;
    std::string out, err;
  } cases[] = {
      {"cat; echo e >&2; exit 3", {.input = "line 1\nline 2"}, 3, "line 1\nline 2", "e\n"},
      // No input: end of input at once.
      {"cat; echo done", {}, 0, "done\n", ""},
      {"echo \"$A|${CLI_RUNNER_DROPPED-unset}\"", {.env = {{"A", "1"}, {"CLI_RUNNER_DROPPED", ""}}}, 0, "1|unset\n", ""},
      {"kill -TERM $$", {}, 128 + 15, "", ""},
  };
  for (auto& c : cases) {
    CliRun r = Sh(c.script, c.opts);
    EXPECT_EQ(r.code, c.code) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
  }
  unsetenv("CLI_RUNNER_DROPPED");
}

// Input and output far larger than a pipe's buffer flow both ways at once,
// and a program that stops reading early does not end the test.
TEST(RunProgramTest, LargeStreamsDoNotDeadlock) {
  std::string big(1 << 20, 'x');
  CliRun r = Sh("cat; head -c 300000 /dev/zero | tr '\\0' y >&2", {.input = big});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_EQ(r.err, std::string(300000, 'y'));
  CliRun early = Sh("head -c 1 >/dev/null; echo ok", {.input = big});
  EXPECT_EQ(early.out, "ok\n");
}

TEST(RunProgramTest, ARunThatDoesNotEndIsKilledAndReported) {
  static CliRun r;  // the failure check's statement may use no locals
  EXPECT_NONFATAL_FAILURE(r = Sh("echo started; exec sleep 30", {.timeout = std::chrono::milliseconds(300)}),
                          "did not end within 300 ms");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.out, "started\n");
}

TEST(CliProcessTest, ExpectOnAPseudoTerminal) {
  CliProcess p({"-c", "printf 'Name: '; read n; echo \"hi $n\"; [ -t 0 ] && echo tty"}, /*pty=*/true, {}, "/bin/sh");
  ASSERT_TRUE(p.Expect("Name: "));
  p.Send("ann\n");
  ASSERT_TRUE(p.Expect("hi ann"));
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.out().find("tty"), std::string::npos) << p.out();
}

// A program that closes its output and goes on is killed, not waited for.
TEST(CliProcessTest, AProgramThatOutlivesItsOutputIsKilledAndReported) {
  static std::unique_ptr<CliProcess> p;  // the failure check's statement may use no locals
  p = std::make_unique<CliProcess>(std::vector<std::string>{"-c", "echo started; exec >&- 2>&-; exec sleep 60"},
                                   /*pty=*/false, std::map<std::string, std::string>{}, "/bin/sh");
  static int code = 0;
  EXPECT_NONFATAL_FAILURE(code = p->Wait(), "did not end within 20 s of its last output");
  EXPECT_EQ(code, 128 + 9);
  EXPECT_EQ(p->out(), "started\n");
  p.reset();
}

TEST(SameTextTest, NamesTheFirstDifferingLine) {
  EXPECT_TRUE(SameText("a\nb\n", "a\nb\n"));
  ::testing::AssertionResult r = SameText("a\nb \nc\n", "a\nb\nc\n");
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("line 2\n  expected: \"b\\n\"\n  actual:   \"b \\n\""), std::string::npos)
      << r.message();
  ::testing::AssertionResult shorter = SameText("a\n", "a\nb\n");
  EXPECT_NE(std::string(shorter.message()).find("actual:   (no line)"), std::string::npos) << shorter.message();
}

TEST(SameJsonTest, MemberOrderDoesNotMatterValuesDo) {
  EXPECT_TRUE(SameJson(R"({"b":[1,2],"a":null})", R"({"a":null,"b":[1,2]})"));
  EXPECT_FALSE(SameJson(R"({"b":[2,1],"a":null})", R"({"a":null,"b":[1,2]})"));
  EXPECT_FALSE(SameJson(R"({"a":"1"})", R"({"a":1})"));
  EXPECT_FALSE(SameJson("not json", "{}"));
}

TEST(AuditListenerTest, ReceivesADatagram) {
  ::tarvex::testing::ScopedTempDir dir("audit");
  AuditListener l(dir.Path("sock"));
  ASSERT_TRUE(l.ok());
  CliRun r = RunProgram({"/usr/bin/python3", "-c",
                         "import socket,sys; s=socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); "
                         "s.sendto(b'<14>rec', sys.argv[1])",
                         l.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(l.Next(), "<14>rec");
  EXPECT_EQ(l.Next(std::chrono::milliseconds(50)), std::nullopt);
}

}  // namespace
}  // namespace cli_runner
