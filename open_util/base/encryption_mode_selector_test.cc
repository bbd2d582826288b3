/*
 * Checks the marker-based choice between GCM and CBC, the FIPS file reader and the range of valid
 * mode numbers. The fixture gives each of its tests a fresh temporary directory, in which Write
 * creates the files a case needs. Tests that change the marker flag hold a FlagSaver, so the
 * change does not leak into later tests.
 */
#include "open_util/base/encryption_mode_selector.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "open_util/base/security_util.h"

namespace tarvex {
namespace {

class ModeSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/mode_selector_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the path is returned. An existing file is truncated.
    std::ofstream(path) << content;
    return path;
  }

  std::string dir_;
};

TEST_F(ModeSelectorTest, MarkerKinds) {
  const std::string file = Write("marker", "");
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), (dir_ + "/dangling").c_str()), 0);
  // The link points to itself, so resolving it fails with an error other than not found.
  ASSERT_EQ(symlink((dir_ + "/loop").c_str(), (dir_ + "/loop").c_str()), 0);
  struct Case {
    std::string path;
    AESEncryptorMode want;
  };
  const std::vector<Case> cases = {
      {file, kGCM},
      {dir_, kGCM},                        // a directory counts as present
      {dir_ + "/missing", kCBC},
      {dir_ + "/dangling", kCBC},          // followed link that leads nowhere
      {dir_ + "/loop", kCBC},              // status error: warning, CBC
      {file + "/below_a_file", kCBC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkerFileBasedEncryptionModeSelector::ComputeEncryptionMode(c.path), c.want)
        << c.path;
  }
}

TEST_F(ModeSelectorTest, ModeIsFixedAtConstruction) {
  const std::string marker = dir_ + "/gcm_marker";
  gflags::FlagSaver saver;
  FLAGS_gcm_encryption_marker_file_path = marker;
  MarkerFileBasedEncryptionModeSelector before;
  Write("gcm_marker", "");
  MarkerFileBasedEncryptionModeSelector after;
  EXPECT_EQ(before.GetEncryptionMode(), kCBC);
  EXPECT_EQ(after.GetEncryptionMode(), kGCM);
  // Removing the marker must not affect an existing selector, which answers from its stored mode.
  unlink(marker.c_str());
  EXPECT_EQ(after.GetEncryptionMode(), kGCM);
}

TEST_F(ModeSelectorTest, FipsFileFirstByteDecides) {
  struct Case {
    const char* content;
    bool want;
  };
  // Only a leading 1 counts: "10" is true although it is not the number one, and a space before
  // the 1 gives false.
  const std::vector<Case> cases = {{"1\n", true}, {"10", true}, {"1", true},
                                   {"0\n", false}, {" 1", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(SecurityUtil::ReadFipsEnabled(Write("fips", c.content).c_str()), c.want)
        << "'" << c.content << "'";
  }
  EXPECT_FALSE(SecurityUtil::ReadFipsEnabled((dir_ + "/missing").c_str()));
  // The process-wide answers are stable.
  EXPECT_EQ(SecurityUtil::IsDodinModeEnabled(), SecurityUtil::IsDodinModeEnabled());
  EXPECT_EQ(SecurityUtil::IsProtoRpcEncryptionEnabled(),
            SecurityUtil::IsDodinModeEnabled() || SecurityUtil::IsInternodeEncryptionFeatureEnabled());
}

TEST(AESEncryptorModeTest, ValidValues) {
  EXPECT_TRUE(AESEncryptorMode_IsValid(0));
  EXPECT_TRUE(AESEncryptorMode_IsValid(1));
  EXPECT_FALSE(AESEncryptorMode_IsValid(-1));
  EXPECT_FALSE(AESEncryptorMode_IsValid(2));
  EXPECT_EQ(AESEncryptorMode_Name(kGCM), "kGCM");
}

TEST(ModeSelectorDeathTest, EmptyMarkerPathIsFatal) {
  gflags::FlagSaver saver;
  FLAGS_gcm_encryption_marker_file_path = "";
  // The pattern is a regular expression, so the parentheses of empty() are escaped.
  EXPECT_DEATH(MarkerFileBasedEncryptionModeSelector(), "Check failed: !marker_file_path.empty\\(\\)");
}

}  // namespace
}  // namespace tarvex
