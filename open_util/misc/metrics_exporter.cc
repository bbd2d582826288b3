/*
 * Keeps a process-wide table of metric registries, one per component name, and renders them as the
 * text of the metrics page. An exporter enters its registry on construction and removes the entry
 * on destruction. The CreateOrGet calls share one template that looks a metric up by name and
 * labels and adds it to the registry on first use. MetricsPage joins the registries with the
 * SunRPC figures and the tracer's latency histograms, the latter rewritten as summaries. The
 * table's mutex and an exporter's own spin lock guard separate state.
 */
#include "open_util/misc/metrics_exporter.h"

#include <regex>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/mem_tracer.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/sunrpc_transport_metrics.h"

// True by default, so a duplicate component name only logs a warning; false makes it fatal.
DEFINE_bool(metrics_exporter_disable_unique_check, true,
            "Set to true to disable the check that a metrics exporter with the same component "
            "name already exists in the service. Enable this only for the UTs.");
// Applied alike to the quantiles of a summary, and read when the summary is requested, so a later
// change does not alter one that exists.
DEFINE_double(metrics_exporter_summary_error_tolerance, 0.05,
              "It defines the accuracy of the value that will be computed for the quantile. "
              "Value should be between 0 and 1. Value of 0.01 means 1% error is tolerated.");

namespace tarvex::misc {

namespace {

// The mutex guards the map, not the registries. These are shared pointers, so a caller can copy
// one out and go on using it after letting go of the lock.
struct RegistryTable {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<metrics::Registry>> registries;
};

// The metrics page, installed with the first registry.
void MetricsHandler(net::HttpRpc::Ptr rpc) {
  rpc->response()->Send(net::HttpRpc::Response::kOK, MetricsExporter::MetricsPage());
}

RegistryTable* Table() {
  // Built once, on first use, even with several threads. It is not deleted, so exporters destroyed
  // during process exit can still reach it.
  static RegistryTable* table = [] {
    auto* t = new RegistryTable();
    net::HttpServer::HttpDefaultHandlers::g_metricsz_handler.exchange(&MetricsHandler);
    return t;
  }();
  return table;
}

// Names start with a letter, underscore or colon; digits may follow. Compiled once, as building a
// regex is costly.
const std::regex& NamePattern() {
  static const std::regex* pattern = new std::regex("[a-zA-Z_:][a-zA-Z0-9_:]*");
  return *pattern;
}

}  // namespace

MetricsExporter::MetricsExporter(std::string component_name)
    : component_name_(std::move(component_name)),
      registry_(std::make_shared<metrics::Registry>()),
      lock_("") {
  RegistryTable* t = Table();
  std::lock_guard<std::mutex> l(t->mu);
  // emplace leaves an existing entry alone, so with a duplicate name the first registry stays in
  // the table.
  if (!t->registries.emplace(component_name_, registry_).second) {
    const std::string msg = "A metric exporter with component name: " + component_name_ +
                            " already exists in the service.";
    if (!FLAGS_metrics_exporter_disable_unique_check) LOG(FATAL) << msg;
    LOG(WARNING) << msg;
  }
}

MetricsExporter::~MetricsExporter() { Unregister(component_name_); }

// The component's metrics are off the page from here on. An unknown name is ignored.
void MetricsExporter::Unregister(const std::string& component_name) {
  RegistryTable* t = Table();
  std::lock_guard<std::mutex> l(t->mu);
  t->registries.erase(component_name);
}

// Finds a metric under the shared lock and takes the exclusive one only to add it. The key is the
// name without the component prefix, plus the labels. Help text and extra arguments such as bounds
// count only at creation: a later call with the same key gets the existing metric whatever it
// passes.
template <typename T, typename... Args>
T* MetricsExporter::CreateOrGet(const std::string& name, const std::string& help,
                                const Labels& labels, MetricMap<MetricWrapper<T>>* table,
                                const char* check_text, Args&&... args) {
  MetricKey metric_key(name, labels);
  thread::ScopedSpinLocker sl(&lock_, true);
  auto it = table->find(metric_key);
  if (it != table->end()) return it->second.metric;
  // Upgrade: in place when this caller is the only shared holder.
  if (thread::Atomic::CompareAndSwap(lock_.value_word(), 1, -1) != 1) {
    // The shared hold must go first, since waiting for exclusive access while keeping it would
    // block on itself. Another thread may add the same metric in that gap, hence the second
    // lookup. The in-place upgrade leaves no gap and needs none.
    sl.Unlock();
    sl.Lock(false);
    it = table->find(metric_key);
    if (it != table->end()) return it->second.metric;
  }
  // The component name becomes the prefix: component "rpc" and name "calls" give "rpc_calls".
  auto* family = registry_->AddFamily<T>(component_name_ + "_" + name, help,
                                         {{"component", component_name_}});
  T* metric = family->Add(labels, std::forward<Args>(args)...);
  // The key was absent and the lock is exclusive, so a failed insert means a broken invariant and
  // ends the process. The key is moved only here, after its last lookup.
  if (!table->emplace(std::move(metric_key), MetricWrapper<T>{metric}).second) {
    LOG(FATAL) << "Check failed: " << check_text << " ";
  }
  return metric;
}

metrics::Counter* MetricsExporter::CreateOrGetCounter(const std::string& name,
                                                      const std::string& help,
                                                      const Labels& labels) {
  return CreateOrGet(name, help, labels, &counter_map_,
                     "counter_map_.emplace(metric_key, move(counter_wrapper)).second");
}

metrics::Gauge* MetricsExporter::CreateOrGetGauge(const std::string& name, const std::string& help,
                                                  const Labels& labels) {
  return CreateOrGet(name, help, labels, &gauge_map_,
                     "gauge_map_.emplace(metric_key, move(gauge_wrapper)).second");
}

metrics::Histogram* MetricsExporter::CreateOrGetHistogram(const std::string& name,
                                                          const std::string& help,
                                                          const std::vector<double>& bounds,
                                                          const Labels& labels) {
  return CreateOrGet(name, help, labels, &histogram_map_,
                     "histogram_map_.emplace(metric_key, move(histogram_wrapper)).second", bounds);
}

metrics::Summary* MetricsExporter::CreateOrGetSummary(const std::string& name,
                                                      const std::string& help,
                                                      const Labels& labels, int32_t max_age_secs,
                                                      int32_t age_buckets,
                                                      const std::vector<double>& quantiles) {
  std::vector<metrics::Summary::Quantile> objectives;
  for (double q : quantiles) {
    objectives.push_back({q, FLAGS_metrics_exporter_summary_error_tolerance});
  }
  // Seconds become milliseconds. The cast comes before the multiplication because 3,000,000 s is
  // 3,000,000,000 ms, which does not fit in 32 bits.
  return CreateOrGet(name, help, labels, &summary_map_,
                     "summary_map_.emplace(metric_key, move(summary_wrapper)).second", std::move(objectives),
                     static_cast<int64_t>(max_age_secs) * 1000, age_buckets);
}

// Ends the process at the first bad name. The whole string has to match, so "1st" and "a-b" fail
// while "_a:1" passes. Label values are not checked.
void MetricsExporter::VerifyMetricNameAndLabels(const std::string& name,
                                                const Labels& labels) const {
  if (!std::regex_match(name, NamePattern())) {
    LOG(FATAL) << "Metric name: " << name
               << " does not comply with the permissible naming convention.";
  }
  for (const auto& [label, value] : labels) {
    if (!std::regex_match(label, NamePattern())) {
      LOG(FATAL) << "Label name: " << label
                 << " does not comply with the permissible naming convention.";
    }
  }
}

// Holds the table lock throughout, so exporters cannot come or go meanwhile. The map is unordered,
// so the order of components is not fixed.
std::string MetricsExporter::GetAllMetricFamilies() {
  RegistryTable* t = Table();
  std::lock_guard<std::mutex> l(t->mu);
  std::string out;
  for (const auto& [name, registry] : t->registries) out += registry->Serialize();
  return out;
}

void MetricsExporter::AddUptime(bool is_master, const std::string& service) {
  std::shared_ptr<metrics::Registry> registry;
  {
    RegistryTable* t = Table();
    std::lock_guard<std::mutex> l(t->mu);
    // Uses the "process" entry if there is one and creates it otherwise, so repeated calls add to
    // the same registry.
    auto& slot = t->registries["process"];
    if (!slot) slot = std::make_shared<metrics::Registry>();
    registry = slot;
  }
  auto* family = registry->AddFamily<metrics::Gauge>(
      "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
      {{"component", "process"}});
  // Labels appear only when they say something: no is_master="false" and no empty service.
  Labels labels;
  if (is_master) labels["is_master"] = "true";
  if (!service.empty()) labels["service"] = service;
  // The time of this call in whole seconds; the integer division drops the fraction, so 5,999,999
  // us gives 5.
  family->Add(labels)->Set(static_cast<double>(WallTime::NowUsecs() / 1000000));
}

// Writes a HELP and a TYPE line once, then a count, a sum and three quantile lines per label. An
// empty map gives an empty string, so no header stands without samples.
std::string MetricsExporter::ConvertHistogramToSummary(
    const std::string& component_name,
    const std::map<std::string, SlidingWindowHistogram>& histograms) {
  if (histograms.empty()) return "";
  const std::string& c = component_name;
  std::string out = "# HELP " + c + "_latency Op execution latency\n";
  out += "# TYPE " + c + "_latency summary\n";
  for (const auto& [label, hist] : histograms) {
    // Works on a copy, leaving the caller's map as it was.
    SlidingWindowHistogram h = hist;
    const int64_t now = WallTime::NowUsecs();
    auto [count, sum] = h.GetBucketInfo(-1, now);
    const std::string l = metrics::EscapeLabelValue(label);
    // Shared by the count and sum lines, and ends with the space that separates labels from the
    // value. The quantile lines need one more label, so they build their own.
    const std::string block = "{component=\"" + metrics::EscapeLabelValue(c) +
                              "\",tracer_label=\"" + l + "\",type=\"mem_tracer\"} ";
    out += c + "_latency_count" + block + std::to_string(count) + "\n";
    out += c + "_latency_sum" + block + StringPrintf("%f", static_cast<double>(sum)) + "\n";
    const int64_t now2 = WallTime::NowUsecs();
    // "%f" prints six decimals, so 0.5 appears as quantile="0.500000".
    for (double q : {0.5, 0.95, 0.99}) {
      out += c + "_latency{component=\"" + metrics::EscapeLabelValue(c) + "\",tracer_label=\"" +
             l + "\",type=\"mem_tracer\",quantile=\"" + StringPrintf("%f", q) + "\"} " +
             StringPrintf("%f", static_cast<double>(h.GetQuantile(q, now2))) + "\n";
    }
  }
  return out;
}

std::string MetricsExporter::MetricsPage() {
  std::string out = GetAllMetricFamilies();
  // Only looks for the SunRPC registry and does not create it; a process that has none gets no
  // such section.
  if (auto* sunrpc = net::SunRpcTransportMetricsRegistry::SingletonIfCreated()) {
    out += sunrpc->ExportText();
  }
  // The trace summaries come last, computed now.
  for (const auto& [component, histograms] : MemTracer::GetMetricsForExport()) {
    // Escaping of label values happens in the callee, so names are passed on as they are.
    out += ConvertHistogramToSummary(component, histograms);
  }
  return out;
}

}  // namespace tarvex::misc
