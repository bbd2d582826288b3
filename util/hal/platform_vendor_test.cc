/*
 * Runs the vendor platform classes against a faked node: the tests script the output of ipmitool,
 * dmidecode and other commands, call a platform method, then compare the returned value, the
 * recorded command lines, or both. Answers are keyed by the whole argument list and a later answer
 * for the same list replaces the earlier one, so output must be scripted before the call that
 * reads it. ClearCalls drops the recorded calls but keeps the answers, which lets one test check
 * several calls in turn. The mocked product model id and the BMC wait hook live outside the
 * fixture, so SetUp and TearDown set them again around each test.
 */
#include "util/hal/platform_vendor.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "util/goflag/goflag.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_apis.h"
#include "util/hal/product_functions.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/hal/platform_test_util.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/testing/fake_disks.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using platform_testing::Concat;
using platform_testing::Tool;

class VendorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformLayer();  // as the programs' start-up does
    std::string err;
    // Log lines must reach stderr, because PowerSuppliesAndFans finds the fan failure message by
    // capturing that stream.
    goflag::CommandLine().Set("logtostderr", "true", &err);
    // The no-op keeps BMC resets from really sleeping. Setting it here for each test also drops a
    // hook that an earlier test installed with references to its own locals.
    util::ipmiutils::BmcWait() = [](std::chrono::seconds) {};
    // The identity fields are present but empty, so a lookup that tries several sources falls
    // through them until a test fills one in. A test then needs to script only the table it is
    // about.
    Dmi("chassis", "Chassis Information\n\tManufacturer: \n\tSerial Number: \n");
    Dmi("system", "System Information\n\tManufacturer: \n\tSerial Number: \n");
    Dmi("baseboard", "Base Board Information\n\tManufacturer: \n\tSerial Number: \n\tLocation In Chassis: \n");
    Dmi("11", "");
  }
  // The mock id is set through a free function and outlives the fixture object; without this reset
  // a test that chose 58 or 326 would hand its model to the next one.
  void TearDown() override { SetMockProductModelIdForTest(-1); }
  // Replaces the whole output of one dmidecode table, so a test that sets a serial must also
  // repeat the manufacturer or location line it still needs.
  void Dmi(const std::string& type, const std::string& out) {
    tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", type}, out);
  }
  // The raw requests sent to the BMC.
  std::vector<Strings> RawCalls() {
    std::vector<Strings> out;
    for (const auto& c : tree_.runner().calls())
      if (c.argv.size() > 1 && c.argv[0] == "/usr/bin/ipmitool" && c.argv[1] == "raw")
        out.emplace_back(c.argv.begin() + 2, c.argv.end());
    return out;
  }
  // As a member the tree is built before SetUp scripts its first answer and destroyed only after
  // TearDown.
  util::netutils::testing::NodeTree tree_;
};

TEST_F(VendorTest, PowerSuppliesAndFans) {
  // The records are chosen to separate the rules. PS1 is OK although its PwrOut record says cr, so
  // the state comes from the Status record and the reading from PwrOut. PS2 is NOK because its
  // status is written OK, and only the lower-case ok counts. The last line would spoil PS1 if
  // names were matched without regard to case. The order of the records does not matter, as PS2
  // lists its reading first.
  tree_.runner().Answer(Tool({"sdr", "entity", "10"}),
                        "PS1 Status | C8h | ok | 10.1 | Presence detected\n"
                        "PS1 PwrOut | C9h | cr | 10.1 | 240 Watts\n"
                        "PS2 PwrOut | CAh | ok | 10.2 | 230 Watts\n"
                        "PS2 Status | CBh | OK | 10.2 | Presence detected\n"
                        "ps1 status | CCh | ns | 10.1 | x\n");
  auto psu = PlatformSuperServer().GetPsuInfo();
  ASSERT_TRUE(psu);
  EXPECT_EQ(psu->NumOfPsu, 2u);
  EXPECT_EQ(psu->PsuList, (std::vector<Psu>{{"PS1", "240 Watts", "OK", ""}, {"PS2", "230 Watts", "NOK", ""}}));

  tree_.runner().Answer(Tool({"sdr", "entity", "10"}), "");
  psu = PlatformNolvex().GetPsuInfo();
  ASSERT_TRUE(psu) << "an empty listing still gives every slot";
  EXPECT_EQ(psu->PsuList, (std::vector<Psu>{{"PS1", "", "", ""}, {"PS2", "", "", ""}}));
  // Malformed output differs from empty output: the empty listing above gives named slots with
  // blank fields, while one line with too few columns gives no result at all.
  tree_.runner().Answer(Tool({"sdr", "entity", "10"}), "a | b | c\n");
  EXPECT_FALSE(PlatformNolvex().GetPsuInfo()) << "a line of three columns fails the query";

  // The fan key carries the pattern, the slot does not; R1000WF logs a
  // failed query.
  tree_.runner().Answer(Tool({"sdr", "entity", "29"}), "System Fan 1A | 30h | ok | 29.1 | 5000 RPM\n");
  auto fans = PlatformR1000WF().GetFanInfo();
  ASSERT_TRUE(fans);
  EXPECT_EQ(fans->NumOfFan, 12u);
  // The sensor is called System Fan 1A, but the reported slot is Fan 1A. The other eleven slots
  // have no record and stay in the list with blank reading and state, as the check of Fan 6B
  // shows.
  EXPECT_EQ(fans->FanList.front(), (Fan{"Fan 1A", "5000 RPM", "OK"}));
  EXPECT_EQ(fans->FanList.back(), (Fan{"Fan 6B", "", ""}));
  // The trailing 1 is the exit status, so here the command itself fails instead of returning an
  // empty listing.
  tree_.runner().Answer(Tool({"sdr", "entity", "29"}), "", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(PlatformR1000WF().GetFanInfo());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to get FAN info via IPMI."), std::string::npos);
  // The PowerEdge fans come from the system-board entity.
  tree_.runner().Answer(Tool({"sdr", "entity", "7"}), "Fan4A | 30h | ok | 7.1 | 4800 RPM\n");
  fans = PlatformPowerEdgeR640L().GetFanInfo();
  ASSERT_TRUE(fans);
  // Fan4A to Fan8B is five positions with an A and a B each, which makes ten.
  EXPECT_EQ(fans->NumOfFan, 10u);
  EXPECT_EQ(fans->FanList.front(), (Fan{"Fan4A", "4800 RPM", "OK"}));
  EXPECT_EQ(fans->FanList.back().Slot, "Fan8B");
}

// Each class's slot tables, read from an empty listing of its entity: every
// slot is listed, first to last, with nothing but its name.
TEST_F(VendorTest, SlotTablesOfEveryReadingClass) {
  // The classes read their supplies and fans from different entities, so all four are answered
  // with nothing and one loop can serve every row.
  for (const char* entity : {"10", "19", "29", "7"}) tree_.runner().Answer(Tool({"sdr", "entity", entity}), "");
  struct Case {
    const char* cls;
    std::vector<std::string> psus;
    size_t fans;
    const char* firstFan;
    const char* lastFan;
  } cases[] = {
      {"Platform6029PE1CR12L", {"PS1", "PS2"}, 8, "FAN1", "FANB"},
      {"PlatformSC119UHTSR1K22HPT", {"PS1", "PS2"}, 8, "FAN1", "FAN8"},
      {"PlatformSuperServer", {"PS1", "PS2"}, 5, "FAN1", "FAN5"},
      {"PlatformUcs", {"PSU1", "PSU2"}, 6, "FAN1", "FAN6"},
      {"PlatformUcsC220M5", {"PSU1", "PSU2"}, 14, "MOD1_FAN1", "MOD7_FAN2"},
      {"PlatformUcsC220M5SN", {"PSU1", "PSU2"}, 14, "MOD1_FAN1", "MOD7_FAN2"},
      {"PlatformUcsC220M6SN", {"PSU1", "PSU2"}, 16, "MOD1_FAN1", "MOD8_FAN2"},
      {"PlatformUcsC240M5", {"PSU1", "PSU2"}, 12, "MOD1_FAN1", "MOD6_FAN2"},
      {"PlatformUcsC240M6", {"PSU1", "PSU2"}, 12, "MOD1_FAN1", "MOD6_FAN2"},
      {"PlatformUcsS3260M5", {"PSU1", "PSU2"}, 8, "MOD1_FAN1", "MOD4_FAN2"},
      {"PlatformGridD52T", {"PSU0", "PSU1"}, 12, "Fan_SYS0_0", "Fan_SYS1_5"},
      {"PlatformApollo4200Gen10", {"PS 1", "PS 2"}, 14, "Fan 1", "Fan 14"},
      {"PlatformApollo4510Gen10", {"PS 1", "PS 2", "PS 3", "PS 4"}, 10, "Fan 1", "Fan 10"},
      {"PlatformApolloR2200Gen10", {"PS 1", "PS 2"}, 8, "Fan 1", "Fan 8"},
      {"PlatformProLiant", {"PS 1", "PS 2"}, 7, "Fan 1", "Fan 7"},
      {"PlatformProLiantDl360Gen10", {"PS 1", "PS 2"}, 7, "Fan 1", "Fan 7"},
      {"PlatformProLiantDl360Gen10PlusSN", {"PS 1", "PS 2"}, 7, "Fan 1", "Fan 7"},
      {"PlatformProLiantDl360Gen10SN", {"PS 1", "PS 2"}, 7, "Fan 1", "Fan 7"},
      {"PlatformProLiantDl380Gen10", {"PS 1", "PS 2"}, 6, "Fan 1", "Fan 6"},
      {"PlatformProLiantDl380Gen10Plus", {"PS 1", "PS 2"}, 6, "Fan 1", "Fan 6"},
      {"PlatformProLiantDl380Gen10SN", {"PS 1", "PS 2"}, 6, "Fan 1", "Fan 6"},
      {"PlatformNolvex", {"PS1", "PS2"}, 8, "Fan1_A", "Fan4_B"},
      {"PlatformR1000WF", {"PS1", "PS2"}, 12, "Fan 1A", "Fan 6B"},
      {"PlatformR2000WF", {"PS1", "PS2"}, 6, "Fan 1", "Fan 6"},
      {"PlatformFujitsuRx2540", {"PSU1", "PSU2"}, 6, "FAN1 SYS", "FAN6 SYS"},
      {"PlatformK900G4", {"PSU0", "PSU1"}, 6, "Fan0", "Fan5"},
      {"PlatformPowerEdgeC6400", {"1", "2"}, 8, "FAN1A", "FAN4B"},
      {"PlatformPowerEdgeR640", {"1", "2"}, 16, "Fan1A", "Fan8B"},
      {"PlatformPowerEdgeR640L", {"1", "2"}, 10, "Fan4A", "Fan8B"},
      {"PlatformPowerEdgeR740Xd", {"1", "2"}, 6, "Fan1", "Fan6"},
      {"PlatformSky9232D3", {"PSU1", "PSU2"}, 8, "FAN1_1", "FAN4_2"},
      {"PlatformSky9240Cra", {"PSU1", "PSU2"}, 8, "FAN_AB1_1", "FAN_CD2_2"},
      {"PlatformThinkSystemSR645", {"PSU 1", "PSU 2"}, 16, "Fan 1 Front", "Fan 8 Rear"},
      {"PlatformThinkSystemSR650", {"PSU1", "PSU2"}, 8, "Fan 1", "Fan 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    // The base class is built straight from the row name, so no derived override takes part. This
    // also reaches rows such as PlatformGridD52T and PlatformSky9232D3, for which the vendor
    // header declares no class. The name must match a row exactly, since a lookup without one is
    // fatal.
    PlatformVendor p(c.cls);
    auto psu = p.GetPsuInfo();
    ASSERT_TRUE(psu);
    std::vector<std::string> slots;
    for (const auto& e : psu->PsuList) slots.push_back(e.Slot);
    EXPECT_EQ(slots, c.psus);
    EXPECT_EQ(psu->NumOfPsu, c.psus.size());
    auto fans = p.GetFanInfo();
    ASSERT_TRUE(fans);
    // Fatal on a mismatch, because front() and back() below must not run on an empty list.
    ASSERT_EQ(fans->FanList.size(), c.fans);
    EXPECT_EQ(fans->NumOfFan, c.fans);
    EXPECT_EQ(fans->FanList.front().Slot, c.firstFan);
    EXPECT_EQ(fans->FanList.back().Slot, c.lastFan);
  }
}

// GridD52T: the input record's own status replaces the status record's.
TEST_F(VendorTest, GridPowerInputDecidesTheState) {
  // PSU0 has both records and they disagree: Status says ok, Input says cr, and the result is NOK.
  // PSU1 has no Input record, so its OK from Status stands and its reading stays blank.
  tree_.runner().Answer(Tool({"sdr", "entity", "10"}),
                        "PSU0_Status | 01h | ok | 10.1 | Presence detected\n"
                        "PSU0_Input | 02h | cr | 10.1 | 310 Watts\n"
                        "PSU1_Status | 03h | ok | 10.2 | Presence detected\n");
  auto psu = PlatformVendor("PlatformGridD52T").GetPsuInfo();
  ASSERT_TRUE(psu);
  EXPECT_EQ(psu->PsuList, (std::vector<Psu>{{"PSU0", "310 Watts", "NOK", ""}, {"PSU1", "", "OK", ""}}));
}

TEST_F(VendorTest, IntelBackplaneLeds) {
  struct Case {
    const char* what;
    bool r2000;
    const char* slot;
    bool on;
    // After the first byte the reply holds two bits per slot, lowest slot in the lowest bits, and
    // only code 2 means lit. So 0d, binary 00001101, gives slot 0 code 1 and slot 1 code 3, both
    // off, while 08 gives slot 1 code 2, on.
    std::string state;  // the LED-state reply
    // After the two command bytes comes a mask of the backplanes with a lit LED, then one bitmap
    // byte per backplane. Slot 23 is backplane 23 / 8 = 2, bit 23 % 8 = 7, hence 0x80 in the third
    // bitmap. With slot 1 still lit in backplane 0 as 0x02, the mask is 1 + 4 = 0x05. A write that
    // forgot the old state would turn slot 1 off.
    Strings sent;       // empty: nothing written
  } cases[] = {
      {"R1000WF slot 0 on", false, "0", true, "00 00 00", {"0x30", "0x64", "0x01", "0x01", "0x00", "0x00", "0x00"}},
      {"R1000WF slot 0 off", false, "0", false, "01 02 00", {"0x30", "0x64", "0x00", "0x00", "0x00", "0x00", "0x00"}},
      {"codes 1 and 3 count as off", false, "7", true, "01 0d 00",
       {"0x30", "0x64", "0x01", "0x80", "0x00", "0x00", "0x00"}},
      {"R1000WF slot 8 is out of range", false, "8", true, "00 00 00", {}},
      {"R2000WF slot 23 with slot 1 lit", true, "23", true, "01 08 00 00 00 00 00",
       {"0x30", "0x64", "0x05", "0x02", "0x00", "0x80", "0x00"}},
      {"R2000WF slot 8: backplane 1", true, "8", true, "00 00 00 00 00 00 00",
       {"0x30", "0x64", "0x02", "0x00", "0x01", "0x00", "0x00"}},
      {"R2000WF slot 24 is out of range", true, "24", true, "00 00 00 00 00 00 00", {}},
  };
  for (const auto& c : cases) {
    tree_.runner().ClearCalls();
    tree_.runner().Answer(Tool({"raw", "0x30", "0x65"}), c.state);
    // For the out-of-range cases sent is empty, so this only scripts a bare raw command that is
    // not expected to be called.
    tree_.runner().Answer(Tool(Concat({"raw"}, c.sent)), "");
    if (c.r2000) {
      PlatformR2000WF().ControlDiskLocatorLed(c.slot, c.on);
    } else {
      PlatformR1000WF().ControlDiskLocatorLed(c.slot, c.on);
    }
    std::vector<Strings> raw = RawCalls();
    if (c.sent.empty()) {
      // Nothing at all may be sent, not even the state query, so the slot range has to be checked
      // before the BMC is read.
      EXPECT_TRUE(raw.empty()) << c.what;
    } else {
      // Exactly one read followed by one write; raw[0] is the state query and raw[1] the new
      // bitmaps.
      ASSERT_EQ(raw.size(), 2u) << c.what;
      EXPECT_EQ(raw[1], c.sent) << c.what;
    }
  }
}

TEST_F(VendorTest, VendorLedRequests) {
  tree_.runner().Answer(Tool({"raw", "0x30", "0x70", "0x6c", "0x01", "0", "5", "1"}), "");
  PlatformSC119UHTSR1K22HPT().ControlDiskLocatorLed("5", false);
  Strings r640 = {"0x30", "0xD5", "0x00", "0x34", "0x0E", "0x00", "0x00", "0x00", "0x0E", "0x00", "0x01",
                  "0x07", "0x0b", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00"};
  tree_.runner().Answer(Tool(Concat({"raw"}, r640)), "");
  PlatformPowerEdgeR640().ControlDiskLocatorLed("7", true);
  std::vector<Strings> raw = RawCalls();
  // One request per call: unlike the Intel backplanes, neither class queries the LED state before
  // it writes.
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0], (Strings{"0x30", "0x70", "0x6c", "0x01", "0", "5", "1"}));
  EXPECT_EQ(raw[1], r640);
}

TEST_F(VendorTest, IdentitySources) {
  // The board and product serials differ on purpose, so P-2 proves that this class takes the
  // product serial, and the scripted ID shows that it reads FRU 2 and not FRU 0.
  const std::string fru = "FRU Device Description : Builtin FRU Device (ID 2)\n Board Serial : B-2\n"
                          " Product Manufacturer : FUJITSU\n Product Serial Number : P-2\n";
  tree_.runner().Answer(Tool({"fru", "print", "2"}), fru);
  PlatformFujitsuRx2540 fj;
  EXPECT_EQ(fj.GetChassisSerial(), "P-2");
  EXPECT_EQ(fj.GetChassisVendor(), "FUJITSU");
  // The generic node: the first non-empty of chassis, FRU 0, system and
  // baseboard.
  tree_.runner().Answer(Tool({"fru", "print", "0"}), " Chassis Serial : \n Product Manufacturer : \n");
  Dmi("system", "System Information\n\tManufacturer: Acme\n\tSerial Number: SYS-1\n");
  PlatformGenericPhysical g;
  EXPECT_EQ(g.GetChassisSerial(), "SYS-1");
  EXPECT_EQ(g.GetChassisVendor(), "Acme");
  Dmi("chassis", "Chassis Information\n\tManufacturer: Big\n\tSerial Number: CH-9\n");
  // The earlier lookup did go to the BMC, so its calls must be cleared before the next check can
  // show that a filled chassis table ends the search without ipmitool.
  tree_.runner().ClearCalls();
  EXPECT_EQ(g.GetChassisSerial(), "CH-9");
  for (const auto& c : tree_.runner().calls()) EXPECT_NE(c.argv[0], "/usr/bin/ipmitool") << "no BMC read";
  struct Slot {
    const char* location;
    const char* generic;
    const char* c6400;
  } slots[] = {{"Slot 03", "3", "3"}, {"Node 2", "2", "1"}, {"", "1", "1"}, {"slot 03", "1", "1"}};
  for (const auto& s : slots) {
    Dmi("baseboard", std::string("Base Board Information\n\tLocation In Chassis: ") + s.location + "\n");
    EXPECT_EQ(g.GetNodeSlot(), s.generic) << s.location;
    EXPECT_EQ(PlatformPowerEdgeC6400().GetNodeSlot(), s.c6400) << s.location;
  }
  EXPECT_FALSE(g.GetPsuInfo());
  EXPECT_FALSE(g.GetFanInfo());
  EXPECT_TRUE(PlatformSuperServer().GetPartitionMountPolicy());
  EXPECT_FALSE(PlatformNolvex().GetPartitionMountPolicy());
}

TEST_F(VendorTest, PhysicalBaseAnswers) {
  PlatformNolvex n;
  EXPECT_EQ(n.GetDefaultGrubConfigFilePath().path, "/home/tarvex/software/sprall/conf/grub.ttyS0");
  EXPECT_TRUE(n.GetDefaultGrubConfigFilePath().physical);
  EXPECT_TRUE(n.ShouldRunAvahi());
  EXPECT_EQ(n.GetSensorNameFromIpmiInfo("CPU Temp"), "CPU Temp");
  EXPECT_EQ(n.GetPartitionPreparePolicy(), std::make_pair(true, std::string()));
  // A warm reset asks for a cold one.
  tree_.runner().Answer(Tool({"bmc", "reset", "cold"}), "");
  // An Error converts to true when it holds a failure, so EXPECT_FALSE on one means that the call
  // succeeded. The arguments are cold, then async.
  EXPECT_FALSE(n.ResetBmc(false, true));
  bool cold = false;
  for (const auto& c : tree_.runner().calls()) cold = cold || c.argv == Tool({"bmc", "reset", "cold"});
  EXPECT_TRUE(cold);
  // The dmidecode chassis serial wins over the vendor serial.
  SetMockProductModelIdForTest(58);
  Dmi("chassis", "Chassis Information\n\tManufacturer: Big\n\tSerial Number: CH-9\n");
  EXPECT_EQ(n.GetTarvexChassisSerial(), "CH-9");
  // With the chassis table blank again and FRU 0 blank too, the system serial is the first one
  // left, and the node serial resolves to the same value.
  Dmi("chassis", "Chassis Information\n\tManufacturer: \n\tSerial Number: \n");
  Dmi("system", "System Information\n\tManufacturer: \n\tSerial Number: SYS-4\n");
  tree_.runner().Answer(Tool({"fru", "print", "0"}), " Chassis Serial : \n");
  EXPECT_EQ(n.GetTarvexChassisSerial(), "SYS-4") << "the generic chassis's vendor serial";
  EXPECT_EQ(n.GetTarvexNodeSerial(), "SYS-4");
}

TEST_F(VendorTest, ValidateDisks) {
  util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/sdb", "ATA", "HDD", "H1", 4000000000000ULL, false, "1:0:0:0"}});
  SetMockProductModelIdForTest(-1);
  EXPECT_FALSE(PlatformNolvex().ValidateDisks()) << "an HDD passes without a product model";
  // This list takes the place of the HDD one; model 326 below could not report a missing HDD if
  // /dev/sdb were still there.
  util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/sda", "ATA", "SSD", "S1", 240000000000ULL, true, "0:0:0:0"}});
  SetMockProductModelIdForTest(58);  // the compute node
  EXPECT_FALSE(PlatformNolvex().ValidateDisks());
  SetMockProductModelIdForTest(326);  // general storage: asks for HDDs
  EXPECT_EQ(PlatformNolvex().ValidateDisks().Message(), "No HDD data disks found on node\n");
}

// Only the classes that say so skip the HDD check; the SuperServer turns
// the partition-mount policy on and still asks for an HDD.
TEST_F(VendorTest, DiskCheckSkippedOnlyWhereTheClassSaysSo) {
  // The node has a single SSD and no HDD, so any class that runs the check under model 326 must
  // fail, and an empty message can only come from skipping it.
  util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/sda", "ATA", "SSD", "S1", 240000000000ULL, true, "0:0:0:0"}});
  SetMockProductModelIdForTest(326);  // general storage: asks for HDDs
  struct Case {
    const char* name;
    // Held through the interface, so both calls below go through virtual dispatch to the class's
    // own answers.
    std::unique_ptr<PlatformInterface> platform;
    bool mountPolicy;
    const char* err;
  };
  Case cases[] = {
      {"SuperServer", std::make_unique<PlatformSuperServer>(), true, "No HDD data disks found on node\n"},
      {"Apollo4200Gen10", std::make_unique<PlatformApollo4200Gen10>(), true, ""},
      {"UcsS3260M5", std::make_unique<PlatformUcsS3260M5>(), true, ""},
      {"6029PE1CR12L", std::make_unique<Platform6029PE1CR12L>(), false, "No HDD data disks found on node\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.platform->GetPartitionMountPolicy(), c.mountPolicy) << c.name;
    EXPECT_EQ(c.platform->ValidateDisks().Message(), c.err) << c.name;
  }
}

// Whole GiB of MemTotal, rounded down; the minimum is the model's first memory model.
TEST_F(VendorTest, PhysicalMemorySize) {
  SetMockProductModelIdForTest(58);  // the compute node lists no memory model
  // rfind with start 0 matches only at the very beginning, so this is a prefix test and the rest
  // of the message is left open.
  EXPECT_EQ(PlatformNolvex().GetMemorySizeInGB().err.Message().rfind("Memory model undefined for the platform ", 0), 0u);
  SetMockProductModelIdForTest(74);
  auto [row, err] = GetCurrentProductModelDef();
  ASSERT_FALSE(err);
  ASSERT_TRUE(row && !row->MemModelVec.empty() && row->MemModelVec.front());
  // Taken from the product table and not written as a number, so the test still holds when the
  // model's memory size changes there.
  const int64_t minimum = row->MemModelVec.front()->MemSizeInGB;
  const struct {
    const char* kib;
    int64_t gib;
  } cases[] = {{"33554432", 32}, {"33554431", 31}, {"1048575", 0}};
  for (const auto& c : cases) {
    tree_.runner().Answer({util::utils::Tools().grep, "MemTotal", "/proc/meminfo"},
                          std::string("MemTotal:       ") + c.kib + " kB\n");
    CountAndMinimum got = PlatformNolvex().GetMemorySizeInGB();
    EXPECT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.value, c.gib) << c.kib;
    EXPECT_EQ(got.minimum, minimum) << c.kib;
  }
  tree_.runner().Answer({util::utils::Tools().grep, "MemTotal", "/proc/meminfo"}, "", 1);
  CountAndMinimum failed = PlatformNolvex().GetMemorySizeInGB();
  EXPECT_TRUE(failed.err);
  EXPECT_EQ(failed.value, 0);
  // A failed read clears the minimum as well, although the model has one, so callers must look at
  // err before they compare the two numbers.
  EXPECT_EQ(failed.minimum, 0);
}

TEST_F(VendorTest, UcsModelClassesSetTheBmcNetworkWithoutVendorRequestsAndStopAtAFailedStep) {
  // The channel in this file becomes the number in every lan set command below, so the 1 here and
  // the 1 in the scripted steps must agree.
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"ipmiLanChannel": "1"})");
  for (const Strings& step : {Strings{"lan", "set", "1", "ipsrc", "static"},
                              Strings{"lan", "set", "1", "ipaddr", "10.0.0.8"},
                              Strings{"lan", "set", "1", "defgw", "ipaddr", "10.0.0.1"}})
    tree_.runner().Answer(Tool(step), "");
  // The third of the four steps is refused. The gateway step has a good answer scripted above, so
  // its absence from the recorded calls shows that the method stopped and not that the step
  // failed.
  tree_.runner().Answer(Tool({"lan", "set", "1", "netmask", "255.255.255.0"}), "refused", 1);
  tree_.runner().ClearCalls();
  EXPECT_TRUE(PlatformUcsC240M5().SetIpmiNetwork("10.0.0.8", "255.255.255.0", "10.0.0.1"));
  Strings lines;
  for (const auto& c : tree_.runner().calls()) {
    // Other commands may be run on the way; only ipmitool lines are compared, without the tool
    // path.
    if (c.argv.empty() || c.argv[0] != "/usr/bin/ipmitool") continue;
    std::string l;
    for (size_t i = 1; i < c.argv.size(); ++i) l += (i > 1 ? " " : "") + c.argv[i];
    lines.push_back(l);
  }
  EXPECT_EQ(lines, (Strings{"lan set 1 ipsrc static", "lan set 1 ipaddr 10.0.0.8", "lan set 1 netmask 255.255.255.0"}));
}

TEST_F(VendorTest, HpeAndUcsBmcRules) {
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"ipmiLanChannel": "2"})");
  const std::string lan = "IP Address Source       : Static Address\nIP Address              : 10.0.0.9\n"
                          "Subnet Mask             : 255.255.255.0\nDefault Gateway IP      : 10.0.0.1\n";
  tree_.runner().Answer(Tool({"lan", "print", "2"}), lan);
  for (const Strings& step : {Strings{"lan", "set", "2", "ipsrc", "static"}, Strings{"lan", "set", "2", "ipaddr", "10.0.0.8"},
                              Strings{"lan", "set", "2", "netmask", "255.255.255.0"},
                              Strings{"lan", "set", "2", "defgw", "ipaddr", "10.0.0.1"}, Strings{"bmc", "reset", "warm"},
                              Strings{"raw", "0x36", "0x38", "0x01"}, Strings{"raw", "0x36", "0x38", "0x02"}})
    tree_.runner().Answer(Tool(step), "");
  auto ipmiCalls = [&] {
    Strings lines;
    for (const auto& c : tree_.runner().calls())
      if (c.argv[0] == "/usr/bin/ipmitool") {
        std::string l;
        for (size_t i = 1; i < c.argv.size(); ++i) l += (i > 1 ? " " : "") + c.argv[i];
        lines.push_back(l);
      }
    return lines;
  };
  // Unchanged settings: only the query.
  tree_.runner().ClearCalls();
  // The same address, mask and gateway as in the scripted listing, so no set command and no reset
  // may follow the query.
  EXPECT_FALSE(PlatformProLiantDl380Gen10().SetIpmiNetwork("10.0.0.9", "255.255.255.0", "10.0.0.1"));
  EXPECT_EQ(ipmiCalls(), Strings{"lan print 2"});
  // One change: all four steps, then a warm reset without the wait.
  tree_.runner().ClearCalls();
  int waited = 0;
  // From here on each wait is counted, and the counter is never set back, so the final value of 1
  // covers all the calls in the rest of the test.
  util::ipmiutils::BmcWait() = [&](std::chrono::seconds) { ++waited; };
  EXPECT_FALSE(PlatformApollo4510Gen10().SetIpmiNetwork("10.0.0.8", "255.255.255.0", "10.0.0.1"));
  EXPECT_EQ(ipmiCalls(), (Strings{"lan print 2", "lan set 2 ipsrc static", "lan set 2 ipaddr 10.0.0.8",
                                  "lan set 2 netmask 255.255.255.0", "lan set 2 defgw ipaddr 10.0.0.1",
                                  "bmc reset warm"}));
  EXPECT_EQ(waited, 0);
  // UCS brackets the change; a refused step does not decide the result.
  tree_.runner().Answer(Tool({"lan", "set", "2", "ipaddr", "10.0.0.8"}), "refused", 1);
  tree_.runner().ClearCalls();
  EXPECT_FALSE(PlatformUcs().SetIpmiNetwork("10.0.0.8", "255.255.255.0", "10.0.0.1"));
  Strings ucs = ipmiCalls();
  ASSERT_FALSE(ucs.empty());
  // Only the first and last calls are fixed. The closing request must go out even though the
  // address step in between was refused.
  EXPECT_EQ(ucs.front(), "raw 0x36 0x38 0x01");
  EXPECT_EQ(ucs.back(), "raw 0x36 0x38 0x02");
  // Passwords: eight bytes on ProLiant and UCS, anything on Apollo.
  EXPECT_FALSE(PlatformProLiant().ValidateIpmiPassword("12345678"));
  // One byte short: 1234567 has seven, while the accepted 12345678 has exactly the eight required.
  EXPECT_EQ(PlatformProLiant().ValidateIpmiPassword("1234567").Message(),
            "IPMI password minimum length should be 8 characters.");
  EXPECT_TRUE(PlatformUcsX210CM6SN().ValidateIpmiPassword("abc"));
  EXPECT_FALSE(PlatformApollo4200Gen10().ValidateIpmiPassword(""));
  // HPE resets as asked; the others always cold.
  tree_.runner().ClearCalls();
  tree_.runner().Answer(Tool({"bmc", "reset", "cold"}), "");
  // The same cold = false gives a warm reset here and a cold one on the UCS. Only this call has
  // async = false, so it alone adds to the wait count.
  EXPECT_FALSE(PlatformProLiantDl360Gen10().ResetBmc(false, false));
  EXPECT_FALSE(PlatformUcsC240M5().ResetBmc(false, true));
  EXPECT_EQ(ipmiCalls(), (Strings{"bmc reset warm", "bmc reset cold"}));
  EXPECT_EQ(waited, 1) << "the synchronous reset waits";
  // The S3260 and the two Apollo storage servers skip the HDD check.
  EXPECT_TRUE(PlatformUcsS3260M5().GetPartitionMountPolicy());
  EXPECT_FALSE(PlatformUcsS3260M5().ValidateDisks());
  Dmi("baseboard", "Base Board Information\n\tSerial Number: BB-7\n\tLocation In Chassis: Node 3\n");
  // This class reads its serial from the baseboard table; the chassis table is still blank from
  // SetUp.
  EXPECT_EQ(PlatformUcsX210CM6SN().GetChassisSerial(), "BB-7");
  EXPECT_EQ(PlatformApolloR2200Gen10().GetNodeSlot(), "3");
}

// Gen9 ProLiant after boot: IPv6 off on two ports and the driver reloaded,
// every step run and each failure named; the Gen10 classes do nothing.
TEST_F(VendorTest, ProLiantNetworkAfterBoot) {
  auto line = [](const Strings& argv) {
    std::string l;
    for (const auto& a : argv) l += (l.empty() ? "" : " ") + a;
    return l;
  };
  auto calls = [&] {
    Strings lines;
    for (const auto& c : tree_.runner().calls()) lines.push_back(line(c.argv));
    return lines;
  };
  tree_.runner().ClearCalls();
  EXPECT_FALSE(PlatformProLiantDl380Gen10().ConfigureNetworkPostBoot());
  EXPECT_TRUE(calls().empty());

  auto write = [](const char* port) {
    // The value and the path are passed as $1 and $2, with the second sh filling $0, so neither is
    // pasted into the script text. The expected list must match this argument by argument for the
    // scripted answer to be found.
    return Strings{"sh", "-c", "printf '%s\\n' \"$1\" > \"$2\"", "sh", "1",
                   std::string("/proc/sys/net/ipv6/conf/") + port + "/disable_ipv6"};
  };
  tree_.runner().Answer(write("eno49"), "");
  // One failure is placed in the middle and one at the end. Seeing rmmod and modprobe among the
  // calls then proves that the eno50 failure did not cut the sequence short.
  tree_.runner().Answer(write("eno50"), "no such port", 1);
  tree_.runner().Answer({"rmmod", "i40e"}, "");
  tree_.runner().Answer({"modprobe", "i40e"}, "driver busy", 1);
  const Error e = PlatformProLiant().ConfigureNetworkPostBoot();
  EXPECT_EQ(calls(), (Strings{line(write("eno49")), line(write("eno50")), "rmmod i40e", "modprobe i40e"}));
  ASSERT_TRUE(e);
  const std::string text = e.Message();
  // The failures are joined by a line feed in the order of the steps: eno50 before it, modprobe
  // after it. The eno49 step worked and must not be named.
  const size_t lf = text.find('\n');
  ASSERT_NE(lf, std::string::npos) << text;
  EXPECT_NE(text.substr(0, lf).find("eno50"), std::string::npos) << text;
  EXPECT_NE(text.substr(lf + 1).find("modprobe"), std::string::npos) << text;
  EXPECT_EQ(text.find("eno49"), std::string::npos) << text;
}

}  // namespace
}  // namespace util::hal
