// The address-manager peer stub against a scripted AddressManagerRpcService
// on a loopback SunRPC port, and behind a mutual-TLS gRPC server.
#include "zentor/server/address_manager/address_manager_stub.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/loopback_rpc_server.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"

namespace tarvex::zentor::server {
namespace {

// An app_error of 0 means success. An empty detail leaves the error detail of the response unset,
// which is different from setting an empty one.
struct Answer {
  int32_t app_error = 0;
  std::string detail;
  bool hold = false;  // never answered
};

// Recorded before the answer is chosen, so held calls are listed too. The argument is kept as
// bytes so that a test can compare it with what it sent.
struct Call {
  std::string method;
  std::string arg;  // serialized
  int32_t timeout_msecs = -1;
};

// Answers each method with a queued answer (default: success) and a fixed
// result.
class ScriptedService : public AddressManagerRpcService {
 public:
  // Each pushed answer serves one call, in the order pushed; after that the method succeeds again.
  // 'method' must be spelled as the overrides below pass it to Serve.
  void Push(const std::string& method, Answer answer) {
    std::lock_guard<std::mutex> l(mu_);
    answers_[method].push_back(std::move(answer));
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }
  // Forgets the held closures without running them, so the callers of those calls still get no
  // answer from here.
  void DropHeld() {
    std::lock_guard<std::mutex> l(mu_);
    held_.clear();
  }

  void FetchIpInfo(google::protobuf::RpcController* c, const FetchIpInfoArg* a, FetchIpInfoResult* r,
                   google::protobuf::Closure* done) override {
    (*r->mutable_endpoint_proto()->mutable_endpoint_map())[4] = "10.0.0.4:22222";
    Serve("FetchIpInfo", c, *a, done);
  }
  void PushIpInfo(google::protobuf::RpcController* c, const PushIpInfoArg* a, PushIpInfoResult*,
                  google::protobuf::Closure* done) override {
    Serve("PushIpInfo", c, *a, done);
  }
  void Probe(google::protobuf::RpcController* c, const ProbeArg* a, ProbeResult* r,
             google::protobuf::Closure* done) override {
    // The result is filled before Serve, since Serve may run 'done', and the result must not be
    // touched after that.
    r->set_node_id(9);
    r->set_zentor_master_incarnation_id(12);
    Serve("Probe", c, *a, done);
  }

 private:
  void Serve(const std::string& method, google::protobuf::RpcController* controller,
             const google::protobuf::Message& arg, google::protobuf::Closure* done) {
    // The cast relies on the controller being a ProtoRpc, which is what the stub's sender
    // operation passes on the client and the ProtoRpc server on this side.
    auto* rpc = static_cast<net::ProtoRpc*>(controller);
    Answer answer;
    {
      std::lock_guard<std::mutex> l(mu_);
      calls_.push_back({method, arg.SerializeAsString(), rpc->request().TimeoutMsecs()});
      // For a method that nothing was pushed for, this creates an empty queue, and 'answer' keeps
      // its defaults: an immediate success.
      auto& queue = answers_[method];
      if (!queue.empty()) {
        answer = std::move(queue.front());
        queue.pop_front();
      }
      if (answer.hold) {
        held_.push_back(done);
        return;
      }
    }
    if (answer.app_error != 0) rpc->mutable_response()->SetAppError(answer.app_error);
    if (!answer.detail.empty()) rpc->mutable_response()->SetErrorDetail(answer.detail);
    // Run after the lock's scope has ended, so that nothing 'done' sets off can meet mu_ while it
    // is held.
    done->Run();
  }

  std::mutex mu_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<Call> calls_;
  std::vector<google::protobuf::Closure*> held_;
};

// The scripted service (or none) on a SunRPC loopback port of its own.
class Peer {
 public:
  // service_ must stay declared before server_, which is constructed from it. With export_service
  // false the port still listens, but the server is told not to export the service.
  explicit Peer(bool export_service = true)
      : service_(std::make_shared<ScriptedService>()), server_(service_, "am_peer", export_service) {}
  ScriptedService* service() const { return service_.get(); }
  const net::TcpEndpoint::PtrConst& endpoint() const { return server_.endpoint(); }
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_server() const { return server_.protorpc_server(); }

 private:
  std::shared_ptr<ScriptedService> service_;
  tarvex::testing::LoopbackRpcServer server_;
};

// One driver for the binary: the stubs' operations hold it.
std::shared_ptr<thread::EventDriver> ClientDriver() {
  // The pointer is leaked on purpose of lifetime: the driver must outlast the static and test
  // objects that still refer to it at exit.
  static auto* ed = new std::shared_ptr<thread::EventDriver>(std::make_shared<thread::EventDriver>(1, "am_stub"));
  return *ed;
}

// Every call makes a new client repository, so the stubs of different tests share the driver but
// no clients. The gRPC members stay unset, which means SunRPC only.
std::shared_ptr<AddressManagerStub::Context> SunRpcContext() {
  auto context = std::make_shared<AddressManagerStub::Context>();
  context->protorpc_client_repository = std::make_shared<net::ProtoRpcClientRepository>(
      ClientDriver(), -1, net::ProtoRpcClientRepository::SunRpcTransportCreator);
  return context;
}

struct Outcome {
  ErrorProto::Type error = ErrorProto::kNoError;
  std::shared_ptr<std::string> detail;
  std::shared_ptr<google::protobuf::Message> result;
  bool on_driver = false;
};

template <typename Result, typename Start>
Outcome Await(Start start) {
  // The promise is shared with the callback, so one that arrives after the wait has given up still
  // finds it alive. A second callback would make set_value throw, which is how a call completed
  // twice would show.
  auto p = std::make_shared<std::promise<Outcome>>();
  auto f = p->get_future();
  start([p](ErrorProto::Type e, std::shared_ptr<std::string> d, std::shared_ptr<Result> r) {
    // IsWorkerThread is asked inside the callback, because the thread that runs it is what the
    // test wants to know.
    p->set_value({e, std::move(d), std::move(r), ClientDriver()->IsWorkerThread()});
  });
  if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no callback within 20 s";
    // This Outcome carries kNoError and a null result; the failure recorded above is what marks it
    // as a timeout.
    return {};
  }
  return f.get();
}

// The scripted service does not look at the cluster id, so 5 need not match anything.
std::shared_ptr<ProbeArg> MakeProbe() {
  auto arg = std::make_shared<ProbeArg>();
  arg->set_cluster_id(5);
  return arg;
}

Outcome CallProbe(const std::shared_ptr<AddressManagerStubInterface>& stub) {
  return Await<ProbeResult>([&](auto done) { stub->Probe(MakeProbe(), done); });
}

// Makes the three calls one after the other on one stub, then compares the server's record with
// what was sent. Because each call is awaited before the next, the record has a fixed order.
TEST(AddressManagerStubTest, EachCallReachesItsMethodWithTheServiceTimeout) {
  Peer peer;
  auto stub = AddressManagerStub::CreatePtr(peer.endpoint(), SunRpcContext());
  auto fetch_arg = std::make_shared<FetchIpInfoArg>();
  fetch_arg->set_cluster_id(5);
  Outcome out = Await<FetchIpInfoResult>([&](auto done) { stub->FetchIpInfo(fetch_arg, done); });
  EXPECT_EQ(out.error, ErrorProto::kNoError);
  EXPECT_EQ(out.detail, nullptr);
  // The done callback has to arrive on the event driver of the client repository, not on the
  // thread that made the call.
  EXPECT_TRUE(out.on_driver);
  EXPECT_EQ(out.result->ShortDebugString(), "endpoint_proto { endpoint_map { key: 4 value: \"10.0.0.4:22222\" } }");

  auto push_arg = std::make_shared<PushIpInfoArg>();
  push_arg->set_cluster_id(5);
  (*push_arg->mutable_endpoint_proto()->mutable_endpoint_map())[1] = "[::1]:22222";
  out = Await<PushIpInfoResult>([&](auto done) { stub->PushIpInfo(push_arg, done); });
  EXPECT_EQ(out.error, ErrorProto::kNoError);

  out = CallProbe(stub);
  EXPECT_EQ(out.error, ErrorProto::kNoError);
  EXPECT_EQ(out.result->ShortDebugString(), "node_id: 9 zentor_master_incarnation_id: 12");

  const std::vector<Call> calls = peer.service()->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "FetchIpInfo");
  EXPECT_EQ(calls[0].arg, fetch_arg->SerializeAsString());
  EXPECT_EQ(calls[1].method, "PushIpInfo");
  EXPECT_EQ(calls[1].arg, push_arg->SerializeAsString());
  EXPECT_EQ(calls[2].method, "Probe");
  // Send sets no timeout of its own, so the 500 ms that reach the server show that the timeout
  // attached to the service is applied to each method.
  for (const Call& call : calls) EXPECT_EQ(call.timeout_msecs, 500) << call.method;
}

// Sends one probe per row over a single stub, which also shows that a refused call leaves the stub
// usable. The second row pins down that an absent detail reaches the caller as a null pointer, not
// as an empty string.
TEST(AddressManagerStubTest, RefusalsReachTheCallerConverted) {
  struct Row {
    Answer answer;
    ErrorProto::Type error;
    const char* detail;  // null: none
  };
  const Row rows[] = {
      {{ErrorProto::kClusterIdMismatch, "Cluster Id in arg: 5, cluster id of server: 6"},
       ErrorProto::kClusterIdMismatch,
       "Cluster Id in arg: 5, cluster id of server: 6"},
      {{ErrorProto::kClusterIdMismatch, ""}, ErrorProto::kClusterIdMismatch, nullptr},
      // Without a gRPC wrapper the code passes through.
      {{ErrorProto::kEncryptionRequired, "use grpc"}, ErrorProto::kEncryptionRequired, "use grpc"},
  };
  Peer peer;
  auto stub = AddressManagerStub::CreatePtr(peer.endpoint(), SunRpcContext());
  for (const Row& row : rows) {
    peer.service()->Push("Probe", row.answer);
    const Outcome out = CallProbe(stub);
    EXPECT_EQ(out.error, row.error) << row.answer.app_error;
    if (row.detail) {
      ASSERT_TRUE(out.detail);
      EXPECT_EQ(*out.detail, row.detail);
    } else {
      EXPECT_EQ(out.detail, nullptr);
    }
  }
}

TEST(AddressManagerStubTest, PeerWithoutTheServiceOrGoneFailsTheCallOnce) {
  Peer bare(false);
  // The server accepts the connection but does not export the service; that comes back as kRetry,
  // unlike the refused connection below.
  EXPECT_EQ(CallProbe(AddressManagerStub::CreatePtr(bare.endpoint(), SunRpcContext())).error, ErrorProto::kRetry);
  int port = 0;
  {
    // Lives just long enough to obtain a port number. Once the scope ends nothing of this test
    // listens there, so the call fails while connecting.
    Peer gone;
    port = gone.endpoint()->port();
  }
  auto stub = AddressManagerStub::CreatePtr(
      std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("127.0.0.1")), port), SunRpcContext());
  EXPECT_EQ(CallProbe(stub).error, ErrorProto::kTransportError);
}

TEST(AddressManagerStubTest, HeldCallTimesOutAndADestroyedStubNeverCallsBack) {
  Peer peer;
  auto stub = AddressManagerStub::CreatePtr(peer.endpoint(), SunRpcContext());
  peer.service()->Push("Probe", {0, "", true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CallProbe(stub).error, ErrorProto::kTimeout);
  // The held call should end with the 500 ms timeout. The limit of 5 s leaves room for a slow
  // machine and stays well under the 20 s after which Await gives up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  peer.service()->Push("Probe", {0, "", true});
  // Shared and captured by value, so that a callback running later than expected would still write
  // to valid memory.
  auto called = std::make_shared<std::atomic<bool>>(false);
  stub->Probe(MakeProbe(), [called](ErrorProto::Type, std::shared_ptr<std::string>, std::shared_ptr<ProbeResult>) {
    *called = true;
  });
  // Waits up to 200 times 10 ms, or 2 s, until the server has seen the second probe. Without this
  // the stub could be destroyed before the call was sent, and the test would no longer cover a
  // call in flight.
  for (int i = 0; i < 200 && peer.service()->calls().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(peer.service()->calls().size(), 2u);
  stub.reset();
  peer.service()->DropHeld();
  // Longer than the 500 ms timeout, so an operation that had survived the stub would have reported
  // kTimeout by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(*called);
}

TEST(AddressManagerStubDeathTest, ConfigurationErrorsEndTheProcess) {
  EXPECT_DEATH(AddressManagerStub::CreatePtr(nullptr, SunRpcContext()), "Check failed: remote_endpt_ ");
  auto context = SunRpcContext();
  // The SunRPC repository merely fills the gRPC slot: the port check fails before the constructor
  // makes any use of it.
  context->grpc_client_repository = context->protorpc_client_repository;
  context->grpc_server_port = 0;
  EXPECT_DEATH(AddressManagerStub::CreatePtr(net::TcpEndpoint::Create("127.0.0.1:1"), context),
               "Check failed: context->grpc_server_port > 0 ");
}

class AddressManagerStubGrpcTest : public zentor::testing::TlsCertificatesTest {
 protected:
  void SetUp() override {
    TlsCertificatesTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it has to be checked
    // here before the certificates are used.
    if (HasFatalFailure()) return;
    UseAsNodeCredentials(dir_.path());
  }
  std::shared_ptr<AddressManagerStub::Context> GrpcContext(int grpc_port) {
    // Starts from the SunRPC context, because the stub needs that repository even when its calls
    // go over gRPC: it supplies the event driver and the SunRPC client.
    auto context = SunRpcContext();
    context->grpc_client_repository = Utils::CreateGrpcClientRepository(
        ClientDriver(), 1, dir_.path() + "/", "ca.crt", "server.crt", "server.key", dir_.Path("ip_cn.json"), false);
    context->grpc_server_port = grpc_port;
    return context;
  }

  ::tarvex::testing::ScopedTempDir dir_{"am_stub_grpc"};
  // Listens on the SunRPC endpoint that the gRPC tests give to the stub, so a call that took the
  // wrong transport is counted here.
  Peer sunrpc_peer_;
};

// The default mode sends the first call over gRPC, to the peer's address at
// the gRPC port.
TEST_F(AddressManagerStubGrpcTest, FirstCallTakesTheGrpcPath) {
  zentor::testing::GrpcTlsServer grpc(zentor::testing::GrpcTlsServer::Tls(Ca(), pairs_["node"]), false);
  ASSERT_GT(grpc.port(), 0);
  Peer grpc_peer;  // destroyed first: it holds the transport
  grpc_peer.protorpc_server()->AddTransport(grpc.transport());
  // The stub gets the SunRPC peer's endpoint. It takes the address from it and the port from the
  // context, so the call arrives at grpc_peer.
  auto stub = AddressManagerStub::CreatePtr(sunrpc_peer_.endpoint(), GrpcContext(grpc.port()));
  EXPECT_EQ(CallProbe(stub).error, ErrorProto::kNoError);
  EXPECT_EQ(grpc_peer.service()->calls().size(), 1u);
  EXPECT_EQ(sunrpc_peer_.service()->calls().size(), 0u);
  stub.reset();
}

// Started on SunRPC, a peer asking for encryption fails the call as a
// transport error and the next call goes over gRPC.
TEST_F(AddressManagerStubGrpcTest, EncryptionRequiredIsATransportErrorAndMovesToGrpc) {
  gflags::FlagSaver saver;
  // The constructor passes the flag's value to the wrapper, so it must be set before the stub is
  // created; 'saver' restores it for the other tests.
  FLAGS_zentor_address_manager_stub_use_grpc = false;
  zentor::testing::GrpcTlsServer grpc(zentor::testing::GrpcTlsServer::Tls(Ca(), pairs_["node"]), false);
  ASSERT_GT(grpc.port(), 0);
  Peer grpc_peer;
  grpc_peer.protorpc_server()->AddTransport(grpc.transport());
  auto stub = AddressManagerStub::CreatePtr(sunrpc_peer_.endpoint(), GrpcContext(grpc.port()));
  sunrpc_peer_.service()->Push("Probe", {ErrorProto::kEncryptionRequired, "plaintext refused"});
  // Converting this error is what switches the wrapper. The next probe therefore gets the gRPC
  // stub from GetStub, and each server ends up with one call.
  EXPECT_EQ(CallProbe(stub).error, ErrorProto::kTransportError);
  EXPECT_EQ(CallProbe(stub).error, ErrorProto::kNoError);
  EXPECT_EQ(sunrpc_peer_.service()->calls().size(), 1u);
  EXPECT_EQ(grpc_peer.service()->calls().size(), 1u);
  stub.reset();
}

}  // namespace
}  // namespace tarvex::zentor::server
