/*
 * Checks the version parsing, the debug checks, the log settings and the signal handling of the
 * start-up code. The fixture resets the logger and sends it to standard error, where messages can
 * be captured. Calls that end the process run inside EXPECT_EXIT, in a child process, which keeps
 * the exit and the signal state out of the test program. Panics are recognised by exit status 255
 * and their text.
 */
#include "util/utils/setup.h"

#include <regex>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "util/goflag/goflag.h"

namespace util::utils {
namespace {

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
  }
  void TearDown() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
};

// The version reader against the expression it stands for.
TEST_F(SetupTest, BuildInfoReadsWhatTheVersionExpressionMatches) {
  const std::regex re("(.*)_([a-z]+)-(\\d{8})_([0-9a-f]{8})$");
  // The cases include an empty branch, one that ends in an underscore (x_) and one after a line
  // break, where only br counts. v is a named copy because the match object keeps iterators into
  // the searched string.
  for (const std::string v : {"a_b_1.0_qa-20240101_0123abcd", "_qa-20240101_0123abcd", "x__qa-20240101_0123abcd",
                              "l1\nbr_release-20240101_0123abcd", "a-b_c_dev-99999999_ffffffff"}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(v, m, re)) << v;
    auto [branch, type, commit] = BuildInfoOf(v);
    EXPECT_EQ(branch, m[1].str()) << v;
    EXPECT_EQ(type, m[2].str()) << v;
    EXPECT_EQ(commit, m[3].str() + "_" + m[4].str()) << v;
  }
  // Each text breaks one part: no underscore before the type, a capital in the type, a letter in
  // the date, a capital in the commit, a digit in the type.
  for (const std::string v : {"qa-20240101_0123abcd", "br_Qa-20240101_0123abcd", "br_qa-2024010x_0123abcd",
                              "br_qa-20240101_0123abcD", "br_q1-20240101_0123abcd"}) {
    ASSERT_FALSE(std::regex_search(v, re)) << v;
    EXPECT_EXIT(BuildInfoOf(v), ::testing::ExitedWithCode(255), "Invalid software version") << v;
  }
}

TEST_F(SetupTest, BuildInfo) {
  auto [branch, type, commit] = BuildInfoOf("1.2.3_release-20240101_0123abcd");
  EXPECT_EQ(branch, "1.2.3");
  EXPECT_EQ(type, "release");
  EXPECT_EQ(commit, "20240101_0123abcd");
  // The type holds no underscore, so the last one before it ends the branch and earlier ones stay
  // inside it.
  EXPECT_EQ(std::get<0>(BuildInfoOf("a_b_1.0_qa-20240101_0123abcd")), "a_b_1.0");
  EXPECT_TRUE(IsMultiClusterManagerBuild("x-zqk-y"));
  EXPECT_TRUE(IsMultiClusterManagerBuild("lanthor1.0.0_release"));
  EXPECT_FALSE(IsMultiClusterManagerBuild("7.1_release-20240101_0123abcd"));
  EXPECT_EQ(SoftwareVersionOf("zqk2.0_release-20240101_0123abcd"), "zqk1.1.0_release-20240101_0123abcd");
  EXPECT_EQ(std::get<0>(BuildInfoOf("zqk2.0_release-20240101_0123abcd")), "zqk1.1.0");
  // The text contains zqk, so it is already refused while the branch is being replaced, before the
  // split in BuildInfoOf.
  EXPECT_EXIT(BuildInfoOf("zqk-bad"), ::testing::ExitedWithCode(255),
              "Invalid software version: zqk-bad expected 5 parts got 0");
  // The built-in one is well formed.
  EXPECT_FALSE(std::get<1>(BuildInfo()).empty());
  EXPECT_EQ(SwVersion(), SoftwareVersion());
}

TEST_F(SetupTest, VersionText) {
  std::string t = VersionText("/usr/bin/quelby_cli");
  std::string first = "quelby_cli version " + BuildVersion() + " \n";
  ASSERT_EQ(t.substr(0, first.size()), first);
  // 19 is the separator after the line break, 10 for the length of quelby_cli, another separator
  // and 7 literal spaces.
  EXPECT_EQ(t.substr(first.size()), std::string(19, ' ') + "last-commit-time " + LastCommitTime() + "\n");
}

TEST_F(SetupTest, DebugChecksLogInReleaseBuild) {
  if (IsQaBuild()) GTEST_SKIP() << "qa builds stop on a failed check";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(DCheckEqual(std::string("a"), std::string("a"), "same"));
  EXPECT_TRUE(DCheckTrue(true, "fine"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(DCheckEqual(std::string("a"), std::string("b"), "differ"));
  // Both values are 1, but int and int64_t differ in type, so the check fails and prints 1 != 1.
  EXPECT_FALSE(DCheckEqual(1, int64_t{1}, util::errors::Error::New("types")));
  int x = 0;
  EXPECT_TRUE(DCheckNil(static_cast<int*>(nullptr), "nil"));
  EXPECT_TRUE(DCheckNil(nullptr, "nil"));
  // An int message is neither text nor an error and has no DebugString, so the fallback text is
  // logged.
  EXPECT_FALSE(DCheckNil(&x, 42));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] DCheckEqual failed, a != b, differ\n"), std::string::npos) << err;
  EXPECT_NE(err.find("] DCheckEqual failed, 1 != 1, types\n"), std::string::npos) << err;
  EXPECT_NE(err.find("] DCheckNil failed, Unsupported type. Will panic without message\n"), std::string::npos);
}

TEST_F(SetupTest, CheckWithPrefixRaisesAfterLogging) {
  EXPECT_TRUE(CheckWithPrefix(true, "never", "", true));
  ::testing::internal::CaptureStderr();
  try {
    CheckWithPrefix(false, std::string("Duplicate tier found. SSD\n"), "", true);
    ADD_FAILURE() << "no FatalError";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Duplicate tier found. SSD\n");
  }
  EXPECT_FALSE(CheckWithPrefix(false, util::errors::Error::New("soft"), "pre: ", false));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] Duplicate tier found. SSD\n"), std::string::npos) << err;
  EXPECT_NE(err.find("] pre: soft\n"), std::string::npos) << err;
}

TEST_F(SetupTest, LogDirDefaultAndSizes) {
  std::string err;
  goflag::CommandLine().Set("log_dir", "", &err);
  MaybeSetLogDir();
  EXPECT_EQ(glog::LogDirFlag(), "/home/tarvex/data/logs");
  goflag::CommandLine().Set("log_dir", "/var/x", &err);
  MaybeSetLogDir();
  EXPECT_EQ(glog::LogDirFlag(), "/var/x");
  // This is 1800 << 20, the logger's own limit: the flag's default of 30 takes effect in
  // CommonSetup, which this test does not call.
  EXPECT_EQ(glog::MaxSize(), 1887436800u);
  EXPECT_EQ(goflag::CommandLine().Lookup("max_log_size")->def_value, "30");
  EXPECT_EQ(goflag::CommandLine().Lookup("clear")->def_value, "RESERVED");
}

TEST_F(SetupTest, FullDiskHook) {
  // Runs in the test process itself: the test goes on only because a full disk makes the hook
  // return.
  FullDiskExitHook(util::errors::Error::New(std::string("write: ") + std::strerror(ENOSPC)));
  EXPECT_EXIT(FullDiskExitHook(util::errors::Error::New("write: bad file")), ::testing::ExitedWithCode(2),
              "log exits because of error: write: bad file");
}

TEST_F(SetupTest, InterruptEndsWithFatal) {
  // SIGINT is blocked in the main thread, which just pauses, so the signal thread receives it and
  // panics.
  EXPECT_EXIT(
      {
        StartSignalHandler();
        kill(getpid(), SIGINT);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(255), "Fatal error: interrupt");
}

// A shell takes SIGINT for its running command; cleared, SIGINT ends the
// process again.
TEST_F(SetupTest, InterruptHandlerTakesInterruptsWhileSet) {
  EXPECT_EXIT(
      {
        static std::atomic<int> taken{0};
        SetInterruptHandler([] { taken.fetch_add(1); });
        StartSignalHandler();
        for (int want = 1; want <= 2; ++want) {
          kill(getpid(), SIGINT);
          while (taken.load() < want) std::this_thread::yield();
        }
        SetInterruptHandler(nullptr);
        std::fprintf(stderr, "taken %d\n", taken.load());
        kill(getpid(), SIGINT);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(255), "taken 2\n(.|\n)*Fatal error: interrupt");
}

}  // namespace
}  // namespace util::utils
