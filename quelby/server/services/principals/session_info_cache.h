// The principals module's cache of extended session information: the
// group SIDs of a session's user, filled by the Active Directory lookup.
#ifndef QUELBY_SERVER_SERVICES_PRINCIPALS_SESSION_INFO_CACHE_H_
#define QUELBY_SERVER_SERVICES_PRINCIPALS_SESSION_INFO_CACHE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"

namespace quelby::server::services::principals {

// (domain, AD domain, machine, SID) -> group SIDs.
using AdSearchFunc = std::function<std::pair<std::vector<std::string>, util::errors::Error>(
    const std::string&, const std::string&, const std::string&, const std::string&)>;

// A queue of boolean values handed between tasks.
class ReadyQueue {
 public:
  void Send(bool v) {
    {
      std::lock_guard<std::mutex> l(mu_);
      q_.push_back(v);
    }
    cv_.notify_one();
  }
  bool Receive() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [this] { return !q_.empty(); });
    bool v = q_.front();
    q_.pop_front();
    return v;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<bool> q_;
};

struct ExtendedSessionInfo {
  std::string userDomain;
  std::vector<std::string> groupSids;
  util::errors::Error message;
  std::shared_ptr<ReadyQueue> ready = std::make_shared<ReadyQueue>();
  int64_t enteredTimeSecs = 0;
};

struct ExtendedSessionInfoCache {
  std::shared_mutex mutex;
  std::map<std::string, std::shared_ptr<ExtendedSessionInfo>> cache;
  AdSearchFunc adSearchFunc;
};

// The one instance: an empty map, looking users up through the Active
// Directory session lookup.
ExtendedSessionInfoCache& SessionInfoCache();

}  // namespace quelby::server::services::principals

#endif  // QUELBY_SERVER_SERVICES_PRINCIPALS_SESSION_INFO_CACHE_H_
