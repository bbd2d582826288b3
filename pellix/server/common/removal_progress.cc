/*
 * Turns raw statistics of services that are being drained into progress records. A caller picks an
 * entry from serviceStatsConfigMap and calls its Callback with that entry and the latest values.
 * The handler collects the metrics in the entry's order, words the text, and leaves percentage and
 * remaining time to Progress. Nothing is kept between calls; the table is the one shared object
 * and is constant.
 */
#include "pellix/server/common/removal_progress.h"

#include "util/record/text.h"
#include "util/utils/version_util.h"

namespace pellix::server::common {

namespace {

// The entry's metrics in order, or false when one is missing.
bool Metrics(const serviceStatsConfig& entry, const std::map<std::string, int64_t>& latest,
             std::vector<int64_t>* out) {
  // The order of the names decides what m[0] and m[1] mean in the handlers. When a name is
  // missing, out may already hold earlier values, so callers drop it on false.
  for (const auto& name : entry.MetricNameVec) {
    auto it = latest.find(name);
    if (it == latest.end()) return false;
    out->push_back(it->second);
  }
  // An entry without metric names counts as missing too, so after true m[0] may be read.
  return !out->empty();
}

std::unique_ptr<ComponentRemovalProgress> Progress(const serviceStatsConfig& entry, std::string text,
                                                   int64_t current, int64_t baseline, double avgPerSec) {
  auto p = std::make_unique<ComponentRemovalProgress>();
  p->ServiceName = entry.Name;
  p->RemovalProgress = std::move(text);
  // Without a baseline, or when the remainder has not fallen below it, the percentage keeps its
  // default instead of turning negative. Fractions are cut: 333 left of 1000 gives 66.
  if (current < baseline && baseline > 0)
    p->ProgressPercentage =
        static_cast<int64_t>(static_cast<double>(baseline - current) / static_cast<double>(baseline) * 100);
  // A rate of zero or less gives no estimate. 333 left at 2.5 per second gives 133 seconds.
  if (avgPerSec > 0) p->TimeRemaining = static_cast<int64_t>(static_cast<double>(current) / avgPerSec);
  return p;
}

}  // namespace

std::string formatBaselineDataStr(int64_t value, bool bytes) {
  // A baseline of 0 is taken as not measured yet, not as nothing to move.
  if (value == 0) return "computing...";
  if (bytes) return util::utils::ConvertBytesToHumanReadableUnits(&value);
  return std::to_string(value);
}

std::unique_ptr<ComponentRemovalProgress> handleChunkRepoStats(const serviceStatsConfig& entry,
                                                               const std::map<std::string, int64_t>& latest,
                                                               int64_t baseline, double avgPerSec) {
  std::vector<int64_t> m;
  // The text needs bytes and file count; the size check guards m[1] against an entry that lists a
  // single metric.
  if (!Metrics(entry, latest, &m) || m.size() < 2) return nullptr;
  std::string text = record::GoSprintf("%s(%d files) remaining. Initial : %s",
                                       {util::utils::ConvertBytesToHumanReadableUnits(&m[0]), m[1],
                                        formatBaselineDataStr(baseline, true)});
  return Progress(entry, std::move(text), m[0], baseline, avgPerSec);
}

std::unique_ptr<ComponentRemovalProgress> handleZorrelStats(const serviceStatsConfig& entry,
                                                            const std::map<std::string, int64_t>& latest,
                                                            int64_t baseline, double avgPerSec) {
  std::vector<int64_t> m;
  if (!Metrics(entry, latest, &m)) return nullptr;
  // Epochs are a plain count, so the baseline is printed in decimal, not in byte units.
  std::string text = record::GoSprintf("Number of epochs %d remaining. Initial(epochs) : %s",
                                       {m[0], formatBaselineDataStr(baseline, false)});
  return Progress(entry, std::move(text), m[0], baseline, avgPerSec);
}

std::unique_ptr<ComponentRemovalProgress> handleWendleStats(const serviceStatsConfig& entry,
                                                            const std::map<std::string, int64_t>& latest,
                                                            int64_t baseline, double avgPerSec) {
  std::vector<int64_t> m;
  if (!Metrics(entry, latest, &m)) return nullptr;
  std::string text = record::GoSprintf("Number of buckets per entity %d remaining. Initial(buckets) : %s",
                                       {m[0], formatBaselineDataStr(baseline, false)});
  return Progress(entry, std::move(text), m[0], baseline, avgPerSec);
}

const std::map<std::string, serviceStatsConfig>& serviceStatsConfigMap() {
  // Never deleted, so references to entries stay valid while other static objects are destroyed at
  // exit. Key and Name must agree, because Progress reports the Name.
  static const auto* table = new std::map<std::string, serviceStatsConfig>{
      {"ChunkRepository",
       {"FaultTolerance", {"ChunkFileBytes:Total", "NumChunkFiles:Total"}, &handleChunkRepoStats, "ChunkRepository",
        false}},
      {"Zorrel", {"FaultTolerance", {"NumZorrelEpochs:Total"}, &handleZorrelStats, "Zorrel", true}},
      {"Wendle", {"kWendleMasterStats", {"kBucketsPerEntity"}, &handleWendleStats, "Wendle", false}},
  };
  return *table;
}

}  // namespace pellix::server::common
