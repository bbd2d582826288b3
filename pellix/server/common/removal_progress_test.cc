/*
 * Checks the table of watched services and then the progress records their handlers produce. The
 * handlers are reached through the table's Callback, so a row wired to the wrong function fails as
 * well. Expected texts, percentages and seconds are literal values that fix rounding and the cases
 * without an estimate.
 */
#include "pellix/server/common/removal_progress.h"

#include <gtest/gtest.h>

namespace pellix::server::common {
namespace {

TEST(RemovalProgressTest, Table) {
  const auto& t = serviceStatsConfigMap();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at("ChunkRepository").Schema, "FaultTolerance");
  EXPECT_EQ(t.at("ChunkRepository").MetricNameVec,
            (std::vector<std::string>{"ChunkFileBytes:Total", "NumChunkFiles:Total"}));
  EXPECT_EQ(t.at("ChunkRepository").Callback, &handleChunkRepoStats);
  EXPECT_TRUE(t.at("Zorrel").IsAggregatedStat);
  EXPECT_EQ(t.at("Zorrel").Callback, &handleZorrelStats);
  EXPECT_EQ(t.at("Wendle").Schema, "kWendleMasterStats");
  EXPECT_EQ(t.at("Wendle").Callback, &handleWendleStats);
  // Progress copies Name into the record, so it has to match the key under which the service is
  // found.
  for (const auto& [name, entry] : t) EXPECT_EQ(entry.Name, name);
}

TEST(RemovalProgressTest, Formatters) {
  const auto& t = serviceStatsConfigMap();
  // With none set, a metric is missing and no record may come back; the text and numbers of that
  // row are not looked at.
  struct Case {
    const char* service;
    std::map<std::string, int64_t> latest;
    int64_t baseline;
    double rate;
    bool none;
    const char* text;
    int64_t percent, seconds;
  } cases[] = {
      {"ChunkRepository", {{"ChunkFileBytes:Total", 1610612736}, {"NumChunkFiles:Total", 42}}, 3221225472, 1048576,
       false, "1.50 GiB(42 files) remaining. Initial : 3.00 GiB", 50, 1536},
      {"ChunkRepository", {{"ChunkFileBytes:Total", 1610612736}}, 3221225472, 1048576, true, "", 0, 0},
      {"ChunkRepository", {{"ChunkFileBytes:Total", 512}, {"NumChunkFiles:Total", 1}}, 0, 0, false,
       "512 bytes(1 files) remaining. Initial : computing...", 0, 0},
      {"Wendle", {{"kBucketsPerEntity", 25}}, 100, 0, false,
       "Number of buckets per entity 25 remaining. Initial(buckets) : 100", 75, 0},
      {"Wendle", {{"kBucketsPerEntity", 333}}, 1000, 2.5, false,
       "Number of buckets per entity 333 remaining. Initial(buckets) : 1000", 66, 133},
      {"Wendle", {{"kBucketsPerEntity", 100}}, 100, -1, false,
       "Number of buckets per entity 100 remaining. Initial(buckets) : 100", 0, 0},
      {"Wendle", {{"kBucketsPerEntity", 150}}, 100, 0, false,
       "Number of buckets per entity 150 remaining. Initial(buckets) : 100", 0, 0},
      {"Wendle", {{"other", 1}}, 100, 1, true, "", 0, 0},
      {"Zorrel", {{"NumZorrelEpochs:Total", 9}}, 0, 3, false, "Number of epochs 9 remaining. Initial(epochs) : computing...",
       0, 3},
  };
  // The first row has 1610612736 of 3221225472 bytes left, which is 50 percent, and at 1048576
  // bytes per second takes 1536 seconds. The Wendle row with 150 left of 100 has grown past its
  // baseline and stays at 0 percent.
  for (const auto& c : cases) {
    const serviceStatsConfig& entry = t.at(c.service);
    auto p = entry.Callback(entry, c.latest, c.baseline, c.rate);
    if (c.none) {
      EXPECT_EQ(p, nullptr) << c.service;
      // There is no record to inspect, and the checks below would dereference null.
      continue;
    }
    ASSERT_NE(p, nullptr) << c.service;
    EXPECT_EQ(p->ServiceName, c.service);
    EXPECT_EQ(p->RemovalProgress, c.text);
    EXPECT_EQ(p->ProgressPercentage, c.percent) << c.text;
    EXPECT_EQ(p->TimeRemaining, c.seconds) << c.text;
    EXPECT_FALSE(p->IsRemovalStuck);
  }
  // Zero is worded the same in either unit; 1024 shows the difference between them.
  EXPECT_EQ(formatBaselineDataStr(0, true), "computing...");
  EXPECT_EQ(formatBaselineDataStr(1024, true), "1.00 KiB");
  EXPECT_EQ(formatBaselineDataStr(1024, false), "1024");
}

}  // namespace
}  // namespace pellix::server::common
