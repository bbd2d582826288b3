// Process-wide store of metric registries, filled at start-up with a
// "default" registry that holds the process and runtime collectors.
#ifndef UTIL_UTILS_METRICS_STORE_METRICS_STORE_H_
#define UTIL_UTILS_METRICS_STORE_METRICS_STORE_H_

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::utils::metrics_store {

// A registry of named collectors.
class Registry {
 public:
  // Fails when a collector of that name is already registered.
  util::errors::Error Register(const std::string& collector);
  std::vector<std::string> Collectors() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> collectors_;
};

class MetricsStore {
 public:
  MetricsStore();
  std::shared_ptr<Registry> Default() const { return default_registry_; }
  // The registry filed under name; empty when none.
  std::shared_ptr<Registry> Get(const std::string& name) const;

 private:
  std::map<std::string, std::shared_ptr<Registry>> registry_map_;
  std::shared_ptr<Registry> default_registry_;
  mutable std::shared_mutex lock_;
};

MetricsStore& GlobalMetricsStore();

}  // namespace util::utils::metrics_store

#endif  // UTIL_UTILS_METRICS_STORE_METRICS_STORE_H_
