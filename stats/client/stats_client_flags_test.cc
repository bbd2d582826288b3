/*
 * Checks two tables that Init calls fill: the map from rollup-function names to their enum
 * numbers, and the default names of the statistics schemas. Each test calls its own Init function
 * first and then compares exact literals.
 */
#include "stats/client/stats_client_flags.h"

#include <gtest/gtest.h>

#include "hollin_mr/stats/schema_names.h"

namespace tarvex::stats::client {
namespace {

TEST(StatsClientTest, RollupFunctionNames) {
  InitStatsClient();
  const auto& m = RollupFunctionStringToProto();
  EXPECT_EQ(m.size(), 9u);
  EXPECT_EQ(m.at("kPct95"), 6);
  // Only the short spelling is a key, and the kRollupFunctionCount name is none; count() tests for
  // absence without the exception at() would throw.
  EXPECT_EQ(m.count("kPercentile95"), 0u);
  EXPECT_EQ(m.count("kRollupFunctionCount"), 0u);
  EXPECT_EQ(m.at("kRate"), 8);
  EXPECT_EQ(m.at("kSum"), 0);
}

TEST(StatsClientTest, SchemaNamesAreTheSchemasDefaults) {
  tarvex::hollin_mr::stats::InitSchemaNames();
  const auto& n = tarvex::hollin_mr::stats::Names();
  EXPECT_EQ(n.HollinClusterStatsSchemaName, "HollinV2ClusterStats");
  EXPECT_EQ(n.HollinStorageDomainStatsSchemaName, "HollinViewBoxStats");
  EXPECT_EQ(n.BookKeeperStatsSchemaName, "BookKeeperStats");
  EXPECT_EQ(n.OstrelClusterLogicalStatsSchemaName, "kOstrelClusterLogicalStats");
  EXPECT_EQ(n.OstrelStorageDomainLogicalStatsSchemaName, "kOstrelViewBoxLogicalStats");
  EXPECT_EQ(n.OstrelClusterTierPhysicalStatsSchemaName, "kOstrelClusterTierPhysicalStats");
  EXPECT_EQ(n.OstrelStorageDomainTierPhysicalStatsSchemaName, "kOstrelViewBoxTierPhysicalStats");
  EXPECT_EQ(n.OstrelViewStatsSchemaName, "kOstrelViewLogicalStats");
}

}  // namespace
}  // namespace tarvex::stats::client
