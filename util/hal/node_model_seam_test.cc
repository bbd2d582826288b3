/*
 * Checks the node model seam through the functions built on it: IP preference, edition checks and
 * service support. The tests install their own answers and redirect the process-wide config path
 * and database directory, then put them back by hand because there is no fixture.
 */
#include "util/hal/node_model_seam.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/hal/platform.h"
#include "util/hal/platform_virtual_base.h"
#include "util/utils/node_paths.h"

namespace util::hal {
namespace {

// Supports services 7 and 42 so that one platform can show a plain yes, a plain no for 8, and the
// IPv6 exception for 42.
class Only7 : public PlatformVirtual {
 public:
  bool IsServiceSupported(int32_t name) const override { return name == 7 || name == 42; }
};

TEST(NodeModelSeamTest, IpPreferenceFromTheNetworkConfigurationFile) {
  tarvex::testing::ScopedTempDir dir("ippref_test");
  SetNetworkConfigJsonFilePathForTest(dir.Path("network_config.json"));
  struct Case {
    const char* text;  // null: no file
    int32_t want;
  };
  const Case cases[] = {
      {nullptr, 1}, {"{}", 1}, {R"({"ipPreference": 2})", 2}, {R"({"ipPreference": 0})", 1},
      {R"({"ipPreference": 7})", 7}, {"not json", 1},
  };
  for (const Case& c : cases) {
    // Removing the file each round keeps a case without text from reading the previous one's
    // content.
    std::remove(dir.Path("network_config.json").c_str());
    if (c.text) std::ofstream(dir.Path("network_config.json")) << c.text;
    EXPECT_EQ(GetIpPreference(), c.want) << (c.text ? c.text : "(none)");
  }
  SetNetworkConfigJsonFilePathForTest("");
}

TEST(NodeModelSeamTest, EditionsAndServiceSupportFollowTheInstalledAnswers) {
  tarvex::testing::ScopedTempDir dir("seam_test");
  SetNetworkConfigJsonFilePathForTest(dir.Path("network_config.json"));
  EXPECT_EQ(FindHardwareModel(), 0);
  EXPECT_FALSE(IsCloudVariant() || IsCorvathVariant() || IsLanthorOnPremVariant());
  std::string savedDb = util::utils::Paths().database_dir;
  // An empty directory stands in for the catalogue, so looking up the product model must fail.
  util::utils::Paths().database_dir = dir.path();
  EXPECT_TRUE(NodeModel().GetCurrentProductModelDef());  // no product_model.json
  util::utils::Paths().database_dir = savedDb;
  EXPECT_FALSE(IsServiceSupported(7));  // no platform
  // Chassis 60 belongs to both the cloud and the Corvath list, so one value tests the overlap.
  NodeModel().FindHardwareModel = [] { return int32_t{60}; };
  EXPECT_TRUE(IsCloudVariant());
  EXPECT_TRUE(IsCorvathVariant());
  EXPECT_FALSE(IsLanthorOnPremVariant());
  NodeModel().GetPlatformInterfaceFromProductOrChassisModel = [] { return std::make_shared<Only7>(); };
  EXPECT_TRUE(IsServiceSupported(7));
  EXPECT_FALSE(IsServiceSupported(8));
  EXPECT_TRUE(IsServiceSupported(42));
  std::ofstream(dir.Path("network_config.json")) << R"({"ipPreference": 2})";
  EXPECT_FALSE(IsServiceSupported(42));  // trevan under IPv6, whatever the platform says
  ResetNodeModelForTest();
  SetNetworkConfigJsonFilePathForTest("");
  EXPECT_EQ(MaxHddSsdRatioVE(), 21);
}

}  // namespace
}  // namespace util::hal
