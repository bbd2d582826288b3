#include "util/utils/lshw_utils.h"

#include <gtest/gtest.h>

#include "util/utils/hbainfo_utils.h"
#include "util/utils/lspci_utils.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

const std::vector<std::string> kLshw = {"/usr/sbin/lshw", "-class", "storage", "-disable", "network",
                                        "-disable",       "disk",   "-disable", "bus"};

std::vector<std::string> Lspci(const std::string& addr) { return {"/usr/sbin/lspci", "-v", "-s", addr}; }

class HbaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_.AnswerFromFile(kLshw, "testdata/hardware/lshw_storage.txt");
    runner_.Answer(Lspci("0000:5c:00.0"),
                   "5c:00.0 Serial Attached SCSI controller: Adaptec Smart Storage PQI 12G SAS/PCIe 3 (rev 01)\n"
                   "\tSubsystem: Hewlett-Packard Company Smart Array P408i-a SR Gen10\n\tFlags: bus master");
    runner_.Answer(Lspci("0000:00:17.0"), "\tSubsystem: Super Micro Computer Inc Device 0987");
  }
  testing::RecordingRunner runner_;
};

TEST_F(HbaTest, Controllers) {
  auto list = GetHbaHardwareInfo();
  std::vector<std::string> types;
  for (const auto& h : list) types.push_back(h->Type);
  // The controller without a driver is not listed.
  EXPECT_EQ(types, (std::vector<std::string>{"AHCI", "MegaRAID", "HPE Smart Storage PQI 12G SAS/PCIe 3", "ISCI",
                                             "UnknownHbaModel", "USB"}));
  EXPECT_EQ(list[0]->BusInfo, "pci@0000:00:17.0");
  EXPECT_EQ(list[0]->Driver, "ahci");
  EXPECT_EQ(list[0]->Subsystem, "Super Micro Computer Inc Device 0987");
  EXPECT_EQ(list[0]->Version, "09");
  EXPECT_EQ(list[5]->Subsystem, "");
  EXPECT_EQ(list[5]->BusInfo, "usb@2:1");
  EXPECT_EQ(runner_.CallLines()[0],
            "sudo timeout=300 /usr/sbin/lshw -class storage -disable network -disable disk -disable bus");
  EXPECT_EQ(runner_.CallLines()[1], "sudo timeout=30 /usr/sbin/lspci -v -s 0000:00:17.0");
  EXPECT_EQ(GetPciDeviceInfo("")->Subsystem, "");
}

TEST(HbaClassify, Table) {
  struct Case {
    std::string desc, product, vendor, subsystem, want;
  } cases[] = {
      {"SATA controller", "88SE9230 PCIe SATA 6Gb/s Controller", "Marvell", "", "AHCI"},
      {"Serial Attached SCSI controller", "SAS3008 PCI-Express Fusion-MPT SAS-3", "Broadcom", "", "Fusion-MPT SAS-3"},
      {"Serial Attached SCSI controller", "SAS3408 Fusion-MPT Tri-Mode I/O Controller", "Broadcom", "",
       "Fusion-MPT Tri-Mode"},
      {"Serial Attached SCSI controller", "Fusion-MPT 12GSAS/PCIe Secure SAS38xx", "Broadcom", "",
       "Fusion-MPT 12GSAS/PCIe Secure"},
      {"Serial Attached SCSI controller", "Smart Array Gen9 Controllers", "HP", "", "Smart Array Gen9"},
      {"Serial Attached SCSI controller", "Smart Storage PQI 12G SAS/PCIe 3", "Adaptec", "Adaptec", 
       "Smart Storage PQI 12G SAS/PCIe 3"},
      {"Serial Attached SCSI controller", "SAS3008 Fusion-MPT SAS-3", "Intel Corporation", "", "ISCI"},
      {"Non-Volatile memory controller", "anything", "", "", "NVME"},
      {"Serial Attached SCSI controller", "other", "Acme", "", "UnknownHbaModel"},
      {"IDE interface", "x", "", "", "UnknownHbaModel"},
  };
  for (const auto& c : cases) {
    HbaHardwareInfo h;
    h.Description = c.desc;
    h.Product = c.product;
    h.Vendor = c.vendor;
    h.Subsystem = c.subsystem;
    EXPECT_EQ(ClassifyHba(h), c.want) << c.product;
  }
}

TEST(HbaModels, DefaultModelAndNames) {
  auto lshw = [](std::vector<std::pair<std::string, std::string>> ctrls) {
    std::string out;
    int n = 0;
    for (const auto& [desc, product] : ctrls) {
      const std::string i = std::to_string(n++);
      out += "*-c" + i + "\ndescription: " + desc + "\nproduct: " + product +
             "\nvendor: v\nversion: 1\nbus info: usb@1:" + i + "\nconfiguration: driver=d\n";
    }
    return out;
  };
  const std::pair<std::string, std::string> ahci = {"SATA controller", "AHCI"};
  const std::pair<std::string, std::string> mega = {"RAID bus controller", "MegaRAID"};
  const std::pair<std::string, std::string> nvme = {"Non-Volatile memory controller", "x"};
  const std::pair<std::string, std::string> usb = {"Mass storage device", "USB"};
  struct Case {
    std::vector<std::pair<std::string, std::string>> ctrls;
    int want;
  } cases[] = {{{ahci, mega}, KHbaModelIDMegaRaid}, {{mega, ahci}, KHbaModelIDMegaRaid},
               {{ahci, ahci}, KHbaModelIDAHCI},     {{nvme, nvme}, KHbaModelIDNVME},
               {{nvme, ahci}, KHbaModelIDAHCI},     {{usb}, KHbaModelIDUnknown}};
  testing::RecordingRunner runner;
  for (const auto& c : cases) {
    runner.Answer(kLshw, lshw(c.ctrls));
    EXPECT_EQ(GetDefaultHbaModel(), c.want);
  }
  runner.Answer(kLshw, "", 1);
  EXPECT_EQ(GetDefaultHbaModel(), KHbaModelIDUnknown);
  EXPECT_EQ(ConvertHbaModelNameFromID(10), "HPE Smart Storage PQI 12G SAS/PCIe 3");
  EXPECT_EQ(ConvertHbaModelNameFromID(12), "HBA Not Found");
  EXPECT_EQ(ConvertHbaModelNameFromID(0), "UnknownHbaModel");
  EXPECT_EQ(ConvertHbaModelNameFromID(13), "UnknownHbaModel");
}

}  // namespace
}  // namespace util::utils
