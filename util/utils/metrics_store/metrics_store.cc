#include "util/utils/metrics_store/metrics_store.h"

#include <algorithm>
#include <mutex>

#include "util/utils/panic.h"

namespace util::utils::metrics_store {

util::errors::Error Registry::Register(const std::string& collector) {
  std::lock_guard<std::mutex> l(mu_);
  if (std::find(collectors_.begin(), collectors_.end(), collector) != collectors_.end())
    return util::errors::Error::New("duplicate metrics collector registration attempted");
  collectors_.push_back(collector);
  return {};
}

std::vector<std::string> Registry::Collectors() const {
  std::lock_guard<std::mutex> l(mu_);
  return collectors_;
}

MetricsStore::MetricsStore() : default_registry_(std::make_shared<Registry>()) {
  {
    std::unique_lock<std::shared_mutex> l(lock_);
    registry_map_["default"] = default_registry_;
  }
  for (const char* c : {"process", "runtime"}) {
    if (auto err = default_registry_->Register(c)) Panic(err.Message());
  }
}

std::shared_ptr<Registry> MetricsStore::Get(const std::string& name) const {
  std::shared_lock<std::shared_mutex> l(lock_);
  auto it = registry_map_.find(name);
  return it == registry_map_.end() ? nullptr : it->second;
}

MetricsStore& GlobalMetricsStore() {
  static MetricsStore* s = new MetricsStore();
  return *s;
}

namespace {
const bool kMade = (GlobalMetricsStore(), true);
}

}  // namespace util::utils::metrics_store
