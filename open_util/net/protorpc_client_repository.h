// Shares ProtoRpc clients per (server, local) endpoint pair: one client
// serves many services at once, but each service has one user per client.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

class ProtoRpcClientRepository {
 public:
  using TransportCreator = std::function<ProtoRpcClient::Transport::Ptr(
      std::shared_ptr<thread::EventDriver>, const TcpEndpoint& local, const TcpEndpoint& server)>;
  using ContextTransportCreator = std::function<ProtoRpcClient::Transport::Ptr(
      std::shared_ptr<thread::EventDriver>, const TcpEndpoint& local, const TcpEndpoint& server,
      void* context)>;
  // Wraps each transport the repository makes (fault layers of tests): gets
  // the repository's event driver and the transport made.
  using TransportWrapper = std::function<ProtoRpcClient::Transport::Ptr(
      const std::shared_ptr<thread::EventDriver>&, ProtoRpcClient::Transport::Ptr)>;

  explicit ProtoRpcClientRepository(
      std::shared_ptr<thread::EventDriver> ed, int64_t incarnation_id = -1,
      TransportCreator transport_creator = nullptr, int64_t cluster_id = -1,
      std::shared_ptr<thread::ClosureRunner> runner = nullptr, int64_t constituent_id = -1,
      ProtoRpcClient::TokenProvider token_provider = nullptr,
      ProtoRpcClient::EncryptionPairProvider encryption_pair_provider = nullptr,
      ContextTransportCreator context_transport_creator = nullptr);

  ProtoRpcClient::Ptr Allocate(const TcpEndpoint& server, const std::string& service_name,
                               const TcpEndpoint& local, void* context = nullptr);
  // Call before the first Allocate.
  void set_transport_wrapper(TransportWrapper wrapper) { transport_wrapper_ = std::move(wrapper); }

  void Release(const ProtoRpcClient::Ptr& client, const TcpEndpoint& server,
               const std::string& service_name, const TcpEndpoint& local);

  // The event driver the clients' transports run on.
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return ed_; }

  static ProtoRpcClient::Transport::Ptr SunRpcTransportCreator(
      std::shared_ptr<thread::EventDriver> ed, const TcpEndpoint& local, const TcpEndpoint& server);

 private:
  using ClientSet = std::unordered_set<ProtoRpcClient::Ptr>;
  // Service name -> (clients in use, clients idle).
  using ServiceMap = std::unordered_map<std::string, std::pair<ClientSet, ClientSet>>;
  struct PairHash {
    size_t operator()(const std::pair<std::string, std::string>& p) const {
      return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
    }
  };

  void AddService(const std::string& service_name);

  std::shared_ptr<thread::EventDriver> ed_;
  const int64_t incarnation_id_;
  const int64_t constituent_id_;
  TransportCreator transport_creator_;
  const int64_t cluster_id_;
  std::shared_ptr<thread::ClosureRunner> runner_;
  ProtoRpcClient::TokenProvider token_provider_;
  ProtoRpcClient::EncryptionPairProvider encryption_pair_provider_;
  thread::SpinLock lock_;
  std::unordered_set<std::string> svc_name_set_;
  std::unordered_map<std::pair<std::string, std::string>, std::shared_ptr<ServiceMap>, PairHash>
      endpt_map_;
  std::unordered_map<ProtoRpcClient::Ptr, int> refcount_map_;
  ContextTransportCreator context_transport_creator_;
  TransportWrapper transport_wrapper_;
};

}  // namespace tarvex::net
