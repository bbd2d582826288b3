/*
 * Drives the Intel platforms through canned replies to command-line tools, so parsing and error
 * handling are checked without the hardware. A test registers a reply for an exact command line,
 * then calls a free function or a platform method and compares the result. Tests that care about
 * what was sent also read the recorded calls. The fixture is rebuilt for each test, but the flags,
 * the command file directory and the mock product model are process-wide and outlive it.
 */
#include "util/hal/platform_intel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "util/goflag/goflag.h"
#include "util/hal/memory_limits.h"
#include "util/hal/platform_test_util.h"
#include "util/hal/product_functions.h"
#include "util/ipmiutils/testing/bmc_runner.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/netutils/testing/node_tree.h"

namespace util::hal {
namespace {

using Strings = std::vector<std::string>;

using platform_testing::Concat;
using platform_testing::Tool;

class IntelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "11"}, "");
  }
  util::netutils::testing::NodeTree tree_;
};

TEST_F(IntelTest, NodeSlotFromTheI2cAddress) {
  struct Case {
    std::string reply;
    int status;
    const char* slot;
  } cases[] = {{"22", 0, "2"}, {" 26 ", 0, "4"}, {"28", 0, "1"}, {"", 1, "1"}};
  for (const auto& c : cases) {
    tree_.runner().Answer(Tool({"raw", "0x3E", "0x50", "2"}), c.reply, c.status);
    EXPECT_EQ(getNodeSlotForIntel2U4N(), c.slot) << c.reply;
    EXPECT_EQ(PlatformIvybridge().GetNodeSlot(), c.slot) << c.reply;
  }
  EXPECT_EQ(PlatformKvrn().GetNodeSlot(), "1");
}

TEST_F(IntelTest, NodePresence) {
  // The blank and newline around the byte are trimmed. 0x0b has bits 0, 1 and 3 set, and slot 2 is
  // still listed, as false, rather than left out.
  auto [p, err] = parseNodePresenceForIntel2U4N(" 0b\n");
  ASSERT_FALSE(err);
  EXPECT_EQ(p->SlotMap, (std::map<uint32_t, bool>{{0, true}, {1, true}, {2, false}, {3, true}}));
  // Bit 4 of 0x1f has no slot and is ignored, so the map stays at four entries.
  EXPECT_EQ(parseNodePresenceForIntel2U4N("1f").first->SlotMap,
            (std::map<uint32_t, bool>{{0, true}, {1, true}, {2, true}, {3, true}}));
  for (const char* bad : {"0x0b", "", "0b 00"}) EXPECT_TRUE(parseNodePresenceForIntel2U4N(bad).second) << bad;
  tree_.runner().Answer(Tool({"raw", "0x30", "0x63"}), "zz");
  EXPECT_FALSE(PlatformHaswell().GetNodePresenceFromLocalIpmiInfo()) << "a failure is none";
  EXPECT_FALSE(PlatformKvrn().GetNodePresenceFromLocalIpmiInfo()) << "the base: none, whatever the BMC says";
}

TEST_F(IntelTest, DriveLedState) {
  EXPECT_EQ(setHddLedValueFromState("0a", "00").first, 3);
  EXPECT_EQ(setHddLedValueFromState("00", "80").first, 0x80);
  EXPECT_TRUE(setHddLedValueFromState("0x1", "00").second);
  // The first token is skipped unread, so xx does no harm; the rest are byte pairs, one for each
  // group. Missing groups stay 0, but four tokens leave half a pair and fail. In the zz case the
  // third group has already given 2 when the second fails, and the first is left at 0.
  struct Case {
    std::string reply;
    std::array<uint16_t, 3> values;
    bool fails;
  } cases[] = {
      {"xx 0a 00", {3, 0, 0}, false},
      {"xx 0a 00 02 00", {3, 1, 0}, false},
      {"xx 00 00 00 00 08 00", {0, 0, 2}, false},
      {"xx 0a 00 zz 00 08 00", {0, 0, 2}, true},  // groups decode from the highest down
      {"xx 0a 00 00", {0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    tree_.runner().Answer(Tool({"raw", "0x30", "0x65"}), c.reply);
    auto [v, err] = getHddLedStateForIntel();
    EXPECT_EQ(v, c.values) << c.reply;
    EXPECT_EQ(bool(err), c.fails) << c.reply;
  }
}

TEST_F(IntelTest, SystemLed) {
  // Bits 2 and 3 decide: 04 alone is blinking, 08 alone is on, both (0c) or neither (00) is
  // normal. The extra bit 6 in 4c changes nothing.
  struct Case {
    const char* reply;
    const char* state;
  } cases[] = {{"0c", "LED normal"}, {"4c", "LED normal"}, {"00", "LED normal"},
               {"04", "Amber LED is blinking"}, {"08", "Amber LED is on"}, {"zz", "INVALID"}};
  for (const auto& c : cases) {
    tree_.runner().Answer(Tool({"raw", "0x30", "0xb0"}), c.reply);
    auto [state, err] = getLocalSystemLedInfoForIntel();
    EXPECT_EQ(state, c.state) << c.reply;
    EXPECT_FALSE(err) << "only a failed request is an error";
    EXPECT_EQ(PlatformKvrn().GetLocalSystemLedInfo(), std::optional<std::string>(c.state));
  }
  // With exit status 1 the free function still hands back the INVALID text, while the platform
  // method drops it and returns none.
  tree_.runner().Answer(Tool({"raw", "0x30", "0xb0"}), "", 1);
  EXPECT_EQ(getLocalSystemLedInfoForIntel().first, "INVALID");
  EXPECT_FALSE(PlatformHaswell().GetLocalSystemLedInfo()) << "none, not INVALID";
}

TEST_F(IntelTest, ChassisReadings) {
  // One sensor line is enough for a list of six fans; a fan without a reading, such as Fan 2B at
  // index 3, keeps its slot name with blank speed and state.
  tree_.runner().Answer(Tool({"sdr", "entity", "29"}), "Sys Fan 1A | 30h | ok | 29.1 | 7000 RPM\n");
  auto fans = PlatformHaswell().GetFanInfo();
  ASSERT_TRUE(fans);
  EXPECT_EQ(fans->NumOfFan, 6u);
  EXPECT_EQ(fans->FanList[0], (Fan{"Fan 1A", "7000 RPM", "OK"}));
  EXPECT_EQ(fans->FanList[3], (Fan{"Fan 2B", "", ""}));
  // Two sensor lines merge into one PS2 entry: Failure gives the state NOK and Power In gives the
  // watts. PS1 reported nothing but still holds its place.
  tree_.runner().Answer(Tool({"sdr", "entity", "10"}), "PS2 Status | 01h | nc | 10.2 | Failure\n"
                                                       "PS2 Power In | 02h | nc | 10.2 | 300 Watts\n");
  auto psu = PlatformIvybridge().GetPsuInfo();
  ASSERT_TRUE(psu);
  EXPECT_EQ(psu->PsuList, (std::vector<Psu>{{"PS1", "", "", ""}, {"PS2", "300 Watts", "NOK", ""}}));
}

TEST_F(IntelTest, IdentityAndMicrocloud) {
  // The system record has a serial line with no value, so Ivybridge goes on to the baseboard and
  // finds BB-3, while Haswell stops at the blank.
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "system"}, "System Information\n\tSerial Number: \n");
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "baseboard"}, "Base Board Information\n\tSerial Number: BB-3\n");
  EXPECT_EQ(PlatformHaswell().GetTarvexNodeSerial(), "") << "no fallback to the baseboard";
  EXPECT_EQ(PlatformIvybridge().GetTarvexNodeSerial(), "BB-3");
  tree_.runner().Answer(Tool({"fru", "print", "8"}), " Chassis Serial : CH-8\n Board Serial : BD-8\n");
  EXPECT_EQ(PlatformHaswell().GetTarvexChassisSerial(), "CH-8");
  EXPECT_EQ(PlatformIvybridge().GetChassisSerial(), "BD-8");
  PlatformMicrocloud m;
  EXPECT_EQ(m.GetChassisSerial(), "BB-3");
  // Comparing addresses shows that the method returns the shared catalogue entry and not an equal
  // copy.
  EXPECT_EQ(&m.GetMemoryLimitConfig(), &MemoryLimitConfigDef(kSampleMixedMemLimitCfg32G));
  EXPECT_EQ(m.CheckSsdHddRatio().first, 0.0f);
  EXPECT_FALSE(m.ValidateDisks());
  EXPECT_FALSE(m.GetPsuInfo());
  // Drop the calls recorded so far, or the check for no calls below would count them.
  tree_.runner().ClearCalls();
  EXPECT_EQ(PlatformIvybridge().GetActiveIpmiSessions(RemoteIpmi("10.0.0.9", "admin", "pw")), 0u);
  EXPECT_TRUE(tree_.runner().calls().empty()) << "the base does not ask the remote BMC";
}

// The multi-node boards count a remote BMC's active sessions from the low
// five bits of the fourth reply byte.
TEST_F(IntelTest, ActiveSessionsOfARemoteBmc) {
  ::tarvex::testing::ScopedTempDir files("ipmifiles");
  util::ipmiutils::CommandFileDir() = files.path();
  const std::string line =
      util::ipmiutils::testing::LocalLine("-I lanplus -H 10.0.0.9 -N 5 -U admin -f FILE raw 0x06 0x42 0x03");
  // 0x23 is 0010 0011; keeping the low five bits drops bit 5 and leaves 3. 0x1f gives 31, the most
  // five bits can hold. A reply of three bytes, bad hex or a failed command gives 0.
  struct Case {
    std::string reply;
    int status;
    uint32_t sessions;
  } cases[] = {{"00 01 1f 23", 0, 3}, {" 00 01 1f 1f 00\n", 0, 31}, {"00 01 1f", 0, 0}, {"00 01 1f zz", 0, 0}, {"", 1, 0}};
  for (const auto& c : cases) {
    // A fresh runner per case keeps the recorded lines and password files to this one request.
    util::ipmiutils::testing::BmcRunner r;
    r.Answer(line, c.reply, c.status);
    EXPECT_EQ(PlatformHaswell().GetActiveIpmiSessions(RemoteIpmi("10.0.0.9", "admin", "s3cret")), c.sessions) << c.reply;
    EXPECT_EQ(r.lines(), std::vector<std::string>{line});
    ASSERT_EQ(r.password_files().size(), 1u);
    EXPECT_EQ(r.password_files()[0].content, "s3cret");
    EXPECT_TRUE(std::filesystem::is_empty(files.path())) << "the password file is removed";
  }
  util::ipmiutils::CommandFileDir().clear();
}

// Drive LEDs: read the three groups, change the drive's bit (PHY index
// modulo 8, 4 higher on nodes 3 and 4), write all three back.
TEST_F(IntelTest, DriveLedReadModifyWrite) {
  SetMockProductModelIdForTest(9);  // the Haswell chassis: mpt3sas UI slots 0..2 on PHYs 0..2
  tree_.runner().Answer({"/usr/sbin/lshw", "-class", "storage", "-disable", "network", "-disable", "disk", "-disable",
                         "bus"},
                        "  *-sas\n       description: Serial Attached SCSI controller\n"
                        "       product: SAS3008 PCI-Express Fusion-MPT SAS-3\n       vendor: Broadcom / LSI\n"
                        "       version: 02\n       bus info: scsi@0\n       configuration: driver=mpt3sas latency=0\n");
  const Strings write = {"raw", "0x30", "0x64", "0x07"};
  // In the state 00 20 00 the first byte is skipped and 0x20 has bit 5 set, which decodes to 0x04.
  // Turning on slot 1 adds 0x02 and gives 0x06. Address 24 is node 3, so slot 2 moves from bit 2
  // to bit 6, and 0x04 with 0x40 gives 0x44. An unknown slot or a truncated state must write
  // nothing, since a write replaces all three groups and would disturb other drives' LEDs.
  struct Case {
    std::string node;  // i2c address reply
    std::string state;  // LED state reply
    const char* uiSlot;
    bool on;
    Strings written;  // empty: nothing written
  } cases[] = {
      {"22", "00 20 00", "1", true, {"0x06", "0x00", "0x00"}},
      {"24", "00 20 00", "2", true, {"0x44", "0x00", "0x00"}},
      {"22", "00 20 00 02 00", "1", false, {"0x04", "0x01", "0x00"}},
      {"22", "00 20 00", "2", false, {"0x00", "0x00", "0x00"}},
      {"22", "00 20 00", "7", true, {}},
      {"22", "00 20", "1", true, {}},
  };
  for (const auto& c : cases) {
    tree_.runner().Answer(Tool({"raw", "0x3E", "0x50", "2"}), c.node);
    tree_.runner().Answer(Tool({"raw", "0x30", "0x65"}), c.state);
    if (!c.written.empty()) tree_.runner().Answer(Tool(Concat(write, c.written)), "");
    tree_.runner().ClearCalls();
    PlatformHaswell().ControlDiskLocatorLed(c.uiSlot, c.on);
    Strings last;
    // argv[0] is the tool, so the four request bytes sit at 1 to 4 and the group values follow
    // from 5. With no write sent, last stays empty and matches the cases that expect none.
    for (const auto& call : tree_.runner().calls())
      if (call.argv.size() > 4 && Strings(call.argv.begin() + 1, call.argv.begin() + 5) == write)
        last = Strings(call.argv.begin() + 5, call.argv.end());
    EXPECT_EQ(last, c.written) << c.node << " " << c.state << " slot " << c.uiSlot;
  }
  // The mock model is global and would carry over into later tests.
  SetMockProductModelIdForTest(-1);
}

}  // namespace
}  // namespace util::hal
