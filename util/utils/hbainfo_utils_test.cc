/*
 * Checks controller detection, firmware records, drive maps and locator LED commands against
 * scripted tool output. Each test creates a RecordingRunner, gives it answers keyed by whole
 * argument vectors, calls the function and compares the parsed result or the recorded command
 * lines. The runner is not passed to the functions, so it has to exist before the call and outlive
 * it; a command without an answer counts as failed. The StorCli functions look up the default
 * controller first and so depend on the lshw and lspci answers, while the ssacli, arcconf and
 * sgpio ones go straight to their tool.
 */
#include "util/utils/hbainfo_utils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

using Strings = std::vector<std::string>;

const Strings kLshw = {"/usr/sbin/lshw", "-class", "storage", "-disable", "network", "-disable", "disk",
                       "-disable", "bus"};
// Relative path: the fixtures are found only when the test runs from the directory that holds
// testdata.
const char kFixtures[] = "testdata/hardware/";

// A file that can't be opened gives an empty string and no error, so a wrong name shows up as
// failed expectations later.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(kFixtures) + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Ctrl {
  std::string description, product, subsystem;
};

// lshw and lspci answers for the controllers, at PCI addresses 0000:01:00.0,
// 0000:02:00.0 and so on.
void AnswerControllers(testing::RecordingRunner& r, const std::vector<Ctrl>& ctrls) {
  std::string out;
  for (size_t i = 0; i < ctrls.size(); ++i) {
    // Only one digit fits here, so a list may have at most nine controllers; a tenth would give
    // 0000:010:00.0.
    std::string addr = "0000:0" + std::to_string(i + 1) + ":00.0";
    out += "*-c" + std::to_string(i) + "\ndescription: " + ctrls[i].description + "\nproduct: " + ctrls[i].product +
           "\nvendor: v\nversion: 1\nbus info: pci@" + addr + "\nconfiguration: driver=d latency=0\n";
    // Keyed by the address in the bus info line above, which ties each lshw block to its
    // subsystem.
    r.Answer({"/usr/sbin/lspci", "-v", "-s", addr}, "\tSubsystem: " + ctrls[i].subsystem);
  }
  r.Answer(kLshw, out);
}

const Ctrl kAhci = {"SATA controller", "C620 SATA Controller [AHCI mode]", "Super Micro Computer Inc"};
const Ctrl kMega = {"RAID bus controller", "MegaRAID SAS-3 3108", "Super Micro Computer Inc AOC-S3108"};
const Ctrl kNvme = {"Non-Volatile memory controller", "NVMe SSD Controller", "Samsung"};
const Ctrl kUsb = {"Mass storage device", "USB Mass Storage", ""};
const Ctrl kOdd = {"IDE interface", "Legacy IDE", "Acme"};

// Recorded lines begin with sudo, while answers are registered without it.
std::string StorCliCall(const std::string& tool, const std::string& args) { return "sudo " + tool + " " + args; }

// {kMega, kAhci} gives 0 because a RAID controller wins wherever it stands. {kAhci, kAhci} gives 1
// because a later AHCI controller replaces an earlier one, and {kAhci, kNvme} gives 0 because
// another kind does not displace AHCI.
TEST(DefaultHba, FirstRaidControllerElseLastAhciElseLastOther) {
  struct Case {
    std::vector<Ctrl> ctrls;
    int want;  // index of the default controller, -1 for none
  } cases[] = {
      {{kAhci, kMega}, 1}, {{kMega, kAhci}, 0}, {{kAhci, kAhci}, 1}, {{kNvme, kNvme}, 1},
      {{kUsb}, 0},         {{kAhci, kNvme}, 0}, {{kNvme, kOdd}, 1},  {{}, -1},
  };
  for (const auto& c : cases) {
    // A fresh runner for each case, so that lspci answers from a longer list can't serve a shorter
    // one.
    testing::RecordingRunner r;
    AnswerControllers(r, c.ctrls);
    auto hba = GetDefaultHba();
    if (c.want < 0) {
      EXPECT_EQ(hba, nullptr);
      continue;
    }
    ASSERT_NE(hba, nullptr);
    // The index counts from 0 and the addresses from 1: want 1 expects pci@0000:02:00.0.
    EXPECT_EQ(hba->HwInfo->BusInfo, "pci@0000:0" + std::to_string(c.want + 1) + ":00.0");
  }
}

TEST(DefaultHba, RecordedFromTheBuildMachine) {
  testing::RecordingRunner r;
  r.Answer(kLshw, Fixture("lshw_storage_build_machine.txt"));
  r.Answer({"/usr/sbin/lspci", "-v", "-s", "0000:00:02.0"}, Fixture("lspci_00_02_0_build_machine.txt"));
  // A virtio block controller is no known HBA kind; it is still the default.
  auto hba = GetDefaultHba();
  ASSERT_NE(hba, nullptr);
  EXPECT_EQ(hba->HwInfo->Type, "UnknownHbaModel");
  EXPECT_EQ(hba->HwInfo->Driver, "virtio-pci");
  EXPECT_EQ(hba->HwInfo->Subsystem, "Red Hat, Inc. Virtio 1.0 block device");
  // No vendor tool has an answer here, so the firmware record of this kind is built from the lshw
  // and lspci data.
  EXPECT_EQ(hba->FwInfo->Model, "Virtio 1.0 block device");
  EXPECT_EQ(hba->FwInfo->Type, "UnknownHbaModel");
  EXPECT_EQ(GetDefaultHbaModel(), KHbaModelIDUnknown);
}

// Four controllers share one node and each has its own source: the AHCI one needs no tool, dell is
// asked through perccli, gen9 through ssacli and kMega through storcli.
TEST(HbaInfo, FirmwareRecordByControllerType) {
  testing::RecordingRunner r;
  Ctrl dell = {"RAID bus controller", "MegaRAID SAS-3 3108", "Dell PERC H730P Mini"};
  Ctrl gen9 = {"Serial Attached SCSI controller", "Smart Array Gen9 Controllers", "Hewlett-Packard Company"};
  AnswerControllers(r, {kAhci, dell, gen9, kMega});
  r.Answer({kPercCliPath, "/call", "show", "nolog"}, Fixture("storcli_show.txt"));
  // This answer, with its driver mpt3sas, leads to the type Fusion-MPT Tri-Mode expected below,
  // although the lshw product of kMega says MegaRAID.
  r.Answer({kStorCliPath, "/call", "show", "nolog"},
           "Product Name = SAS3408\nDriver Name = mpt3sas\nFW Version = 16.00.01.00");
  // Only the listing is answered. The lookup finds its slots and then fails on the detail call.
  r.Answer({kSsaCliPath, "controller", "all", "show", "detail"}, Fixture("ssacli_ctrl_all.txt"));
  // ssacli firmware fails: the controller is listed without a firmware record.
  HbaInfo info = GetHbaInfo();
  ASSERT_EQ(info.NumOfHba, 4);
  ASSERT_EQ(info.HbaList.size(), 4u);

  const auto& ahci = *info.HbaList[0]->FwInfo;
  EXPECT_EQ(ahci.Model, kAhci.product);
  EXPECT_EQ(ahci.Type, "AHCI");
  EXPECT_EQ(ahci.Serial + ahci.Firmware, "");

  const auto& perc = *info.HbaList[1]->FwInfo;
  EXPECT_EQ(perc.Model, "AVAGO MegaRAID SAS 9361-8i");
  EXPECT_EQ(perc.Serial, "SK12345678");
  EXPECT_EQ(perc.FwBuild, "24.21.0-0097");
  EXPECT_EQ(perc.Bios, "6.36.00.3_4.19.08.00_0x06180203");
  EXPECT_EQ(perc.Firmware, "4.740.00-8452");
  EXPECT_EQ(perc.Type, "MegaRAID");

  EXPECT_EQ(info.HbaList[2]->FwInfo, nullptr);
  EXPECT_EQ(info.HbaList[2]->HwInfo->Type, "Smart Array Gen9");

  const auto& mpt = *info.HbaList[3]->FwInfo;
  EXPECT_EQ(mpt.Type, "Fusion-MPT Tri-Mode");
  EXPECT_EQ(mpt.Firmware, "16.00.01.00");
}

// Two separate choices meet here. The enclosure probe decides whether the listing is asked with
// /eall, and the subsystem decides whether the phy text has the enclosure in front of the slot.
// Enclosure 252 and slot 3 thus give "252:3" for the first subsystem but "3" for the third. When
// the probe fails the enclosure is empty, so slot 7 gives ":7" in the fourth row and "7" in the
// fifth.
TEST(StorCli, DeviceMapPhyTextAndTool) {
  struct Case {
    std::string subsystem;
    bool enclosure;  // the enclosure probe succeeds
    std::string listing;
    std::map<std::string, std::string> phy;
    std::string tool;
  } cases[] = {
      {"Super Micro Computer Inc AOC-S3108", true, "storcli_drives_encl.txt",
       {{"ZC1A2B3C", "252:3"}, {"S3EVNX0K100001", "252:5"}}, kStorCliPath},
      {"Hewlett Packard Enterprise Device 0123", true, "storcli_drives_encl.txt",
       {{"ZC1A2B3C", "252:3"}, {"S3EVNX0K100001", "252:5"}}, kStorCliPath},
      {"LSI Logic / Symbios Logic MegaRAID SAS 9361-8i", true, "storcli_drives_encl.txt",
       {{"ZC1A2B3C", "3"}, {"S3EVNX0K100001", "5"}}, kStorCliPath},
      {"Super Micro Computer Inc AOC-S3108", false, "storcli_drives.txt", {{"ZC9Z8Y7X", ":7"}}, kStorCliPath},
      {"Dell PERC H730P Mini", false, "storcli_drives.txt", {{"ZC9Z8Y7X", "7"}}, kPercCliPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subsystem);
    testing::RecordingRunner r;
    // The AHCI controller comes first, so taking the subsystem from the first list entry instead
    // of the default controller would fail the test.
    AnswerControllers(r, {kAhci, {"RAID bus controller", "MegaRAID SAS-3 3108", c.subsystem}});
    if (c.enclosure) r.Answer({c.tool, "/call", "/eall", "show", "nolog"}, "Status = Success");
    Strings listing = c.enclosure ? Strings{c.tool, "/call", "/eall", "/sall", "show", "all", "nolog"}
                                  : Strings{c.tool, "/call", "/sall", "show", "all", "nolog"};
    r.Answer(listing, Fixture(c.listing));
    auto [devs, phys] = GetHbaDeviceMapFromStorCli();
    EXPECT_EQ(phys, c.phy);
    ASSERT_EQ(devs.size(), c.phy.size());
    // Both tool paths contain MegaRAID, so this picks out the storcli and perccli calls, the probe
    // included, and leaves lshw and lspci aside.
    for (const auto& call : r.CallLines())
      if (call.find("MegaRAID") != std::string::npos) { EXPECT_NE(call.find(c.tool), std::string::npos) << call; }
  }
}

TEST(StorCli, DriveRecordNeedsAllFourProperties) {
  testing::RecordingRunner r;
  AnswerControllers(r, {kMega});
  r.Answer({kStorCliPath, "/call", "/eall", "show", "nolog"}, "");
  r.Answer({kStorCliPath, "/call", "/eall", "/sall", "show", "all", "nolog"}, Fixture("storcli_drives_encl.txt"));
  auto [devs, phys] = GetHbaDeviceMapFromStorCli();
  // s4 has no "Firmware Revision" line.
  EXPECT_EQ(devs.count("ZC4D5E6F"), 0u);
  ASSERT_EQ(devs.count("ZC1A2B3C"), 1u);
  const auto& d = *devs["ZC1A2B3C"];
  // Bare numbers, the form from which ControlDiskLocatorLedViaStorCli builds /c0/e252/s3.
  EXPECT_EQ(d.Controller, "0");
  EXPECT_EQ(d.Enclosure, "252");
  EXPECT_EQ(d.Slot, "3");
  EXPECT_EQ(d.Manufacturer, "ATA");
  EXPECT_EQ(d.Model, "ST4000NM0035-1V4107");
  EXPECT_EQ(d.Firmware, "TN05");
  EXPECT_EQ(d.Protocol + d.Type, "");

  // A failing listing gives two empty maps.
  r.Answer({kStorCliPath, "/call", "/eall", "/sall", "show", "all", "nolog"}, "error", 1);
  auto [devs2, phys2] = GetHbaDeviceMapFromStorCli();
  EXPECT_TRUE(devs2.empty());
  EXPECT_TRUE(phys2.empty());
}

// The same drive is used in all three blocks, with enclosure 252 set. Whether the path is
// /c0/e252/s3 or /c0/s3 therefore depends on the enclosure probe and not on the Enclosure field:
// only the first block answers the probe.
TEST(StorCli, LocatorLed) {
  HbaDeviceInfo dev;
  dev.Controller = "0";
  dev.Enclosure = "252";
  dev.Slot = "3";
  {
    testing::RecordingRunner r;
    AnswerControllers(r, {kMega});
    r.Answer({kStorCliPath, "/call", "/eall", "show", "nolog"}, "");
    r.Answer({kStorCliPath, "/c0/e252/s3", "start", "locate", "nolog"}, "Status = Success");
    ControlDiskLocatorLedViaStorCli(dev, true);
    // The detection and probe calls are recorded first, so the LED command is the last line.
    EXPECT_EQ(r.CallLines().back(), StorCliCall(kStorCliPath, "/c0/e252/s3 start locate nolog"));
  }
  {
    testing::RecordingRunner r;
    AnswerControllers(r, {{"RAID bus controller", "MegaRAID SAS-3 3108", "Dell PERC H730P"}});
    ControlDiskLocatorLedViaStorCli(dev, false);
    EXPECT_EQ(r.CallLines().back(), StorCliCall(kPercCliPath, "/c0/s3 stop locate nolog"));
  }
  {
    // No controller: storcli64 with the unknown subsystem.
    testing::RecordingRunner r;
    r.Answer(kLshw, "", 1);
    ControlDiskLocatorLedViaStorCli(dev, false);
    EXPECT_EQ(r.CallLines().back(), StorCliCall(kStorCliPath, "/c0/s3 stop locate nolog"));
  }
}

TEST(SsaCli, ControllersFirmwareAndDrives) {
  testing::RecordingRunner r;
  r.Answer({kSsaCliPath, "controller", "all", "show", "detail"}, Fixture("ssacli_ctrl_all.txt"));
  // "Smart HBA H240 in Embedded Slot" has no slot number.
  EXPECT_EQ(GetHbaDeviceIndexFromSsaCli(), (Strings{"0", "3"}));

  r.Answer({kSsaCliPath, "ctrl", "slot=0", "show", "detail"}, Fixture("ssacli_ctrl_detail.txt"));
  auto fw = GetHbaFirmwareInfoFromSsaCli();
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(fw->Type, "HPE Smart Storage PQI 12G SAS/PCIe 3");
  EXPECT_EQ(fw->Model, "E208i-a SR Gen10");
  EXPECT_EQ(fw->Serial, "PEYHB0ARHAB123");
  EXPECT_EQ(fw->Firmware, "2.65");

  r.Answer({kSsaCliPath, "ctrl", "slot=0", "pd", "all", "show", "detail"}, Fixture("ssacli_pd_slot0.txt"));
  // Slot 3 fails: everything is dropped.
  auto [none, nonePhy] = GetHbaDeviceMapFromSsaCli();
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(nonePhy.empty());

  // A controller line without drives counts as success and adds nothing, so the drives of slot 0
  // are now returned.
  r.Answer({kSsaCliPath, "ctrl", "slot=3", "pd", "all", "show", "detail"}, "Smart HBA H240ar in Slot 3");
  auto [devs, phys] = GetHbaDeviceMapFromSsaCli();
  EXPECT_EQ(phys, (std::map<std::string, std::string>{
                      {"BTYS80210ABC960CGN", "1"}, {"WBN0ABCD", "2"}, {"WBN0EFGH", "3"}}));
  ASSERT_EQ(devs.size(), 3u);
  EXPECT_EQ(devs["WBN0ABCD"]->Manufacturer, "HP");
  EXPECT_EQ(devs["WBN0ABCD"]->Model, "EG0900FBVFQ");
  EXPECT_EQ(devs["WBN0ABCD"]->Controller, "0");
  EXPECT_EQ(devs["WBN0ABCD"]->Type, "HBA Mode Drive");
  EXPECT_EQ(devs["WBN0ABCD"]->Firmware, "HPD4");
  // Two blanks between the words: the model is the empty piece.
  EXPECT_EQ(devs["WBN0EFGH"]->Manufacturer, "HP");
  EXPECT_EQ(devs["WBN0EFGH"]->Model, "");
}

// The type and model come from the controller line of the detail answer. A line that fits no known
// form, as in the last row, leaves both empty, but the record is still returned with its serial.
TEST(SsaCli, FirmwareModelsAndMoreThanSixProperties) {
  struct Case {
    std::string line, type, model;
  } cases[] = {
      {"Smart Array P440ar in Slot 0", "Smart Array Gen9", "P440ar"},
      {"Smart Array H240ar in Slot 0", "Smart Array Gen9", "H240ar"},
      {"HPE Smart Array E408i-p SR Gen10 in Slot 0", "HPE Smart Storage PQI 12G SAS/PCIe 3", "E408i-p SR Gen10"},
      {"Smart Array P840 in Slot 0", "", ""},
  };
  for (const auto& c : cases) {
    testing::RecordingRunner r;
    r.Answer({kSsaCliPath, "controller", "all", "show", "detail"}, "Smart HBA x in Slot 0");
    r.Answer({kSsaCliPath, "ctrl", "slot=0", "show", "detail"}, c.line + "\n   Serial Number: X1");
    auto fw = GetHbaFirmwareInfoFromSsaCli();
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw->Type, c.type) << c.line;
    EXPECT_EQ(fw->Model, c.model) << c.line;
    EXPECT_EQ(fw->Serial, "X1");
  }
  testing::RecordingRunner r;
  EXPECT_EQ(GetHbaFirmwareInfoFromSsaCli(), nullptr);  // no controller
  r.Answer({kSsaCliPath, "controller", "all", "show", "detail"}, "Smart HBA x in Slot 0");
  // Five different properties followed by a second Bay, all under one physicaldrive line.
  std::string bad =
      "physicaldrive 1I:1:1\nBay: 1\nDrive Type: Data\nFirmware Revision: 1\nSerial Number: S\nModel: A B\nBay: 2";
  r.Answer({kSsaCliPath, "ctrl", "slot=0", "pd", "all", "show", "detail"}, bad);
  // A property twice in one drive: logged, that drive left out.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(GetHbaDeviceMapFromSsaCli().first.empty());
  // This ends the capture, so it has to be started again before the next call.
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Invalid output:physicaldrive 1I:1:1"), std::string::npos) << log;
  // A second drive follows the rejected one. Its "Firmware Revision" line without a colon is
  // logged and passed over, and the next line supplies the value, so drive T is kept while S stays
  // out.
  r.Answer({kSsaCliPath, "ctrl", "slot=0", "pd", "all", "show", "detail"},
           bad + "\nphysicaldrive 1I:1:2\nBay: 3\nDrive Type: Data\nFirmware Revision\nFirmware Revision: 2\n"
                 "Serial Number: T\nModel: C D");
  ::testing::internal::CaptureStderr();
  auto maps = GetHbaDeviceMapFromSsaCli();
  log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(maps.first.size(), 1u);
  EXPECT_EQ(maps.second.at("T"), "3");
  EXPECT_EQ(maps.first.at("T")->Model, "D");
  EXPECT_NE(log.find("Failed to parse line Firmware Revision with sep :"), std::string::npos) << log;
}

TEST(Arcconf, ControllersFirmwareDrivesAndLeds) {
  testing::RecordingRunner r;
  // The added line has no controller number and so gives no index.
  r.Answer({kArcconfPath, "LIST"}, Fixture("arcconf_list.txt") + "\nSmartIOC without a number");
  EXPECT_EQ(GetHbaDeviceIndexFromArcconf(), (Strings{"1", "2"}));

  r.Answer({kArcconfPath, "GETCONFIG", "1", "AD"}, Fixture("arcconf_ad.txt"));
  auto fw = GetHbaFirmwareInfoFromArcconf();
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(fw->Type, "Smart Storage PQI 12G SAS/PCIe 3");
  EXPECT_EQ(fw->Model, "SmartIOC");
  EXPECT_EQ(fw->Serial, "7A4263EAB2C");
  EXPECT_EQ(fw->Firmware, "1.32[0]");

  r.Answer({kArcconfPath, "GETCONFIG", "1", "PD"}, Fixture("arcconf_pd.txt"));
  EXPECT_TRUE(GetHbaDeviceMapFromArcconf().first.empty());  // controller 2 fails
  r.Answer({kArcconfPath, "GETCONFIG", "2", "PD"}, "Command completed successfully.");
  auto [devs, phys] = GetHbaDeviceMapFromArcconf();
  // Device #1 lacks its firmware line.
  EXPECT_EQ(phys, (std::map<std::string, std::string>{{"ZC1A2B3C", "0:3"}}));
  ASSERT_EQ(devs.size(), 1u);
  const auto& d = *devs["ZC1A2B3C"];
  // The number from LIST, which goes unchanged into GETCONFIG and IDENTIFY; it starts at 1 here.
  EXPECT_EQ(d.Controller, "1");
  EXPECT_EQ(d.Enclosure, "0");
  EXPECT_EQ(d.Slot, "3");
  EXPECT_EQ(d.Manufacturer, "ATA");
  EXPECT_EQ(d.Model, "ST4000NM0035");
  EXPECT_EQ(d.Firmware, "TN05");
  EXPECT_EQ(d.Type, "SATA 6.0 Gb/s");

  r.ClearCalls();
  ControlDiskLocatorLedViaArcconf(d, true);
  ControlDiskLocatorLedViaArcconf(d, false);
  // DEVICE takes the enclosure and then the slot, so "0 3" is the drive shown as "0:3" in the phy
  // map.
  EXPECT_EQ(r.CallLines(), (Strings{"sudo /usr/Arcconf/arcconf IDENTIFY 1 DEVICE 0 3 TIME 3600",
                                    "sudo /usr/Arcconf/arcconf IDENTIFY 1 DEVICE 0 3 STOP"}));
}

// Only the last part of the path is passed on: /dev/sdc becomes sdc. No answer is registered, as
// the recorded command line is all that is compared.
TEST(Sgpio, LocatorLed) {
  testing::RecordingRunner r;
  DiskIdentifier id;
  id.Path = "/dev/sdc";
  ControlDiskLocatorLedViaSgpio(id, true);
  ControlDiskLocatorLedViaSgpio(id, false);
  EXPECT_EQ(r.CallLines(), (Strings{"sudo /usr/sbin/sgpio -d sdc -s locate", "sudo /usr/sbin/sgpio -d sdc -s off"}));
}

}  // namespace
}  // namespace util::utils
