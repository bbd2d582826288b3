/*
 * Runs the memory limit checks against the live test process. RssLimit lowers the real soft limit
 * and the FLAGS_ variables shape the policy, so a call that returns proves the limit was not
 * enforced, while a call that must stop the process runs in a death-test child. Flags are global
 * and outlive a test, so tests set the ones they depend on and put the minimum threshold back. The
 * pressure rule is checked with plain numbers, and ProgramInfo, which names the dump files, is
 * tested here too.
 */
#include "open_util/base/memory_usage_checker.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "open_util/base/machine_info.h"
#include "open_util/base/malloc_wrapper.h"
#include "open_util/base/program_info.h"

DECLARE_int64(memory_usage_checker_additional_allowance_MB);
DECLARE_uint64(memory_limit_checker_minimum_threshold_bytes);
DECLARE_bool(memory_usage_checker_enforce_only_during_memory_pressure);
DECLARE_string(log_dir);
DECLARE_bool(memory_usage_checker_disable);

namespace tarvex {
namespace {

// The long long literal keeps products in 64 bits: 160 * kGB is 171798691840, far beyond a 32-bit
// int.
constexpr int64_t kGB = 1LL << 30;

TEST(MemoryUsageCheckerTest, ResidentMemoryIsRead) {
  EXPECT_GT(MemoryUsageChecker::GetCurrentResidentMemory(), 0);
  const auto [ok, peak] = MemoryUsageChecker::GetProcessMemoryMaxUsed();
  EXPECT_TRUE(ok);
  EXPECT_GT(peak, 0);
}

// The first two rows both have 5% available but differ in the answer, so the absolute amount left
// counts too. The third row has the same 2 GiB left as the second, yet half its memory is free, so
// a small remainder alone is not pressure.
TEST(MemoryUsageCheckerTest, PressureTable) {
  struct Case {
    int64_t available, total;
    bool want;
  } cases[] = {
      {8 * kGB, 160 * kGB, false},  // 95% used, 8 GiB left
      {2 * kGB, 40 * kGB, true},    // 95% used, 2 GiB left
      {2 * kGB, 4 * kGB, false},    // 50% used
      {0, 4 * kGB, true},           // implausible figures enforce
      {kGB, -1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoryUsageChecker::IsSystemUnderMemoryPressure(c.available, c.total),
              c.want)
        << c.available << " " << c.total;
  }
}

// Scoped change of the soft RSS limit. The hard limit is kept as it was, because an unprivileged
// process could not raise it again afterwards. A soft limit above the hard one is refused by
// setrlimit, so RLIM_INFINITY needs an unlimited hard limit.
class RssLimit {
 public:
  explicit RssLimit(rlim_t soft) {
    getrlimit(RLIMIT_RSS, &old_);
    struct rlimit rl = old_;
    rl.rlim_cur = soft;
    setrlimit(RLIMIT_RSS, &rl);
  }
  ~RssLimit() { setrlimit(RLIMIT_RSS, &old_); }

 private:
  struct rlimit old_;
};

// CrashIfOOM reports nothing to its caller; reaching the next statement is the assertion.
TEST(MemoryUsageCheckerTest, WithinLimitReturns) {
  // Unlimited: never trips, even without the minimum threshold.
  FLAGS_memory_limit_checker_minimum_threshold_bytes = 0;
  {
    RssLimit unlimited(RLIM_INFINITY);
    MemoryUsageChecker::CrashIfOOM(nullptr);
    const auto [ok, limit] = MemoryUsageChecker::GetProcessMemoryLimit();
    EXPECT_TRUE(ok);
    // RLIM_INFINITY must come back as INT64_MAX, a limit that no resident size can exceed.
    EXPECT_EQ(limit, INT64_MAX);
    EXPECT_FALSE(MemoryUsageChecker::IsUsageCritical(90, true).first);
  }
  {
    // A 1 MB limit raised to the default minimum of 500 MB.
    FLAGS_memory_limit_checker_minimum_threshold_bytes = 524288000;
    // 1 << 20 is 1048576 bytes and the minimum is 500 times that, so the test binary is over the
    // first figure but expected to be under the second.
    RssLimit small(1 << 20);
    MemoryUsageChecker::CrashIfOOM(nullptr);
    // Allowance above the resident size.
    FLAGS_memory_limit_checker_minimum_threshold_bytes = 0;
    FLAGS_memory_usage_checker_additional_allowance_MB = 100000;
    MemoryUsageChecker::CrashIfOOM(nullptr);
    // Without the allowance the 1 MB limit applies again: 90% of it is about 943718 bytes, less
    // than a running test binary occupies.
    FLAGS_memory_usage_checker_additional_allowance_MB = 0;
    EXPECT_TRUE(MemoryUsageChecker::IsUsageCritical(90, false).first);
  }
  FLAGS_memory_limit_checker_minimum_threshold_bytes = 524288000;
}

// Returns bare names, so callers must prepend the directory. Skipping names that start with a dot
// drops "." and ".."; a directory that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (d) {
    struct dirent* e = readdir(d);
    if (!e) break;
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  if (d) closedir(d);
  return names;
}

// Flags and limit are changed inside the death statement, so they affect only the child. The dump
// files outlive the child, which lets the parent inspect them.
TEST(MemoryUsageCheckerDeathTest, OverLimitDumpsAndStops) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/memcheck_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ProgramInfo::GetInstance()->set_program_name("checker_test");
  EXPECT_DEATH(
      {
        FLAGS_memory_limit_checker_minimum_threshold_bytes = 0;
        FLAGS_log_dir = dir;
        RssLimit small(1 << 20);
        MemoryUsageChecker::CrashIfOOM([](const std::string& message) {
          // The death test matches the child's stderr, so the callback has to print there. Its
          // prefix lets the pattern require the callback before the fatal message.
          fprintf(stderr, "callback: %s\n", message.c_str());
        });
      },
      "callback: Memory usage exceeds limit 1MB \\(extra allowance: 0MB\\)"
      "(.|\n)*Memory usage exceeds limit 1MB \\(extra allowance: 0MB\\), "
      "current usage [0-9]+MB\n malloc stats:\n");
  std::vector<std::string> files = FilesIn(dir);
  // Two files in total, with both kinds found below, means exactly one dump of each kind.
  ASSERT_EQ(files.size(), 2u);
  bool heap = false, growth = false;
  for (const auto& f : files) {
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    heap |= f.rfind("checker_test.heap_sample.", 0) == 0;
    growth |= f.rfind("checker_test.growth_sample.", 0) == 0;
    unlink((std::string(dir) + "/" + f).c_str());
  }
  EXPECT_TRUE(heap);
  EXPECT_TRUE(growth);
  rmdir(dir);
}

TEST(MemoryUsageCheckerTest, RunSkipsWithoutPressureOrWhenDisabled) {
  FLAGS_memory_limit_checker_minimum_threshold_bytes = 0;
  RssLimit small(1 << 20);  // over the limit: enforcing would stop us
  // Enforcement is otherwise fully on here, so only the disable flag can explain that Run returns.
  FLAGS_memory_usage_checker_disable = true;
  FLAGS_memory_usage_checker_enforce_only_during_memory_pressure = false;
  MemoryUsageChecker::Run(nullptr);
  FLAGS_memory_usage_checker_disable = false;
  FLAGS_memory_usage_checker_enforce_only_during_memory_pressure = true;
  // On a machine that really is short of memory Run would stop the test, so this case is skipped
  // there.
  if (!MemoryUsageChecker::IsSystemUnderMemoryPressure(
          MachineInfo::MemAvailableBytes(), MachineInfo::MemTotalBytes())) {
    MemoryUsageChecker::Run(nullptr);
  }
  // The control case: with the same limit and no exemption Run does stop, so the returns above
  // were not due to a harmless setup.
  EXPECT_DEATH(
      {
        FLAGS_memory_usage_checker_enforce_only_during_memory_pressure = false;
        MemoryUsageChecker::Run(nullptr);
      },
      "Memory usage exceeds limit");
  FLAGS_memory_limit_checker_minimum_threshold_bytes = 524288000;
}

// The severity and text of every log line while it lives.
class SeverityCapture : public google::LogSink {
 public:
  // glog keeps only the pointer, so the sink must be unregistered before it is destroyed.
  SeverityCapture() { google::AddLogSink(this); }
  ~SeverityCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    // The text comes with a length and belongs to the logger, so it is copied by that length.
    lines.emplace_back(severity, std::string(message, len));
  }
  std::vector<std::pair<google::LogSeverity, std::string>> lines;
};

// Three conditional releases: 0 when they logged the failure once, as a
// warning, and never at another level.
int ReleaseThriceAndJudgeTheLog() {
  // The sink must be in place before the first release, since that is the call expected to warn.
  SeverityCapture log;
  for (int i = 0; i < 3; ++i) MemoryUsageChecker::MaybeReleaseFreeMemory();
  int warnings = 0;
  int other = 0;
  for (const auto& line : log.lines) {
    if (line.second.find("Failure getting free memory") == std::string::npos) continue;
    (line.first == google::GLOG_WARNING ? warnings : other)++;
  }
  return warnings == 1 && other == 0 ? 0 : 1;
}

// Without jemalloc (this test's allocator) the free bytes are never known:
// one warning in a process, not an error every period.
TEST(MemoryUsageCheckerDeathTest, NoAllocatorStatisticsIsOneWarning) {
  ASSERT_FALSE(MallocWrapper::IsAllocatorControlAvailable());
  // A fresh process: the warning is said once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the binary anew, so a warning already given by an earlier test
  // does not count. The verdict travels back as the exit code.
  EXPECT_EXIT(_exit(ReleaseThriceAndJudgeTheLog()), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramInfoTest, InitFillsFields) {
  ProgramInfo info;
  // USER is set before Init because the expected user name comes from it; the last argument
  // overwrites an existing value.
  setenv("USER", "someone", 1);
  info.Init("/usr/bin/tarvex_tool", "1.2", "2024-01-01", "6.0", true);
  EXPECT_EQ(info.program_name(), "tarvex_tool");
  EXPECT_EQ(info.logging_program_name(), "tarvex_tool.parent");
  EXPECT_EQ(info.user_name(), "someone");
  EXPECT_EQ(info.build_version(), "1.2");
  EXPECT_EQ(info.software_version(), "6.0");
  EXPECT_FALSE(info.host_name().empty());
  // The expected directory contains neither of the versions passed to Init (1.2 and 6.0).
  EXPECT_EQ(info.toolchain_version_dir(),
            "/home/tarvex/software/toolchain/x86_64-linux/7.0");
  EXPECT_EQ(ProgramInfo::GetInstance(), ProgramInfo::GetInstance());
}

}  // namespace
}  // namespace tarvex
