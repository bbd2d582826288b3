/*
 * Checks the built-in memory limits for consistency: the totals of each configuration, the shared
 * entry names of the sample ones, single entries, the size map and the JSON form. The totals catch
 * an edit that changes one limit without balancing another.
 */
#include "util/hal/memory_limits.h"

#include <gtest/gtest.h>

#include <set>

#include "util/record/json.h"

namespace util::hal {
namespace {

// The table gives, per configuration, the number of entries, the sum of fixed sizes in MB and the
// sum of percentages. The 6G sample is wholly fixed at 6000 MB, while the others mix fixed sizes
// with percentages that add up to 100.
TEST(MemoryLimits, Totals) {
  struct Case {
    int row;
    size_t entries;
    int64_t absolute;
    double percent;
  } cases[] = {
      {kSampleMixedMemLimitCfg6G, 41, 6000, 0},    {kSampleMixedMemLimitCfg16G, 41, 7470, 100},
      {kSampleMixedMemLimitCfg32G, 41, 8850, 100}, {kSampleMixedMemLimitCfg64G, 41, 15680, 100},
      {kCorvathNoCacheMemLimitCfg, 15, 2450, 100}, {kCorvathCacheMemLimitCfg, 15, 2100, 100},
  };
  std::set<std::string> sampleKeys;
  // The 6G names serve as the reference set for the other sample configurations.
  for (const auto& [k, v] : MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G).MemoryLimitMap) sampleKeys.insert(k);
  for (const auto& c : cases) {
    const auto& cfg = MemoryLimitConfigDef(c.row);
    EXPECT_EQ(cfg.MemoryLimitMap.size(), c.entries) << c.row;
    int64_t absolute = 0;
    double percent = 0;
    for (const auto& [name, l] : cfg.MemoryLimitMap) {
      // A disabled entry may still carry a size, such as ospryn_exec with 300 MB in the 16G
      // sample, so it must not count towards the fixed total.
      if (!l.Disabled) {
        absolute += l.SizeInMB;
        // An enabled entry has either a size or a percentage: both set or both zero fails.
        EXPECT_TRUE((l.SizeInMB == 0) != (l.Percentage == 0)) << name;
      }
      // Percentages are summed for disabled entries as well, so a disabled entry with a percentage
      // would push the total off 100.
      percent += l.Percentage;
      EXPECT_LE(l.SizeInMB, MaxCfgSizeMb()) << name;
    }
    EXPECT_EQ(absolute, c.absolute) << c.row;
    EXPECT_DOUBLE_EQ(percent, c.percent) << c.row;
    // Having 41 entries marks the sample configurations; the two with 15 entries have a different
    // set of names and are left out of this comparison.
    if (c.entries == 41) {
      std::set<std::string> keys;
      for (const auto& [k, v] : cfg.MemoryLimitMap) keys.insert(k);
      EXPECT_EQ(keys, sampleKeys);
      EXPECT_EQ(keys.count("reserved") + keys.count("systemd_components"), 2u);
    }
  }
  EXPECT_EQ(MaxCfgSizeMb(), 16000);
}

TEST(MemoryLimits, Entries) {
  const auto& g6 = MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G).MemoryLimitMap;
  const auto& g16 = MemoryLimitConfigDef(kSampleMixedMemLimitCfg16G).MemoryLimitMap;
  EXPECT_TRUE(g6.at("ospryn_exec").Disabled);
  // Disabled with no size here, but disabled with 300 MB in the 16G sample: the flag and the size
  // are independent.
  EXPECT_EQ(g6.at("ospryn_exec").SizeInMB, 0);
  EXPECT_TRUE(g16.at("ospryn_exec").Disabled);
  EXPECT_EQ(g16.at("ospryn_exec").SizeInMB, 300);
  EXPECT_EQ(MemoryLimitConfigDef(kSampleMixedMemLimitCfg32G).MemoryLimitMap.at("ospryn_exec").SizeInMB, 300);
  EXPECT_EQ(MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G).MemoryLimitMap.at("ospryn_exec").SizeInMB, 400);
  EXPECT_EQ(MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G).MemoryLimitMap.at("ostrel_exec").Percentage, 27);
  EXPECT_EQ(MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg).MemoryLimitMap.at("trevan_exec").Percentage, 90);
  EXPECT_EQ(MemoryLimitConfigDef(kCorvathCacheMemLimitCfg).MemoryLimitMap.at("trevan_exec").SizeInMB, 200);
  EXPECT_EQ(MemoryLimitConfigDef(kCorvathCacheMemLimitCfg).MemoryLimitMap.count("smb_proxy_exec"), 0u);
  EXPECT_EQ(MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg).MemoryLimitMap.count("ostrel_exec"), 0u);
  const auto& m = kBuiltInConfigMap();
  ASSERT_EQ(m.size(), 4u);
  // Compares addresses, not contents: the map must point to the very record that the row lookup
  // returns.
  EXPECT_EQ(m.at(6000), &MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G));
  EXPECT_EQ(m.at(64000), &MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G));
  // 8000 lies between two sample sizes and still finds nothing, since there is no rounding to a
  // neighbour.
  EXPECT_EQ(m.count(8000), 0u);
}

TEST(MemoryLimits, JsonForm) {
  // Three entries cover the three shapes: disabled without a size, a fixed size, and a percentage.
  MemoryLimitConfig one;
  one.MemoryLimitMap["a"] = MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G).MemoryLimitMap.at("ospryn_exec");
  one.MemoryLimitMap["b"] = MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G).MemoryLimitMap.at("ostrel_exec");
  one.MemoryLimitMap["c"] = MemoryLimitConfigDef(kSampleMixedMemLimitCfg16G).MemoryLimitMap.at("ostrel_exec");
  std::string out;
  ASSERT_TRUE(record::ToJson(one, &out));
  // Zero and false fields are left out of an entry, so "a" shows just Disabled. The untouched
  // AppsMemoryReservation map is still written, as {}.
  EXPECT_EQ(out,
            R"({"AppsMemoryReservation":{},"MemoryLimitMap":{"a":{"Disabled":true},"b":{"SizeInMB":800},)"
            R"("c":{"Percentage":28}}})");
}

}  // namespace
}  // namespace util::hal
