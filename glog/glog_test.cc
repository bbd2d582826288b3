/*
 * Logs through the public calls and checks what comes out: file names, short links, line headers,
 * stderr text and exit codes. The fixture gives each test its own directory, a fixed identity and
 * a clock it controls, so the expected names and headers can be written as exact text. Logger and
 * flags are process-wide, so the logger is reset on both sides of a test. The usual path is to
 * log, flush, then read the file back through its short link; cases that end the process run in a
 * child.
 */
#include "glog/glog.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include "glog/flush.h"
#include "glog/glog_testing.h"
#include "util/goflag/goflag.h"

namespace glog {
namespace {

using std::chrono::system_clock;

// Gives an empty string for a path that cannot be opened, so a failed search in the result does
// not prove that the file exists.
std::string ReadFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> List(const std::string& dir) {
  std::set<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.insert(n);
  }
  closedir(d);
  return out;
}

// Tests that need another identity, or a logger with no open files, reset it again themselves and
// then set log_dir.
class GlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/glogtestXXXXXX";
    dir_ = mkdtemp(tmpl);
    Reset();
    // 2026-03-04 05:06:07.000089 local time.
    struct tm tm = {};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 give March 2026.
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    // Lets mktime work out daylight saving time, so the fields read back as 05:06:07 local time in
    // the zone of the machine.
    tm.tm_isdst = -1;
    now_ = system_clock::from_time_t(mktime(&tm)) + std::chrono::microseconds(89);
    // Reads now_ at every call, so a test moves time by changing that member. The lambda holds the
    // fixture's address and has to be removed in TearDown.
    testing::SetClockForTest([this] { return now_; });
  }
  // A fresh logger of quelby_cli (pid 123456 on node1) writing to dir_.
  void Reset() {
    testing::Identity id;
    id.program = "quelby_cli";
    id.host = "node1";
    id.user = "root";
    // Six digits on purpose: file names carry 123456 whole, while line headers show the last five,
    // 23456.
    id.pid = 123456;
    testing::ResetForTest(id);
    testing::SetFlagsParsedForTest([] { return true; });
    Set("log_dir", dir_);
    // Keeps lines below fatal off stderr, so text captured there comes from the behaviour under
    // test.
    Set("stderrthreshold", "FATAL");
  }
  void TearDown() override {
    testing::ResetForTest(testing::Identity());
    testing::SetClockForTest(nullptr);
    testing::SetFlagsParsedForTest(nullptr);
    std::string cmd = "rm -rf " + dir_;
    (void)system(cmd.c_str());
  }
  // A failed assertion here returns from this helper only; the calling test goes on.
  static void Set(const std::string& name, const std::string& v) {
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(name, v, &err)) << err;
  }
  // Path of the short link, which points at the newest file of that severity, so after a rotation
  // it no longer reads the old one.
  std::string File(const std::string& sev) { return dir_ + "/quelby_cli." + sev; }

  std::string dir_;
  system_clock::time_point now_;
};

TEST_F(GlogTest, HeaderAndFileLayout) {
  // __LINE__ has to stay on the line of the call, because the logger records the line where
  // Warning is written.
  Warning("disk ", 3, " slow");  int line = __LINE__;
  Flush();
  std::string want_name = "quelby_cli.node1.root.log.WARNING.20260304-050607.123456";
  std::set<std::string> files = List(dir_);
  EXPECT_TRUE(files.count(want_name)) << *files.begin();
  char target[256] = {};
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink(File("WARNING").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), want_name);
  std::string w = ReadFile(File("WARNING"));
  std::string expect_line = "W0304 05:06:07.000089 23456 glog_test.cc:" + std::to_string(line) + "] disk 3 slow\n";
  EXPECT_NE(w.find("Log file created at: 2026/03/04 05:06:07\nRunning on machine: node1\n"), std::string::npos);
  EXPECT_NE(w.find("\nLog line format: [IWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n" + expect_line),
            std::string::npos)
      << w;
  // A line goes to the file of its own severity and to those below it, so a warning is in INFO too
  // and creates no ERROR file.
  EXPECT_NE(ReadFile(File("INFO")).find(expect_line), std::string::npos);
  EXPECT_FALSE(files.count("quelby_cli.ERROR"));
  struct stat st;
  ASSERT_EQ(stat(File("INFO").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  Errorf("code %d", 7);
  Flush();
  EXPECT_NE(ReadFile(File("ERROR")).find("] code 7\n"), std::string::npos);
  EXPECT_NE(ReadFile(File("WARNING")).find("] code 7\n"), std::string::npos);
  EXPECT_NE(ReadFile(File("INFO")).find("] code 7\n"), std::string::npos);
  EXPECT_FALSE(List(dir_).count("quelby_cli.FATAL"));
}

TEST_F(GlogTest, ShortPidIsZeroPadded) {
  testing::Identity id = testing::CurrentIdentity();
  // A short pid is padded to the five columns of the header: 42 becomes 00042.
  id.pid = 42;
  testing::ResetForTest(id);
  Set("log_dir", dir_);
  Info("x");
  Flush();
  EXPECT_NE(ReadFile(File("INFO")).find(".000089 00042 glog_test.cc:"), std::string::npos);
}

// The end of a run that went well writes the buffered lines out too.
TEST_F(GlogTest, FlushWithoutSyncWritesTheLines) {
  Info("kept");
  EXPECT_EQ(ReadFile(File("INFO")).find("] kept\n"), std::string::npos);  // still buffered
  FlushWithoutSync();
  EXPECT_NE(ReadFile(File("INFO")).find("] kept\n"), std::string::npos);
}

TEST_F(GlogTest, LineFormsAndNewlines) {
  Infof("n=%d\n", 1);
  Infoln("a", "b");
  Info("a", "b");
  Flush();
  std::string s = ReadFile(File("INFO"));
  EXPECT_NE(s.find("] a b\n"), std::string::npos);
  EXPECT_NE(s.find("] ab\n"), std::string::npos);
  EXPECT_NE(s.find("] n=1\nI"), std::string::npos) << "no doubled newline";
  // The counter is shared by the whole process, so a minimum is checked instead of an exact count.
  EXPECT_EQ(Stats.Info.Lines() >= 3, true);
}

// The threshold is accepted as a name in either case or as a number. 7 lies above fatalLog (3), so
// even an error stays off stderr.
TEST_F(GlogTest, StderrThreshold) {
  struct Case {
    std::string threshold;
    severity sev;
    bool to_stderr;
  } cases[] = {
      {"ERROR", errorLog, true}, {"ERROR", warningLog, false}, {"warning", warningLog, true},
      {"Info", infoLog, true},   {"7", errorLog, false},
  };
  for (const auto& c : cases) {
    Set("stderrthreshold", c.threshold);
    ::testing::internal::CaptureStderr();
    if (c.sev == errorLog) Error("msg");
    else if (c.sev == warningLog) Warning("msg");
    else Info("msg");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("] msg\n") != std::string::npos, c.to_stderr) << c.threshold << " " << c.sev;
  }
  // Reads back the threshold of the last case in the table, so this depends on the order of the
  // cases.
  EXPECT_EQ(goflag::CommandLine().Lookup("stderrthreshold")->value->String(), "7");
  std::string err;
  EXPECT_FALSE(goflag::CommandLine().Set("stderrthreshold", "loud", &err));
}

TEST_F(GlogTest, BeforeFlagParseGoesToStderrOnly) {
  testing::SetFlagsParsedForTest([] { return false; });
  ::testing::internal::CaptureStderr();
  Info("early");
  std::string err = ::testing::internal::GetCapturedStderr();
  // The prefix is 34 characters long and says ERROR although the call was Info.
  EXPECT_EQ(err.substr(0, 34), "ERROR: logging before flag.Parse: ");
  EXPECT_NE(err.find("] early\n"), std::string::npos);
  EXPECT_TRUE(List(dir_).empty());
}

TEST_F(GlogTest, MissingLogDirFallsBackToTmpdir) {
  std::string tmpdir = dir_ + "/tmp";
  mkdir(tmpdir.c_str(), 0700);
  std::string file = dir_ + "/plainfile";
  std::ofstream(file) << "x";
  // Two ways for log_dir to be unusable: a path that does not exist and a path that is a plain
  // file.
  for (const std::string& bad : {dir_ + "/missing", file}) {
    testing::ResetForTest(testing::CurrentIdentity());
    Set("log_dir", bad);
    // Has to be set before the first line is logged, since that is when the directory is chosen.
    setenv("TMPDIR", tmpdir.c_str(), 1);
    Info("x");
    unsetenv("TMPDIR");
    EXPECT_EQ(LogDir(), tmpdir);
    EXPECT_TRUE(List(tmpdir).count("quelby_cli.INFO"));
  }
}

TEST_F(GlogTest, DashedProgramName) {
  testing::Identity id = testing::CurrentIdentity();
  // The leading dash is dropped from both the link and the full file name.
  id.program = "-name";
  testing::ResetForTest(id);
  Set("log_dir", dir_);
  Info("x");
  std::set<std::string> files = List(dir_);
  EXPECT_TRUE(files.count("name.INFO"));
  bool found = false;
  for (const auto& f : files) found |= f.rfind("name.node1.root.log.INFO.", 0) == 0;
  EXPECT_TRUE(found);
}

TEST_F(GlogTest, RotatesBeforeReachingMaxSize) {
  Info("first");
  Flush();
  uint64_t size = ReadFile(File("INFO")).size();
  // The size so far includes the file header. Ten more bytes cannot hold the second line, so the
  // logger has to change files before writing it.
  SetMaxSize(size + 10);
  // File names carry the time to the second, so the new file gets a name of its own, ending its
  // time in 050612.
  now_ += std::chrono::seconds(5);
  Info("second line is long enough");
  Flush();
  std::string s = ReadFile(File("INFO"));
  EXPECT_EQ(s.find("first"), std::string::npos);
  EXPECT_EQ(s.rfind("Log file created at: 2026/03/04 05:06:12\n", 0), 0u);
  EXPECT_NE(s.find("second line"), std::string::npos);
  int logs = 0;
  // Counts full names only; the short link quelby_cli.INFO has no ".log.INFO." in it.
  for (const auto& f : List(dir_)) logs += f.find(".log.INFO.") != std::string::npos;
  EXPECT_EQ(logs, 2);
}

TEST_F(GlogTest, NeverFollowsPlantedSymlink) {
  std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "keep";
  // The exact name the logger will pick, known in advance from the fixed identity and clock.
  std::string name = dir_ + "/quelby_cli.node1.root.log.INFO.20260304-050607.123456";
  ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  // With a hook installed a file error does not end the process, so the test can go on to look at
  // the results.
  SetLogExitFunc([](const util::errors::Error&) {});
  ::testing::internal::CaptureStderr();
  Info("secret line");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_NE(err.find("secret line"), std::string::npos) << "the failing line reaches stderr";
}

TEST_F(GlogTest, OtherUsersFifoFileOrHardLinkAtTheNameIsLeftAlone) {
  const std::string name = dir_ + "/quelby_cli.node1.root.log.INFO.20260304-050607.123456";
  const std::string victim = dir_ + "/victim";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); }},
      {"file of another user",
       [&] {
         std::ofstream(name) << "keep";
         // Giving a file to another user normally needs root, so this case fails its assertion
         // when run without that privilege.
         ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
       }},
      {"hard link", [&] { ASSERT_EQ(link(victim.c_str(), name.c_str()), 0); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the logger's state so that the next line tries to create the same file name again.
    Reset();
    unlink(name.c_str());
    // Comes before plant(), because the hard link needs an existing file to point at.
    std::ofstream(victim) << "keep";
    c.plant();
    SetLogExitFunc([](const util::errors::Error&) {});
    ::testing::internal::CaptureStderr();
    Info("secret line");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(victim), "keep");
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    // Opening a FIFO for reading would block with no writer, so only a regular file is read. lstat
    // looks at the entry itself.
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(ReadFile(name), "keep");
    }
    EXPECT_NE(err.find("secret line"), std::string::npos) << "the failing line reaches stderr";
  }
}

TEST_F(GlogTest, ExitHookKeepsLoggingWhenFilesCannotBeCreated) {
  // A directory in the file's place makes every creation fail.
  ASSERT_EQ(mkdir((dir_ + "/quelby_cli.node1.root.log.INFO.20260304-050607.123456").c_str(), 0700), 0);
  std::vector<std::string> errors;
  SetLogExitFunc([&](const util::errors::Error& e) { errors.push_back(e.Message()); });
  ::testing::internal::CaptureStderr();
  Info("one");
  Info("two");
  std::string err = ::testing::internal::GetCapturedStderr();
  // Two lines give two errors: creation is tried again for each line instead of being given up
  // after the first failure.
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("log: cannot create log: ", 0), 0u);
  EXPECT_NE(err.find("] two\n"), std::string::npos);
}

TEST_F(GlogTest, VmoduleAndVerbosity) {
  EXPECT_FALSE(V(1));
  // Patterns match the base name without its extension: glog_test covers this source, and bar*
  // covers src/barn.cc at level 1.
  Set("vmodule", "glog_test=2,bar*=1");
  EXPECT_TRUE(V(2));
  EXPECT_FALSE(V(3));
  EXPECT_EQ(goflag::CommandLine().Lookup("vmodule")->value->String(), "glog_test=2,bar*=1");
  EXPECT_TRUE(VAt(1, {"src/barn.cc", 5}));
  EXPECT_FALSE(VAt(2, {"src/barn.cc", 5}));
  EXPECT_FALSE(VAt(1, {"src/foo.cc", 5}));
  // A new value replaces the whole list, and an entry of level 0 is not kept, so the flag reads
  // back empty.
  Set("vmodule", "glog_test=0");
  EXPECT_FALSE(V(1));
  EXPECT_EQ(goflag::CommandLine().Lookup("vmodule")->value->String(), "");
  Set("v", "3");
  EXPECT_TRUE(V(3));
  EXPECT_EQ(goflag::CommandLine().Lookup("v")->value->String(), "3");
  // Puts the global level back so that later tests start with verbose lines off.
  Set("v", "0");

  struct Bad {
    std::string flag, value, message;
  } bad[] = {
      {"vmodule", "foo", "syntax error: expect comma-separated list of filename=N"},
      {"vmodule", "=1", "syntax error: expect comma-separated list of filename=N"},
      {"vmodule", "foo=x", "syntax error: expect comma-separated list of filename=N"},
      {"vmodule", "foo=-1", "negative value for vmodule level"},
      {"log_backtrace_at", "main.cc:0", "negative or zero value for level"},
      {"log_backtrace_at", "main:10", "syntax error: expect file.go:234"},
      {"log_backtrace_at", "", "syntax error: expect file.go:234"},
      {"v", "x", "strconv.Atoi: parsing \"x\": invalid syntax"},
  };
  for (const auto& b : bad) {
    const goflag::Flag* f = goflag::CommandLine().Lookup(b.flag);
    ASSERT_NE(f, nullptr);
    std::string err;
    // Calls the value's own Set, so err can be compared with the parser's exact message.
    EXPECT_FALSE(f->value->Set(b.value, &err)) << b.value;
    EXPECT_EQ(err, b.message) << b.value;
  }
}

TEST_F(GlogTest, BacktraceAtLine) {
  // Names the line right below, so the two statements have to stay next to each other.
  Set("log_backtrace_at", "glog_test.cc:" + std::to_string(__LINE__ + 1));
  Info("traced");
  Info("plain");
  Flush();
  std::string s = ReadFile(File("INFO"));
  size_t traced = s.find("] traced\n");
  size_t plain = s.find("] plain\n");
  ASSERT_NE(traced, std::string::npos);
  ASSERT_NE(plain, std::string::npos);
  EXPECT_GT(plain - traced, std::string("] traced\n").size() + 10) << "stack dump after the traced line";
  // An empty value is refused by this flag, so a position that matches no statement here is used
  // to switch the dump off.
  Set("log_backtrace_at", "x.cc:99999");
}

TEST_F(GlogTest, FatalWritesAllFilesAndExits255) {
  // The fatal call ends a child process. Its files stay in dir_, where the parent reads them
  // without a flush of its own, so the fatal path has to write them out itself.
  EXPECT_EXIT(
      {
        Fatal("the end");
      },
      ::testing::ExitedWithCode(255), "the end");
  for (const char* sev : {"FATAL", "ERROR", "WARNING", "INFO"}) {
    EXPECT_NE(ReadFile(File(sev)).find("] the end\n"), std::string::npos) << sev;
  }
}

TEST_F(GlogTest, BeforeFatalHookRunsOnceBeforeTheFatalLine) {
  EXPECT_EXIT(
      {
        SetBeforeFatalFunc([] { (void)!::write(2, "hook\n", 5); });
        RunBeforeFatal();
        Fatal("the end");
      },
      ::testing::ExitedWithCode(255), "^hook\n[^\n]*the end");
}

TEST_F(GlogTest, FileErrorWithoutHookExits2) {
  // Neither log_dir nor TMPDIR names an existing directory, so no file can be created. With no
  // hook set, the first line then ends the process with code 2.
  Set("log_dir", dir_ + "/missing");
  setenv("TMPDIR", (dir_ + "/also-missing").c_str(), 1);
  EXPECT_EXIT({ Info("x"); }, ::testing::ExitedWithCode(2), "log: exiting because of error: log: cannot create log: ");
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace glog
