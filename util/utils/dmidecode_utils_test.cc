/*
 * Checks the dmidecode parsers against recorded and made-up output, without running the tool. A
 * recording runner answers fixed command lines, either with inline text or with files from the
 * hardware test data, and keeps the calls in order. The getters are tested through that runner,
 * while edge cases go as text straight into the parse functions. Parsing a baseboard runs
 * dmidecode again for the Dell tables, so the fixture answers type 11 before each test and the
 * Dell test replaces that answer.
 */
#include "util/utils/dmidecode_utils.h"

#include <gtest/gtest.h>

#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

// The key is the bare command without sudo. The runner's call lines show sudo in front of it.
std::vector<std::string> Dmi(const std::string& type) { return {"/usr/sbin/dmidecode", "-t", type}; }
const char kDir[] = "testdata/hardware/";

class DmiTest : public ::testing::Test {
 protected:
  // An OEM string without Dell is the default, so that a parsed baseboard keeps its own
  // manufacturer and product.
  void SetUp() override { runner_.Answer(Dmi("11"), "Handle 0x0B00, DMI type 11, 5 bytes\nOEM Strings\n\tString 1: Lenovo"); }
  testing::RecordingRunner runner_;
};

TEST_F(DmiTest, SingleRecords) {
  runner_.AnswerFromFile(Dmi("bios"), std::string(kDir) + "dmidecode_bios.txt");
  runner_.AnswerFromFile(Dmi("baseboard"), std::string(kDir) + "dmidecode_baseboard.txt");
  BiosInfo bios = GetBiosInfo();
  EXPECT_EQ(bios.Vendor, "American Megatrends Inc");  // full stops trimmed
  EXPECT_EQ(bios.Version, "3.4");
  EXPECT_EQ(bios.ReleaseDate, "11/20/2020");
  EXPECT_EQ(bios.BiosRevision, "5.14");
  EXPECT_EQ(bios.FirmwareRevision, "1.73");
  BaseboardInfo bb = GetBaseboardInfo();
  EXPECT_EQ(bb.Manufacturer, "Supermicro");
  EXPECT_EQ(bb.ProductName, "X11DPT-B");
  EXPECT_EQ(bb.Version, "1.10");
  EXPECT_EQ(bb.SerialNumber, "ZM19AS012345");
  EXPECT_EQ(bb.LocationInChassis, "Node A");
  // The third call comes from parsing the baseboard, which asks for the OEM strings. Type 208 is
  // not asked for when they don't name Dell.
  EXPECT_EQ(runner_.CallLines(), (std::vector<std::string>{"sudo /usr/sbin/dmidecode -t bios",
                                                           "sudo /usr/sbin/dmidecode -t baseboard",
                                                           "sudo /usr/sbin/dmidecode -t 11"}));
  // A value may hold the separator itself: the UUID is cut at the first colon and stays 1:2:3.
  SystemInfo sys = parseSystemInfo("Manufacturer: A\nProduct Name: B\nUUID: 1:2:3\nSerial Number: x\nSerial Number: y");
  EXPECT_EQ(sys.Uuid, "1:2:3");
  EXPECT_EQ(sys.SerialNumber, "y");  // the last occurrence wins
  // The key must match up to its colon, so the Type Detail line doesn't overwrite Type. Full stops
  // are trimmed at both ends of the version.
  ChassisInfo ch = parseChassisInfo("\tType: Rack Mount Chassis\n\tType Detail: no\n\tVersion: ..v1..");
  EXPECT_EQ(ch.Type, "Rack Mount Chassis");
  EXPECT_EQ(ch.Version, "v1");
}

TEST_F(DmiTest, DellBaseboard) {
  // The ID is the ninth and tenth byte of the data line in reverse order: 16 07 gives 0716. An ID
  // without a known product, such as 0899, keeps the parsed product name. A last byte of one or
  // three digits spoils the whole line and gives an empty ID. The manufacturer becomes Dell in
  // each case, as it depends on the type 11 answer.
  struct Case {
    std::string data_line, id, product;
  } cases[] = {
      {"D0 10 00 D0 01 03 FE 00 16 07 00 00 00 00 00 00", "0716", "PowerEdge R640"},
      {"D0 10 00 D0 01 03 FE 00 37 07 00 00 00 00 00 00", "0737", "PowerEdge R740xd"},
      {"D0 10 00 D0 01 03 FE 00 57 07 00 00 00 00 00 00", "0757", "PowerEdge C6420"},
      {"D0 10 00 D0 01 03 FE 00 99 08 00 00 00 00 00 00", "0899", "X11DPT-B"},
      {"D0 10 00 D0 01 03 FE 00 16 07 00 00 00 00 00 0", "", "X11DPT-B"},
      {"D0 10 00 D0 01 03 FE 00 16 07 00 00 00 00 00 001", "", "X11DPT-B"},
  };
  runner_.AnswerFromFile(Dmi("11"), std::string(kDir) + "dmidecode_11_dell.txt");
  for (const auto& c : cases) {
    // A new answer for the same command replaces the one of the previous case.
    runner_.Answer(Dmi("208"), "Handle 0xD000, DMI type 208, 16 bytes\n\tHeader and Data:\n\t\t" + c.data_line);
    EXPECT_EQ(GetDellSystemID(), c.id) << c.data_line;
    BaseboardInfo bb = parseBaseboardInfo("Manufacturer: Supermicro\nProduct Name: X11DPT-B");
    EXPECT_EQ(bb.Manufacturer, "Dell");
    EXPECT_EQ(bb.ProductName, c.product);
  }
  runner_.AnswerFromFile(Dmi("208"), std::string(kDir) + "dmidecode_208_dell.txt");
  EXPECT_EQ(GetDellSystemID(), "0716");
}

TEST_F(DmiTest, MemoryDevices) {
  runner_.AnswerFromFile(Dmi("memory"), std::string(kDir) + "dmidecode_memory.txt");
  MemInfo mem = GetMemInfo();
  // The empty slot is dropped, the six-key device never completes, and the
  // last device ends with the output before a line completes it.
  ASSERT_EQ(mem.NumOfDimm, 2u);
  ASSERT_EQ(mem.DimmList.size(), 2u);
  const Dimm& a = *mem.DimmList[0];
  EXPECT_EQ(a.Locator, "P1-DIMMA1");
  EXPECT_EQ(a.Type, "DDR4");
  EXPECT_EQ(a.TypeDetail, "Synchronous Registered (Buffered)");
  EXPECT_EQ(a.Speed, "2933 MT/s");
  EXPECT_EQ(a.Size, "32 GB");
  EXPECT_EQ(a.Manufacturer, "Samsung");
  EXPECT_EQ(a.Serial, "1234ABCD");
  EXPECT_EQ(mem.DimmList[1]->Locator, "P1-DIMMB1");
  EXPECT_TRUE(Validate(mem));
  // Size takes part in the comparison with the first DIMM, while the manufacturer changed below
  // does not.
  mem.DimmList[1]->Size = "16 GB";
  EXPECT_FALSE(Validate(mem));
  mem.DimmList[1]->Size = "32 GB";
  mem.DimmList[1]->Manufacturer = "Other";
  EXPECT_TRUE(Validate(mem));
  // A key twice gives the count 8: never completed.
  EXPECT_EQ(parseMemInfo("Memory Device\nSize: 1 GB\nSize: 1 GB\nLocator: a\nType: b\nType Detail: c\nSpeed: d\n"
                         "Manufacturer: e\nSerial Number: f\nPart Number: g\n")
                .NumOfDimm,
            0u);
  // An empty list has no first DIMM to differ from, so it is valid.
  EXPECT_TRUE(Validate(MemInfo()));
}

TEST_F(DmiTest, ProcessorSockets) {
  runner_.AnswerFromFile(Dmi("processor"), std::string(kDir) + "dmidecode_processor.txt");
  ProcessorInfo cpu = GetProcessorInfo();
  ASSERT_EQ(cpu.NumOfCpu, 1u);  // the empty second socket prints seven keys
  const Cpu& c = *cpu.CpuList[0];
  EXPECT_EQ(c.Socket, "CPU1");
  EXPECT_EQ(c.Family, "Xeon");
  EXPECT_EQ(c.Manufacturer, "Intel(R) Corporation");
  EXPECT_EQ(c.Version, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz");
  EXPECT_EQ(c.MaxSpeed, "4000 MHz");
  EXPECT_EQ(c.Speed, "2100 MHz");
  EXPECT_EQ(c.Status, "Populated, Enabled");
  EXPECT_EQ(c.CoreCount, "20");
  EXPECT_EQ(c.CoreEnabled, "20");
  EXPECT_EQ(c.ThreadCount, "40");
  ProcessorInfo two = cpu;
  // The second socket has to be an object of its own: if both entries shared one, the changed
  // version below would still match itself.
  two.CpuList.push_back(record::Ptr<Cpu>(c));
  two.CpuList[1]->Speed = "1000 MHz";
  // The count is a plain field that adding to the list doesn't update.
  two.NumOfCpu = 2;
  EXPECT_TRUE(Validate(two));
  two.CpuList[1]->Version = "other";
  EXPECT_FALSE(Validate(two));
}

TEST_F(DmiTest, FailingToolIsFatal) {
  // The exit status 1 makes the getter throw instead of returning an empty record.
  runner_.Answer(Dmi("system"), "permission denied", 1);
  EXPECT_THROW(GetSystemInfo(), FatalError);
}

}  // namespace
}  // namespace util::utils
