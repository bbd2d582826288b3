// The IO-preference tier commands of quelby_cli against the stand-in's tier
// document: the whole record goes back with only the named lists replaced,
// and a bad tier name stops the command before anything is sent.
#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameText;

constexpr char kPath[] = "/quelbyservices/api/v1/public/clusters/ioPreferentialTier";

// Every list set, in the record's field order.
constexpr char kTiers[] =
    R"({"hollinIOPreferentialTier":["kSataHdd"],"hollinWalIOPreferentialTier":["kSataSsd"],)"
    R"("rindleIOPreferentialTier":["kSataHdd","kCloud"],"rindleSlowerIOPreferentialTier":["kCloud"],)"
    R"("cloudChunkRepoIOPreferentialTier":["kSataHdd"],"downTierUsagePercentThresholds":[80,90],)"
    R"("osprynIOPreferentialTier":["kPcieSsd"],"zorrelDowntierIOPreferentialTier":["kSataHdd"],)"
    R"("zorrelIOPreferentialTier":["kSataSsd"],"kelvoIOPreferentialTier":["kSataSsd","kSataHdd"],)"
    R"("randomIOPreferentialTier":["kPcieSsd","kSataSsd"],"wendleIOPreferentialTier":["kSataSsd"],)"
    R"("sequentialIOPreferentialTier":["kSataHdd"],"calvexIOPreferentialTier":["kSataHdd"]})";

class ClusterIoTierTest : public cli_runner::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_TRUE(server().Resource(kPath, kTiers));
  }
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "cluster");
    return Cli(words, flags);
  }
  // base (kTiers) with one member's value replaced.
  static std::string With(const std::string& key, const std::string& value, std::string s = kTiers) {
    size_t at = s.find("\"" + key + "\":");
    size_t start = at + key.size() + 3, end = s.find(']', start) + 1;
    return s.substr(0, start) + value + s.substr(end);
  }
};

TEST_F(ClusterIoTierTest, GetPrintsElevenLines) {
  CliRun r = Run({"ls-io-tier"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(SameText(r.out,
                       "RANDOM IO PREF TIERS          : PCIeSSD, SSD\n"
                       "SEQUENTIAL IO PREF TIER       : HDD\n"
                       "HOLLIN IO PREF TIER           : HDD\n"
                       "HOLLIN WAL IO PREF TIER       : SSD\n"
                       "ZORREL IO PREF TIERS          : SSD\n"
                       "WENDLE IO PREF TIERS          : SSD\n"
                       "CALVEX IO PREF TIER           : HDD\n"
                       "KELVO IO PREF TIERS           : SSD, HDD\n"
                       "OSPRYN IO PREF TIERS          : PCIeSSD\n"
                       "RINDLE IO PREF TIERS          : HDD, CLOUD\n"
                       "DOWNTIER THRESHOLD PERCENTS   : 80, 90\n"));
  // Empty lists still print their lines.
  server().Script("GET", kPath, {fake_mgmt::Reply::Json(200, "{}")});
  CliRun empty = Run({"get-io-pref-tier"});
  EXPECT_NE(empty.out.find("RANDOM IO PREF TIERS          : \n"), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("DOWNTIER THRESHOLD PERCENTS   : \n"), std::string::npos) << empty.out;
}

TEST_F(ClusterIoTierTest, UpdateReplacesOnlyTheNamedLists) {
  struct Case {
    std::vector<std::string> params;
    std::string body;
  } cases[] = {
      // Two names of one tier pass the duplicate check.
      {{"random-io-pref-tiers=SSD,kSataSsd"}, With("randomIOPreferentialTier", R"(["kSataSsd","kSataSsd"])")},
      {{"downtier-percent-thresholds=70,85,95"}, With("downTierUsagePercentThresholds", "[70,85,95]")},
      // A text parameter is a comma-separated list too.
      {{"seq-io-pref-tiers=CLOUD,HDD"}, With("sequentialIOPreferentialTier", R"(["kCloud","kSataHdd"])")},
      {{"ospryn-io-pref-tiers=SSD", "hollin-wal-io-pref-tiers=SATA-HDD"},
       With("hollinWalIOPreferentialTier", R"(["kSataHdd"])", With("osprynIOPreferentialTier", R"(["kSataSsd"])"))},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(server().Resource(kPath, kTiers));
    std::vector<std::string> words = {"edit-io-tier"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words, {"-output=json"});
    EXPECT_EQ(r.code, 0) << c.params[0] << r.out;
    EXPECT_EQ(LastBody("PUT", kPath), c.body) << c.params[0];
    EXPECT_EQ(r.out, c.body + "\n") << c.params[0];
  }
  // A record without lists: all fourteen still go, as null.
  server().Resource(kPath, "{}");
  CliRun r = Run({"update-io-pref-tier", "zorrel-io-pref-tiers=HDD"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(LastBody("PUT", kPath),
            R"({"hollinIOPreferentialTier":null,"hollinWalIOPreferentialTier":null,"rindleIOPreferentialTier":null,)"
            R"("rindleSlowerIOPreferentialTier":null,"cloudChunkRepoIOPreferentialTier":null,)"
            R"("downTierUsagePercentThresholds":null,"osprynIOPreferentialTier":null,)"
            R"("zorrelDowntierIOPreferentialTier":null,"zorrelIOPreferentialTier":["kSataHdd"],)"
            R"("kelvoIOPreferentialTier":null,"randomIOPreferentialTier":null,"wendleIOPreferentialTier":null,)"
            R"("sequentialIOPreferentialTier":null,"calvexIOPreferentialTier":null})");
  EXPECT_NE(r.out.find("ZORREL IO PREF TIERS          : HDD\n"), std::string::npos) << r.out;
}

TEST_F(ClusterIoTierTest, BadTierNamesSendNothing) {
  struct Case {
    std::vector<std::string> params;
    std::string out;
  } cases[] = {
      {{"seq-io-pref-tiers=ssd"}, "Error: Undefined storage tier \"ssd\".\n"},
      {{"random-io-pref-tiers=HDD,HDD"}, "Error: Duplicate storage tiers are not allowed :[HDD HDD].\n"},
      // The random list is read first, whatever the order on the line.
      {{"zorrel-io-pref-tiers=Tape", "random-io-pref-tiers=Disk"}, "Error: Undefined storage tier \"Disk\".\n"},
      // A good list before the bad one is not sent either.
      {{"random-io-pref-tiers=SSD", "rindle-io-pref-tiers=SSD,Floppy"}, "Error: Undefined storage tier \"Floppy\".\n"},
  };
  for (auto& c : cases) {
    std::vector<std::string> words = {"update-io-pref-tier"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1) << c.params[0];
    EXPECT_EQ(r.out, c.out) << c.params[0];
  }
  EXPECT_EQ(Count("PUT", kPath), 0);
  EXPECT_EQ(server().ResourceJson(kPath), kTiers);
}

}  // namespace
