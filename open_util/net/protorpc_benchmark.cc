// ProtoRpc echo calls over SunRPC on loopback against a gRPC unary echo,
// and sliced encryption of large bodies against one-thread OpenSSL GCM.

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_encryption_slicer.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/grpc_echo.grpc.pb.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/thread/thread_pool.h"

namespace tarvex::net {
namespace {


class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const test::EchoArg* a, test::EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
};

// Keeps state.range(0) calls outstanding until `per_iteration` have completed.
void BM_ProtoRpcSunRpcEcho(benchmark::State& state) {
  const int64_t in_flight = state.range(0);
  auto ed = std::make_shared<thread::EventDriver>(4, "bench");
  auto sunrpc_server = std::make_shared<SunRpcServer>(ed, 0, 2, SunRpcServer::Params());
  sunrpc_server->StartListening();
  auto server_transport = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server);
  auto server = std::make_shared<ProtoRpcServer>(server_transport);
  server->ExportService(std::make_shared<EchoImpl>());
  auto client = std::make_shared<ProtoRpcClient>(std::make_shared<ClientProtoRpcTransportSunRpc>(
      std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), sunrpc_server->listen_port(),
                                     SunRpcClient::Params())));
  test::EchoArg arg;
  arg.set_text(std::string(64, 'e'));
  const auto* method = test::EchoService::descriptor()->FindMethodByName("Echo");
  const int64_t per_iteration = 2000;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int64_t> finished{0};
    std::atomic<int64_t> left{per_iteration};
    std::function<void()> one;
    one = [&]() {
      auto call = ProtoRpc::CreatePtr(false);
      auto ret = std::make_shared<test::EchoRet>();
      auto* done = new std::function<void()>([&, call, ret]() {
        if (left.fetch_sub(1) > in_flight) {
          one();
        }
        if (finished.fetch_add(1) + 1 == per_iteration) {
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
    for (int64_t i = 0; i < in_flight; ++i) one();
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return finished.load() >= per_iteration; });
  }
  state.SetItemsProcessed(state.iterations() * per_iteration);
  client.reset();
  server.reset();
  server_transport.reset();
  sunrpc_server->Stop();
}

// The peer as a careful gRPC user writes it for many calls in flight: the
// callback API on both sides, no thread per outstanding call.
class GrpcEchoImpl : public bench::GrpcEcho::CallbackService {
 public:
  grpc::ServerUnaryReactor* Echo(grpc::CallbackServerContext* ctx, const bench::GrpcEchoMsg* in,
                                 bench::GrpcEchoMsg* out) override {
    out->set_data(in->data());
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
};

// One outstanding call of the callback client; on completion it starts the
// next one until none are left.
struct GrpcCall {
  grpc::ClientContext ctx;
  bench::GrpcEchoMsg out;
};

void BM_GrpcCallbackEcho(benchmark::State& state) {
  const int64_t in_flight = state.range(0);
  GrpcEchoImpl impl;
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&impl);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  auto channel =
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  auto stub = bench::GrpcEcho::NewStub(channel);
  bench::GrpcEchoMsg msg;
  msg.set_data(std::string(64, 'e'));
  const int64_t per_iteration = 2000;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int64_t> finished{0};
    std::atomic<int64_t> left{per_iteration};
    std::function<void()> one;
    one = [&]() {
      auto* call = new GrpcCall;
      stub->async()->Echo(&call->ctx, &msg, &call->out, [&, call](grpc::Status) {
        delete call;
        if (left.fetch_sub(1) > in_flight) one();
        if (finished.fetch_add(1) + 1 == per_iteration) {
          std::lock_guard<std::mutex> l(mu);
          cv.notify_all();
        }
      });
    };
    for (int64_t i = 0; i < in_flight; ++i) one();
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return finished.load() >= per_iteration; });
  }
  state.SetItemsProcessed(state.iterations() * per_iteration);
  server->Shutdown();
}

constexpr int64_t kBody = 16 << 20;

void BM_SlicedEncryption16MiB(benchmark::State& state) {
  thread::ThreadPool::Params tp;
  tp.name = "slices";
  auto pool = std::make_shared<thread::ThreadPool>(8, tp);
  ProtoRPCEncryptionSlicer slicer(pool);
  slicer.set_peer_sliced_enc_ver(1);
  auto call = ProtoRpc::CreatePtr(false);
  call->mutable_request()->EnableEncryption(AESEncryptorInterface::CreatePtr(std::string(32, 'k')),
                                            "k");
  const std::string plain(kBody, 'p');
  for (auto _ : state) {
    // The slicer takes the body apart; a fresh copy is made outside the clock,
    // as the one-thread peer encrypts from a buffer it already has.
    state.PauseTiming();
    ZeroCopyBuffer::Ptr body = ZeroCopyBuffer::FromString(plain);
    state.ResumeTiming();
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    slicer.Encrypt(call, std::move(body), true, kGCM,
                   [&](ZeroCopyBuffer::Ptr) {
                     std::lock_guard<std::mutex> l(mu);
                     done = true;
                     cv.notify_all();
                   });
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return done; });
  }
  state.SetBytesProcessed(state.iterations() * kBody);
}

void BM_OpenSslGcmOneThread16MiB(benchmark::State& state) {
  const std::string key(32, 'k');
  const std::string iv(12, 'i');
  const std::string plain(kBody, 'p');
  std::string out(kBody + 16, '\0');
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    int len = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kBody);
}

BENCHMARK(BM_ProtoRpcSunRpcEcho)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrpcCallbackEcho)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlicedEncryption16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslGcmOneThread16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex::net

BENCHMARK_MAIN();
