// The chassis model from the node's hardware description.
#include "quelby/cli/commands/hardware_model.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"

namespace quelby::cli::commands {
namespace {

// Points the flag at a file in the fixture's own temporary directory. The file does not exist
// until a test calls Write, so each test starts without a description.
class HardwareModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHardwareModelFlags();
    path_ = dir_.path() + "/hardware.json";
    goflag::CommandLine().Set("hardware_description_file", path_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read. Opening truncates, so each call replaces the earlier description.
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  ::tarvex::testing::ScopedTempDir dir_{"hwmodel"};
  std::string path_;
};

// Also covers names outside both groups: VirtualRoboVirtualBox gives 23 and VirtualCluster gives 2
// with both predicates false, and an unknown name gives 0 without an error.
TEST_F(HardwareModelTest, ChassisModelByName) {
  struct Case {
    std::string model;
    int32_t value;
    bool robo, edition;
  } cases[] = {
      {"VirtualRobo", 10, true, false},         {"VirtualRoboHyperv", 18, true, false},
      {"VirtualEditionKvm", 19, false, true},   {"VirtualRoboKvm", 20, true, false},
      {"VirtualEditionAhv", 21, false, true},   {"VirtualRoboAhv", 22, true, false},
      {"VirtualEdition8", 54, false, true},     {"VirtualEdition16", 55, false, true},
      {"VirtualRoboVirtualBox", 23, false, false}, {"VirtualCluster", 2, false, false},
      {"NoSuchChassis", 0, false, false},
  };
  for (auto& c : cases) {
    Write(R"({"chassisModel":")" + c.model + R"(","productModel":"x"})");
    auto [m, err] = FindHardwareModel();
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(m, c.value) << c.model;
    EXPECT_EQ(IsVirtualRoboModel(m), c.robo) << c.model;
    EXPECT_EQ(IsVirtualEditionModel(m), c.edition) << c.model;
  }
}

// The three steps share one path and depend on their order: no file, then broken JSON, then a
// directory.
TEST_F(HardwareModelTest, MissingDescriptionIsUnknownBrokenOneFails) {
  auto [m, err] = FindHardwareModel();
  EXPECT_FALSE(err);
  EXPECT_EQ(m, 0);

  Write("{not json");
  auto [m2, err2] = FindHardwareModel();
  ASSERT_TRUE(err2);
  // rfind with position 0 tests for a prefix, which leaves the decoder's own wording open.
  EXPECT_EQ(err2.Message().rfind("Error while unmarshalling hardware JSON contents ", 0), 0u) << err2.Message();

  // A directory in its place cannot be read.
  std::remove(path_.c_str());
  // stat succeeds on a directory, so the missing-file shortcut is not taken and the read has to
  // fail.
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  auto [m3, err3] = FindHardwareModel();
  ASSERT_TRUE(err3);
  EXPECT_EQ(err3.Message().rfind("Could not read hardware JSON file ", 0), 0u) << err3.Message();
}

}  // namespace
}  // namespace quelby::cli::commands
