/*
 * Publishes and resolves service instances through the avahi daemon and survives losing the
 * connection to it. ZeroconfClient owns a threaded avahi poll and at most one current connector,
 * whose callbacks report ready or error with the connector's id. Publications are stored in the
 * client, so they can be replayed to each connector that becomes ready. Connectors fill
 * ZeroconfResolveCache, and lookups read just that cache under its own lock. The other connection
 * state is guarded by the poll lock, while one-shot alarms that re-arm themselves drive expiry and
 * connection warnings.
 */
#include "util/net/zeroconf.h"

#include <glog/logging.h>

#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/thread-watch.h>

#include <limits>
#include <sstream>

#include "open_util/base/fast_scoped_runner.h"
#include "open_util/base/walltime.h"
#include "util/net/avahi_connector.h"

// Read each time the alarm is armed, so a new value takes effect after the alarm already pending
// has fired.
DEFINE_int64(avahi_connection_error_alarm_interval_msecs, 60000,
             "Interval for alarm that prints messages about connection errors.");
DEFINE_int64(avahi_zero_resolve_cache_alarm_interval_msecs, 60000,
             "Interval for alarm handler that checks for expired cache entries in avahi "
             "discovered services.");

namespace tarvex::net {

namespace {

int64_t NowMsecs() { return WallTime::NowUsecs() / 1000; }

// Clamps a 64-bit interval into the int range: -5 becomes 0, and 3000000000 becomes 2147483647
// instead of wrapping.
int AlarmDelay(int64_t msecs) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(msecs, 0),
                                            std::numeric_limits<int>::max()));
}

// One record a=1 gives "{[ a -> 1 ], }". The text is for failure messages, which CHECK builds just
// when its condition is false.
std::string TxtText(const ZeroconfClientInterface::TxtRecords& records) {
  std::string out = "{";
  for (const auto& [k, v] : records) out += "[ " + k + " -> " + v + " ], ";
  return out + "}";
}

void CheckTxtRecordsEqual(const ZeroconfClientInterface::TxtRecords& new_records,
                          const ZeroconfClientInterface::TxtRecords& existing_records) {
  // Comparing sizes first lets the loop look in one direction: without it, an existing record that
  // is absent from new_records would go unnoticed.
  CHECK(new_records.size() == existing_records.size())
      << "Size mismatch. " << " New records: " << TxtText(new_records)
      << " Existing records: " << TxtText(existing_records);
  for (const auto& [key, value] : new_records) {
    auto it = existing_records.find(key);
    CHECK(it != existing_records.end() && it->second == value)
        << "TXT record mismatch detected with key " << key << " New records: "
        << TxtText(new_records) << " Existing records: " << TxtText(existing_records);
  }
}

}  // namespace

// ---- ZeroconfResolveCache ----------------------------------------------------

ZeroconfResolveCache::ZeroconfResolveCache()
    : event_driver_(std::make_shared<thread::EventDriver>(1, "zero_conf_resolve_cache", 1)) {
  gc_alarm_ = [this] { GarbageCollectExpiredKeysAlarmHandler(); };
  // Wrap rewrites gc_alarm_ in place, so it has to come before the first Add. The handler re-arms
  // with the same wrapped function, which keeps later runs under the muter too.
  callback_muter_.Wrap(&gc_alarm_);
  event_driver_->Add(gc_alarm_, AlarmDelay(FLAGS_avahi_zero_resolve_cache_alarm_interval_msecs));
}

// Alarms are muted and any running one is waited for before the driver shuts down, so no handler
// can touch the maps or re-arm on a driver that is going away.
ZeroconfResolveCache::~ZeroconfResolveCache() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  event_driver_->Shutdown();
  event_driver_.reset();
}

void ZeroconfResolveCache::Add(Key key, Value value) {
  thread::ScopedSpinLocker l(&lock_);
  // A service that comes back before its expiry must not be dropped by the old removal. This line
  // also has to run before key is moved from.
  lazy_remove_expiry_msecs_.erase(key);
  resolved_services_[std::move(key)] = std::move(value);
}

void ZeroconfResolveCache::RemoveLazy(const Key& key, int64_t delay_msecs) {
  thread::ScopedSpinLocker l(&lock_);
  const auto& [name, id, interface, protocol] = key;
  if (resolved_services_.find(key) == resolved_services_.end()) {
    VLOG(1) << "Ignoring the remove request for (" << name << ", " << id << ")"
            << " as the service doesn't exist in our internal state.";
    return;
  }
  // An immediate removal also drops a pending lazy one, which would otherwise linger and could
  // later hit a new entry.
  if (delay_msecs <= 0) {
    VLOG(1) << "Removing the service (" << name << ", " << id << ") as it is no longer available.";
    resolved_services_.erase(key);
    lazy_remove_expiry_msecs_.erase(key);
    return;
  }
  const int64_t expiry = NowMsecs() + delay_msecs;
  auto it = lazy_remove_expiry_msecs_.find(key);
  // The earliest expiry wins. With 1700 pending, a request at 1200 with delay 700 gives 1900 and
  // is ignored, while one with delay 100 gives 1300 and replaces it. Repeated requests therefore
  // cannot keep an entry alive.
  if (it == lazy_remove_expiry_msecs_.end() || expiry < it->second) {
    VLOG(1) << "Removing the service (" << name << ", " << id << ") as it is no longer available "
            << "with a delay of " << delay_msecs << " msecs.";
    lazy_remove_expiry_msecs_[key] = expiry;
  }
}

// Expired entries go at the first alarm after their expiry, so they can outlive it by up to about
// one alarm interval. Until then lookups still return them.
void ZeroconfResolveCache::GarbageCollectExpiredKeysAlarmHandler() {
  thread::ScopedSpinLocker l(&lock_);
  const int64_t now = NowMsecs();
  for (auto it = lazy_remove_expiry_msecs_.begin(); it != lazy_remove_expiry_msecs_.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    const auto& [name, id, interface, protocol] = it->first;
    VLOG(1) << "Lazy Removing entry: (" << name << ", " << id << ", " << interface << ", "
            << protocol << ") of " << resolved_services_.size() << " cached entries";
    // The resolved entry goes first because it->first, and the names bound to it above, die with
    // the erase on the next line.
    resolved_services_.erase(it->first);
    it = lazy_remove_expiry_msecs_.erase(it);
  }
  event_driver_->Add(gc_alarm_, AlarmDelay(FLAGS_avahi_zero_resolve_cache_alarm_interval_msecs));
}

// Filtering happens on reading, so one cached set serves callers with either setting. The IPv6
// loopback is dropped regardless of the argument, link-local addresses just on request.
bool ZeroconfResolveCache::Skip(const TcpEndpoint& endpoint, bool skip_link_local) {
  return endpoint.ip().IsV6LoopbackAddress() ||
         (skip_link_local && endpoint.ip().IsLinkLocalAddress());
}

ZeroconfClientInterface::ResolveResult ZeroconfResolveCache::Resolve(
    const std::string& service_name, int64_t instance_id, bool skip_link_local) {
  thread::ScopedSpinLocker l(&lock_);
  ZeroconfClientInterface::ResolveResult result;
  constexpr int32_t kLo = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHi = std::numeric_limits<int32_t>::max();
  // Keys sort by name, id, interface, then protocol, so the extreme values of the last two bracket
  // one instance. For ("peer", 7) the range holds ("peer", 7, 2, 0) and ("peer", 7, 3, 1) and
  // stops before ("peer", 8, ...). An instance seen on several interfaces or protocols yields one
  // result for each.
  auto it = resolved_services_.lower_bound(Key(service_name, instance_id, kLo, kLo));
  const auto end = resolved_services_.upper_bound(Key(service_name, instance_id, kHi, kHi));
  for (; it != end; ++it) {
    if (Skip(*it->second.first, skip_link_local)) continue;
    result.emplace_back(std::get<2>(it->first), it->second.first, it->second.second);
  }
  return result;
}

ZeroconfClientInterface::ResolveAllResult ZeroconfResolveCache::ResolveAll(
    const std::string& service_name, bool skip_link_local) {
  thread::ScopedSpinLocker l(&lock_);
  ZeroconfClientInterface::ResolveAllResult result;
  constexpr int32_t kLo = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHi = std::numeric_limits<int32_t>::max();
  // Same bracketing with the id left open as well. The name must match in full: a lookup of "pee"
  // ends before "peer", since names compare before ids.
  auto it = resolved_services_.lower_bound(
      Key(service_name, std::numeric_limits<int64_t>::min(), kLo, kLo));
  const auto end = resolved_services_.upper_bound(
      Key(service_name, std::numeric_limits<int64_t>::max(), kHi, kHi));
  for (; it != end; ++it) {
    if (Skip(*it->second.first, skip_link_local)) continue;
    result.emplace_back(std::get<1>(it->first), std::get<2>(it->first), it->second.first,
                        it->second.second);
  }
  return result;
}

void ZeroconfResolveCache::Clear() {
  thread::ScopedSpinLocker l(&lock_);
  resolved_services_.clear();
  lazy_remove_expiry_msecs_.clear();
}

// ---- ZeroconfClient -----------------------------------------------------------

std::string ZeroconfClient::DaemonUnreachable() {
  int error = 0;
  // The flag counts retries after the first attempt: 2 means three attempts with two sleeps
  // between them, and -1 means none.
  const int attempts = FLAGS_avahi_daemon_connection_failure_retry_count + 1;
  if (attempts <= 0) return "no attempt is made (--avahi_daemon_connection_failure_retry_count is negative)";
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) WallTime::SleepMsecs(FLAGS_avahi_daemon_connection_retry_delay_msecs);
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll) return "no avahi poll object";
    // AVAHI_CLIENT_NO_FAIL lets creation succeed while the daemon is not running, so success here
    // shows that a client can be made, not that the daemon has answered.
    AvahiClient* client = avahi_client_new(
        avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL, [](AvahiClient*, AvahiClientState, void*) {}, nullptr,
        &error);
    // The client is freed before the poll object it was created on.
    if (client) avahi_client_free(client);
    avahi_simple_poll_free(poll);
    if (client) return "";
  }
  return avahi_strerror(error);
}

ZeroconfClient* ZeroconfClient::GetInstance() {
  static ZeroconfClient instance;
  return &instance;
}

ZeroconfClient::ZeroconfClient()
    : event_driver_(std::make_shared<thread::EventDriver>(1, "zero_conf_client", 1)) {
  avahi_threaded_poll_ = avahi_threaded_poll_new();
  CHECK(avahi_threaded_poll_) << "Failed to create the poll object.";
  // The poll thread runs from here on, so connection state must be reached under the poll lock.
  // Reconnect below takes that lock itself.
  avahi_threaded_poll_start(avahi_threaded_poll_);
  connection_error_alarm_ = [this] { ConnectionErrorAlarmHandler(); };
  callback_muter_.Wrap(&connection_error_alarm_);
  event_driver_->Add(connection_error_alarm_,
                     AlarmDelay(FLAGS_avahi_connection_error_alarm_interval_msecs));
  Reconnect();
}

ZeroconfClient::~ZeroconfClient() {
  // Waiting is done without the poll lock, because a running alarm handler may itself be waiting
  // for it and would then never finish.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  Disconnect();
  // The connector was built on the poll object, so it has to be gone before that object is stopped
  // and freed.
  CHECK(!avahi_connector_);
  avahi_threaded_poll_stop(avahi_threaded_poll_);
  avahi_threaded_poll_free(avahi_threaded_poll_);
  event_driver_->Shutdown();
}

// Avahi forbids taking this lock on the poll's own thread, where its callbacks already run with it
// held. That is why the notification methods don't lock.
void ZeroconfClient::LockPoll() { avahi_threaded_poll_lock(avahi_threaded_poll_); }
void ZeroconfClient::UnlockPoll() { avahi_threaded_poll_unlock(avahi_threaded_poll_); }

bool ZeroconfClient::connector_ready() {
  LockPoll();
  FastScopedRunner<> unlock([this] { UnlockPoll(); });
  return connector_ready_;
}

void ZeroconfClient::ResetAvahiConnector() {
  LOG(INFO) << "Creating a new connection to avahi daemon.";
  connector_ready_ = false;
  // Raising the id first turns any later report from the old connector into a stale one, which the
  // notification methods drop.
  const int64_t id = connector_id_.fetch_add(1) + 1;
  std::function<void(AvahiConnector*, int64_t)> ready_cb =
      [this](AvahiConnector* c, int64_t i) { NotifyConnectorReady(c, i); };
  std::function<void(AvahiConnector*, int64_t)> error_cb =
      [this](AvahiConnector* c, int64_t i) { NotifyConnectorError(c, i); };
  callback_muter_.Wrap(&ready_cb);
  callback_muter_.Wrap(&error_cb);
  connect_start_time_msecs_ = NowMsecs();
  // The old connector goes before the cache is cleared, so entries it adds up to its end don't
  // survive. The new one then starts from an empty cache.
  avahi_connector_.reset();
  resolve_cache_.Clear();
  avahi_connector_ = std::make_shared<AvahiConnector>(avahi_threaded_poll_, id, std::move(ready_cb),
                                                      std::move(error_cb), &resolve_cache_);
}

void ZeroconfClient::NotifyConnectorReady(AvahiConnector* connector, int64_t id) {
  // The id is compared before connector is used, so a stale report may carry a pointer that is no
  // longer valid.
  if (id != connector_id_.load()) {
    LOG(INFO) << "NotifyConnectorReady" << "Ignoring a possibly stale notification." << id
              << " vs " << connector_id_.load();
    return;
  }
  if (connector_ready_) {
    LOG(INFO) << "Ignoring a duplicate avahi connector ready event.";
    return;
  }
  connector_ready_ = true;
  LOG(INFO) << "Avahi connector became ready.";
  // Replays what was stored while no connector was ready and what an earlier connector had
  // published. It uses the argument because avahi_connector_ is not assigned until the connector's
  // constructor has returned.
  for (const auto& [key, value] : published_services_) {
    connector->Publish(key.first, key.second, value.first, value.second);
  }
}

void ZeroconfClient::NotifyConnectorError(AvahiConnector* connector, int64_t id) {
  if (id != connector_id_.load()) {
    LOG(INFO) << "NotifyConnectorError" << "Ignoring a stale error notification." << id << " vs "
              << connector_id_.load();
    return;
  }
  LOG(INFO) << "Avahi connection encountered error.";
  // The replacement gets a new id, so a second error report from the failed connector is ignored
  // and does not trigger another reset.
  ResetAvahiConnector();
}

void ZeroconfClient::ConnectionErrorAlarmHandler() {
  LockPoll();
  FastScopedRunner<> unlock([this] { UnlockPoll(); });
  // After Disconnect there is no connector, so a deliberate disconnection raises no warning. The
  // alarm is re-armed either way.
  if (avahi_connector_ && !connector_ready_) {
    LOG(WARNING) << "Could not connect to avahi-daemon. Waited for "
                 << (NowMsecs() - connect_start_time_msecs_) / 1000 << " secs.";
  }
  event_driver_->Add(connection_error_alarm_,
                     AlarmDelay(FLAGS_avahi_connection_error_alarm_interval_msecs));
}

void ZeroconfClient::Publish(const std::string& service_name, int64_t instance_id, uint16_t port,
                             const TxtRecords& txt_records) {
  LockPoll();
  FastScopedRunner<> unlock([this] { UnlockPoll(); });
  const auto key = std::make_pair(service_name, instance_id);
  auto it = published_services_.find(key);
  if (it != published_services_.end()) {
    LOG(INFO) << "Ignoring a duplicate publish of " << service_name << ", " << instance_id;
    // A repeated publish must agree with the stored port and records, otherwise the process ends.
    // Changing them takes a Revoke first.
    CHECK_EQ(port, it->second.first);
    CheckTxtRecordsEqual(txt_records, it->second.second);
    return;
  }
  // Stored before the connector is asked, and kept across resets and Disconnect, so each later
  // ready event publishes it again.
  published_services_[key] = {port, txt_records};
  if (connector_ready_) {
    avahi_connector_->Publish(service_name, instance_id, port, txt_records);
  } else {
    LOG(INFO) << "Avahi connector not yet ready. Publish will happen when it" << " is ready";
  }
}

bool ZeroconfClient::Revoke(const std::string& service_name, int64_t instance_id) {
  LockPoll();
  FastScopedRunner<> unlock([this] { UnlockPoll(); });
  auto it = published_services_.find(std::make_pair(service_name, instance_id));
  if (it == published_services_.end()) {
    LOG(INFO) << "Trying to revoke a service, instance_id pair that was never"
              << " registered: (" << service_name << " , " << instance_id << ", ).";
    return false;
  }
  published_services_.erase(it);
  // With no ready connector, erasing the stored entry is enough, as the replay in
  // NotifyConnectorReady reads just that map. Otherwise the result is the connector's own.
  if (connector_ready_) return avahi_connector_->Revoke(service_name, instance_id);
  LOG(INFO) << "Avahi connector not yet ready.";
  return true;
}

ZeroconfClientInterface::ResolveAllResult ZeroconfClient::ResolveAll(
    const std::string& service_name, bool skip_link_local) {
  // Needs no poll lock, as the cache has its own. An empty answer can also mean that the connector
  // has not found the service yet.
  return resolve_cache_.ResolveAll(service_name, skip_link_local);
}

ZeroconfClientInterface::ResolveResult ZeroconfClient::Resolve(const std::string& service_name,
                                                               int64_t instance_id,
                                                               bool skip_link_local) {
  return resolve_cache_.Resolve(service_name, instance_id, skip_link_local);
}

void ZeroconfClient::Disconnect() {
  LOG(INFO) << "Disconnecting from avahi daemon.";
  LockPoll();
  FastScopedRunner<> unlock([this] { UnlockPoll(); });
  connector_ready_ = false;
  // No one else may share the connector here, so that the reset below really destroys it.
  CHECK(!avahi_connector_ || avahi_connector_.unique());
  // Makes reports still on their way from this connector stale. published_services_ is left alone,
  // so Reconnect brings the publications back.
  connector_id_.fetch_add(1);
  avahi_connector_.reset();
  resolve_cache_.Clear();
}

void ZeroconfClient::Reconnect() {
  LockPoll();
  FastScopedRunner<> unlock([this] { UnlockPoll(); });
  // Also does nothing while a connector exists but is not ready yet, so repeated calls don't
  // restart an attempt in progress.
  if (!connector_ready_ && !avahi_connector_) ResetAvahiConnector();
}

}  // namespace tarvex::net
