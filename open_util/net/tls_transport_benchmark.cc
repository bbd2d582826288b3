// ProtoRpc echo calls over our own TLS 1.3 transports against the same
// calls over the ProtoRpc-over-gRPC transports: same frames, same client
// and server layers, mutual TLS on loopback with certificates made at start.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_over_grpc_transport.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/net/tls_client_transport.h"
#include "open_util/net/tls_server_transport.h"
#include "open_util/net/testing/tls_test_certs.h"

namespace tarvex::net {
namespace {

using Chain = CertificateTrustChain;
using tarvex::testing::TestCertificates;

// Measures echo throughput over two transports by running the same closed-loop load against each.
// Each benchmark builds a server with EchoImpl and a client from the shared certificate chains,
// hands the client to RunEchoes, then tears everything down. Setup and teardown lie outside the
// timed loop. Completion callbacks start the follow-up calls, while the benchmark thread only
// launches the first batch and waits.
constexpr int kInFlight = 16;
constexpr int64_t kPerIteration = 2000;

class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const test::EchoArg* a, test::EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
};

struct Chains {
  std::shared_ptr<Chain> server, client;
};

// Built on first use and deliberately never deleted, so both benchmarks share one set of chains.
// Server and client certificates come from the same "ca" that both chains trust, as mutual
// verification needs.
const Chains& GetChains() {
  static const Chains* chains = [] {
    auto* c = new Chains;
    std::string why;
    // The chains hold the PEM texts; the files go with 'certs' at once.
    std::unique_ptr<TestCertificates> certs = TestCertificates::Make(&why);
    CHECK(certs) << why;
    TestCertificates::Pair s, p;
    CHECK(certs->Issue("server", FLAGS_grpc_net_server_default_cn, "ca", 2, &s, &why)) << why;
    CHECK(certs->Issue("client", "client.test", "ca", 2, &p, &why)) << why;
    c->server = testing::MakeChain(certs->CaPem("ca"), &s);
    c->client = testing::MakeChain(certs->CaPem("ca"), &p);
    return c;
  }();
  return *chains;
}

// Keeps kInFlight echo calls outstanding until kPerIteration have finished.
void RunEchoes(benchmark::State& state, ProtoRpcClient* client) {
  test::EchoArg arg;
  arg.set_text(std::string(64, 'e'));
  const auto* method = test::EchoService::descriptor()->FindMethodByName("Echo");
  int64_t failed = 0;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    // A failed call still counts as finished, so errors cannot stall the wait; they show up only
    // in the "failed" counter.
    std::atomic<int64_t> finished{0}, errors{0};
    std::atomic<int64_t> left{kPerIteration};
    std::function<void()> one;
    one = [&]() {
      auto call = ProtoRpc::CreatePtr(false);
      auto ret = std::make_shared<test::EchoRet>();
      // CallMethod gets raw pointers, so the captured copies of call and ret keep both objects
      // alive until this function is deleted after running.
      auto* done = new std::function<void()>([&, call, ret]() {
        if (call->response().Status() != ProtoRpcStatus::kNoError) errors.fetch_add(1);
        // The old value decides: completions 1 to 1984 see 2000 down to 17 and start a successor,
        // the last 16 see 16 down to 1 and do not. With the 16 initial calls that makes exactly
        // 2000. This must precede the finished count, since the waiter may leave and destroy 'one'
        // once that is full.
        if (left.fetch_sub(1) > kInFlight) one();
        if (finished.fetch_add(1) + 1 == kPerIteration) {
          std::lock_guard<std::mutex> l(mu);
          cv.notify_all();
        }
      });
      client->CallMethod(method, call.get(), &arg, ret.get(),
                         google::protobuf::NewCallback(+[](std::function<void()>* f) {
                           (*f)();
                           delete f;
                         }, done));
    };
    for (int i = 0; i < kInFlight; ++i) one();
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return finished.load() >= kPerIteration; });
    failed += errors.load();
  }
  // One iteration is a batch of 2000 calls, so the item rate reads as calls per second.
  state.SetItemsProcessed(state.iterations() * kPerIteration);
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_ProtoRpcOwnTlsEcho(benchmark::State& state) {
  const Chains& chains = GetChains();
  auto ed = std::make_shared<thread::EventDriver>(4, "bench");
  auto server_transport = std::make_shared<FizzServerTransport>(
      0, SunRpcServer::Params(), SunRpcConnection::Params(), chains.server, ed);
  auto server = std::make_shared<ProtoRpcServer>(server_transport);
  server->ExportService(std::make_shared<EchoImpl>());
  // Must come before ListenPort() below, which supplies the port for the client's address.
  CHECK(server_transport->WaitUntilListening());
  auto client = std::make_unique<ProtoRpcClient>(std::make_shared<FizzClientTransport>(
      "127.0.0.1:" + std::to_string(server_transport->ListenPort()), SunRpcConnection::Params(),
      chains.client, ed));
  RunEchoes(state, client.get());
  // The client goes first, then the server side; the driver both transports were given is shut
  // down last.
  client.reset();
  server.reset();
  server_transport.reset();
  ed->Shutdown();
}

void BM_ProtoRpcGrpcEcho(benchmark::State& state) {
  const Chains& chains = GetChains();
  auto server_transport = std::make_shared<ProtoRpcOverGrpcServerTransport>(0, 2, chains.server);
  auto server = std::make_shared<ProtoRpcServer>(server_transport);
  server->ExportService(std::make_shared<EchoImpl>());
  auto client = std::make_unique<ProtoRpcClient>(std::make_shared<ProtoRpcOverGrpcClientTransport>(
      "127.0.0.1:" + std::to_string(server_transport->bound_port()), chains.client));
  RunEchoes(state, client.get());
  client.reset();
  server.reset();
  server_transport.reset();
}

// Real time, because the benchmark thread mostly sleeps in the wait and its CPU time would miss
// the work done on other threads.
BENCHMARK(BM_ProtoRpcOwnTlsEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtoRpcGrpcEcho)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex::net

BENCHMARK_MAIN();
