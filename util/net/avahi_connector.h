// One connection to the host's avahi daemon: browses and resolves
// _tarvex._tcp into the resolve cache, publishes the owner's instances, and
// reports readiness and errors to the owner. Used under the poll lock only.
#pragma once

#include <gflags/gflags.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include "util/net/zeroconf.h"

DECLARE_int32(avahi_daemon_connection_failure_retry_count);
DECLARE_int32(avahi_daemon_connection_retry_delay_msecs);
DECLARE_string(avahi_connector_lazy_remove_cache_for_service_name);
DECLARE_int64(avahi_connector_lazy_remove_delay_msecs);

namespace tarvex::net {

class AvahiConnector {
 public:
  using Callback = std::function<void(AvahiConnector*, int64_t)>;

  static constexpr char kServiceType[] = "_tarvex._tcp";
  static constexpr char kDomain[] = "local";

  struct EntryGroupState {
    std::string service_name;
    int64_t instance_id = 0;
    AvahiEntryGroup* entry_group = nullptr;
    std::string avahi_service_name;
  };

  // With the poll lock held; the ready callback may run before it returns.
  AvahiConnector(AvahiThreadedPoll* avahi_threaded_poll, int64_t connector_id, Callback ready_cb,
                 Callback error_cb, ZeroconfResolveCache* resolve_cache);
  ~AvahiConnector();

  void Publish(const std::string& service_name, int64_t instance_id, uint16_t port,
               const ZeroconfClientInterface::TxtRecords& txt_records);
  bool Revoke(const std::string& service_name, int64_t instance_id);

  static void InvokeClientStateCallback(AvahiClient* client, AvahiClientState state,
                                        void* user_data);
  static void InvokeEntryGroupStateCallback(AvahiEntryGroup* group, AvahiEntryGroupState state,
                                            void* user_data);
  static void InvokeBrowseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                                   AvahiProtocol protocol, AvahiBrowserEvent event,
                                   const char* name, const char* type, const char* domain,
                                   AvahiLookupResultFlags flags, void* user_data);
  static void InvokeResolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                    AvahiProtocol protocol, AvahiResolverEvent event,
                                    const char* name, const char* type, const char* domain,
                                    const char* host_name, const AvahiAddress* address,
                                    uint16_t port, AvahiStringList* txt,
                                    AvahiLookupResultFlags flags, void* user_data);

  // Null for an empty map; the caller frees the list.
  static AvahiStringList* ConstructTXTStringList(const ZeroconfClientInterface::TxtRecords& txt);
  static ZeroconfClientInterface::TxtRecords ParseTXTStringList(AvahiStringList* list);

 private:
  void ClientStateCallback(AvahiClient* client, AvahiClientState state);
  void CreateServiceBrowser(AvahiClient* client);
  void EntryGroupStateCallback(AvahiEntryGroup* group, AvahiEntryGroupState state);
  void BrowseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                      AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                      const char* type, const char* domain);
  void ResolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                       AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                       const AvahiAddress* address, uint16_t port, AvahiStringList* txt);

  AvahiThreadedPoll* avahi_threaded_poll_;
  int64_t connector_id_;
  Callback ready_cb_;
  Callback error_cb_;
  ZeroconfResolveCache* resolve_cache_;
  AvahiClient* avahi_client_ = nullptr;
  AvahiServiceBrowser* service_browser_ = nullptr;
  std::map<std::pair<std::string, int64_t>, std::shared_ptr<EntryGroupState>> service_inst_id_map_;
  std::map<AvahiEntryGroup*, std::shared_ptr<EntryGroupState>> entry_group_ptr_map_;
};

}  // namespace tarvex::net
