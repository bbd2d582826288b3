// The statistics schema names the map-reduce service and the storage
// service write to, taken from their configuration schemas' defaults.
#ifndef HOLLIN_MR_STATS_SCHEMA_NAMES_H_
#define HOLLIN_MR_STATS_SCHEMA_NAMES_H_

#include <string>

namespace tarvex::hollin_mr::stats {

struct SchemaNames {
  std::string HollinClusterStatsSchemaName;
  std::string HollinStorageDomainStatsSchemaName;
  std::string BookKeeperStatsSchemaName;
  std::string OstrelClusterLogicalStatsSchemaName;
  std::string OstrelStorageDomainLogicalStatsSchemaName;
  std::string OstrelClusterTierPhysicalStatsSchemaName;
  std::string OstrelStorageDomainTierPhysicalStatsSchemaName;
  std::string OstrelViewStatsSchemaName;
};
const SchemaNames& Names();

// Takes the names; once.
void InitSchemaNames();

}  // namespace tarvex::hollin_mr::stats

#endif  // HOLLIN_MR_STATS_SCHEMA_NAMES_H_
