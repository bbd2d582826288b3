/*
 * Checks the screening in PaxosServiceImpl against a double of the local acceptor that records the
 * calls it serves. Fixture supplies parameters and switches, ServerCall builds a call that arrived
 * on a chosen port, and Call sends it through one of the five methods. A table covers the
 * combinations of port, flags and ids, and the later tests cover a single gRPC flag, a missing
 * callback, a missing connection and negative ids. Each test sets the fixture before constructing
 * the service, because the constructor copies the ids.
 */
#include "zentor/server/paxos/paxos_service_impl.h"

#include <google/protobuf/stubs/callback.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/server/paxos/testing/local_paxos_double.h"

namespace tarvex::zentor::server_paxos {
namespace {

// The ids differ from each other and from those in the bad calls, so an expected detail string
// shows which value was printed where.
constexpr int64_t kNodeId = 7;
constexpr int64_t kClusterId = 42;
constexpr int kGrpcPort = 9443;
// Stands for any arrival port other than the gRPC one; the service compares only with kGrpcPort.
constexpr int kSunRpcPort = 2020;

// The enforcement callback captures this, so a fixture has to stay where it was built and must not
// be copied or moved.
struct Fixture {
  std::shared_ptr<testing::LocalPaxosDouble> local = std::make_shared<testing::LocalPaxosDouble>();
  std::shared_ptr<PaxosControllerParams> params = std::make_shared<PaxosControllerParams>();
  std::shared_ptr<ComponentContext> context = std::make_shared<ComponentContext>();
  bool enforce = false;

  Fixture() {
    params->node_id = kNodeId;
    params->cluster_id = kClusterId;
    params->grpc_server_port = kGrpcPort;
    params->enforce_grpc_cb = [this] { return enforce; };
    // The getter shares the params object, so changes a test makes through params are seen by the
    // service as well.
    context->params_getter = [p = params] { return p; };
  }
};

net::ProtoRpc::Ptr ServerCall(int local_port) {
  net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(true);
  // The first endpoint is the local one, whose port the service compares; the second is the remote
  // one, which reappears in the cluster mismatch details.
  rpc->set_connection(std::make_shared<const net::TcpConnectionHandle>(
      1, net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(local_port)),
      net::TcpEndpoint::Create("10.1.2.3:5555")));
  return rpc;
}

enum class Method { kPrepare, kAccept, kMarkChosen, kPull, kGc };

// Calls one method with the given receiver and sender cluster; true when the
// done closure ran.
bool Call(PaxosServiceImpl* service, Method method, net::ProtoRpc* rpc, int64_t receiver,
          std::optional<int64_t> cluster) {
  bool done = false;
  // NewCallback makes a closure that deletes itself once run, so it is not freed here. The plus
  // sign turns the lambda into the plain function pointer that NewCallback takes.
  auto* closure = google::protobuf::NewCallback(+[](bool* d) { *d = true; }, &done);
  switch (method) {
    case Method::kPrepare: {
      // The argument and result live on the stack, which works because the call is expected to
      // complete before the method returns.
      PrepareArg arg;
      PrepareResult result;
      arg.set_receiver_node_id(receiver);
      // Without a value the field stays unset, which is different from sending 0: the service then
      // skips the cluster check.
      if (cluster) arg.set_sender_cluster_id(*cluster);
      service->Prepare(rpc, &arg, &result, closure);
      break;
    }
    case Method::kAccept: {
      AcceptArg arg;
      AcceptResult result;
      arg.set_receiver_node_id(receiver);
      if (cluster) arg.set_sender_cluster_id(*cluster);
      service->Accept(rpc, &arg, &result, closure);
      break;
    }
    case Method::kMarkChosen: {
      MarkChosenArg arg;
      MarkChosenResult result;
      arg.set_receiver_node_id(receiver);
      if (cluster) arg.set_sender_cluster_id(*cluster);
      service->MarkChosen(rpc, &arg, &result, closure);
      break;
    }
    case Method::kPull: {
      PullChosenInstanceArg arg;
      PullChosenInstanceResult result;
      arg.set_receiver_node_id(receiver);
      if (cluster) arg.set_sender_cluster_id(*cluster);
      service->PullChosenInstance(rpc, &arg, &result, closure);
      break;
    }
    case Method::kGc: {
      GarbageCollectArg arg;
      GarbageCollectResult result;
      arg.set_receiver_node_id(receiver);
      if (cluster) arg.set_sender_cluster_id(*cluster);
      service->GarbageCollect(rpc, &arg, &result, closure);
      break;
    }
  }
  return done;
}

// One call and the state it meets. The expected error and detail are compared exactly, and an
// empty detail goes with error 0.
struct ScreenCase {
  const char* name;
  Method method;
  int64_t receiver;
  std::optional<int64_t> cluster;
  int local_port;
  bool enforce;
  bool view_grpc;  // both of the acceptor's gRPC flags
  bool allow_sunrpc;
  int expected_error;  // 0: handed to the acceptor
  const char* expected_detail;
};

// Cases that switch enforcement on vary one condition at a time: the gRPC port, the override flag
// or the view's flags is each enough to let the call through. The last case is wrong in transport,
// receiver and cluster at once and expects the transport error, which pins the order of the
// checks.
TEST(PaxosServiceImplTest, ScreensEveryCall) {
  const ScreenCase cases[] = {
      {"served", Method::kPrepare, kNodeId, std::nullopt, kSunRpcPort, false, false, false, 0, ""},
      {"right cluster", Method::kAccept, kNodeId, kClusterId, kSunRpcPort, false, false, false, 0,
       ""},
      {"other receiver", Method::kPrepare, 8, kClusterId, kSunRpcPort, false, false, false,
       PaxosErrorProto::kIncorrectNodeId,
       "Received RPC addressed to a different node. Node Id in message: 8, Acceptor Node Id: 7"},
      {"other receiver, pull", Method::kPull, 9, std::nullopt, kSunRpcPort, false, false, false,
       PaxosErrorProto::kIncorrectNodeId,
       "Received RPC addressed to a different node. Node Id in message: 9, Acceptor Node Id: 7"},
      {"other cluster", Method::kMarkChosen, kNodeId, 43, kSunRpcPort, false, false, false,
       PaxosErrorProto::kClusterIdMismatch,
       "Received RPC from a node belonging to a different cluster. Cluster Id of the sender: 43. "
       "Our cluster Id: 42. TCP endpoint of the sender: 10.1.2.3:5555"},
      {"other cluster, gc", Method::kGc, kNodeId, 0, kSunRpcPort, false, false, false,
       PaxosErrorProto::kClusterIdMismatch,
       "Received RPC from a node belonging to a different cluster. Cluster Id of the sender: 0. "
       "Our cluster Id: 42. TCP endpoint of the sender: 10.1.2.3:5555"},
      {"plaintext while enforced", Method::kAccept, kNodeId, kClusterId, kSunRpcPort, true, true,
       false, PaxosErrorProto::kEncryptionRequired,
       "Secure grpc transport must be used to communicate with Zentor Server."},
      {"grpc port while enforced", Method::kAccept, kNodeId, kClusterId, kGrpcPort, true, true,
       false, 0, ""},
      {"sunrpc allowed", Method::kAccept, kNodeId, kClusterId, kSunRpcPort, true, true, true, 0,
       ""},
      {"view without grpc", Method::kPrepare, kNodeId, kClusterId, kSunRpcPort, true, false, false,
       0, ""},
      {"not enforced", Method::kPrepare, kNodeId, kClusterId, kSunRpcPort, false, true, false, 0,
       ""},
      {"insecure and wrong receiver", Method::kPrepare, 8, 43, kSunRpcPort, true, true, false,
       PaxosErrorProto::kEncryptionRequired,
       "Secure grpc transport must be used to communicate with Zentor Server."},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case starts with an empty served list, so the count below belongs to
    // this call alone.
    Fixture f;
    f.enforce = c.enforce;
    f.local->supports_grpc = c.view_grpc;
    f.local->paxos_supports_grpc = c.view_grpc;
    // The flag is global to the process, so each case sets it, and it is put back to false after
    // the loop for the tests that follow.
    FLAGS_zentor_paxos_allow_sunrpc = c.allow_sunrpc;
    PaxosServiceImpl service(f.context, f.local);
    net::ProtoRpc::Ptr rpc = ServerCall(c.local_port);
    // Done must have run for refused and served calls alike; a refusal that forgot it would leave
    // the peer waiting.
    EXPECT_TRUE(Call(&service, c.method, rpc.get(), c.receiver, c.cluster));
    EXPECT_EQ(rpc->response().AppError(), c.expected_error);
    EXPECT_EQ(rpc->response().ErrorDetail(), c.expected_detail);
    EXPECT_FALSE(rpc->response().result_with_app_error());
    // A refused call must never reach the acceptor, and an admitted one must reach it exactly
    // once.
    EXPECT_EQ(f.local->served.size(), c.expected_error == 0 ? 1u : 0u);
  }
  FLAGS_zentor_paxos_allow_sunrpc = false;
}

// Only supports_grpc is switched on. The call arrives on the SunRPC port with enforcement on, so
// it would be refused if one flag were enough.
TEST(PaxosServiceImplTest, OneGrpcFlagOfTheViewIsNotEnough) {
  Fixture f;
  f.enforce = true;
  f.local->supports_grpc = true;
  PaxosServiceImpl service(f.context, f.local);
  net::ProtoRpc::Ptr rpc = ServerCall(kSunRpcPort);
  Call(&service, Method::kPrepare, rpc.get(), kNodeId, kClusterId);
  EXPECT_EQ(rpc->response().AppError(), 0);
  ASSERT_EQ(f.local->served.size(), 1u);
}

// Both gRPC flags are on and the port is the wrong one, so the null callback is what lets the call
// through; it has to be tested before it is called.
TEST(PaxosServiceImplTest, NoEnforcementCallbackServesEverything) {
  Fixture f;
  f.params->enforce_grpc_cb = nullptr;
  f.local->supports_grpc = f.local->paxos_supports_grpc = true;
  PaxosServiceImpl service(f.context, f.local);
  net::ProtoRpc::Ptr rpc = ServerCall(kSunRpcPort);
  Call(&service, Method::kGc, rpc.get(), kNodeId, std::nullopt);
  EXPECT_EQ(rpc->response().AppError(), 0);
}

// With no connection LogRpc returns early and the local port is -1. That cannot equal the gRPC
// port, so the call is refused with an ordinary error while the process carries on.
TEST(PaxosServiceImplTest, EnforcedCallWithoutConnectionIsRefusedNotFatal) {
  Fixture f;
  f.enforce = true;
  f.local->supports_grpc = f.local->paxos_supports_grpc = true;
  PaxosServiceImpl service(f.context, f.local);
  net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(true);
  EXPECT_TRUE(Call(&service, Method::kAccept, rpc.get(), kNodeId, kClusterId));
  EXPECT_EQ(rpc->response().AppError(), PaxosErrorProto::kEncryptionRequired);
  EXPECT_TRUE(f.local->served.empty());
}

TEST(PaxosServiceImplDeathTest, NegativeIdsInTheParametersEndTheProcess) {
  Fixture f;
  f.params->node_id = -1;
  EXPECT_DEATH(PaxosServiceImpl(f.context, f.local), "our_node_id_ >= 0");
  // The node id is made valid again so that the second construction gets past its check and stops
  // at the cluster id. The first death happened in a child process, so this one goes on with the
  // same fixture.
  f.params->node_id = kNodeId;
  f.params->cluster_id = -3;
  EXPECT_DEATH(PaxosServiceImpl(f.context, f.local), "our_cluster_id_ >= 0");
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
