// The server side of the Paxos peer protocol (PaxosRpcService): screens each
// call (secure transport, receiver node, sender cluster) and hands the calls
// that pass to the local acceptor, which fills the result and completes them.
//
// Threads: the ProtoRpc server calls the methods on any of its threads; the
// service keeps no state beyond its constant members and takes no lock. A
// refused call's done closure runs on the calling thread before the method
// returns; an accepted one is completed by the acceptor on its own runner.
// The controller exports it with its muter, so no call reaches it once the
// controller is being destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/local_paxos.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

DECLARE_bool(zentor_paxos_allow_sunrpc);

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::server_paxos {

class PaxosServiceImpl : public PaxosRpcService {
 public:
  using Ptr = std::shared_ptr<PaxosServiceImpl>;

  // The node and cluster ids come from the context's parameters and must be
  // 0 or more.
  PaxosServiceImpl(ComponentContext::PtrConst component_context, LocalPaxos::Ptr local);
  ~PaxosServiceImpl() override = default;

  void Prepare(google::protobuf::RpcController* controller, const PrepareArg* arg,
               PrepareResult* result, google::protobuf::Closure* done) override;
  void Accept(google::protobuf::RpcController* controller, const AcceptArg* arg,
              AcceptResult* result, google::protobuf::Closure* done) override;
  void MarkChosen(google::protobuf::RpcController* controller, const MarkChosenArg* arg,
                  MarkChosenResult* result, google::protobuf::Closure* done) override;
  void PullChosenInstance(google::protobuf::RpcController* controller,
                          const PullChosenInstanceArg* arg, PullChosenInstanceResult* result,
                          google::protobuf::Closure* done) override;
  void GarbageCollect(google::protobuf::RpcController* controller, const GarbageCollectArg* arg,
                      GarbageCollectResult* result, google::protobuf::Closure* done) override;

  // True when node_id is ours; otherwise refuses the call (kIncorrectNodeId).
  bool CheckNodeIdAndExit(int64_t node_id, net::ProtoRpc* protorpc,
                          google::protobuf::Closure* done);
  // True when cluster_id is ours; otherwise refuses the call
  // (kClusterIdMismatch).
  bool CheckClusterIdAndExit(int64_t cluster_id, net::ProtoRpc* protorpc,
                             google::protobuf::Closure* done);
  // True when the call came over an insecure transport while secure gRPC is
  // enforced; it is then refused (kEncryptionRequired).
  bool FailInsecureRpc(net::ProtoRpc* protorpc, google::protobuf::Closure* done);
  void LogRpc(const char* method_name, net::ProtoRpc* protorpc);

 private:
  // Logs and screens; false when the call was refused.
  template <typename Arg>
  bool Admit(const char* method_name, google::protobuf::RpcController* controller,
             const Arg& arg, google::protobuf::Closure* done);
  void Refuse(net::ProtoRpc* protorpc, PaxosErrorProto::Type error, std::string detail,
              google::protobuf::Closure* done);

  const ComponentContext::PtrConst component_context_;
  const LocalPaxos::Ptr local_;
  const int64_t our_node_id_;
  const int64_t our_cluster_id_;
};

}  // namespace tarvex::zentor::server_paxos
