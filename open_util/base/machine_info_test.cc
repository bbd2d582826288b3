/*
 * Feeds hand-written cpuinfo and meminfo text through temporary files to the parsers that take a
 * path, so the expected figures don't depend on the machine running the tests. A glog sink picks
 * up the parser's warning, which ReadCpuInfo does not return. One test then asks the real host and
 * checks just what must hold anywhere. The IntMath tests are plain tables of edge values and need
 * no files.
 */
#include "open_util/base/machine_info.h"

#include <cstdio>
#include <fstream>
#include <limits>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "testing/base/descriptor_exhaustion.h"

namespace tarvex {
namespace {

using machine_info_internal::CpuInfo;
using machine_info_internal::ParseMemInfoField;
using machine_info_internal::ReadCpuInfo;

class TempFile {
 public:
  // mkstemp creates the file under a unique name and opens it. That descriptor is closed at once
  // because the contents go in through a stream. The stream is a temporary, destroyed at the end
  // of its statement, so the text is flushed before a parser opens the path.
  explicit TempFile(const std::string& contents) {
    char tmpl[] = "/tmp/machine_info_test.XXXXXX";
    const int fd = mkstemp(tmpl);
    CHECK_GE(fd, 0);
    close(fd);
    path_ = tmpl;
    std::ofstream(path_) << contents;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Counts warnings logged while alive.
class WarningCounter : public google::LogSink {
 public:
  WarningCounter() { google::AddLogSink(this); }
  ~WarningCounter() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message,
            size_t len) override {
    // Matches the severity and the exact text, so an unrelated warning logged during the test
    // doesn't count. The message comes with a length, hence the string built from both.
    if (severity == google::GLOG_WARNING &&
        std::string(message, len) == "Flags are different across cores") {
      ++count;
    }
  }
  int count = 0;
};

// The double space before avx must not yield an empty flag, since flag_set is compared as a whole.
TEST(MachineInfoTest, CpuInfoFlagsAndCount) {
  TempFile f(
      "processor\t: 0\nflags\t\t: fpu sse2 ssse3  avx\nmodel name\t: x\n"
      "processor\t: 1\nflags\t\t: fpu sse2 ssse3  avx\n");
  WarningCounter warnings;
  const CpuInfo info = ReadCpuInfo(f.path());
  EXPECT_EQ(info.num_processors, 2);
  EXPECT_EQ(info.flag_set,
            (std::unordered_set<std::string>{"fpu", "sse2", "ssse3", "avx"}));
  EXPECT_TRUE(info.flags[MachineInfo::kSSE2]);
  EXPECT_TRUE(info.flags[MachineInfo::kSSSE3]);
  EXPECT_FALSE(info.flags[MachineInfo::kSSE4_2]);
  EXPECT_TRUE(info.flags[MachineInfo::kAVX]);
  EXPECT_FALSE(info.flags[MachineInfo::kAVX2]);
  EXPECT_EQ(warnings.count, 0);
}

TEST(MachineInfoTest, DifferingFlagsWarn) {
  // The first list lacks sse2 and the second adds avx2, so both a lost and an extra flag on the
  // later core must be noticed. The number of warnings is left open.
  for (const char* second : {"fpu", "fpu sse2 avx2"}) {
    TempFile f(std::string("processor : 0\nflags : fpu sse2\nprocessor : 1\n"
                           "flags : ") + second + "\n");
    WarningCounter warnings;
    ReadCpuInfo(f.path());
    EXPECT_GT(warnings.count, 0) << second;
  }
}

TEST(MachineInfoTest, EmptyCpuInfo) {
  TempFile f("model name : x\n");
  const CpuInfo info = ReadCpuInfo(f.path());
  EXPECT_EQ(info.num_processors, 0);
  EXPECT_TRUE(info.flag_set.empty());
  for (bool b : info.flags) EXPECT_FALSE(b);
}

TEST(MachineInfoTest, MemInfoFields) {
  TempFile f(
      "MemTotal:       1000 kB\nActive:          77 kB\n"
      "Active(file):    10 kB\n  MemFree: 5 kB\nBad:   x kB\nBad:   3 kB\n");
  // The name must match up to its colon: "Active:" gives 77 and not the 10 of "Active(file):".
  EXPECT_EQ(ParseMemInfoField(f.path(), "Active(file):", false), 10);
  EXPECT_EQ(ParseMemInfoField(f.path(), "Active:", false), 77);
  // MemFree is indented in the file, and a field counts only at the start of a line.
  EXPECT_EQ(ParseMemInfoField(f.path(), "MemFree:", false), -1);
  // The first Bad line has no number, so the search goes on to the second.
  EXPECT_EQ(ParseMemInfoField(f.path(), "Bad:", false), 3);
  EXPECT_DEATH(ParseMemInfoField(f.path(), "MemFree:", true),
               "Could not read the field MemFree:");
}

TEST(MachineInfoTest, MemAvailableFallback) {
  TempFile with("MemFree: 1 kB\nMemAvailable: 50 kB\n");
  // MemAvailable wins although MemFree is there too.
  EXPECT_EQ(machine_info_internal::MemAvailableBytes(with.path()), 50 * 1024);
  TempFile without(
      "MemFree: 1 kB\nActive(file): 2 kB\nInactive(file): 3 kB\n"
      "SReclaimable: 4 kB\n");
  // Without MemAvailable the four fields are added: 1 + 2 + 3 + 4 = 10 kB.
  EXPECT_EQ(machine_info_internal::MemAvailableBytes(without.path()),
            10 * 1024);
}

// Out of descriptors: no figure (-1), whether the field must be there or
// not, and no crash.
TEST(MachineInfoTest, MemInfoOutOfDescriptors) {
  // Written before the descriptors run out, as creating the file needs some itself.
  TempFile f("MemFree: 1 kB\nMemAvailable: 50 kB\n");
  ::tarvex::testing::ScopedDescriptorExhaustion none;
  ASSERT_TRUE(none.exhausted());
  EXPECT_EQ(ParseMemInfoField(f.path(), "MemFree:", true), -1);
  EXPECT_EQ(machine_info_internal::MemAvailableBytes(f.path()), -1);
  EXPECT_EQ(MachineInfo::MemAvailableBytes(), -1);
}

TEST(MachineInfoTest, ThisHost) {
  EXPECT_GT(MachineInfo::NumCPUCores(), 0);
  // 6 is one past kAVX2 and so past the end of the six-entry flags array; the answer must be
  // false.
  EXPECT_FALSE(MachineInfo::HasCPUFlag(static_cast<MachineInfo::CPUFlag>(6)));
  // Compared with the flag set instead of with true, so the test also holds on a processor without
  // SSE2.
  EXPECT_EQ(MachineInfo::HasCPUFlag(MachineInfo::kSSE2),
            MachineInfo::CPUCoreFlagSet().count("sse2") > 0);
  EXPECT_GT(MachineInfo::MemTotalBytes(), 0u);
  EXPECT_GT(MachineInfo::MemAvailableBytes(), 0);
}

TEST(IntMathTest, Table) {
  struct Case {
    uint64_t n;
    int log2;
    uint64_t down, up;
  } cases[] = {
      {0, 0, 1, 1},          {1, 0, 1, 1},        {2, 1, 2, 2},
      {3, 1, 2, 4},          {5, 2, 4, 8},        {255, 7, 128, 256},
      {256, 8, 256, 256},    {4294967295ULL, 31, 2147483648ULL, 4294967296ULL},
      {4294967296ULL, 32, 4294967296ULL, 4294967296ULL},
      {1ULL << 63, 63, 1ULL << 63, 1ULL << 63},
  };
  // Zero has no logarithm, and the table fixes its results as 0, 1 and 1. For 5 the logarithm is
  // 2, and the neighbouring powers are 4 and 8.
  for (const auto& c : cases) {
    EXPECT_EQ(IntMath::Log2Int64(c.n), c.log2) << c.n;
    EXPECT_EQ(IntMath::RoundDownToPow2(c.n), c.down) << c.n;
    EXPECT_EQ(IntMath::RoundUpToPow2(c.n), c.up) << c.n;
    // A larger n would be cut by the cast: 4294967296 would become 0.
    if (c.n <= UINT32_MAX) {
      EXPECT_EQ(IntMath::Log2Int32(static_cast<uint32_t>(c.n)), c.log2);
    }
  }
  // Checked for the logarithm alone, because the next power, 2^64, does not fit in 64 bits.
  EXPECT_EQ(IntMath::Log2Int64(UINT64_MAX), 63);
  EXPECT_FALSE(IntMath::IsPowerOf2(0));
  EXPECT_TRUE(IntMath::IsPowerOf2(1));
  EXPECT_FALSE(IntMath::IsPowerOf2(6));
  // The overload with a shift rounds to a multiple of 2^shift, here 256, and not to a power of
  // two.
  EXPECT_EQ(IntMath::RoundDownToPow2(0xffff, 8), 0xff00u);
}

TEST(IntMathTest, SaturatingAdd) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(IntMath::AddSafeWithoutOverflows(kMax, 1), kMax);
  EXPECT_EQ(IntMath::AddSafeWithoutOverflows(kMin, -1), kMin);
  // Operands of opposite sign cannot overflow, so this sum is exact.
  EXPECT_EQ(IntMath::AddSafeWithoutOverflows(kMax, kMin), -1);
  EXPECT_EQ(IntMath::AddSafeWithoutOverflows(0, -5), -5);
  EXPECT_EQ(IntMath::AddSafeWithoutOverflows<int64_t>(INT64_MAX - 1, 1),
            INT64_MAX);
  // Plain wrapping addition would give 0 here, so a check on the sign of the sum has to treat 0 as
  // overflow too.
  EXPECT_EQ(IntMath::AddSafeWithoutOverflows<int64_t>(INT64_MIN, INT64_MIN),
            INT64_MIN);
}

}  // namespace
}  // namespace tarvex
