#include "util/hal/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/hal/product_functions.h"
#include "util/utils/node_paths.h"

namespace util::hal {
namespace {

class PlatformTest : public ::testing::Test {
 protected:
  // An appliance (product model 1) without bonds: the fallback is eth0.
  void SetUp() override {
    path_ = tmp_.Path("network_config.json");
    SetNetworkConfigJsonFilePathForTest(path_);
    saved_ = util::utils::Paths();
    util::utils::Paths().root_dir = tmp_.path();
    std::filesystem::create_directories(tmp_.Path("proc/net/bonding"));
    SetMockProductModelIdForTest(1);
    SetSecondaryIfaceNamesForTest({});
  }
  void TearDown() override {
    SetNetworkConfigJsonFilePathForTest("");
    SetMockProductModelIdForTest(-1);
    util::utils::Paths() = saved_;
  }
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  tarvex::testing::ScopedTempDir tmp_{"hal_platform_test"};
  std::string path_;
  util::utils::NodePaths saved_;
};

TEST_F(PlatformTest, DefaultPathIsTheSchemaDefault) {
  SetNetworkConfigJsonFilePathForTest("");
  EXPECT_EQ(GetNetworkConfigJsonFilePath(), "/home/tarvex/data/pellix/network_config.json");
}

TEST_F(PlatformTest, PrimaryInterfaceFromFileOrEth0) {
  struct Case {
    std::string file;  // "-" for no file
    std::string name, base;
    int32_t vlan;
  } cases[] = {
      {"-", "eth0", "eth0", 0},
      {R"({"primaryInterface":"bond0.20","bondInfo":[]})", "bond0.20", "bond0", 20},
      {R"({"primaryInterface":"bond1"})", "bond1", "bond1", 0},
      {R"({"primaryInterface":" "})", "eth0", "eth0", 0},
      {R"({"primaryInterface":""})", "eth0", "eth0", 0},
      {R"({"primaryInterface":7})", "eth0", "eth0", 0},
      {"not json", "eth0", "eth0", 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path_);
    if (c.file != "-") Write(c.file);
    EXPECT_EQ(GetPrimaryIfaceName(), c.name) << c.file;
    EXPECT_EQ(GetPrimaryIfaceNameBase(), c.base) << c.file;
    EXPECT_EQ(GetPrimaryIfaceVlanId(), c.vlan) << c.file;
  }
  EXPECT_TRUE(GetSecondaryIfaceNames().empty());
}

TEST_F(PlatformTest, CompatibleVlanIfaceName) {
  Write(R"({"primaryInterface":"bond0.7"})");
  EXPECT_EQ(CreateCompatibleVlanIfaceName(std::string("intf_group1.20"), std::string("eth1"), 20),
            "intf_group1.20");
  EXPECT_EQ(CreateCompatibleVlanIfaceName(std::string(""), std::string("eth1"), 20), "eth1.20");
  EXPECT_EQ(CreateCompatibleVlanIfaceName(std::nullopt, std::nullopt, 30), "bond0.30");
  EXPECT_EQ(CreateCompatibleVlanIfaceName(std::nullopt, std::string(""), std::nullopt), "bond0.0");
}

}  // namespace
}  // namespace util::hal

#include "util/hal/chassis.h"

namespace util::hal {
namespace {

TEST(ChassisTest, MaxNodeSlots) {
  EXPECT_EQ(GetMaxNodeSlotsForChassis("GenericChassisModel"), 1u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("Haswell"), 4u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("MicroCloudType2"), 12u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("UCSX210CM6SN"), 8u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis(""), 1u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("haswell"), 1u);
}

}  // namespace
}  // namespace util::hal

#include <set>

#include "util/hal/product_model.h"

namespace util::hal {
namespace {

TEST(ProductModelTest, NamesAndNodeTypes) {
  EXPECT_EQ(GetProductModelName(0), "Unknown Platform");
  EXPECT_EQ(GetProductModelName(15), "Unknown Platform");
  EXPECT_EQ(GetProductModelName(58), "Compute Node");
  EXPECT_EQ(GetProductModelName(124), "Tarvex in AWS VEZA Large");
  EXPECT_EQ(GetProductModelName(1), "C2100");
  std::set<std::string> names;
  int count = 0;
  for (int id = 0; id <= 1000; ++id) {
    std::string n = GetProductModelName(id);
    if (n == "Unknown Platform") continue;
    ++count;
    EXPECT_TRUE(names.insert(n).second) << n;
    EXPECT_GE(n.size(), 4u) << n;
    EXPECT_LE(n.size(), 26u) << n;
  }
  EXPECT_EQ(count, 152);
  struct Case {
    int id;
    const char* type;
  } cases[] = {{58, "AppNode"}, {328, "AllFlashNode"}, {329, "RoboNode"}, {326, "StorageNode"},
               {63, "DisaggregatedStorageNode"}, {0, "UnknownNode"}, {103, "StorageNode"}, {74, "AppNode"}};
  for (const auto& c : cases) EXPECT_EQ(NodeTypeOfProductModelName(GetProductModelName(c.id)), c.type) << c.id;
}

}  // namespace
}  // namespace util::hal
