// A small metric registry: counters, gauges, histograms and summaries in
// labelled families, written in the Prometheus text exposition format.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarvex::misc::metrics {

using Labels = std::map<std::string, std::string>;

class Counter {
 public:
  void Increment(double v = 1.0);
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

class Gauge {
 public:
  void Set(double v) { value_.store(v); }
  void Increment(double v = 1.0);
  void Decrement(double v = 1.0) { Increment(-v); }
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds);
  void Observe(double v);
  // Cumulative counts per bound, then the total; and the sum.
  std::vector<uint64_t> CumulativeCounts() const;
  double Sum() const;
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  const std::vector<double> bounds_;
  mutable std::mutex mu_;
  std::vector<uint64_t> counts_;  // one per bound plus the open bucket
  double sum_ = 0;
};

class Summary {
 public:
  struct Quantile {
    double quantile;
    double error;
  };
  // Quantiles over the observations of the last 'max_age_msecs'.
  Summary(std::vector<Quantile> quantiles, int64_t max_age_msecs, int age_buckets);
  void Observe(double v);
  // (quantile, value) pairs, then count and sum over all observations.
  std::vector<std::pair<double, double>> Quantiles() const;
  uint64_t Count() const;
  double Sum() const;

 private:
  void PruneLocked(int64_t now_msecs) const;

  const std::vector<Quantile> quantiles_;
  const int64_t max_age_msecs_;
  mutable std::mutex mu_;
  mutable std::deque<std::pair<int64_t, double>> window_;
  uint64_t count_ = 0;
  double sum_ = 0;
};

class FamilyBase {
 public:
  FamilyBase(std::string name, std::string help, Labels const_labels)
      : name_(std::move(name)), help_(std::move(help)), const_labels_(std::move(const_labels)) {}
  virtual ~FamilyBase() = default;
  virtual void Serialize(std::string* out) const = 0;
  const std::string& name() const { return name_; }
  const Labels& const_labels() const { return const_labels_; }

 protected:
  const std::string name_;
  const std::string help_;
  const Labels const_labels_;
};

template <typename T>
class Family : public FamilyBase {
 public:
  using FamilyBase::FamilyBase;
  template <typename... Args>
  T* Add(const Labels& labels, Args&&... args) {
    std::lock_guard<std::mutex> l(mu_);
    auto& slot = metrics_[labels];
    if (!slot) slot = std::make_unique<T>(std::forward<Args>(args)...);
    return slot.get();
  }
  void Serialize(std::string* out) const override;

 private:
  mutable std::mutex mu_;
  std::map<Labels, std::unique_ptr<T>> metrics_;
};

template <>
void Family<Counter>::Serialize(std::string* out) const;
template <>
void Family<Gauge>::Serialize(std::string* out) const;
template <>
void Family<Histogram>::Serialize(std::string* out) const;
template <>
void Family<Summary>::Serialize(std::string* out) const;

// A set of families; adding a family whose name and constant labels match
// an existing one returns that family.
class Registry {
 public:
  template <typename T>
  Family<T>* AddFamily(const std::string& name, const std::string& help,
                       const Labels& const_labels) {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& f : families_) {
      if (f->name() == name && f->const_labels() == const_labels) {
        if (auto* typed = dynamic_cast<Family<T>*>(f.get())) return typed;
      }
    }
    families_.push_back(std::make_unique<Family<T>>(name, help, const_labels));
    return static_cast<Family<T>*>(families_.back().get());
  }
  // The text of every family, in the order they were added.
  std::string Serialize() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<FamilyBase>> families_;
};

// Text helpers of the exposition format.
std::string FormatValue(double v);
std::string EscapeLabelValue(const std::string& v);
std::string EscapeHelp(const std::string& v);
std::string LabelBlock(const Labels& labels, const std::string& extra_name = "",
                       const std::string& extra_value = "");

}  // namespace tarvex::misc::metrics
