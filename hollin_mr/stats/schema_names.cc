/*
 * Keeps one process-wide record of schema names, filled from the defaults of two configuration
 * messages and handed out read-only. The strings are empty until InitSchemaNames has run, so it
 * must come before the first reader of Names().
 */
#include "hollin_mr/stats/schema_names.h"

#include "hollin/mr/infra/stats/mr_stats_config.pb.h"
#include "ostrel/stats/ostrel_stats_config.pb.h"

namespace tarvex::hollin_mr::stats {

namespace {
SchemaNames& State() {
  // Allocated on first use and never deleted, so references from Names() stay valid even while
  // other statics are destroyed at exit.
  static auto* n = new SchemaNames();
  return *n;
}
}  // namespace

const SchemaNames& Names() { return State(); }

void InitSchemaNames() {
  static bool done = false;
  if (done) return;
  done = true;
  // Nothing is set on these two messages, so each getter returns the default its schema declares.
  const tarvex::hollin::mr::stats::SchemaNamesProto hollinDefaults;
  const tarvex::ostrel::stats::OstrelStatsConfigProto ostrelDefaults;
  SchemaNames& n = State();
  n.HollinClusterStatsSchemaName = hollinDefaults.hollin_cluster_stats_schema_name();
  n.HollinStorageDomainStatsSchemaName = hollinDefaults.hollin_storage_domain_stats_schema_name();
  n.BookKeeperStatsSchemaName = hollinDefaults.bookkeeper_stats_schema_name();
  n.OstrelClusterLogicalStatsSchemaName = ostrelDefaults.cluster_logical_stats_schema_name();
  n.OstrelStorageDomainLogicalStatsSchemaName = ostrelDefaults.viewbox_logical_stats_schema_name();
  n.OstrelClusterTierPhysicalStatsSchemaName = ostrelDefaults.cluster_tier_physical_stats_schema_name();
  n.OstrelStorageDomainTierPhysicalStatsSchemaName = ostrelDefaults.viewbox_tier_physical_stats_schema_name();
  n.OstrelViewStatsSchemaName = ostrelDefaults.view_stats_schema_name();
}

}  // namespace tarvex::hollin_mr::stats
