// The address manager's asynchronous operations. All run on the address
// manager's serial runner 'cr_' and reach the peers through its stubs:
//
// - LocalStateUpdaterBaseOp: takes the exclusive lock on kLockId of
//   'update_op_locker_' before StartWork and gives it back when the op
//   finishes, so one local-state update works at a time;
// - HandleClusterConfigChangeOp: brings the map in line with a cluster
//   configuration, writes this node's changed address back into it, and
//   probes the peers whose address changed (HandlePeerAddressChangeNanoOp);
// - FetchInfoFromAnotherNodeOp: bootstraps the map from a peer, every
//   1000 ms until it gets a non-empty one;
// - ProbeForMasterOp: probes every endpoint of the map and records the
//   newest master that answers.
//
// Threads: 'cr_' only. Every reply and delayed closure is guarded by the
// op's muter and posted to 'cr_'. Cancel: an op destroyed first (the
// address manager going away) drops the replies still to come; its done
// callback never runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "open_util/misc/base_op.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/server/address_manager/address_manager.h"

namespace tarvex::zentor::server {

class AddressManager::LocalStateUpdaterBaseOp : public misc::BaseOp {
 public:
  ~LocalStateUpdaterBaseOp() override;

 protected:
  LocalStateUpdaterBaseOp(misc::BaseOp::Context::PtrConst context, AddressManager* owner);
  void StartImpl() override;
  // Runs once the lock is held; must end in Finish.
  virtual void StartWork() = 0;

  AddressManager* const owner_;
};

class AddressManager::HandleClusterConfigChangeOp : public LocalStateUpdaterBaseOp {
 public:
  HandleClusterConfigChangeOp(misc::BaseOp::Context::PtrConst context, AddressManager* owner,
                              std::shared_ptr<const configs::ClusterConfig> cluster_config);
  ~HandleClusterConfigChangeOp() override;

 protected:
  void StartWork() override;

 private:
  // Writes this node's address into the configuration (compare-and-set at
  // the version read), then finishes.
  void UpdateClusterConfigWithLocalEndpt(const net::TcpEndpoint& local_endpt);
  // Probes the endpoint the configuration records for this node first: a
  // server that answers there as this node id is another server given the
  // same id, and its address stays (the map is then reconciled as without
  // auto recovery); else the local endpoint is written.
  void UpdateUnlessOurIdAnswersAt(std::shared_ptr<const net::TcpEndpoint> recorded,
                                  const net::TcpEndpoint& local_endpt);
  // Steps 6 on: the map reconciled with the configuration, moved peers probed.
  void ReconcileMap();

  const int64_t node_id_;
  const std::shared_ptr<const configs::ClusterConfig> cluster_config_;
};

class AddressManager::HandlePeerAddressChangeNanoOp : public misc::BaseOp {
 public:
  using EndpointPair = std::pair<std::shared_ptr<const net::TcpEndpoint>, std::shared_ptr<const net::TcpEndpoint>>;
  // Node id to (old endpoint, as in the map; new endpoint, as configured).
  using PendingChanges = std::unordered_map<int64_t, EndpointPair>;

  HandlePeerAddressChangeNanoOp(misc::BaseOp::Context::PtrConst context, AddressManager* owner,
                                PendingChanges pending_changes);
  ~HandlePeerAddressChangeNanoOp() override;

 protected:
  void StartImpl() override;

 private:
  void SendProbeRpc(int64_t node_id, std::shared_ptr<const net::TcpEndpoint> endpt);
  void ProbeDoneCb(int64_t node_id, std::shared_ptr<const net::TcpEndpoint> endpt, ErrorProto::Type error,
                   std::shared_ptr<std::string> detail, std::shared_ptr<ProbeResult> result);

  AddressManager* const owner_;
  PendingChanges pending_changes_;
  int64_t num_pending_rpc_responses_ = 0;
};

class AddressManager::FetchInfoFromAnotherNodeOp : public LocalStateUpdaterBaseOp {
 public:
  static constexpr int kRetryDelayMsecs = 1000;

  FetchInfoFromAnotherNodeOp(misc::BaseOp::Context::PtrConst context, AddressManager* owner,
                             std::shared_ptr<const net::TcpEndpoint> remote_endpt);
  ~FetchInfoFromAnotherNodeOp() override;

 protected:
  void StartWork() override;

 private:
  void HandleFetchResult(ErrorProto::Type error, std::shared_ptr<std::string> detail,
                         std::shared_ptr<FetchIpInfoResult> result);

  const std::shared_ptr<const net::TcpEndpoint> remote_endpt_;
  const std::shared_ptr<FetchIpInfoArg> arg_;
};

class AddressManager::ProbeForMasterOp : public LocalStateUpdaterBaseOp {
 public:
  ProbeForMasterOp(misc::BaseOp::Context::PtrConst context, AddressManager* owner);
  ~ProbeForMasterOp() override;

 protected:
  void StartWork() override;

 private:
  void HandleProbeResult(std::shared_ptr<const net::TcpEndpoint> endpt, std::shared_ptr<int32_t> num_pending,
                         ErrorProto::Type error, std::shared_ptr<std::string> detail,
                         std::shared_ptr<ProbeResult> result);
};

}  // namespace tarvex::zentor::server
