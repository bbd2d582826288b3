#include "util/utils/version_util.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"

namespace util::utils {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  static const ::tarvex::testing::ScopedTempDir dir("version_util_test");
  return dir.path();
}

class VersionTest : public ::testing::Test {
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

TEST_F(VersionTest, PackageNames) {
  struct Case {
    std::string in, want, err;
  } cases[] = {
      {"tarvex-6.5.1_release-20210101_0a1b2c3d.tar.gz", "6.5.1_release-20210101_0a1b2c3d", ""},
      {"tarvex-6.5.1_release-20210101_0a1b2c3d", "6.5.1_release-20210101_0a1b2c3d", ""},
      {"tarvex-6.5.1_release-20210101_0A1B2C3D.tar.gz", "",
       "Malformed software package file: tarvex-6.5.1_release-20210101_0A1B2C3D.tar.gz"},
      {"tarvex-6.5.1_release-2021010_0a1b2c3d.tar.gz", "",
       "Malformed software package file: tarvex-6.5.1_release-2021010_0a1b2c3d.tar.gz"},
      {"other-6.5.1_release-20210101_0a1b2c3d.tar.gz", "",
       "Software package other-6.5.1_release-20210101_0a1b2c3d does not have 'tarvex' as a prefix"},
  };
  for (const auto& c : cases) {
    auto [v, err] = GetSwPackageVersion(c.in);
    EXPECT_EQ(v, c.want) << c.in;
    EXPECT_EQ(err.Message(), c.err) << c.in;
  }
  EXPECT_EQ(GetSwVersionFromPackageUrl("https://h/p/tarvex-1.0_qa-20240101_0123abcd.tar.gz"),
            "1.0_qa-20240101_0123abcd");
  EXPECT_EQ(GetSwVersionFromPackageUrl("https://h/p/bad.tar.gz"), "");
}

TEST_F(VersionTest, Constraints) {
  struct Case {
    std::string version, constraints;
    bool want;
  } cases[] = {
      {"abc", "", true},          {"6.5", ">= 6.4, < 7.0", true}, {"7.0", ">= 6.4, < 7.0", false},
      {"abc", ">= 1.0", false},   {"1.2.5", "~> 1.2.3", true},    {"1.3.0", "~> 1.2.3", false},
      {"1.2.2", "~> 1.2.3", false}, {"1.9", "~> 1.2", true},      {"2.0", "~> 1.2", false},
      {"6.5.0", "6.5", true},     {"6.5.1", "!=6.5.1", false},    {"6.5.1-beta", "< 6.5.1", true},
      {"v6.5.1", "> 6.5.0", true}, {"6.5.1+build7", "=6.5.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckSemVersionConstraints(c.version, c.constraints), c.want) << c.version << " " << c.constraints;
  EXPECT_EXIT(CheckSemVersionConstraints("1.0", ">> 1"), ::testing::ExitedWithCode(255), "improper constraint");
}

TEST_F(VersionTest, Units) {
  struct Case {
    int64_t v;
    std::string want;
  } cases[] = {
      {1023, "1023 bytes"},      {1024, "1.00 KiB"},           {1536, "1.50 KiB"}, {KMiBUnit - 1, "1024.00 KiB"},
      {0, "0 bytes"},            {-1, "-"},                    {3 * KGiBUnit, "3.00 GiB"},
      {KEiBUnit * 2, "2.00 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertBytesToHumanReadableUnits(&c.v), c.want) << c.v;
  EXPECT_EQ(ConvertBytesToHumanReadableUnits(nullptr), "-");
  int64_t zero = 0, small = 512, mid = KMiBUnit * 3 / 2;
  EXPECT_EQ(ConvertBytesPerSecondToBandwidthString(&zero), "No Limit");
  EXPECT_EQ(ConvertBytesPerSecondToBandwidthString(&small), "512 bytesps");
  EXPECT_EQ(ConvertBytesPerSecondToBandwidthString(&mid), "1.50 MiBps");
  EXPECT_EQ(ConvertBytesPerSecondToBandwidthString(nullptr), "No Limit");
  int64_t now = CurrentTimeInMillis();
  EXPECT_GT(now, 1700000000000);
}

// Nothing else in this program calls rand(): its first value would be the
// unseeded one (that of seed 1) unless start-up seeded it.
TEST(VersionStartupTest, RandIsSeededAtStart) {
  const int first = std::rand();
  std::srand(1);
  EXPECT_NE(first, std::rand());
}

TEST_F(VersionTest, MemoryAndTimeTrack) {
  ToolPaths saved = Tools();
  std::string script = ScratchDir() + "/fake_grep";
  FILE* f = fopen(script.c_str(), "w");
  fprintf(f, "#!/bin/sh\necho 'MemTotal:       %lld kB'\n", static_cast<long long>(16 * 1048576 - 1));
  fclose(f);
  chmod(script.c_str(), 0755);
  Tools().grep = script;
  EXPECT_EQ(GetTotalMemoryInKB().first, 16 * 1048576 - 1);
  EXPECT_EQ(GetTotalMemoryInGB().first, 15);
  Tools() = saved;
  EXPECT_GT(GetTotalMemoryInKB().first, 0) << "the real /proc/meminfo";

  std::string err;
  goflag::CommandLine().Set("time_tracking_service_disabled", "false", &err);
  ::testing::internal::CaptureStderr();
  TimeTrack(std::chrono::steady_clock::now() - std::chrono::milliseconds(1500));
  std::string out = ::testing::internal::GetCapturedStderr();
  goflag::CommandLine().Set("time_tracking_service_disabled", "true", &err);
  EXPECT_NE(out.find("] Spent 1.5"), std::string::npos) << out;
  // clang 14's stand-in for std::source_location knows only the bare name.
#if defined(__clang__) && __clang_major__ < 15
  const std::string caller = "TestBody";
#else
  const std::string caller = "util::utils::{anonymous}::VersionTest_MemoryAndTimeTrack_Test::TestBody";
#endif
  EXPECT_NE(out.find("s running " + caller), std::string::npos) << out;
}

}  // namespace
}  // namespace util::utils
