#include "util/ipmiutils/sdr.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/base/scoped_temp_dir.h"
#include "util/ipmiutils/remote_ipmi.h"
#include "util/utils/testing/recording_runner.h"

namespace util::ipmiutils {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(Sdr, ParsingLines) {
  struct Case {
    std::string text;
    std::string err;  // empty: parsed
    size_t records;
  } cases[] = {
      {"", "", 0},
      {"\n  \n\t\n", "", 0},
      {" CPU1 Temp | 30h | ok | 3.1 | 45 degrees C \r\n", "", 1},
      {"PSU1 Status | 70h | ok |  | Presence detected\nPSU2 Status | 71h | ns | 10.2 | No Reading", "", 2},
      {"A | 1 | ok | 3.1 | x\nB | 2 | ok | 3.1\n", "IPMI agent is not reachable", 0},
      {"A | 1 | ok | 3.1 | x | y\n", "IPMI agent is not reachable", 0},
      {"Error: Unable to establish IPMI v2 / RMCP+ session\n", "IPMI agent is not reachable", 0},
  };
  for (const auto& c : cases) {
    auto [records, err] = ParseIpmiSdrRecord(c.text);
    EXPECT_EQ(err.Message(), c.err) << c.text;
    EXPECT_EQ(records.size(), c.records) << c.text;
  }
  auto records = ParseIpmiSdrRecord(" CPU1 Temp | 30h | ok | 3.1 | 45 degrees C \r\n").first;
  const IpmiSdrRecord& r = records[0];
  EXPECT_EQ(r.Name, "CPU1 Temp");
  EXPECT_EQ(r.Sensor, "30h");
  EXPECT_TRUE(r.Status);
  EXPECT_EQ(r.Value, "3.1");
  EXPECT_EQ(r.Description, "45 degrees C");
  for (const char* status : {"OK", "Ok", "ns", "cr"})
    EXPECT_FALSE(ParseIpmiSdrRecord(std::string("X | 1 | ") + status + " | 1.1 | y").first[0].Status) << status;
  auto [cols, cerr] = ParseIpmiSdrOutputLine("a|b|c");
  EXPECT_EQ(cols, (Strings{"a", "b", "c"})) << "the columns come back with the error";
  EXPECT_TRUE(cerr);
}

// A line that does not fit the 64 KiB line buffer (with its line feed) ends
// the reading without an error; one byte shorter is read.
TEST(Sdr, LongLineEndsTheReading) {
  const std::string first = "A | 1 | ok | 3.1 | x\n";
  struct Case {
    size_t length;
    const char* err;
    size_t records;
  } cases[] = {{65535, "IPMI agent is not reachable", 0}, {65536, "", 1}, {70000, "", 1}};
  for (const auto& c : cases) {
    // Followed by a further line, and as the last line without a line feed.
    for (const char* rest : {"\nB | 2 | ok | 3.1 | y\n", ""}) {
      auto [records, err] = ParseIpmiSdrRecord(first + std::string(c.length, 'x') + rest);
      EXPECT_EQ(err.Message(), c.err) << c.length;
      EXPECT_EQ(records.size(), c.records) << c.length;
    }
  }
}

TEST(Sdr, LookupAndCatalogue) {
  std::vector<IpmiSdrRecord> list = {{"Fan1", true, "29.1", "a0h", "4800 RPM"},
                                     {"Fan2", false, "29.2", "a1h", "0 RPM"},
                                     {"Fan1", false, "29.3", "a2h", "dup"}};
  EXPECT_EQ(FindDataRecordByKey(&list, "Fan1")->Description, "4800 RPM") << "the earlier of two";
  EXPECT_FALSE(FindDataRecordByKey(&list, "fan1"));
  EXPECT_FALSE(FindDataRecordByKey(&list, "Fan2 "));
  EXPECT_FALSE(FindDataRecordByKey(nullptr, "Fan1"));
  std::vector<IpmiSdrRecord> none;
  EXPECT_FALSE(FindDataRecordByKey(&none, "Fan1"));

  EXPECT_EQ(mapEntityID2Name().size(), 15u);
  EXPECT_EQ(mapEntityID2Name().at(15).Name, "Drive Backplane ");
  EXPECT_EQ(mapEntityID2Name().at(19).Name, mapEntityID2Name().at(10).Name);
  EXPECT_EQ(mapEntityID2Name().at(8).Instances, 4);
}

// The stand-in tool notes its arguments and answers from the test.
class SdrToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = util::utils::Tools();
    util::utils::Tools().sudo_wrapper = dir_.Path("none");
    util::utils::Tools().sudo = Script("sudo", "shift\nexec \"$@\"\n");
    util::utils::Tools().ipmitool = Script("ipmitool", "echo \"$@\" > " + dir_.Path("args") + "\ncat " +
                                                           dir_.Path("reply") + "\nexit $(cat " + dir_.Path("status") +
                                                           ")\n");
    r_.Allow(util::utils::Tools().ipmitool);
    fs::create_directories(dir_.Path("tmp"));
    CommandFileDir() = dir_.Path("tmp");
    Reply("");
  }
  void TearDown() override {
    util::utils::Tools() = saved_;
    CommandFileDir().clear();
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::ofstream(dir_.Path(name)) << "#!/bin/sh\n" << body;
    chmod(dir_.Path(name).c_str(), 0755);
    return dir_.Path(name);
  }
  void Reply(const std::string& text, int status = 0) {
    std::ofstream(dir_.Path("reply")) << text;
    std::ofstream(dir_.Path("status")) << status;
  }
  // The words after the common options (all of them for a local run).
  Strings Words() {
    const auto& argv = r_.calls().back().argv;
    size_t skip = argv.size() > 1 && argv[1] == "-I" ? 11 : 1;
    return Strings(argv.begin() + skip, argv.end());
  }
  ::tarvex::testing::ScopedTempDir dir_{"sdrtool"};
  util::utils::ToolPaths saved_;
  util::utils::testing::RecordingRunner r_;
  RemoteIpmi bmc_{"10.1.2.3", "monitor", "pw"};
};

TEST_F(SdrToolTest, EntityQueries) {
  Reply("PSU1 Status | 70h | ok | 10.1 | Presence detected\n");
  struct Case {
    std::function<Result<std::vector<IpmiSdrRecord>>()> op;
    std::string entity;
  } cases[] = {
      {[] { return GetMotherboardInfo(); }, "7"},        {[] { return GetPowerSupplyInfo(); }, "10"},
      {[] { return GetPowerUnitInfo(); }, "19"},         {[] { return GetFanInfo(); }, "29"},
      {[&] { return bmc_.GetCpuInfo(); }, "3"},          {[&] { return bmc_.GetMotherboardInfo(); }, "7"},
      {[&] { return bmc_.GetMemoryInfo(); }, "8"},       {[&] { return bmc_.GetPowerSupplyInfo(); }, "10"},
      {[&] { return bmc_.GetPowerUnitInfo(); }, "19"},   {[&] { return bmc_.GetFanInfo(); }, "29"},
      {[&] { return bmc_.GetDriveInfo(); }, "4"},        {[&] { return bmc_.GetPowerManagementInfo(); }, "21"},
  };
  for (const auto& c : cases) {
    auto [records, err] = c.op();
    ASSERT_FALSE(err) << c.entity << ": " << err.Message();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Words(), (Strings{"sdr", "entity", c.entity}));
    EXPECT_NE(r_.calls().back().timeout_secs, 0);
  }
  Reply("Unable to open SDR", 1);
  auto [none, err] = bmc_.GetFanInfo();
  EXPECT_TRUE(err);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(fs::is_empty(dir_.Path("tmp"))) << "the password file is gone after a failed run";
}

TEST_F(SdrToolTest, ListingAndEventLogWords) {
  struct Case {
    std::function<Result<std::string>()> op;
    Strings words;
    bool timed;
  } cases[] = {
      {[&] { return bmc_.GetSdrListAll(); }, {"sdr", "elist", "all"}, true},
      {[&] { return bmc_.GetSelRecord("0x0a 1"); }, {"sel", "get", "0x0a 1"}, true},
      {[&] { return bmc_.ClearSelRecord(); }, {"sel", "clear"}, true},
      {[&] { return bmc_.GetSelEntriesVerbose(); }, {"sel", "list", "-v"}, true},
      {[&] { return bmc_.GetNewSelEntries(0); }, {"sel", "list", "last", "0"}, true},
      {[&] { return bmc_.GetNewSelEntries(-3); }, {"sel", "list", "last", "-3"}, true},
      {[&] { return bmc_.GetSelTime(); }, {"sel", "time", "get"}, true},
      {[&] { return bmc_.GetSelInfo(); }, {"sel", "info"}, true},
      {[&] { return bmc_.GetSelList(); }, {"sel", "elist"}, false},
  };
  for (const auto& c : cases) {
    Reply("reply text", 0);
    auto [out, err] = c.op();
    EXPECT_FALSE(err);
    EXPECT_EQ(out, "reply text");
    EXPECT_EQ(Words(), c.words);
    EXPECT_EQ(r_.calls().back().timeout_secs != 0, c.timed) << c.words[1];
  }
  EXPECT_TRUE(fs::is_empty(dir_.Path("tmp")));
}

}  // namespace
}  // namespace util::ipmiutils
