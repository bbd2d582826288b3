/*
 * Screens each incoming Paxos peer call and passes the ones that qualify to the local acceptor.
 * Every RPC method first goes through Admit, which logs the call and then checks transport,
 * receiver node and sender cluster in that order. The first check that fails answers through
 * Refuse, which runs done, and the method returns at once; otherwise the matching Serve method
 * takes over the result and done. So each call is completed by one side only.
 */
#include "zentor/server/paxos/paxos_service_impl.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/base/round_trace.h"

// When set, FailInsecureRpc lets calls through on any port without asking the enforcement
// callback.
DEFINE_bool(zentor_paxos_allow_sunrpc, false,
            "allow paxos client using sunrpc requests to connect to zentor paxos server ");

namespace tarvex::zentor::server_paxos {

namespace {

// Feeds log lines and refusal details, so a missing connection or endpoint yields "unknown"
// instead of a null dereference.
std::string RemoteEndpointText(const net::ProtoRpc* protorpc) {
  if (!protorpc || !protorpc->connection() || !protorpc->connection()->remote_endpoint()) {
    return "unknown";
  }
  return protorpc->connection()->remote_endpoint()->ToString();
}

// -1 when the call has no connection or no local endpoint.
int LocalPort(const net::ProtoRpc* protorpc) {
  if (!protorpc || !protorpc->connection() || !protorpc->connection()->local_endpoint()) return -1;
  return protorpc->connection()->local_endpoint()->port();
}

}  // namespace

// The ids are read through the member, as the parameter has already been moved from; this relies
// on component_context_ being declared before them. They are fixed here for the life of the
// service, while FailInsecureRpc fetches the parameters anew for each call. The getter must return
// non-null parameters at this point.
PaxosServiceImpl::PaxosServiceImpl(ComponentContext::PtrConst component_context,
                                   LocalPaxos::Ptr local)
    : component_context_(std::move(component_context)),
      local_(std::move(local)),
      our_node_id_(component_context_->params_getter()->node_id),
      our_cluster_id_(component_context_->params_getter()->cluster_id) {
  CHECK(local_);
  CHECK(our_node_id_ >= 0);
  CHECK(our_cluster_id_ >= 0);
}

void PaxosServiceImpl::LogRpc(const char* method_name, net::ProtoRpc* protorpc) {
  CHECK(protorpc);
  if (!protorpc->connection()) return;
  VLOG(3) << "Recieved Rpc : " << method_name << " from : " << RemoteEndpointText(protorpc)
          << " on port :" << LocalPort(protorpc);
}

// The error and detail are set before done runs, because running it completes the call and the
// response may not be touched afterwards.
void PaxosServiceImpl::Refuse(net::ProtoRpc* protorpc, PaxosErrorProto::Type error,
                              std::string detail, google::protobuf::Closure* done) {
  net::ProtoRpc::Response* response = protorpc->mutable_response();
  response->SetAppError(error);
  response->SetErrorDetail(std::move(detail));
  response->set_result_with_app_error(false);
  done->Run();
}

// Each early return means the call may proceed. Enforcement needs a callback in the parameters,
// both gRPC flags of the acceptor, the override flag unset and a callback that answers true; only
// then is the port compared.
bool PaxosServiceImpl::FailInsecureRpc(net::ProtoRpc* protorpc, google::protobuf::Closure* done) {
  // Holding the shared pointer keeps this set of parameters alive, so the callback and the port
  // come from the same one.
  const std::shared_ptr<const PaxosControllerParams> params = component_context_->params_getter();
  if (!params || !params->enforce_grpc_cb) return false;
  if (!local_->SupportsGrpc() || !local_->PaxosSupportsGrpc()) return false;
  if (FLAGS_zentor_paxos_allow_sunrpc) return false;
  if (!params->enforce_grpc_cb()) return false;
  CHECK(protorpc);
  // A call whose arrival port is unknown cannot show that it came over
  // gRPC: it is refused like one that came in elsewhere.
  const int local_port = LocalPort(protorpc);
  // With a gRPC port of 9443, a call that arrived on 9443 passes and one on 2020 is refused. The
  // test for 0 or more keeps an unknown port, -1, from ever matching a configured value.
  if (local_port >= 0 && local_port == params->grpc_server_port) return false;
  LOG(INFO) << "Failing insecure rpc from client : " << RemoteEndpointText(protorpc)
            << " Recieved on port : " << local_port;
  Refuse(protorpc, PaxosErrorProto::kEncryptionRequired,
         "Secure grpc transport must be used to communicate with Zentor Server.", done);
  return true;
}

// On false, done has already run, so the caller must return without using the call again. For node
// 7, a message addressed to 8 is refused and the detail names both ids.
bool PaxosServiceImpl::CheckNodeIdAndExit(int64_t node_id, net::ProtoRpc* protorpc,
                                          google::protobuf::Closure* done) {
  if (node_id == our_node_id_) return true;
  std::string detail = StringPrintf(
      "Received RPC addressed to a different node. Node Id in message: %ld, Acceptor Node Id: %ld",
      node_id, our_node_id_);
  LOG(INFO) << detail;
  Refuse(protorpc, PaxosErrorProto::kIncorrectNodeId, std::move(detail), done);
  return false;
}

// Same contract as the node check; the detail adds the sender's endpoint, which helps to find a
// peer configured for another cluster.
bool PaxosServiceImpl::CheckClusterIdAndExit(int64_t cluster_id, net::ProtoRpc* protorpc,
                                             google::protobuf::Closure* done) {
  if (cluster_id == our_cluster_id_) return true;
  std::string detail = StringPrintf(
      "Received RPC from a node belonging to a different cluster. Cluster Id of the sender: %ld. "
      "Our cluster Id: %ld. TCP endpoint of the sender: %s",
      cluster_id, our_cluster_id_, RemoteEndpointText(protorpc).c_str());
  LOG(INFO) << detail;
  Refuse(protorpc, PaxosErrorProto::kClusterIdMismatch, std::move(detail), done);
  return false;
}

// A false result means the call has been answered and done must not run again. Stopping at the
// first failure also fixes which error is reported: an insecure call to the wrong node gets
// kEncryptionRequired, not kIncorrectNodeId.
template <typename Arg>
bool PaxosServiceImpl::Admit(const char* method_name,
                             google::protobuf::RpcController* controller, const Arg& arg,
                             google::protobuf::Closure* done) {
  auto* protorpc = static_cast<net::ProtoRpc*>(controller);
  LogRpc(method_name, protorpc);
  if (FailInsecureRpc(protorpc, done)) return false;
  if (!CheckNodeIdAndExit(arg.receiver_node_id(), protorpc, done)) return false;
  // The cluster id is optional: a sender that leaves it out is not checked. An id explicitly set
  // to 0 counts as present and is refused unless ours is 0.
  if (arg.has_sender_cluster_id() && !CheckClusterIdAndExit(arg.sender_cluster_id(), protorpc, done)) {
    return false;
  }
  return true;
}

void PaxosServiceImpl::Prepare(google::protobuf::RpcController* controller, const PrepareArg* arg,
                               PrepareResult* result, google::protobuf::Closure* done) {
  if (!Admit("Prepare", controller, *arg, done)) return;
  // From here the acceptor owns done and may complete the call after this method has returned.
  local_->ServePrepare(static_cast<net::ProtoRpc*>(controller), arg, result, done);
}

void PaxosServiceImpl::Accept(google::protobuf::RpcController* controller, const AcceptArg* arg,
                              AcceptResult* result, google::protobuf::Closure* done) {
  // Marked before screening, so the trace also contains Accept calls that are then refused.
  RoundTrace::Mark("acc_accept_in", arg->instance_num());
  if (!Admit("Accept", controller, *arg, done)) return;
  local_->ServeAccept(static_cast<net::ProtoRpc*>(controller), arg, result, done);
}

void PaxosServiceImpl::MarkChosen(google::protobuf::RpcController* controller,
                                  const MarkChosenArg* arg, MarkChosenResult* result,
                                  google::protobuf::Closure* done) {
  // As in Accept, the mark records arrival and not admission.
  RoundTrace::Mark("acc_mark_in", arg->instance_num());
  if (!Admit("MarkChosen", controller, *arg, done)) return;
  local_->ServeMarkChosen(static_cast<net::ProtoRpc*>(controller), arg, result, done);
}

void PaxosServiceImpl::PullChosenInstance(google::protobuf::RpcController* controller,
                                          const PullChosenInstanceArg* arg,
                                          PullChosenInstanceResult* result,
                                          google::protobuf::Closure* done) {
  if (!Admit("PullChosenInstance", controller, *arg, done)) return;
  local_->ServePullChosenInstance(static_cast<net::ProtoRpc*>(controller), arg, result, done);
}

void PaxosServiceImpl::GarbageCollect(google::protobuf::RpcController* controller,
                                      const GarbageCollectArg* arg, GarbageCollectResult* result,
                                      google::protobuf::Closure* done) {
  if (!Admit("GarbageCollect", controller, *arg, done)) return;
  local_->ServeGarbageCollect(static_cast<net::ProtoRpc*>(controller), arg, result, done);
}

}  // namespace tarvex::zentor::server_paxos
