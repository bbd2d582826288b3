// Per-endpoint stubs, made once by a creator and handed out by index or at
// random.
#pragma once

#include <glog/logging.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/base/random.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

template <typename Stub, typename Context>
class StubCache {
 public:
  using StubCreator =
      std::function<std::shared_ptr<Stub>(std::shared_ptr<const TcpEndpoint>, std::shared_ptr<Context>)>;
  using ReleaseCallback = std::function<void(std::shared_ptr<Stub>)>;

  StubCache(std::shared_ptr<const TcpEndpoint> own_endpoint, std::shared_ptr<Context> context,
            StubCreator stub_creator, ReleaseCallback release_cb, int stubs_per_endpoint)
      : own_endpoint_(std::move(own_endpoint)),
        context_(std::move(context)),
        stub_creator_(std::move(stub_creator)),
        release_cb_(std::move(release_cb)),
        stubs_per_endpoint_(stubs_per_endpoint),
        random_(ACMRandom::HostnamePidTimeSeed()) {
    CHECK(stub_creator_);
  }

  ~StubCache() {
    if (!release_cb_) return;
    std::vector<std::shared_ptr<Stub>> all;
    {
      thread::ScopedSpinLocker l(&lock_);
      for (auto& [key, vec] : stubs_) {
        for (auto& s : vec) all.push_back(std::move(s));
      }
    }
    for (auto& s : all) release_cb_(s);
  }

  std::shared_ptr<Stub> FetchStub(std::shared_ptr<const TcpEndpoint> endpoint, int64_t index) {
    if (endpoint && own_endpoint_ && own_endpoint_->IsEqual(*endpoint)) endpoint = nullptr;
    const std::string key = endpoint ? endpoint->ToString() : std::string();
    thread::ScopedSpinLocker l(&lock_, true);
    auto it = stubs_.find(key);
    if (it == stubs_.end()) {
      l.Unlock();
      l.Lock(false);
      it = stubs_.find(key);
      if (it == stubs_.end()) it = stubs_.emplace(key, MakeStubVector(endpoint)).first;
    }
    const std::vector<std::shared_ptr<Stub>>& vec = it->second;
    CHECK(!vec.empty()) << "no stubs for " << key;
    int64_t i = index;
    if (i < 0) {
      thread::ScopedSpinLocker unused(&random_lock_);
      i = random_.Next();
    }
    return vec[i % vec.size()];
  }

  std::vector<std::shared_ptr<Stub>> MakeStubVector(
      const std::shared_ptr<const TcpEndpoint>& endpoint) const {
    const int n = endpoint ? stubs_per_endpoint_ : 1;
    std::vector<std::shared_ptr<Stub>> out;
    for (int i = 0; i < n; ++i) out.push_back(stub_creator_(endpoint, context_));
    return out;
  }

 private:
  std::shared_ptr<const TcpEndpoint> own_endpoint_;
  std::shared_ptr<Context> context_;
  StubCreator stub_creator_;
  ReleaseCallback release_cb_;
  const int stubs_per_endpoint_;
  ACMRandom random_;
  thread::SpinLock random_lock_;
  thread::SpinLock lock_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Stub>>> stubs_;
};

}  // namespace tarvex::net
