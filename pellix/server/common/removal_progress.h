// Progress texts of a node or disk removal: for the services whose remaining
// data can be measured, which statistics to read and how the latest values,
// the baseline taken when the removal began and the average rate become a
// ComponentRemovalProgress.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pellix/server/common/status.rec.h"

namespace pellix::server::common {

struct serviceStatsConfig;

// (entry, latest values by metric name, baseline, average progress per
// second) → a new record, or none when a metric of the entry is missing.
using RemovalProgressFormatter = std::unique_ptr<ComponentRemovalProgress> (*)(
    const serviceStatsConfig& entry, const std::map<std::string, int64_t>& latest, int64_t baseline,
    double avgPerSec);

// One watched service.
struct serviceStatsConfig {
  std::string Schema;                  // statistics schema of its metrics
  std::vector<std::string> MetricNameVec;  // the first is the quantity still to move
  RemovalProgressFormatter Callback = nullptr;
  std::string Name;
  bool IsAggregatedStat = false;
};

// The watched services by name, built on first use and never changed.
const std::map<std::string, serviceStatsConfig>& serviceStatsConfigMap();

std::unique_ptr<ComponentRemovalProgress> handleChunkRepoStats(const serviceStatsConfig& entry,
                                                               const std::map<std::string, int64_t>& latest,
                                                               int64_t baseline, double avgPerSec);
std::unique_ptr<ComponentRemovalProgress> handleZorrelStats(const serviceStatsConfig& entry,
                                                            const std::map<std::string, int64_t>& latest,
                                                            int64_t baseline, double avgPerSec);
std::unique_ptr<ComponentRemovalProgress> handleWendleStats(const serviceStatsConfig& entry,
                                                            const std::map<std::string, int64_t>& latest,
                                                            int64_t baseline, double avgPerSec);

// The baseline as the progress text shows it: "computing..." for 0, else in
// human-readable byte units (bytes) or in decimal.
std::string formatBaselineDataStr(int64_t value, bool bytes);

}  // namespace pellix::server::common
