// The zeroconf client over the host's avahi daemon, and the cache of resolved
// instances that its connectors fill.
#pragma once

#include <gflags/gflags.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "util/net/zeroconf_interface.h"

DECLARE_int64(avahi_connection_error_alarm_interval_msecs);
DECLARE_int64(avahi_zero_resolve_cache_alarm_interval_msecs);

struct AvahiThreadedPoll;

namespace tarvex::net {

class AvahiConnector;

// What is known of the instances on the network, answered without waiting.
class ZeroconfResolveCache {
 public:
  // (service name, instance id, interface index, protocol).
  using Key = std::tuple<std::string, int64_t, int32_t, int32_t>;
  using Value = std::pair<TcpEndpoint::PtrConst, ZeroconfClientInterface::TxtRecords>;

  ZeroconfResolveCache();
  ~ZeroconfResolveCache();

  // Inserts or replaces; cancels a pending lazy removal of the key.
  void Add(Key key, Value value);
  // Removes the entry now (delay <= 0) or once the delay has passed.
  void RemoveLazy(const Key& key, int64_t delay_msecs);
  // Drops the entries whose lazy removal is due, then re-arms itself.
  void GarbageCollectExpiredKeysAlarmHandler();
  ZeroconfClientInterface::ResolveResult Resolve(const std::string& service_name,
                                                 int64_t instance_id, bool skip_link_local);
  ZeroconfClientInterface::ResolveAllResult ResolveAll(const std::string& service_name,
                                                       bool skip_link_local);
  void Clear();

 private:
  static bool Skip(const TcpEndpoint& endpoint, bool skip_link_local);

  thread::SpinLock lock_;
  std::map<Key, Value> resolved_services_;
  std::map<Key, int64_t> lazy_remove_expiry_msecs_;
  std::shared_ptr<thread::EventDriver> event_driver_;
  thread::CallbackMuter callback_muter_;
  std::function<void()> gc_alarm_;
};

class ZeroconfClient : public ZeroconfClientInterface {
 public:
  // The process-wide client, made on first use.
  static ZeroconfClient* GetInstance();
  // Empty when an avahi client can be made (as GetInstance's would be,
  // with its retries); else why not. For a program that checks before it
  // starts what would otherwise end it with a failed check. Any thread.
  static std::string DaemonUnreachable();

  ZeroconfClient();
  ~ZeroconfClient() override;

  // Not from the avahi poll's own thread.
  void Publish(const std::string& service_name, int64_t instance_id, uint16_t port,
               const TxtRecords& txt_records) override;
  bool Revoke(const std::string& service_name, int64_t instance_id) override;
  ResolveAllResult ResolveAll(const std::string& service_name, bool skip_link_local) override;
  ResolveResult Resolve(const std::string& service_name, int64_t instance_id,
                        bool skip_link_local) override;
  void Disconnect() override;
  void Reconnect() override;

  // Internal steps, public for tests: with the poll lock held (or on the
  // poll thread).
  void ResetAvahiConnector();
  void NotifyConnectorReady(AvahiConnector* connector, int64_t id);
  void NotifyConnectorError(AvahiConnector* connector, int64_t id);
  void ConnectionErrorAlarmHandler();

  int64_t connector_id() const { return connector_id_.load(); }
  bool connector_ready();

 private:
  struct PairHash {
    size_t operator()(const std::pair<std::string, int64_t>& p) const {
      return std::hash<std::string>()(p.first) ^ static_cast<size_t>(p.second);
    }
  };

  void LockPoll();
  void UnlockPoll();

  ZeroconfResolveCache resolve_cache_;
  AvahiThreadedPoll* avahi_threaded_poll_ = nullptr;
  std::shared_ptr<thread::EventDriver> event_driver_;
  std::shared_ptr<AvahiConnector> avahi_connector_;
  std::atomic<int64_t> connector_id_{0};
  int64_t connect_start_time_msecs_ = -1;
  std::function<void()> connection_error_alarm_;
  bool connector_ready_ = false;
  std::unordered_map<std::pair<std::string, int64_t>, std::pair<uint16_t, TxtRecords>, PairHash>
      published_services_;
  thread::CallbackMuter callback_muter_;
};

}  // namespace tarvex::net
