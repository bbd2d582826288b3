/*
 * Checks the node switches against scratch files instead of the real node. The fixture points the
 * path settings into its directory and replaces chown with a recording script, so each test
 * controls what the code reads and can see how it calls the tool. Cases cover missing, malformed
 * and duplicate input.
 */
#include "util/utils/node_switches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "util/utils/http_util.h"
#include "util/utils/testing/scratch_node_test.h"

namespace util::utils {
namespace {

class SwitchTest : public testing::ScratchNodeTest {
 protected:
  SwitchTest() : ScratchNodeTest("switch") {}
  void SetUp() override {
    ScratchNodeTest::SetUp();
    Paths().fips_file = dir_ + "/fips_enabled";
    Paths().service_identity_file = dir_ + "/service_identity.json";
    Paths().free_node_alert_file = dir_ + "/free_node_alert.json";
    // Appends its arguments to a file, which FreeNodeAlerts reads to check owner and path.
    Tools().chown = Script("chown", "echo \"$@\" >> " + dir_ + "/chown.calls");
  }
  void TearDown() override {
    // The override is shared by the whole process and would otherwise carry over into later tests.
    QaFlagInt::SetBuildTypeForTest(std::nullopt);
    ScratchNodeTest::TearDown();
  }
};

TEST_F(SwitchTest, FipsAndServiceIdentity) {
  struct Case {
    // nullopt stands for a missing file.
    std::optional<std::string> content;
    bool want;
  } cases[] = {{"1\n", true}, {"0\n", false}, {"1", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    unlink(Paths().fips_file.c_str());
    if (c.content) std::ofstream(Paths().fips_file) << *c.content;
    EXPECT_EQ(IsDodinModeEnabled(), c.want);
  }
  EXPECT_FALSE(IsServiceIdentityEnabled());
  std::ofstream(Paths().service_identity_file) << "{\"globalEnabled\": false}";
  EXPECT_FALSE(IsServiceIdentityEnabled());
  // A file that is present but cannot be parsed counts as enabled, unlike a missing one.
  std::ofstream(Paths().service_identity_file) << "garbage";
  EXPECT_TRUE(IsServiceIdentityEnabled());
}

TEST_F(SwitchTest, QaOnlyFlag) {
  QaFlagInt f;
  EXPECT_EQ(f.String(), "-1");
  std::string err;
  QaFlagInt::SetBuildTypeForTest("release");
  EXPECT_FALSE(f.Set("3", &err));
  EXPECT_EQ(err, "Flag can only be set for QA builds.");
  QaFlagInt::SetBuildTypeForTest("qa");
  // The failed parse must leave the flag unset, or the Set("3") below would be refused.
  EXPECT_FALSE(f.Set("x", &err));
  EXPECT_EQ(f.GetValue(), -1);
  EXPECT_TRUE(f.Set("3", &err));
  EXPECT_EQ(f.GetValue(), 3);
  EXPECT_FALSE(f.Set("4", &err));
  EXPECT_EQ(err, "flag already set");
}

TEST_F(SwitchTest, FreeNodeAlerts) {
  EXPECT_TRUE(GetFreeNodeAlertInfo().first.empty());
  // An Error converts to true when set, so ASSERT_FALSE means success.
  ASSERT_FALSE(AddFreeNodeAlertInfo({7, "first", true}));
  EXPECT_EQ(GetFreeNodeAlertInfo().first, (std::vector<AlertInfo>{{7, "first", true}}));
  // Id 1 appears twice and id 2 lacks fields, covering replacement of duplicates and defaults.
  std::ofstream(Paths().free_node_alert_file)
      << "[{\"id\": 1, \"description\": \"a\"}, {\"id\": 1, \"description\": \"b\"}, {\"id\": 2}]";
  ASSERT_FALSE(AddFreeNodeAlertInfo({1, "new", false}));
  EXPECT_EQ(GetFreeNodeAlertInfo().first,
            (std::vector<AlertInfo>{{1, "new", false}, {1, "new", false}, {2, "", false}}));
  ASSERT_FALSE(AddFreeNodeAlertInfo({3, "c", false}));
  EXPECT_EQ(GetFreeNodeAlertInfo().first.back(), (AlertInfo{3, "c", false}));
  std::ifstream calls(dir_ + "/chown.calls");
  std::string line;
  std::getline(calls, line);
  EXPECT_EQ(line, "tarvex.tarvex " + Paths().free_node_alert_file);
  std::ofstream(Paths().free_node_alert_file) << "{broken";
  // The update must report the broken file rather than replace it.
  EXPECT_TRUE(AddFreeNodeAlertInfo({4, "d", false}));
}

}  // namespace
}  // namespace util::utils
