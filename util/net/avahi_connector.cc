/*
 * Connects to the avahi daemon, publishes service instances and keeps a resolve cache in step with
 * what is seen on the network. Once the client runs, a browser is created and the owner is told
 * through the ready callback. Each instance the browser reports gets a resolver, whose answer is
 * added to the cache; a removal takes the entry out under the same key. Published instances are
 * held in two maps that share one state object, one for Revoke and one for avahi's callbacks. No
 * method here takes the threaded poll's lock, which avahi requires around calls from other threads
 * while the poll runs.
 */
#include "util/net/avahi_connector.h"

#include <glog/logging.h>

#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <cstring>

#include "open_util/base/walltime.h"

// Counts retries after the first try, so 2 means up to three attempts. It applies to creating the
// client and to creating the browser.
DEFINE_int32(avahi_daemon_connection_failure_retry_count, 2,
             "Number of times to retry connecting to avahi daemon upon failure.");
// The calling thread sleeps for this long between attempts.
DEFINE_int32(avahi_daemon_connection_retry_delay_msecs, 2000,
             "Delay in msecs before retrying avahi daemon connection.");
// Compared for equality with the service name parsed from the instance name. When empty, every
// removal is passed on with a delay of 0.
DEFINE_string(avahi_connector_lazy_remove_cache_for_service_name, "",
              "Name of the service for which the avahi cache entries are lazily removed. This can "
              "be used for services whose discovery is fluctuating frequently.");
// Has no effect unless the service name flag above is set too.
DEFINE_int64(avahi_connector_lazy_remove_delay_msecs, 0,
             "Delay in msecs after which entries are removed from avahi cache for lazy removal "
             "scheme.");

namespace tarvex::net {

// Returns with a client or aborts. AVAHI_CLIENT_NO_FAIL lets creation succeed while the daemon is
// not running; the client then starts in the connecting state and reports running later.
// ClientStateCallback can run before avahi_client_new returns, so what it uses is set up in the
// initializer list.
AvahiConnector::AvahiConnector(AvahiThreadedPoll* avahi_threaded_poll, int64_t connector_id,
                               Callback ready_cb, Callback error_cb,
                               ZeroconfResolveCache* resolve_cache)
    : avahi_threaded_poll_(avahi_threaded_poll),
      connector_id_(connector_id),
      ready_cb_(std::move(ready_cb)),
      error_cb_(std::move(error_cb)),
      resolve_cache_(resolve_cache) {
  int error = 0;
  const int attempts = FLAGS_avahi_daemon_connection_failure_retry_count + 1;
  for (int i = 0; i < attempts; ++i) {
    AvahiClient* client =
        avahi_client_new(avahi_threaded_poll_get(avahi_threaded_poll_), AVAHI_CLIENT_NO_FAIL,
                         &AvahiConnector::InvokeClientStateCallback, this, &error);
    if (client) {
      avahi_client_ = client;
      return;
    }
    if (i + 1 < attempts) {
      LOG(ERROR) << "Error while creating avahi client. Retrying after "
                 << FLAGS_avahi_daemon_connection_retry_delay_msecs << " msecs.";
      WallTime::SleepMsecs(FLAGS_avahi_daemon_connection_retry_delay_msecs);
    }
  }
  // Reached when no attempt gave a client; error holds the code from the last one.
  CHECK(avahi_client_) << "Error creating the avahi client. " << avahi_strerror(error);
}

// Freeing the client also frees the browsers, resolvers and entry groups made from it, so they are
// not freed one by one. The group pointers still in the maps are dead from then on.
AvahiConnector::~AvahiConnector() {
  if (avahi_client_) avahi_client_free(avahi_client_);
  avahi_client_ = nullptr;
}

// Avahi takes plain C function pointers, so this and the other static Invoke functions recover the
// object from user_data, which was given as this at registration. The connector must therefore
// outlive its client.
void AvahiConnector::InvokeClientStateCallback(AvahiClient* client, AvahiClientState state,
                                               void* user_data) {
  static_cast<AvahiConnector*>(user_data)->ClientStateCallback(client, state);
}

void AvahiConnector::InvokeEntryGroupStateCallback(AvahiEntryGroup* group,
                                                   AvahiEntryGroupState state, void* user_data) {
  static_cast<AvahiConnector*>(user_data)->EntryGroupStateCallback(group, state);
}

void AvahiConnector::InvokeBrowseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                                          AvahiProtocol protocol, AvahiBrowserEvent event,
                                          const char* name, const char* type, const char* domain,
                                          AvahiLookupResultFlags flags, void* user_data) {
  static_cast<AvahiConnector*>(user_data)->BrowseCallback(browser, interface, protocol, event,
                                                          name, type, domain);
}

void AvahiConnector::InvokeResolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                           AvahiProtocol protocol, AvahiResolverEvent event,
                                           const char* name, const char* type, const char* domain,
                                           const char* host_name, const AvahiAddress* address,
                                           uint16_t port, AvahiStringList* txt,
                                           AvahiLookupResultFlags flags, void* user_data) {
  // A foreign domain is logged but still processed, unlike a foreign service type below.
  if (domain == nullptr || strcmp(domain, kDomain) != 0) {
    LOG(WARNING) << "A domain different from .local is found: " << (domain ? domain : "");
  }
  if (type == nullptr || strcmp(type, kServiceType) != 0) {
    LOG(WARNING) << "Unexpected avahi service type found: " << (type ? type : "")
                 << " Expected: " << kServiceType;
    // ResolveCallback normally frees the resolver; as it is skipped here, the resolver has to be
    // freed now.
    avahi_service_resolver_free(resolver);
    return;
  }
  static_cast<AvahiConnector*>(user_data)->ResolveCallback(resolver, interface, protocol, event,
                                                           name, address, port, txt);
}

// Reacts to the connection's state. Running starts browsing and tells the owner, failure hands the
// connector to the owner's error callback, and the remaining known states are just logged while
// avahi moves on by itself.
void AvahiConnector::ClientStateCallback(AvahiClient* client, AvahiClientState state) {
  CHECK(client);
  switch (state) {
    case AVAHI_CLIENT_S_REGISTERING:
      LOG(INFO) << "Client state registering.";
      break;
    case AVAHI_CLIENT_S_RUNNING:
      // The client is passed along because avahi_client_ may still be null at this point.
      CreateServiceBrowser(client);
      // The running state can arrive inside avahi_client_new.
      if (!avahi_client_) avahi_client_ = client;
      // Called after avahi_client_ is set, since an owner that publishes from this callback would
      // otherwise fail the CHECK in Publish.
      ready_cb_(this, connector_id_);
      break;
    case AVAHI_CLIENT_S_COLLISION:
      LOG(ERROR) << "Encountered collision. Waiting until avahi-daemon tries "
                 << "an alternative host name. See /var/log/messages on centos.";
      break;
    case AVAHI_CLIENT_FAILURE: {
      LOG(INFO) << "AvahiClient ENCOUNTERED FAILURE: "
                << avahi_strerror(avahi_client_errno(client));
      // The owner may destroy this connector inside the call: run a copy.
      const Callback error_cb = error_cb_;
      error_cb(this, connector_id_);
      // Leaves at once: the connector may no longer exist, so no member may be touched after the
      // call.
      return;
    }
    case AVAHI_CLIENT_CONNECTING:
      LOG(INFO) << "Avahi client in state connecting.";
      break;
    default:
      LOG(FATAL) << "Control should never reach here.";
  }
}

// Browses on every interface and for both IP protocols, with a null domain for the default one.
// The same instance can thus be reported several times, which is why cache keys carry interface
// and protocol. Between attempts it sleeps in the thread that delivered the state change, holding
// up other avahi events.
void AvahiConnector::CreateServiceBrowser(AvahiClient* client) {
  service_browser_ = nullptr;
  const int attempts = FLAGS_avahi_daemon_connection_failure_retry_count + 1;
  for (int i = 0; i < attempts; ++i) {
    service_browser_ = avahi_service_browser_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType, nullptr,
        static_cast<AvahiLookupFlags>(0), &AvahiConnector::InvokeBrowseCallback, this);
    if (service_browser_) return;
    if (i + 1 < attempts) {
      LOG(ERROR) << "Error creating avahi service browser. Retrying after "
                 << FLAGS_avahi_daemon_connection_retry_delay_msecs << " msecs.";
      WallTime::SleepMsecs(FLAGS_avahi_daemon_connection_retry_delay_msecs);
    }
  }
  // The browser call returns just null on failure, so the reason is read from the client.
  CHECK(service_browser_) << "Failed to create service browser: "
                          << avahi_strerror(avahi_client_errno(client));
}

void AvahiConnector::BrowseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                                    AvahiProtocol protocol, AvahiBrowserEvent event,
                                    const char* name, const char* type, const char* domain) {
  CHECK(browser);
  // Resolvers below are created on avahi_client_, so it must be the client this browser belongs
  // to.
  CHECK(avahi_client_ == avahi_service_browser_get_client(browser));
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      // Its answer arrives later in ResolveCallback, which also frees it, so the pointer is not
      // kept. AVAHI_PROTO_UNSPEC accepts an address of either family.
      AvahiServiceResolver* resolver = avahi_service_resolver_new(
          avahi_client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
          static_cast<AvahiLookupFlags>(0), &AvahiConnector::InvokeResolveCallback, this);
      if (!resolver) {
        const int error = avahi_client_errno(avahi_client_);
        // A D-Bus error points to the connection with the daemon, so it goes to the owner like a
        // client failure. Other errors abort.
        if (error == AVAHI_ERR_DBUS_ERROR) {
          LOG(WARNING) << "Error during resolve " << avahi_strerror(error) << ". Retrying.";
          // Copied for the same reason as in ClientStateCallback: the owner may destroy this
          // connector during the call.
          const Callback error_cb = error_cb_;
          error_cb(this, connector_id_);
          return;
        }
        LOG(FATAL) << "Check failed: resolver " << "Error creating the resolver "
                   << avahi_strerror(error);
      }
      break;
    }
    case AVAHI_BROWSER_REMOVE: {
      std::pair<std::string, int64_t> parsed;
      // A name from the network that is not ours is left alone.
      if (!ZeroconfClientInterface::TryParseServiceName(name ? name : "", &parsed)) {
        LOG(WARNING) << "Ignoring the removal of an instance name without an instance id: "
                     << (name ? name : "");
        break;
      }
      // If the name flag is "a" and the delay flag 5000, removing an instance of "a" passes 5000,
      // while one of "b" passes 0.
      const int64_t delay =
          !FLAGS_avahi_connector_lazy_remove_cache_for_service_name.empty() &&
                  FLAGS_avahi_connector_lazy_remove_cache_for_service_name == parsed.first
              ? FLAGS_avahi_connector_lazy_remove_delay_msecs
              : 0;
      resolve_cache_->RemoveLazy(
          ZeroconfResolveCache::Key(parsed.first, parsed.second, interface, protocol), delay);
      break;
    }
    // These tell that the browser has reported what it knows so far; the cache needs no change.
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
    case AVAHI_BROWSER_ALL_FOR_NOW:
      break;
    case AVAHI_BROWSER_FAILURE:
      LOG(FATAL) << "Browser failed. " << avahi_strerror(avahi_client_errno(avahi_client_));
      break;
    default:
      LOG(FATAL) << "Control should never reach here.";
  }
}

// Handles a resolver's answer. Every case that returns from the switch ends in the free at the
// bottom, so one resolver gives one answer; a new case should break rather than return, or it
// would leak the resolver.
void AvahiConnector::ResolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                     AvahiProtocol protocol, AvahiResolverEvent event,
                                     const char* name, const AvahiAddress* address,
                                     uint16_t port, AvahiStringList* txt) {
  switch (event) {
    case AVAHI_RESOLVER_FOUND: {
      CHECK(address);
      // AVAHI_PROTO_VALID also accepts AVAHI_PROTO_UNSPEC, so that value is excluded separately.
      // What remains is IPv4 or IPv6, which the two branches below rely on.
      CHECK(AVAHI_PROTO_VALID(address->proto) && address->proto != AVAHI_PROTO_UNSPEC)
          << "Invalid protocol " << address->proto;
      std::pair<std::string, int64_t> parsed;
      if (!ZeroconfClientInterface::TryParseServiceName(name ? name : "", &parsed)) {
        LOG(WARNING) << "Ignoring an instance name without an instance id: " << (name ? name : "");
        break;
      }
      Ip6Address ip;
      // The family is taken from the address and not from protocol, as an instance browsed over
      // one may resolve to an address of the other.
      if (address->proto == AVAHI_PROTO_INET6) {
        in6_addr a;
        memcpy(&a, address->data.ipv6.address, sizeof(a));
        ip = Ip6Address(a);
      } else {
        // Avahi keeps the IPv4 address in network byte order, and it is handed on unchanged.
        ip = Ip6Address(static_cast<uint32_t>(address->data.ipv4.address));
      }
      auto endpoint = std::make_shared<const TcpEndpoint>(ip, port);
      VLOG(1) << "Found node with address " << ip.IpAddrStr(false) << " advertising for ("
              << parsed.first << ", " << parsed.second << ") on local interface " << interface;
      // Filed under the browse protocol, as the browser's removal names it.
      resolve_cache_->Add(
          ZeroconfResolveCache::Key(parsed.first, parsed.second, interface, protocol),
          ZeroconfResolveCache::Value(std::move(endpoint), ParseTXTStringList(txt)));
      break;
    }
    // The cache is left as it was and no new attempt is made here.
    case AVAHI_RESOLVER_FAILURE:
      LOG(ERROR) << "Failed to resolve " << (name ? name : "");
      break;
    default:
      LOG(FATAL) << "Control should never reach here.";
  }
  avahi_service_resolver_free(resolver);
}

// Registers an instance with avahi. The id must not be negative, the client must exist, and the
// same name and id must not be published already: a second call without a Revoke between them
// aborts. Success is reported later through EntryGroupStateCallback, not by the return.
void AvahiConnector::Publish(const std::string& service_name, int64_t instance_id, uint16_t port,
                             const ZeroconfClientInterface::TxtRecords& txt_records) {
  CHECK_GE(instance_id, 0);
  LOG(INFO) << "Publishing (" << service_name << ", " << instance_id << ", " << port << ")";
  const auto key = std::make_pair(service_name, instance_id);
  CHECK(service_inst_id_map_.find(key) == service_inst_id_map_.end());
  CHECK(avahi_client_);
  AvahiEntryGroup* entry_group =
      avahi_entry_group_new(avahi_client_, &AvahiConnector::InvokeEntryGroupStateCallback, this);
  CHECK(entry_group);
  auto state = std::make_shared<EntryGroupState>();
  state->service_name = service_name;
  state->instance_id = instance_id;
  state->entry_group = entry_group;
  state->avahi_service_name =
      ZeroconfClientInterface::ConstructAvahiServiceName(service_name, instance_id);
  // Both maps are filled before the commit, so a state change that follows it finds the instance.
  // They share one object, and Revoke counts on no other owner remaining.
  service_inst_id_map_[key] = state;
  entry_group_ptr_map_[entry_group] = state;
  AvahiStringList* txt = ConstructTXTStringList(txt_records);
  // Fills the group without announcing it; that happens at the commit. The null domain and host
  // stand for the defaults, the latter being this machine's name.
  const int ret = avahi_entry_group_add_service_strlst(
      entry_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
      state->avahi_service_name.c_str(), kServiceType, nullptr, nullptr, port, txt);
  // Avahi has passed the records on by now, so the list is released before the result is checked.
  avahi_string_list_free(txt);
  CHECK_EQ(ret, AVAHI_OK) << "Failed to publish " << service_name << ", " << instance_id << " "
                          << avahi_strerror(ret);
  const int commit = avahi_entry_group_commit(entry_group);
  CHECK_EQ(commit, AVAHI_OK) << "Failed to commit " << avahi_strerror(commit);
}

// Withdraws an instance. False means either that it was not published here or that avahi reported
// an error; in the second case both maps have still forgotten it.
bool AvahiConnector::Revoke(const std::string& service_name, int64_t instance_id) {
  auto it = service_inst_id_map_.find(std::make_pair(service_name, instance_id));
  if (it == service_inst_id_map_.end()) return false;
  // Keeps the state alive while both maps drop it, since its group pointer is needed to erase from
  // the second.
  std::shared_ptr<EntryGroupState> entry_group_state = it->second;
  int ret = avahi_entry_group_reset(entry_group_state->entry_group);
  if (ret == 0) ret = avahi_entry_group_free(entry_group_state->entry_group);
  CHECK(entry_group_ptr_map_.erase(entry_group_state->entry_group) == 1ULL);
  service_inst_id_map_.erase(it);
  // Three references existed, two in the maps and this local one. After both erases one is left;
  // more would mean that something else still holds the state.
  CHECK(entry_group_state.unique());
  return ret == 0;
}

void AvahiConnector::EntryGroupStateCallback(AvahiEntryGroup* group, AvahiEntryGroupState state) {
  CHECK(group);
  auto it = entry_group_ptr_map_.find(group);
  // The group may be absent from the map, so null is allowed and merely drops the log line.
  const EntryGroupState* known = it == entry_group_ptr_map_.end() ? nullptr : it->second.get();
  switch (state) {
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
      break;
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      if (known) {
        LOG(INFO) << "Successfully published service over avahi. (" << known->service_name
                  << ", " << known->instance_id << ")";
      }
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      // Another node's instance holds the name: ours stays registered, under
      // no other name, until revoked.
      if (known) {
        LOG(ERROR) << "Collision detected. Another node publishing (" << known->service_name
                   << ", " << known->instance_id << ")";
      }
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      LOG(FATAL) << "Entry group failure: "
                 << avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)));
      break;
    default:
      LOG(FATAL) << "Control should never reach here.";
  }
}

// Each call returns the new head of the list, so the result has to be reassigned. No records give
// a null list, which avahi takes as empty. The caller frees the result with
// avahi_string_list_free.
AvahiStringList* AvahiConnector::ConstructTXTStringList(
    const ZeroconfClientInterface::TxtRecords& txt) {
  AvahiStringList* list = nullptr;
  for (const auto& [key, value] : txt) list = avahi_string_list_add_pair(list, key.c_str(), value.c_str());
  return list;
}

// Copies the records into a map and leaves the list to its owner. A null list gives an empty map,
// and a repeated key keeps the value read last.
ZeroconfClientInterface::TxtRecords AvahiConnector::ParseTXTStringList(AvahiStringList* list) {
  ZeroconfClientInterface::TxtRecords out;
  for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
    char* key = nullptr;
    char* value = nullptr;
    // Key and value are allocated by avahi and must be released with avahi_free below. No size is
    // requested, so a value ends at its first zero byte.
    CHECK(!avahi_string_list_get_pair(item, &key, &value, nullptr));
    if (value) {
      out[key] = value;
    } else {
      // An entry without an equals sign has a null value. It is stored as empty text, so "k" and
      // "k=" look the same to readers of the map.
      LOG(WARNING) << "No value found for key " << key << ". This should " << "never happen.";
      out[key] = "";
    }
    avahi_free(key);
    avahi_free(value);
  }
  return out;
}

}  // namespace tarvex::net
