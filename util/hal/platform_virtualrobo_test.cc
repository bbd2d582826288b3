#include "util/hal/platform_virtualrobo_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "util/goflag/goflag.h"
#include "util/hal/memory_limits.h"
#include "util/hal/platform.h"
#include "util/hal/platform_virtualrobo_esx.h"
#include "util/hal/product_functions.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/disk_utils.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_paths.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class VirtualRoboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    SetTierFlag(true);
    SetNetworkConfigJsonFilePathForTest(tree_.Root("network_config.json"));
  }
  void TearDown() override {
    SetTierFlag(true);
    SetNetworkConfigJsonFilePathForTest("");
    for (DiskHintTable* t : {&PlatformVirtualRoboKvm::Hints(), &PlatformVirtualRoboAhv::Hints(),
                             &PlatformVirtualEditionKvm::Hints(), &PlatformVirtualEditionAhv::Hints()})
      t->hints.reset();
  }
  static void SetTierFlag(bool on) {
    EnableDiskTierVe();  // registers the flag
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set("enable_disk_tier_ve", on ? "true" : "false", &err)) << err;
  }
  util::netutils::testing::NodeTree tree_;
};

TEST_F(VirtualRoboTest, HintsPerClass) {
  std::vector<std::unique_ptr<PlatformInterface>> classes;
  classes.push_back(std::make_unique<PlatformVirtualRoboKvm>());
  classes.push_back(std::make_unique<PlatformVirtualRoboAhv>());
  classes.push_back(std::make_unique<PlatformVirtualEditionKvm>());
  classes.push_back(std::make_unique<PlatformVirtualEditionAhv>());
  for (size_t i = 0; i < classes.size(); ++i) {
    EXPECT_TRUE(classes[i]->SupportDiskHints());
    classes[i]->SetDiskHints({{"/dev/sdb", {"NvmeSsdDisk", "PCIeSSD"}}, {"/dev/sdc", {"HddDisk", "SATA-HDD"}}});
    if (i == 0) {
      // One class's hints are not another's.
      EXPECT_EQ(classes[1]->GetDiskType("/dev/sdb", "", "m"), "HddDisk");
      EXPECT_EQ(classes[1]->GetDiskTier("/dev/sdb", ""), "SATA-HDD");
    }
    EXPECT_EQ(classes[i]->GetDiskType("/dev/sdb", "", "m"), "NvmeSsdDisk") << i;
    EXPECT_EQ(classes[i]->GetDiskTier("/dev/sdb", ""), "PCIeSSD") << i;
    EXPECT_EQ(classes[i]->GetDiskTier("/dev/sdz", ""), "SATA-HDD") << i;
  }
  EXPECT_TRUE(tree_.runner().calls().empty());
}

TEST_F(VirtualRoboTest, HintsFromSeveralThreads) {
  PlatformVirtualRoboKvm p;
  const DiskHints a = {{"/dev/sdb", {"NvmeSsdDisk", "PCIeSSD"}}};
  const DiskHints b = {{"/dev/sdb", {"HddDisk", "SATA-HDD"}}};
  p.SetDiskHints(a);
  std::vector<std::thread> threads;
  std::atomic<int> odd{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2) {
          p.SetDiskHints(i % 2 ? a : b);
        } else {
          std::string type = p.GetDiskType("/dev/sdb", "", "");
          std::string tier = p.GetDiskTier("/dev/sdb", "");
          if (type != "NvmeSsdDisk" && type != "HddDisk") ++odd;
          if (tier != "PCIeSSD" && tier != "SATA-HDD") ++odd;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(odd.load(), 0);
}

TEST_F(VirtualRoboTest, FlagOffIgnoresHintsAndTheRatioCheck) {
  SetTierFlag(false);
  PlatformVirtualEditionAhv p;
  EXPECT_FALSE(p.SupportDiskHints());
  p.SetDiskHints({{"/dev/sdb", {"NvmeSsdDisk", "PCIeSSD"}}});
  EXPECT_FALSE(PlatformVirtualEditionAhv::Hints().hints.has_value());
  auto [threshold, err] = p.CheckSsdHddRatio();
  EXPECT_EQ(threshold, 0.0f);
  EXPECT_FALSE(err);
  EXPECT_TRUE(tree_.runner().calls().empty()) << "no disk is listed";
}

TEST_F(VirtualRoboTest, VirtualBoxAndEditionAnswers) {
  PlatformVirtualRoboVirtualBox vb;
  EXPECT_EQ(vb.GetCpuCoreCount().value, 0);
  EXPECT_EQ(vb.GetMemorySizeInGB().minimum, 0);
  EXPECT_FALSE(vb.GetMemorySizeInGB().err);
  EXPECT_EQ(&vb.GetMemoryLimitConfig(), &MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G));
  EXPECT_FALSE(vb.ShouldRunAvahi());
  EXPECT_TRUE(PlatformVirtualEditionKvm().ShouldRunAvahi());
  EXPECT_FALSE(PlatformVirtualRoboKvm().ShouldRunAvahi());
  // Inherited answers: the slot from the virtual base, the interfaces from
  // the robo base.
  std::ofstream(tree_.Root("network_config.json"))
      << R"({"networkConfig":{"bondInfo":[{"bondName":"bond0","bondType":"primary"},)"
         R"({"bondName":"bond1","bondType":"secondary"}]}})";
  PlatformVirtualRoboKvm kvm;
  EXPECT_EQ(kvm.GetNodeSlot(), "1");
  EXPECT_EQ(kvm.GetPrimaryIfaceName(), "bond0");
  EXPECT_EQ(kvm.GetSecondaryIfaceNames(), Strings{"bond1"});
  EXPECT_TRUE(PlatformVirtual().GetSecondaryIfaceNames().empty());
}

TEST_F(VirtualRoboTest, DisksBeingRemovedAreFiltered) {
  tarvex::configs::ClusterConfigProto cfg;
  auto add = [&](int64_t id, bool state, int32_t status) {
    auto* d = cfg.add_disk_vec();
    d->set_id(id);
    d->set_tier("SATA-HDD");
    d->set_max_capacity_bytes(1);
    if (state) d->mutable_removal_state()->set_status(status);
  };
  add(1, false, 0);
  add(2, true, 0);
  add(3, true, 1);
  add(4, true, 2);
  std::vector<int64_t> kept;
  for (const auto& d : FilterMarkedForRemovalDisks(cfg.disk_vec())) kept.push_back(d.id());
  EXPECT_EQ(kept, (std::vector<int64_t>{1, 2}));
}

// The AHV allow list: NUTANIX disks at first boot (with a differing udev
// serial), any listed path on assimilation, both serials on removal.
TEST_F(VirtualRoboTest, AhvDiskAllowList) {
  util::utils::Paths().database_dir = tree_.Root("pellix");
  fs::create_directories(tree_.Root("pellix"));
  tree_.PutRoot("bin/chown", "#!/bin/sh\nexit 0\n");
  fs::permissions(tree_.Root("bin/chown"), fs::perms::owner_all);
  util::utils::Tools().chown = tree_.Root("bin/chown");
  tree_.runner().Allow(util::utils::Tools().chown);
  auto line = [](const std::string& name, const std::string& vendor, const std::string& serial) {
    return "TYPE=\"disk\" NAME=\"" + name + "\" PKNAME=\"\" FSTYPE=\"\" MOUNTPOINT=\"\" UUID=\"\" LABEL=\"\" VENDOR=\"" +
           vendor + "\" MODEL=\"VDISK\" SERIAL=\"" + serial +
           "\" ROTA=\"1\" SIZE=\"1073741824\" RM=\"0\" HCTL=\"\" DISC-MAX=\"0\" MAJ:MIN=\"8:0\" TRAN=\"\"\n";
  };
  tree_.runner().Answer({"/usr/bin/lsblk", "-npPb", "-o", util::utils::kLsBlkColumns},
                        line("/dev/sda", "NUTANIX", "NFS_1_0_1") + line("/dev/sdb", "QEMU", "Q2") +
                            line("/dev/sdc", "NUTANIX", "S3"));
  auto udev = [&](const std::string& dev, const std::string& serial, int status = 0) {
    tree_.runner().Answer({"/usr/bin/udevadm", "info", "--query=property", "--name=" + dev},
                          "DEVNAME=" + dev + "\nID_SCSI_SERIAL=" + serial + "\n", status);
  };
  udev("/dev/sda", "NFS_1_0_1_U");
  udev("/dev/sdb", "Q2");
  udev("/dev/sdc", "", 1);
  auto listed = [] {
    std::vector<std::string> out;
    for (const auto& [serial, d] : util::utils::GetDiskWhitelistFromJsonFile(util::utils::GetDiskWhitelistJsonFilePath())
                                       .Serial2WhitelistDiskMap)
      out.push_back(serial);
    return out;
  };
  PlatformVirtualRoboAhv ahv;
  std::string logs;
  {
    ::testing::internal::CaptureStderr();
    ahv.InitDiskWhitelist();
    logs = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"NFS_1_0_1", "NFS_1_0_1_U", "S3"}));
  EXPECT_NE(logs.find("Failed to get udevadm serial for disk /dev/sdc."), std::string::npos) << logs;
  ahv.AddDiskPathIntoWhitelist("/dev/sdb");
  ahv.AddDiskPathIntoWhitelist("/dev/sdz");
  EXPECT_EQ(listed(), (std::vector<std::string>{"NFS_1_0_1", "NFS_1_0_1_U", "Q2", "S3"}));
  EXPECT_NE(util::netutils::testing::Slurp(util::utils::GetDiskWhitelistJsonFilePath())
                .find("Tarvex AHV VE disk added during disk assimilate."),
            std::string::npos);
  ahv.RemoveDiskPathFromWhitelist("/dev/sda");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Q2", "S3"}));
}

// The HDD tier's capacity from the cluster configuration, without disks
// marked for removal.
TEST_F(VirtualRoboTest, ActiveDataTierSize) {
  tarvex::configs::ClusterConfigProto cfg;
  cfg.set_cluster_id(4211);
  cfg.set_cluster_incarnation_id(3);
  struct Disk {
    const char* tier;
    int64_t bytes;
    int removal;  // -1: no removal state
  } disks[] = {{"SATA-HDD", 100, -1}, {"SATA-HDD", 1000, 1}, {"PCIeSSD", 50, -1}, {"SATA-HDD", 7, 0}};
  int64_t id = 1;
  for (const auto& d : disks) {
    auto* x = cfg.add_disk_vec();
    x->set_id(id++);
    x->set_tier(d.tier);
    x->set_max_capacity_bytes(d.bytes);
    if (d.removal >= 0) x->mutable_removal_state()->set_status(d.removal);
  }
  ASSERT_TRUE(cfg.IsInitialized()) << cfg.InitializationErrorString();
  std::string bytes;
  ASSERT_TRUE(cfg.SerializeToString(&bytes));
  tree_.PutRoot("cc.bin", bytes);
  // The dump tool writes the configuration to the file it is given last.
  tree_.PutRoot("bin/gt.sh", "#!/bin/sh\nfor a; do out=$a; done\ncp " + tree_.Root("cc.bin") + " \"$out\"\n");
  fs::permissions(tree_.Root("bin/gt.sh"), fs::perms::owner_all);
  fs::create_directories(tree_.Root("dump"));
  util::utils::Paths().dump_dir = tree_.Root("dump") + "/";
  util::utils::Paths().dump_tool = tree_.Root("bin/gt.sh");
  tree_.runner().Allow(util::utils::Paths().dump_tool);
  auto [size, err] = GetActiveDataDisksTierSize();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(size, 107);
  EXPECT_TRUE(fs::is_empty(tree_.Root("dump"))) << "the dump file is removed";
  tree_.PutRoot("bin/gt.sh", "#!/bin/sh\nexit 3\n");
  std::tie(size, err) = GetActiveDataDisksTierSize();
  EXPECT_EQ(err.Message().rfind("Failed to read cluster config with error ", 0), 0u) << err.Message();
}

// The CPU and memory minimums follow the HDD tier: above 8 TiB (strictly)
// 8 cores and 60 GB, else 4 and 30.
TEST_F(VirtualRoboTest, MinimumsFollowTheDataTier) {
  auto useTier = [&](int64_t hddBytes) {
    tarvex::configs::ClusterConfigProto cfg;
    cfg.set_cluster_id(4211);
    cfg.set_cluster_incarnation_id(3);
    auto* d = cfg.add_disk_vec();
    d->set_id(1);
    d->set_tier("SATA-HDD");
    d->set_max_capacity_bytes(hddBytes);
    auto* gone = cfg.add_disk_vec();  // being removed: not counted
    gone->set_id(2);
    gone->set_tier("SATA-HDD");
    gone->set_max_capacity_bytes(int64_t{1} << 50);
    gone->mutable_removal_state()->set_status(2);
    std::string bytes;
    ASSERT_TRUE(cfg.SerializeToString(&bytes));
    tree_.PutRoot("cc.bin", bytes);
  };
  tree_.PutRoot("bin/gt.sh", "#!/bin/sh\nfor a; do out=$a; done\ncp " + tree_.Root("cc.bin") + " \"$out\"\n");
  fs::permissions(tree_.Root("bin/gt.sh"), fs::perms::owner_all);
  fs::create_directories(tree_.Root("dump"));
  util::utils::Paths().dump_dir = tree_.Root("dump") + "/";
  util::utils::Paths().dump_tool = tree_.Root("bin/gt.sh");
  tree_.runner().Allow(util::utils::Paths().dump_tool);
  tree_.runner().Answer({"nproc"}, "6\n");
  tree_.runner().Answer({util::utils::Tools().grep, "MemTotal", "/proc/meminfo"}, "MemTotal:       33554432 kB\n");

  const int64_t kEightTiB = int64_t{8} << 40;
  struct Case {
    int64_t hdd, cpuMin, memMin;
  } cases[] = {{kEightTiB, 4, 30}, {kEightTiB + 1, 8, 60}, {0, 4, 30}};
  PlatformVirtualEditionKvm p;
  for (const auto& c : cases) {
    useTier(c.hdd);
    auto cpu = p.GetCpuCoreCount();
    ASSERT_FALSE(cpu.err) << cpu.err.Message();
    EXPECT_EQ(cpu.value, 6) << c.hdd;
    EXPECT_EQ(cpu.minimum, c.cpuMin) << c.hdd;
    auto mem = p.GetMemorySizeInGB();
    ASSERT_FALSE(mem.err) << mem.err.Message();
    EXPECT_EQ(mem.value, 32) << c.hdd;
    EXPECT_EQ(mem.minimum, c.memMin) << c.hdd;
  }
  // An unreadable configuration gives the lower minimums.
  tree_.PutRoot("bin/gt.sh", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(p.GetCpuCoreCount().minimum, 4);
  EXPECT_EQ(p.GetMemorySizeInGB().minimum, 30);
}

// Fixed host names of the robo classes; the editions name themselves after
// the chassis serial and restart the mDNS daemon.
TEST_F(VirtualRoboTest, DefaultHostnames) {
  util::utils::Paths().hostname_file = tree_.Root("etc/hostname");
  util::utils::Paths().customer_managed_baseos_marker = tree_.Root("none");
  fs::create_directories(tree_.Root("etc"));
  tree_.PutRoot("bin/hostnamectl", "#!/bin/sh\necho \"$@\" > " + tree_.Root("hostnamectl.args") + "\n");
  fs::permissions(tree_.Root("bin/hostnamectl"), fs::perms::owner_all);
  util::utils::Tools().hostnamectl = tree_.Root("bin/hostnamectl");
  for (const std::string& p : {util::utils::Tools().hostnamectl, util::utils::Tools().echo, util::utils::Tools().tee})
    tree_.runner().Allow(p);
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"tarvexChassisSerial": "52:54:00:ab:cd:ef"})");
  tree_.runner().Answer({"systemctl", "restart", "avahi-daemon"}, "");
  struct Case {
    std::unique_ptr<PlatformInterface> p;
    const char* name;
    bool restartsAvahi;
  };
  Case cases[] = {
      {std::make_unique<PlatformVirtualRoboBase>(), "virtual-edition", false},
      {std::make_unique<PlatformVirtualRoboKvm>(), "virtual-robo-kvm", false},
      {std::make_unique<PlatformVirtualRoboAhv>(), "virtual-robo-ahv", false},
      {std::make_unique<PlatformVirtualRoboVirtualBox>(), "virtual-robo-vb", false},
      {std::make_unique<PlatformVirtualEditionKvm>(), "VE-525400abcdef-Kvm", true},
      {std::make_unique<PlatformVirtualEditionAhv>(), "VE-525400abcdef-Ahv", true},
  };
  for (const auto& c : cases) {
    fs::remove(tree_.Root("hostnamectl.args"));
    tree_.runner().ClearCalls();
    Error err = c.p->SetDefaultHostname();
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(util::netutils::testing::Slurp(tree_.Root("hostnamectl.args")), std::string("set-hostname ") + c.name + "\n");
    bool restarted = false;
    for (const auto& call : tree_.runner().calls()) {
      std::string line;
      for (const auto& a : call.argv) line += a + " ";
      restarted = restarted || line.find("systemctl restart avahi-daemon") != std::string::npos;
    }
    EXPECT_EQ(restarted, c.restartsAvahi) << c.name;
  }
  // The restart's failure is the edition's answer.
  tree_.runner().Answer({"systemctl", "restart", "avahi-daemon"}, "", 1);
  EXPECT_TRUE(PlatformVirtualEditionKvm().SetDefaultHostname());
  EXPECT_FALSE(PlatformVirtualRoboKvm().SetDefaultHostname());
}

// The bonding order: the class's first interface, present or not, then the
// other physical NICs as found.
TEST_F(VirtualRoboTest, NicSlotOrder) {
  VmNetwork().GetPhysicalNicInfo = [] {
    util::utils::NicInfo nics;
    for (const char* n : {"eth1", "eth0"}) {
      auto nic = std::make_shared<util::utils::Nic>();
      nic->Name = n;
      nics.NicList.push_back(nic);
    }
    nics.NumOfNic = 2;
    return nics;
  };
  EXPECT_EQ(PlatformVirtualRoboKvm().GetNicSlotOrder(), (Strings{"eth0", "eth1"}));
  EXPECT_EQ(PlatformVirtualEditionAhv().GetNicSlotOrder(), (Strings{"eth0", "eth1"}));
  EXPECT_EQ(PlatformVirtualRoboVirtualBox().GetNicSlotOrder(), (Strings{"enp0s3", "eth1", "eth0"}));
  EXPECT_TRUE(PlatformVirtualRoboBase().GetNicSlotOrder().empty());
  ResetVmNetworkForTest();
}

}  // namespace
}  // namespace util::hal
