// Named components' metrics for the /metrics page.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/stats.h"
#include "open_util/misc/metrics_registry.h"
#include "open_util/thread/spin_lock.h"

// Gives a component its own metrics registry and turns it into page text. The CreateOrGet
// functions take a name, help text and labels; four maps, one per metric kind and keyed by name
// and labels, hold the pointers already handed out. GetAllMetrics serializes this exporter's
// registry alone, while the static functions work across components or build page text that needs
// no exporter object. The exporter's name ties the two sides together, since Unregister takes the
// name and not an object.
DECLARE_bool(metrics_exporter_disable_unique_check);
DECLARE_double(metrics_exporter_summary_error_tolerance);

namespace tarvex::misc {

// A component's metrics, created on first request by name and labels and
// listed on /metrics under the component's name. Any thread may use it;
// lookups hold the exporter's lock shared, creations exclusive.
class MetricsExporter {
 public:
  using Labels = metrics::Labels;
  using MetricKey = std::pair<std::string, Labels>;
  // Hashes the metric name alone.
  struct MetricHasher {
    // Equal keys still hash alike, as the hash contract needs. Label sets of one name share a
    // bucket, and MetricComparator tells them apart by comparing the labels.
    size_t operator()(const MetricKey& key) const { return std::hash<std::string>()(key.first); }
  };
  struct MetricComparator {
    bool operator()(const MetricKey& a, const MetricKey& b) const {
      return a.first == b.first && a.second == b.second;
    }
  };
  // Holds a plain pointer, so erasing a map entry frees nothing; a metric made by a Family is
  // owned by that Family.
  template <typename T>
  struct MetricWrapper {
    T* metric;
  };
  using SummaryWrapper = MetricWrapper<metrics::Summary>;
  using HistogramWrapper = MetricWrapper<metrics::Histogram>;
  using CounterWrapper = MetricWrapper<metrics::Counter>;
  using GaugeWrapper = MetricWrapper<metrics::Gauge>;
  template <typename W>
  using MetricMap = std::unordered_map<MetricKey, W, MetricHasher, MetricComparator>;

  explicit MetricsExporter(std::string component_name);
  ~MetricsExporter();
  // A copy would leave two exporters with one registry and one component name.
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
  // Does not take lock_, because the registry guards its families with its own mutex.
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
  // The table's type is tied to T, so passing the gauge map while asking for a counter does not
  // compile.
  template <typename T, typename... Args>
  T* CreateOrGet(const std::string& name, const std::string& help, const Labels& labels,
                 MetricMap<MetricWrapper<T>>* table, const char* check_text, Args&&... args);

  const std::string component_name_;
  // Shared ownership lets another holder of the pointer serialize the metrics after the exporter
  // is gone.
  std::shared_ptr<metrics::Registry> registry_;
  thread::SpinLock lock_;
  MetricMap<SummaryWrapper> summary_map_;
  MetricMap<HistogramWrapper> histogram_map_;
  MetricMap<CounterWrapper> counter_map_;
  MetricMap<GaugeWrapper> gauge_map_;
};

}  // namespace tarvex::misc
