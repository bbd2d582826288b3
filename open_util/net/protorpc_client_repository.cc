/*
 * Hands out RPC clients so that different services can share one between the same two endpoints,
 * while a service never gets a client it already holds. Within an endpoint pair, a client sits in
 * either the in-use or the idle set of each known service, and refcount_map_ counts the services
 * for which it is idle. Allocate takes an idle client or builds one, Release puts it back, and a
 * client idle for all services is dropped. One spin lock guards these maps, and a CHECK ends the
 * process if they disagree.
 */
#include "open_util/net/protorpc_client_repository.h"

#include <glog/logging.h>

#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_client.h"

namespace tarvex::net {

// A null transport_creator is replaced by SunRpcTransportCreator, so Allocate can call it
// untested. context_transport_creator_ may stay null, which is how Allocate chooses between the
// two.
ProtoRpcClientRepository::ProtoRpcClientRepository(
    std::shared_ptr<thread::EventDriver> ed, int64_t incarnation_id,
    TransportCreator transport_creator, int64_t cluster_id,
    std::shared_ptr<thread::ClosureRunner> runner, int64_t constituent_id,
    ProtoRpcClient::TokenProvider token_provider,
    ProtoRpcClient::EncryptionPairProvider encryption_pair_provider,
    ContextTransportCreator context_transport_creator)
    : ed_(std::move(ed)),
      incarnation_id_(incarnation_id),
      constituent_id_(constituent_id),
      transport_creator_(transport_creator ? std::move(transport_creator)
                                           : TransportCreator(&SunRpcTransportCreator)),
      cluster_id_(cluster_id),
      runner_(std::move(runner)),
      token_provider_(std::move(token_provider)),
      encryption_pair_provider_(std::move(encryption_pair_provider)),
      context_transport_creator_(std::move(context_transport_creator)) {}

// Only the ip of `local` is passed on, so a local port has no effect on the client made here.
ProtoRpcClient::Transport::Ptr ProtoRpcClientRepository::SunRpcTransportCreator(
    std::shared_ptr<thread::EventDriver> ed, const TcpEndpoint& local, const TcpEndpoint& server) {
  auto client = std::make_shared<SunRpcClient>(std::move(ed), server.ip(), server.port(),
                                               SunRpcClient::Params(), local.ip());
  return std::make_shared<ClientProtoRpcTransportSunRpc>(client, nullptr, kProtoRpcSunRpcProgram,
                                                         kProtoRpcSunRpcVersion);
}

// Runs with lock_ held by Allocate, which has checked that the name is new.
void ProtoRpcClientRepository::AddService(const std::string& svc_name) {
  CHECK(svc_name_set_.insert(svc_name).second);
  for (auto& [key, services] : endpt_map_) {
    if (!services || services->empty()) continue;
    ClientSet all_set;
    // Any service will do, since its two sets together hold all clients of the pair.
    const auto& first = services->begin()->second;
    for (const auto& piter : first.first) CHECK(all_set.insert(piter).second);
    for (const auto& piter : first.second) CHECK(all_set.insert(piter).second);
    // The count must grow with the number of services: idle for 1 of 2 becomes idle for 2 of 3.
    // Otherwise Release would never reach the total and the client would stay in the maps.
    for (const auto& piter : all_set) ++refcount_map_[piter];
    (*services)[svc_name] = {ClientSet(), all_set};
  }
}

ProtoRpcClient::Ptr ProtoRpcClientRepository::Allocate(const TcpEndpoint& server,
                                                       const std::string& service_name,
                                                       const TcpEndpoint& local, void* context) {
  const auto key = std::make_pair(local.ToString(), server.ToString());
  thread::ScopedSpinLocker l(&lock_);
  // Must precede the filling of a new pair's map, which copies the names from svc_name_set_.
  if (!svc_name_set_.count(service_name)) AddService(service_name);
  std::shared_ptr<ServiceMap>& services = endpt_map_[key];
  if (!services) {
    services = std::make_shared<ServiceMap>();
    for (const auto& name : svc_name_set_) (*services)[name];
  }
  auto& pr = (*services)[service_name];
  // Idle for this service; others may be using it. `context` plays no part when a client is
  // reused.
  if (!pr.second.empty()) {
    ProtoRpcClient::Ptr protorpc_client = *pr.second.begin();
    pr.second.erase(pr.second.begin());
    CHECK(pr.first.insert(protorpc_client).second);
    const int refcount = --refcount_map_[protorpc_client];
    CHECK_GE(refcount, 0);
    return protorpc_client;
  }
  // The creators and the wrapper run under lock_, so they must not call Allocate or Release.
  ProtoRpcClient::Transport::Ptr transport =
      context_transport_creator_ ? context_transport_creator_(ed_, local, server, context)
                                 : transport_creator_(ed_, local, server);
  if (transport_wrapper_) transport = transport_wrapper_(ed_, std::move(transport));
  auto protorpc_client = std::make_shared<ProtoRpcClient>(
      transport, incarnation_id_, cluster_id_, runner_, constituent_id_, encryption_pair_provider_,
      token_provider_);
  CHECK(pr.first.insert(protorpc_client).second);
  for (auto iter = services->begin(); iter != services->end(); ++iter) {
    if (iter->first == service_name) continue;
    CHECK(iter->second.second.insert(protorpc_client).second);
  }
  // With three services the count starts at 2 and falls to 1 when a second service takes the
  // client; both releases bring it to 3, and it is dropped.
  refcount_map_[protorpc_client] = static_cast<int>(svc_name_set_.size()) - 1;
  return protorpc_client;
}

// Needs the same endpoints and service name as the Allocate call; a mismatch or a second release
// fails a CHECK.
void ProtoRpcClientRepository::Release(const ProtoRpcClient::Ptr& protorpc_client,
                                       const TcpEndpoint& server, const std::string& service_name,
                                       const TcpEndpoint& local) {
  const auto key = std::make_pair(local.ToString(), server.ToString());
  thread::ScopedSpinLocker l(&lock_);
  auto eiter = endpt_map_.find(key);
  CHECK(eiter != endpt_map_.end());
  ServiceMap& services = *eiter->second;
  auto& pr = services[service_name];
  CHECK(pr.first.erase(protorpc_client));
  CHECK(pr.second.insert(protorpc_client).second);
  auto riter = refcount_map_.find(protorpc_client);
  CHECK(riter != refcount_map_.end());
  // Below the total, some service still uses the client.
  if (++riter->second < static_cast<int>(svc_name_set_.size())) return;
  refcount_map_.erase(riter);
  bool any_in_use = false;
  for (auto iter = services.begin(); iter != services.end(); ++iter) {
    // Idle for every service now, so each idle set must contain it.
    CHECK(iter->second.second.erase(protorpc_client));
    if (!iter->second.first.empty()) any_in_use = true;
  }
  // Fully idle clients are dropped at once, so with none in use the pair has no clients left. This
  // can destroy the map behind `services`, so don't use that reference afterwards.
  if (!any_in_use) endpt_map_.erase(eiter);
}

}  // namespace tarvex::net
