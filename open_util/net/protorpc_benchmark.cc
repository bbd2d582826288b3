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

constexpr int kInFlight = 16;

class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const test::EchoArg* a, test::EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
};

// Keeps kInFlight calls outstanding until `total` have completed.
void BM_ProtoRpcSunRpcEcho(benchmark::State& state) {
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
        if (left.fetch_sub(1) > kInFlight) {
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
    for (int i = 0; i < kInFlight; ++i) one();
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return finished.load() >= per_iteration; });
  }
  state.SetItemsProcessed(state.iterations() * per_iteration);
  client.reset();
  server.reset();
  server_transport.reset();
  sunrpc_server->Stop();
}

class GrpcEchoImpl : public bench::GrpcEcho::Service {
 public:
  grpc::Status Echo(grpc::ServerContext*, const bench::GrpcEchoMsg* in,
                    bench::GrpcEchoMsg* out) override {
    out->set_data(in->data());
    return grpc::Status::OK;
  }
};

void BM_GrpcUnaryEcho(benchmark::State& state) {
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
    std::atomic<int64_t> left{per_iteration};
    std::vector<std::thread> threads;
    for (int t = 0; t < kInFlight; ++t) {
      threads.emplace_back([&]() {
        while (left.fetch_sub(1) > 0) {
          grpc::ClientContext ctx;
          bench::GrpcEchoMsg out;
          stub->Echo(&ctx, msg, &out);
        }
      });
    }
    for (auto& t : threads) t.join();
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

BENCHMARK(BM_ProtoRpcSunRpcEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrpcUnaryEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlicedEncryption16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslGcmOneThread16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex::net

BENCHMARK_MAIN();
