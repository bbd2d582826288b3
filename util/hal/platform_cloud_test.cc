/*
 * Runs the AWS, Azure and GCP platform classes against a scripted command runner and a prepared
 * file tree instead of a real node. Where commands are involved, a test first gives the runner
 * their output and exit status, then calls a platform method and checks its result, the calls
 * recorded or a file written. Answers and recorded calls last for the whole test, so later steps
 * replace an answer or clear the calls before checking again.
 */
#include "util/hal/platform_cloud.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "util/goflag/goflag.h"
#include "util/hal/memory_limits.h"
#include "util/hal/platform.h"
#include "util/hal/product_functions.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/exec_util.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/testing/fake_disks.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class CloudTest : public ::testing::Test {
 protected:
  // Retry waits are added up in slept_ instead of being waited out, which keeps the failure cases
  // fast and lets a test check the total delay.
  void SetUp() override {
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    util::utils::SetRetrySleeperForTest([this](std::chrono::milliseconds d) { slept_ += d; });
  }
  // The sleeper lambda captures this fixture's pointer, so it has to be removed before the fixture
  // is destroyed. The mock model id is put back to -1 so that it does not carry over into the next
  // test.
  void TearDown() override {
    util::utils::SetRetrySleeperForTest(nullptr);
    SetMockProductModelIdForTest(-1);
  }
  const Strings lsblk_ = {"/usr/bin/lsblk", "-npPb", "-o", util::utils::kLsBlkColumns};
  std::chrono::milliseconds slept_{0};
  util::netutils::testing::NodeTree tree_;
};

TEST_F(CloudTest, AzureTemporaryDisk) {
  tree_.runner().Answer(lsblk_, "TYPE=\"part\" NAME=\"/dev/sdb1\" MOUNTPOINT=\"/mnt/resource\"\nTYPE=\"disk\"");
  EXPECT_EQ(AzureReservedMountpoints(), (Strings{"/", "/mnt/resource"}));
  tree_.runner().Answer(lsblk_, "TYPE=\"disk\" NAME=\"/dev/sda\" MOUNTPOINT=\"\"");
  EXPECT_EQ(AzureReservedMountpoints(), Strings{"/"});
  // Exit status 1 makes the lookup retry. Clearing the calls first means the 3 counted below
  // belong to this lookup alone, while slept_ runs from the start of the test, so the 6 seconds
  // also show that the two successful lookups added no wait.
  tree_.runner().Answer(lsblk_, "", 1);
  tree_.runner().ClearCalls();
  EXPECT_EQ(AzureReservedMountpoints(), (Strings{"/", "/mnt/resource"})) << "a failed lsblk reserves both";
  EXPECT_EQ(tree_.runner().calls().size(), 3u);
  EXPECT_EQ(slept_, std::chrono::seconds(6));
}

TEST_F(CloudTest, CorvathServicesAndAnswers) {
  PlatformCorvathAzure az;
  PlatformCorvathAWS aws;
  for (ServiceName s : {42, 104, 6, 16}) {
    EXPECT_TRUE(az.IsServiceSupported(s)) << s;
    EXPECT_TRUE(aws.IsServiceSupported(s)) << s;
  }
  for (ServiceName s : {2, 0, 43, 105}) EXPECT_FALSE(aws.IsServiceSupported(s)) << s;
  // Service 2, refused by the Corvath edition just above, is accepted here, so the restriction
  // belongs to the Corvath classes and not to AWS as such.
  EXPECT_TRUE(PlatformAws().IsServiceSupported(2));
  // Addresses are compared, so the getters must return a reference to the shared table entry; an
  // equal copy would fail.
  EXPECT_EQ(&aws.GetMemoryLimitConfig(), &MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg));
  EXPECT_EQ(&PlatformGcpNextGen().GetMemoryLimitConfig(), &MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G));
  EXPECT_EQ(PlatformGcp().GetDefaultGrubConfigFilePath().path, "/home/tarvex/software/sprall/conf/grub.gcp");
  EXPECT_EQ(az.GetDefaultGrubConfigFilePath().path, "/home/tarvex/software/sprall/conf/grub.azure");
  EXPECT_EQ(aws.GetPrimaryIfaceName(), "eth0");
}

TEST_F(CloudTest, CorvathHostnameAndFirstBoot) {
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"tarvexChassisSerial": "ab:cd:01"})");
  util::utils::Paths().hostname_file = tree_.Root("etc/hostname");
  util::utils::Paths().customer_managed_baseos_marker = tree_.Root("none");
  fs::create_directories(tree_.Root("etc"));
  tree_.PutRoot("bin/hostnamectl", "#!/bin/sh\necho \"$@\" > " + tree_.Root("hostnamectl.args") + "\n");
  fs::permissions(tree_.Root("bin/hostnamectl"), fs::perms::owner_all);
  util::utils::Tools().hostnamectl = tree_.Root("bin/hostnamectl");
  for (const std::string& p : {util::utils::Tools().hostnamectl, util::utils::Tools().echo, util::utils::Tools().tee})
    tree_.runner().Allow(p);
  tree_.runner().Answer({"systemctl", "restart", "avahi-daemon"}, "");
  EXPECT_FALSE(PlatformCorvathAzure().SetDefaultHostname());
  EXPECT_EQ(util::netutils::testing::Slurp(tree_.Root("hostnamectl.args")), "set-hostname CorvathVE-abcd01-Azure\n");
  // The same command now fails, which replaces the earlier answer and shows that an avahi-daemon
  // error reaches the caller.
  tree_.runner().Answer({"systemctl", "restart", "avahi-daemon"}, "", 1);
  EXPECT_TRUE(PlatformCorvathAWS().SetDefaultHostname()) << "the restart failure is returned";
}

TEST_F(CloudTest, CorvathFirstBootRemovesTheNetworkConfigFileAndNeverFails) {
  SetMockProductModelIdForTest(123);
  const std::string config = tree_.Root("home/tarvex/data/pellix/network_config.json");
  SetNetworkConfigJsonFilePathForTest(config);
  fs::create_directories(tree_.Root("sys/class/net/eth0"));
  tree_.runner().Answer({"/bin/rm", "--one-file-system", "-f", config}, "rm: refused", 1);
  tree_.runner().ClearCalls();
  EXPECT_FALSE(PlatformCorvathAzure().PerformFirstBootOp()) << "a failed removal is only logged";
  EXPECT_FALSE(PlatformCorvathAWS().PerformFirstBootOp());
  int removals = 0;
  // One removal per edition gives 2, proving that both tried it although the error was swallowed.
  // The substring match tolerates text before the rm command.
  for (const auto& line : tree_.runner().CallLines())
    removals += line.find("/bin/rm --one-file-system -f " + config) != std::string::npos;
  EXPECT_EQ(removals, 2);
  // TearDown does not touch this path override, so the test resets it itself.
  SetNetworkConfigJsonFilePathForTest("");
}

TEST_F(CloudTest, GcpDiskCheck) {
  SetMockProductModelIdForTest(102);
  std::vector<util::utils::testing::FakeDisk> disks = {
      {"/dev/sda", "Google", "PersistentDisk", "R", 100ULL << 30, true, "0:0:1:0"}};
  // Six 1 TiB disks, /dev/sdb to /dev/sdg, join the 100 GiB /dev/sda and sit exactly at the limit,
  // so validation passes.
  for (int i = 0; i < 6; ++i)
    disks.push_back({"/dev/sd" + std::string(1, char('b' + i)), "Google", "PersistentDisk", "D" + std::to_string(i),
                     1ULL << 40, false, "0:0:" + std::to_string(2 + i) + ":0"});
  util::utils::testing::AddFakeDisks(tree_.runner(), disks);
  Error err = PlatformGcp().ValidateDisks();
  EXPECT_FALSE(err) << err.Message();
  // A seventh data disk goes over the limit of 6. The check runs through PlatformGcpNextGen to
  // cover the method it inherits from PlatformGcp.
  disks.push_back({"/dev/sdh", "Google", "PersistentDisk", "D7", 1ULL << 40, false, "0:0:9:0"});
  util::utils::testing::AddFakeDisks(tree_.runner(), disks);
  EXPECT_NE(PlatformGcpNextGen().ValidateDisks().Message().find("Maximum number of Hdd disks allowed: 6"),
            std::string::npos);
}

}  // namespace
}  // namespace util::hal
