/*
 * Updates metric values and writes them as exposition text. Counters and gauges are single
 * atomics, while histograms and summaries guard several fields with a mutex. Serialization goes
 * down from Registry to Family to metric, taking a lock at each level in that order, so code
 * holding a metric's or family's lock must not call back up.
 */
#include "open_util/misc/metrics_registry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tarvex::misc::metrics {

namespace {

// When another thread changed the value first, the failed exchange reloads cur and the sum is
// computed again, so no addition is lost.
void AtomicAdd(std::atomic<double>* a, double v) {
  double cur = a->load();
  while (!a->compare_exchange_weak(cur, cur + v)) {
  }
}

// The steady clock keeps a change of the system time from emptying or stretching a summary's
// window.
int64_t NowMsecs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Header(std::string* out, const std::string& name, const std::string& help, const char* type) {
  *out += "# HELP " + name + " " + EscapeHelp(help) + "\n";
  *out += "# TYPE " + name + " " + type + "\n";
}

// On a shared key b wins, so a metric's own label replaces the family's constant one.
Labels Merge(const Labels& a, const Labels& b) {
  Labels m = a;
  for (const auto& [k, v] : b) m[k] = v;
  return m;
}

}  // namespace

std::string FormatValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Seventeen significant digits let a double be read back exactly: 4.5 prints as 4.5, but 0.1
  // prints as 0.10000000000000001.
  std::snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}

std::string EscapeLabelValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Quotes stay as they are, because help text is not quoted in the format.
std::string EscapeHelp(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string LabelBlock(const Labels& labels, const std::string& extra_name,
                       const std::string& extra_value) {
  // The map sorts the names, so the output order does not depend on how labels were added; an
  // extra label replaces one of the same name.
  Labels all = labels;
  if (!extra_name.empty()) all[extra_name] = extra_value;
  if (all.empty()) return "";
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : all) {
    if (!first) out += ",";
    first = false;
    out += k + "=\"" + EscapeLabelValue(v) + "\"";
  }
  return out + "}";
}

void Counter::Increment(double v) {
  // A counter may not go down, so a negative step is dropped silently.
  if (v < 0) return;
  AtomicAdd(&value_, v);
}

void Gauge::Increment(double v) { AtomicAdd(&value_, v); }

// Sorting and removing duplicates must finish before counts_ is sized, which works because bounds_
// is declared first. Bounds {1, 0.5, 1} become {0.5, 1} with three counts.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_([&bounds] {
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        return bounds;
      }()),
      counts_(bounds_.size() + 1, 0) {}

void Histogram::Observe(double v) {
  std::lock_guard<std::mutex> l(mu_);
  // Finds the first bound not below v, so a value equal to a bound falls in that bucket, as the
  // inclusive "le" label says. With bounds {0.1, 0.5, 1}, 0.7 goes to index 2 and 3 goes to the
  // open bucket at index 3.
  const size_t i = std::lower_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin();
  ++counts_[i];
  sum_ += v;
}

std::vector<uint64_t> Histogram::CumulativeCounts() const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<uint64_t> out(counts_.size());
  uint64_t total = 0;
  // Counts {1, 0, 1, 0} become {1, 1, 2, 2}.
  for (size_t i = 0; i < counts_.size(); ++i) out[i] = total += counts_[i];
  return out;
}

double Histogram::Sum() const {
  std::lock_guard<std::mutex> l(mu_);
  return sum_;
}

// A window of at least 1 ms keeps a fresh observation from expiring in the same millisecond. The
// number of age buckets has no effect.
Summary::Summary(std::vector<Quantile> quantiles, int64_t max_age_msecs, int /*age_buckets*/)
    : quantiles_(std::move(quantiles)), max_age_msecs_(std::max<int64_t>(max_age_msecs, 1)) {}

// The caller holds mu_. Entries are in time order, so dropping from the front is enough.
void Summary::PruneLocked(int64_t now) const {
  while (!window_.empty() && window_.front().first <= now - max_age_msecs_) window_.pop_front();
}

void Summary::Observe(double v) {
  std::lock_guard<std::mutex> l(mu_);
  const int64_t now = NowMsecs();
  // Pruning on each observation keeps the window from growing when nobody reads the summary;
  // count_ and sum_ are never pruned.
  PruneLocked(now);
  window_.emplace_back(now, v);
  ++count_;
  sum_ += v;
}

std::vector<std::pair<double, double>> Summary::Quantiles() const {
  std::lock_guard<std::mutex> l(mu_);
  PruneLocked(NowMsecs());
  std::vector<double> values;
  values.reserve(window_.size());
  for (const auto& [t, v] : window_) values.push_back(v);
  std::sort(values.begin(), values.end());
  std::vector<std::pair<double, double>> out;
  for (const auto& q : quantiles_) {
    if (values.empty()) {
      out.emplace_back(q.quantile, std::nan(""));
      continue;
    }
    // Nearest rank: for values {1, 3}, quantile 0.5 gives rank 1 and value 1, and 0.9 gives
    // ceil(1.8) = 2 and value 3. The clamp keeps quantile 0 at the first value.
    size_t rank = static_cast<size_t>(std::ceil(q.quantile * values.size()));
    rank = std::min(std::max<size_t>(rank, 1), values.size());
    out.emplace_back(q.quantile, values[rank - 1]);
  }
  return out;
}

uint64_t Summary::Count() const {
  std::lock_guard<std::mutex> l(mu_);
  return count_;
}

double Summary::Sum() const {
  std::lock_guard<std::mutex> l(mu_);
  return sum_;
}

template <>
void Family<Counter>::Serialize(std::string* out) const {
  std::lock_guard<std::mutex> l(mu_);
  Header(out, name_, help_, "counter");
  for (const auto& [labels, m] : metrics_) {
    *out += name_ + LabelBlock(Merge(const_labels_, labels)) + " " + FormatValue(m->Value()) + "\n";
  }
}

template <>
void Family<Gauge>::Serialize(std::string* out) const {
  std::lock_guard<std::mutex> l(mu_);
  Header(out, name_, help_, "gauge");
  for (const auto& [labels, m] : metrics_) {
    *out += name_ + LabelBlock(Merge(const_labels_, labels)) + " " + FormatValue(m->Value()) + "\n";
  }
}

template <>
void Family<Histogram>::Serialize(std::string* out) const {
  std::lock_guard<std::mutex> l(mu_);
  Header(out, name_, help_, "histogram");
  for (const auto& [labels, m] : metrics_) {
    const Labels all = Merge(const_labels_, labels);
    // One snapshot supplies both the buckets and _count, so the +Inf bucket and the count agree
    // while other threads observe.
    const auto counts = m->CumulativeCounts();
    for (size_t i = 0; i < counts.size(); ++i) {
      const std::string le = i < m->bounds().size() ? FormatValue(m->bounds()[i]) : "+Inf";
      *out += name_ + "_bucket" + LabelBlock(all, "le", le) + " " +
              FormatValue(static_cast<double>(counts[i])) + "\n";
    }
    *out += name_ + "_sum" + LabelBlock(all) + " " + FormatValue(m->Sum()) + "\n";
    *out += name_ + "_count" + LabelBlock(all) + " " +
            FormatValue(static_cast<double>(counts.back())) + "\n";
  }
}

// The quantiles cover the recent window, while _sum and _count cover the summary's whole life.
template <>
void Family<Summary>::Serialize(std::string* out) const {
  std::lock_guard<std::mutex> l(mu_);
  Header(out, name_, help_, "summary");
  for (const auto& [labels, m] : metrics_) {
    const Labels all = Merge(const_labels_, labels);
    for (const auto& [q, v] : m->Quantiles()) {
      *out += name_ + LabelBlock(all, "quantile", FormatValue(q)) + " " + FormatValue(v) + "\n";
    }
    *out += name_ + "_sum" + LabelBlock(all) + " " + FormatValue(m->Sum()) + "\n";
    *out += name_ + "_count" + LabelBlock(all) + " " +
            FormatValue(static_cast<double>(m->Count())) + "\n";
  }
}

std::string Registry::Serialize() const {
  std::lock_guard<std::mutex> l(mu_);
  std::string out;
  for (const auto& f : families_) f->Serialize(&out);
  return out;
}

}  // namespace tarvex::misc::metrics
