// Named components' metrics for the /metrics page.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/stats.h"
#include "open_util/misc/metrics_registry.h"

DECLARE_bool(metrics_exporter_disable_unique_check);
DECLARE_double(metrics_exporter_summary_error_tolerance);

namespace tarvex::misc {

class MetricsExporter {
 public:
  using Labels = metrics::Labels;

  explicit MetricsExporter(std::string component_name);
  ~MetricsExporter();
  MetricsExporter(const MetricsExporter&) = delete;
  MetricsExporter& operator=(const MetricsExporter&) = delete;

  metrics::Counter* CreateOrGetCounter(const std::string& name, const std::string& help,
                                       const Labels& labels);
  metrics::Gauge* CreateOrGetGauge(const std::string& name, const std::string& help,
                                   const Labels& labels);
  metrics::Histogram* CreateOrGetHistogram(const std::string& name, const std::string& help,
                                           const std::vector<double>& bounds,
                                           const Labels& labels);
  metrics::Summary* CreateOrGetSummary(const std::string& name, const std::string& help,
                                       const Labels& labels, int32_t max_age_secs,
                                       int32_t age_buckets, const std::vector<double>& quantiles);
  std::string GetAllMetrics() const { return registry_->Serialize(); }
  void VerifyMetricNameAndLabels(const std::string& name, const Labels& labels) const;

  static void Unregister(const std::string& component_name);
  static std::string GetAllMetricFamilies();
  static void AddUptime(bool is_master, const std::string& service);
  static std::string ConvertHistogramToSummary(
      const std::string& component_name,
      const std::map<std::string, SlidingWindowHistogram>& histograms);

  // The /metrics page body.
  static std::string MetricsPage();

 private:
  template <typename T, typename... Args>
  T* CreateOrGet(const std::string& name, const std::string& help, const Labels& labels,
                 std::map<std::pair<std::string, Labels>, T*>* table, Args&&... args);

  const std::string component_name_;
  std::shared_ptr<metrics::Registry> registry_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, Labels>, metrics::Summary*> summary_map_;
  std::map<std::pair<std::string, Labels>, metrics::Histogram*> histogram_map_;
  std::map<std::pair<std::string, Labels>, metrics::Counter*> counter_map_;
  std::map<std::pair<std::string, Labels>, metrics::Gauge*> gauge_map_;
};

}  // namespace tarvex::misc
