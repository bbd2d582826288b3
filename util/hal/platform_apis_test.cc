#include "util/hal/platform_apis.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "util/goflag/goflag.h"
#include "util/hal/chassis_models.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/memory_limits.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/product_identification.h"
#include "util/hal/platform.h"
#include "util/hal/platform_unknown.h"
#include "util/hal/platform_vendor.h"
#include "util/hal/platform_virtual_base.h"
#include "util/hal/product_functions.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;

std::string ClassOf(const PlatformInterface& p) {
  int status = 0;
  char* d = abi::__cxa_demangle(typeid(p).name(), nullptr, nullptr, &status);
  std::string name = d ? d : typeid(p).name();
  free(d);
  return name.substr(name.rfind(':') + 1);
}

template <class F>
std::string Logs(F f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

template <class F>
std::string FatalText(F f) {
  try {
    f();
  } catch (const util::utils::FatalError& e) {
    return e.what();
  }
  return "(no fatal error)";
}

class PlatformApisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    SetNetworkConfigJsonFilePathForTest(tree_.Root("network_config.json"));
    util::utils::Paths().database_dir = tree_.Root("pellix");
    fs::create_directories(tree_.Root("pellix"));
    ResetNodeModelForTest();
  }
  void TearDown() override {
    SetNetworkConfigJsonFilePathForTest("");
    SetMockProductModelIdForTest(-1);
    ResetNodeModelForTest();
    ResetNodeIdSourcesForTest();
  }
  util::netutils::testing::NodeTree tree_;
};

// Every chassis model name of the catalogue chooses a platform, and the
// table holds no other name.
TEST_F(PlatformApisTest, ChassisTableCoversTheCatalogue) {
  std::set<std::string> table;
  for (const auto& row : ChassisPlatformTable()) EXPECT_TRUE(table.insert(row.chassisModel).second) << row.chassisModel;
  EXPECT_EQ(table.size(), 66u);
  std::set<std::string> catalogue = {"UnknownChassisModel", "GenericChassisModel", "VirtualEditionTrevan"};
  for (const auto& [name, def] : KChassisModelInfoDefMap()) catalogue.insert(name);
  EXPECT_EQ(table, catalogue);
  std::set<int32_t> ids;
  for (const auto& row : VirtualPlatformTable()) ids.insert(row.productModelId);
  EXPECT_EQ(ids, (std::set<int32_t>{101, 105, 107, 108, 109, 110, 112, 113, 115, 116, 117, 118, 119, 120, 121, 123}));
}

TEST_F(PlatformApisTest, FactoryByChassisName) {
  struct Case {
    const char* name;
    const char* cls;
    bool unknownLine;
  } cases[] = {
      {"VirtualCluster", "PlatformVirtualCluster", false},
      {"VirtualRoboKvm", "PlatformVirtualRoboKvm", false},
      {"VirtualRoboAhv", "PlatformVirtualRoboAhv", false},
      {"VirtualRoboVirtualBox", "PlatformVirtualRoboVirtualBox", false},
      {"VirtualEditionKvm", "PlatformVirtualEditionKvm", false},
      {"VirtualEditionAhv", "PlatformVirtualEditionAhv", false},
      {"VirtualRobo", "PlatformVirtualRoboEsx", false},
      {"VirtualEdition8", "PlatformVirtualEditionEsx", false},
      {"VirtualEdition16", "PlatformVirtualEditionEsx", false},
      {"TarvexOnAws", "PlatformAws", false},
      {"GenericChassisModel", "PlatformGenericPhysical", false},
      {"Haswell", "PlatformHaswell", false},
      {"GridD52T", "PlatformGridD52T", false},
      {"K900G4", "PlatformK900G4", false},
      {"MicroCloudType1", "PlatformMicrocloud", false},
      {"MicroCloudType2", "PlatformMicrocloud", false},
      {"ProLiantGen9", "PlatformProLiant", false},
      {"UCS", "PlatformUcs", false},
      {"UCSX210CM6SN", "PlatformUcsX210CM6SN", false},
      {"RX2540M5RA", "PlatformFujitsuRx2540", false},
      {"6029PE1CR12L", "Platform6029PE1CR12L", false},
      {"VirtualEditionTrevan", "PlatformVirtualEditionTrevan", false},
      {"VirtualTenantVE", "PlatformTenantVE", false},
      {"VirtualTrevanHyperv", "PlatformTrevanHyperv", false},
      {"LanthorOnPrem", "PlatformLanthorOnPremEsx", false},
      {"LanthorOnPremKvm", "PlatformLanthorOnPremKvm", false},
      {"VirtualCorvathVE", "PlatformCorvathVE", false},
      {"VirtualCorvathHyperv", "PlatformCorvathHyperv", false},
      {"VirtualRoboHyperv", "PlatformVirtualRoboHyperv", false},
      {"VirtualEditionHyperv", "PlatformVirtualEditionHyperv", false},
      {"VirtualCorvathAWS", "PlatformCorvathAWS", false},
      {"MicrosoftCloud", "PlatformAzure", false},
      {"VirtualCorvathAzure", "PlatformCorvathAzure", false},
      {"TarvexOnGcp", "PlatformGcp", false},
      {"TarvexOnGcpNextGen", "PlatformGcpNextGen", false},
      {"UnknownChassisModel", "PlatformUnknown", false},
      {"ucs", "PlatformUnknown", true},
      {"", "PlatformUnknown", true},
      {"virtualcluster", "PlatformUnknown", true},
  };
  for (const auto& c : cases) {
    std::unique_ptr<PlatformInterface> p;
    std::string logs = Logs([&] { p = getPlatformInterface(c.name); });
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(ClassOf(*p), c.cls) << c.name;
    EXPECT_EQ(logs.find(std::string("Unknown Platform: ") + c.name) != std::string::npos, c.unknownLine)
        << c.name << ": " << logs;
  }
}

TEST_F(PlatformApisTest, FactoryByVirtualProductModel) {
  EXPECT_EQ(GetPlatformInterfaceFromVirtualProductModel(nullptr), nullptr);
  ProductModelIDDef id;
  id.Id = static_cast<ClusterConfigProto_ProductModel>(116);
  id.IsVirtual = false;
  EXPECT_EQ(GetPlatformInterfaceFromVirtualProductModel(&id), nullptr) << "not virtual";
  id.IsVirtual = true;
  id.Id = static_cast<ClusterConfigProto_ProductModel>(102);
  EXPECT_EQ(GetPlatformInterfaceFromVirtualProductModel(&id), nullptr) << "GCP goes by its chassis";
  id.Id = static_cast<ClusterConfigProto_ProductModel>(116);
  EXPECT_NE(GetPlatformInterfaceFromVirtualProductModel(&id), nullptr);
  id.Id = static_cast<ClusterConfigProto_ProductModel>(113);
  auto kvm = GetPlatformInterfaceFromVirtualProductModel(&id);
  ASSERT_TRUE(kvm);
  EXPECT_EQ(ClassOf(*kvm), "PlatformVirtualRoboKvm");
}

// The node's factory: product model 100 is virtual but outside the virtual
// table, so its chassis decides.
TEST_F(PlatformApisTest, NodeFactoryFallsBackToTheChassis) {
  SetMockProductModelIdForTest(100);
  auto p = NewNodePlatform();
  ASSERT_TRUE(p);
  EXPECT_EQ(ClassOf(*p), "PlatformVirtualCluster");
  EXPECT_EQ(CurrentChassisModel(), "VirtualCluster");
}

// The chassis questions reach the platform classes only through the factory
// the start-up installs; installing it also registers the platform flags.
TEST_F(PlatformApisTest, ChassisQuestionsNeedTheInstalledLayer) {
  EXPECT_DEATH(getNodeSlot("VirtualRobo"), "No platform factory for chassis model VirtualRobo: InstallPlatformLayer has not run");
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no flag registered yet
  EXPECT_EXIT(
      {
        for (const char* f : {"default_ipmi_lan_channel", "default_grub_config_file_name",
                              "gflags_custom_services_gflags_disable", "gflags_default_services_gflags_disable"})
          if (goflag::CommandLine().Lookup(f)) std::_Exit(1);
        InstallPlatformLayer();
        for (const char* f : {"default_ipmi_lan_channel", "default_grub_config_file_name",
                              "gflags_custom_services_gflags_disable", "gflags_default_services_gflags_disable"})
          if (!goflag::CommandLine().Lookup(f)) std::_Exit(2);
        std::_Exit(ClassOf(*PlatformOfChassisModel("VirtualRobo")) == "PlatformVirtualRoboEsx" ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(PlatformApisTest, VirtualAnswers) {
  PlatformVirtual v;
  PlatformUnknown u;
  EXPECT_EQ(v.GetNodeSlot(), "1");
  EXPECT_EQ(u.GetNodeSlot(), "1");
  EXPECT_EQ(v.GetDiskLocation("/dev/sdq", "S1", "HddDisk"), "A");
  EXPECT_EQ(v.GetDefaultGrubConfigFilePath().path, "/home/tarvex/software/sprall/conf/grub.vbox");
  EXPECT_FALSE(v.GetDefaultGrubConfigFilePath().physical);
  EXPECT_EQ(u.GetDefaultGrubConfigFilePath().path, "/home/tarvex/software/sprall/conf/grub.ttyS0");
  EXPECT_TRUE(u.GetDefaultGrubConfigFilePath().physical);
  EXPECT_FALSE(v.ShouldRunAvahi());
  EXPECT_FALSE(v.SupportDiskHints());
  EXPECT_EQ(v.GetPrimaryIfaceName(), "bond0");
  EXPECT_FALSE(u.GetPsuInfo().has_value());
  EXPECT_FALSE(v.GetFanInfo().has_value());
  EXPECT_EQ(v.GetPartitionPreparePolicy(), std::make_pair(false, std::string()));
  EXPECT_TRUE(v.IsServiceSupported(42));
  EXPECT_EQ(&u.GetMemoryLimitConfig() == &v.GetMemoryLimitConfig(), true);
  // The unknown platform's primary interface comes from the file.
  std::ofstream(tree_.Root("network_config.json"))
      << R"({"networkConfig":{"bondInfo":[{"bondName":"bond3","bondType":"primary"}]}})";
  EXPECT_EQ(u.GetPrimaryIfaceName(), "bond3");
}

TEST_F(PlatformApisTest, VirtualFatalTexts) {
  PlatformVirtual v;
  RemoteIpmi bmc("127.0.0.1", "admin", "pw");
  struct Case {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { v.ResetBmc(false, false); }, "ResetBmc is not supported on this platform."},
      {[&] { v.SetIpmiNetwork("1.2.3.4", "255.0.0.0", ""); }, "SetIpmiNetwork is not supported on this platform."},
      {[&] { v.ValidateIpmiPassword("x"); }, "ValidateBmcPassword is not supported on this platform."},
      {[&] { v.GetDiskSlotFromIpmiInfo("1"); }, "GetDiskSlotFromIpmiInfo is not supported on this platform."},
      {[&] { v.GetFanSlotFromIpmiInfo("1"); }, "GetFanSlotFromIpmiInfo is not supported on this platform."},
      {[&] { v.GetPsSlotFromIpmiInfo("1"); }, "GetPsSlotFromIpmiInfo is not supported on this platform."},
      {[&] { v.GetSensorNameFromIpmiInfo("1"); }, "GetSensorNameFromIpmiInfo is not supported on this platform."},
      {[&] { v.GetNodePresenceFromIpmiInfo(bmc); }, "GetNodePresenceFromIpmiInfo is not supported on this platform."},
      {[&] { v.GetNodePresenceFromLocalIpmiInfo(); },
       "GetNodePresenceFromLocalIpmiInfo is not supported on this platform."},
  };
  for (const auto& c : cases) EXPECT_EQ(FatalText(c.call), c.text);
  EXPECT_TRUE(tree_.runner().calls().empty()) << "no tool runs";
}

TEST_F(PlatformApisTest, NodeIdFromTimeAndRandomBits) {
  NodeIdSourcesForTest().now_unix_secs = [] { return 1478736000.0 + 1000000.75; };
  NodeIdSourcesForTest().random24 = [] { return 0xFFFFFFu; };
  PlatformVirtual v;
  EXPECT_EQ(v.GenerateNodeId(), 1000000LL * (1 << 24) + (1 << 24) - 1);
  NodeIdSourcesForTest().random24 = [] { return 0u; };
  EXPECT_EQ(v.GenerateNodeId(), 1000000LL * (1 << 24));
  // Far in the future the id still has no more than 53 bits.
  NodeIdSourcesForTest().now_unix_secs = [] { return 1478736000.0 + double(int64_t{1} << 33); };
  NodeIdSourcesForTest().random24 = [] { return 0xABCDEFu; };
  EXPECT_LT(v.GenerateNodeId(), int64_t{1} << 53);
  EXPECT_GE(v.GenerateNodeId(), 0);
}

TEST_F(PlatformApisTest, MemoryLimitByRam) {
  struct Case {
    int64_t gib;
    int row;
    const char* line;
  } cases[] = {
      {59, kSampleMixedMemLimitCfg32G, "System Memory 59G configured with memory limit for 32G."},
      {60, kSampleMixedMemLimitCfg64G, "System Memory 60G configured with memory limit for 64G."},
      {29, kSampleMixedMemLimitCfg16G, "System Memory 29G configured with memory limit for 16G."},
      {30, kSampleMixedMemLimitCfg32G, "System Memory 30G configured with memory limit for 32G."},
  };
  PlatformVirtual v;
  for (const auto& c : cases) {
    tree_.PutRoot("bin/grep", "#!/bin/sh\necho 'MemTotal:       " + std::to_string(c.gib * 1048576 + 1000) + " kB'\n");
    fs::permissions(tree_.Root("bin/grep"), fs::perms::owner_all);
    util::utils::Tools().grep = tree_.Root("bin/grep");
    tree_.runner().Allow(util::utils::Tools().grep);
    const MemoryLimitConfig* got = nullptr;
    std::string logs = Logs([&] { got = &v.GetMemoryLimitConfig(); });
    EXPECT_EQ(got, &MemoryLimitConfigDef(c.row)) << c.gib;
    EXPECT_NE(logs.find(c.line), std::string::npos) << logs;
  }
  tree_.PutRoot("bin/grep", "#!/bin/sh\nexit 1\n");
  const MemoryLimitConfig* got = nullptr;
  std::string logs = Logs([&] { got = &v.GetMemoryLimitConfig(); });
  EXPECT_EQ(got, &MemoryLimitConfigDef(kSampleMixedMemLimitCfg32G));
  EXPECT_NE(logs.find("Failed to find system Memory. Using default memory limit configured for 32G."),
            std::string::npos);
}

TEST_F(PlatformApisTest, HostnameFromUuid) {
  tree_.PutRoot("proc/sys/kernel/random/uuid", "3f2a9c1e-7b4d-4e8a-9f10-2c3d4e5f6a7b\n");
  util::utils::Paths().hostname_file = tree_.Root("etc/hostname");
  util::utils::Paths().customer_managed_baseos_marker = tree_.Root("none");
  fs::create_directories(tree_.Root("etc"));
  tree_.runner().Allow(util::utils::Tools().mktemp);
  tree_.runner().Allow(util::utils::Tools().mv);
  tree_.runner().Allow(util::utils::Tools().install);
  tree_.runner().Allow(util::utils::Tools().cp);
  tree_.runner().Allow(util::utils::Tools().chmod);
  tree_.runner().Allow(util::utils::Tools().echo);
  tree_.runner().Allow(util::utils::Tools().tee);
  // A stand-in for hostnamectl that notes its arguments.
  tree_.PutRoot("bin/hostnamectl", "#!/bin/sh\necho \"$@\" > " + tree_.Root("hostnamectl.args") + "\n");
  fs::permissions(tree_.Root("bin/hostnamectl"), fs::perms::owner_all);
  util::utils::Tools().hostnamectl = tree_.Root("bin/hostnamectl");
  tree_.runner().Allow(util::utils::Tools().hostnamectl);
  PlatformVirtual v;
  Error err = v.SetDefaultHostname();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(util::netutils::testing::Slurp(tree_.Root("hostnamectl.args")), "set-hostname 3f2a9c1e\n");
  fs::remove(tree_.Root("proc/sys/kernel/random/uuid"));
  EXPECT_TRUE(v.SetDefaultHostname()) << "an unreadable UUID file is an error";
}

TEST_F(PlatformApisTest, DiskTypeOfTier) {
  struct Case {
    const char* tier;
    const char* type;
  } cases[] = {{"SATA-SSD", "NvmeSsdDisk"}, {"PCIeSSD", "NvmeSsdDisk"}, {"CLOUD", "HddDisk"},
               {"SATA-HDD", "HddDisk"},     {"RESERVED", "SystemDisk"}, {"", "SystemDisk"},
               {"INVALID", "SystemDisk"}};
  for (const auto& c : cases) EXPECT_EQ(DiskTypeOfVirtualTier(c.tier), c.type) << c.tier;
}

TEST_F(PlatformApisTest, ProductModelKinds) {
  const std::string kIntelBoard = "Base Board Information\n\tManufacturer: INTEL Corporation\n\tProduct Name: S2600TPR\n";
  const std::string kOtherBoard = "Base Board Information\n\tManufacturer: Supermicro\n\tProduct Name: X10DSC\n";
  const std::vector<std::string> dmi = {"/usr/sbin/dmidecode", "-t", "baseboard"};
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "11"}, "");
  struct Case {
    int64_t id;
    const std::string* board;
    bool intel, fujitsu, generic;
    const char* channel;
  } cases[] = {
      {1, &kOtherBoard, true, false, false, "3"},   {59, &kOtherBoard, false, true, false, "2"},
      {58, &kIntelBoard, true, false, true, "3"},   {326, &kOtherBoard, false, false, true, "1"},
      {100, &kOtherBoard, false, false, false, "1"},
  };
  for (const auto& c : cases) {
    SetMockProductModelIdForTest(c.id);
    tree_.runner().Answer(dmi, *c.board);
    EXPECT_EQ(IsIntelPlatform(), c.intel) << c.id;
    EXPECT_EQ(IsFujitsuPlatform(), c.fujitsu) << c.id;
    EXPECT_EQ(IsGenericPhysicalPlatform(), c.generic) << c.id;
    EXPECT_EQ(GetDefaultIpmiLanChannel(), c.channel) << c.id;
  }
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("default_ipmi_lan_channel", "7", &err)) << err;
  SetMockProductModelIdForTest(-1);
  tree_.runner().ClearCalls();
  EXPECT_EQ(GetDefaultIpmiLanChannel(), "7");
  EXPECT_TRUE(tree_.runner().calls().empty());
  goflag::CommandLine().Set("default_ipmi_lan_channel", "", &err);
}

TEST_F(PlatformApisTest, TarvexBaseboards) {
  const std::vector<std::string> dmi = {"/usr/sbin/dmidecode", "-t", "baseboard"};
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "11"}, "");
  struct Case {
    const char* name;
    bool mine;
  } cases[] = {{"X10DSC+", true}, {"S5T-MB (LBG-4)", true}, {"X10DSC", false}, {"S2600", false}, {"s5t-mb", false}};
  for (const auto& c : cases) {
    tree_.runner().Answer(dmi, std::string("Base Board Information\n\tProduct Name: ") + c.name + "\n");
    EXPECT_EQ(IsTarvexBaseboard(), c.mine) << c.name;
  }
}

// The primary interface: the file, else by the product model and the
// bonding directory.
TEST_F(PlatformApisTest, PrimaryInterfaceSteps) {
  struct Case {
    const char* what;
    std::string file;  // "-" for none
    int64_t productModel;
    int bonding;  // -1 missing, 0 empty, 1 one entry
    const char* want;
  } cases[] = {
      {"file names bond1", R"({"primaryInterface":"bond1"})", 1, 1, "bond1"},
      {"appliance, empty bonding dir", "-", 1, 0, "eth0"},
      {"virtual cluster asks its platform", "-", 100, 0, "bond0"},
      {"appliance, bonds present", "-", 1, 1, "bond0"},
  };
  for (const auto& c : cases) {
    fs::remove(tree_.Root("network_config.json"));
    if (c.file != "-") std::ofstream(tree_.Root("network_config.json")) << c.file;
    fs::remove_all(tree_.Root("proc/net/bonding"));
    if (c.bonding >= 0) fs::create_directories(tree_.Root("proc/net/bonding"));
    if (c.bonding > 0) tree_.PutRoot("proc/net/bonding/bond0", "x");
    SetMockProductModelIdForTest(c.productModel);
    EXPECT_EQ(GetPrimaryIfaceName(), c.want) << c.what;
  }
}

TEST_F(PlatformApisTest, TrevanUnderIpv6NeedsNoPlatform) {
  std::ofstream(tree_.Root("network_config.json")) << R"({"ipPreference": 2})";
  int made = 0;
  NodeModel().GetPlatformInterfaceFromProductOrChassisModel = [&] {
    ++made;
    return std::shared_ptr<PlatformInterface>(std::make_shared<PlatformVirtual>());
  };
  EXPECT_FALSE(IsServiceSupported(42));
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(IsServiceSupported(6));
  EXPECT_EQ(made, 1);
}

// A physical node's id is its primary interface's MAC address as a number.
TEST_F(PlatformApisTest, PhysicalNodeIdFromTheMac) {
  class OneLink : public util::utils::Netlink {
   public:
    util::utils::Link link{7, "bond1", "", 19, 1500};
    Result<std::vector<util::utils::LinkAddr>> AddrList(const util::utils::Link&, int) override { return {{}, Error()}; }
    Result<util::utils::Link> LinkByName(const std::string& name) override {
      if (name == link.name) return {link, Error()};
      return {util::utils::Link(), Error::New("Link not found")};
    }
    Result<std::vector<util::utils::Link>> LinkList() override { return {{link}, Error()}; }
  };
  auto nl = std::make_shared<OneLink>();
  util::utils::SetNetlinkForLan(nl);
  util::utils::SetUsbNicTestForLan([](const std::string&) { return false; });
  std::ofstream(tree_.Root("network_config.json")) << R"({"primaryInterface":"bond1"})";
  SetMockProductModelIdForTest(309);
  struct Case {
    std::string mac;
    int64_t id;
  } cases[] = {{"00:25:90:ab:cd:ef", 161340968431}, {"AA:BB:CC:00:00:01", 0xaabbcc000001}, {"", -1}, {"zz:25:90", -1}};
  for (const auto& c : cases) {
    nl->link.mac = c.mac;
    EXPECT_EQ(PlatformPowerEdgeR740Xd().GenerateNodeId(), c.id) << c.mac;
  }
  util::utils::SetNetlinkForLan(nullptr);
  util::utils::SetUsbNicTestForLan(nullptr);
}

}  // namespace
}  // namespace util::hal
