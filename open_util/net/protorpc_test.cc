// Client and server over the in-process transport and over SunRPC on
// loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/storage/binary_log.h"
#include "open_util/thread/thread_pool.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::net {
namespace {

using test::EchoArg;
using test::EchoRet;

// Exercises ProtoRpc calls from client to service and back, with each fixture test run once per
// transport, and then feeds hand-made frames to a server to check duplicate detection. The request
// argument steers the service: it can echo, fail, return an application error or withhold its
// reply until ReleaseHeld. In the fixture StartServer has to come before MakeClient, which needs
// the server's name or port; Call then issues one method and blocks until its closure has run.
// RecordingTransport sits between the client and the real transport and notes the header and
// timeout of each send, so resends, encryption and tokens can be checked from outside.
class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    Serve(c, a, r, done);
  }
  // All four methods do the same work in Serve. What the tests tell apart is the client's handling
  // of them: Retried is sent again after a timeout, while Once is not.
  void Retried(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
               google::protobuf::Closure* done) override {
    Serve(c, a, r, done);
  }
  void Once(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    Serve(c, a, r, done);
  }
  void Compressed(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
                  google::protobuf::Closure* done) override {
    Serve(c, a, r, done);
  }

  void Serve(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
             google::protobuf::Closure* done) {
    // The downcast relies on the server passing its own ProtoRpc as the controller.
    auto* call = static_cast<ProtoRpc*>(c);
    // Nothing is put into the reply on this path, so when ReleaseHeld runs the closure the caller
    // gets an empty EchoRet without an error, whatever text it sent.
    if (a->never_reply()) {
      std::lock_guard<std::mutex> l(mu);
      held.push_back(done);
      calls.fetch_add(1);  // counted once ReleaseHeld can see it
      return;
    }
    // Counted before done runs, so a caller woken by the reply already sees the new value.
    calls.fetch_add(1);
    r->set_text(a->text());
    r->set_authenticated(call->request().authenticated());
    // The payload goes back only if the caller asked for it and sent one.
    if (a->echo_payload() && call->request().arg_payload()) {
      call->mutable_response()->set_result_payload(call->request().arg_payload());
    }
    if (a->fail()) c->SetFailed("the method failed");
    // Zero means no application error. The text was set above, so a result sent along with the
    // error carries it, as the "partial" row expects.
    if (a->app_error() != 0) {
      call->mutable_response()->SetAppError(a->app_error());
      call->mutable_response()->set_result_with_app_error(a->result_with_error());
    }
    done->Run();
  }

  // Takes the closures out under the lock and runs them without it, since running one leads back
  // into the server. A second call finds the list empty, so no closure runs twice.
  void ReleaseHeld() {
    std::vector<google::protobuf::Closure*> v;
    {
      std::lock_guard<std::mutex> l(mu);
      v.swap(held);
    }
    for (auto* d : v) d->Run();
  }

  // Atomic because tests poll it while the service is running; the held list is guarded by mu
  // instead.
  std::atomic<int> calls{0};
  std::mutex mu;
  std::vector<google::protobuf::Closure*> held;
};

// Records what the client hands to the real transport.
class RecordingTransport : public ProtoRpcClient::Transport {
 public:
  explicit RecordingTransport(ProtoRpcClient::Transport::Ptr inner) : inner_(std::move(inner)) {}
  bool IsLocalServer() override { return inner_->IsLocalServer(); }
  std::string ServerDescription() const override { return inner_->ServerDescription(); }
  // Setting secure can only turn the answer to true; when it is false the real transport decides.
  bool IsTransportSecure(const std::string& s, const std::string& m) const override {
    return secure || inner_->IsTransportSecure(s, m);
  }
  // Each send adds one entry to both vectors, resends included, so their length is the number of
  // sends and not of calls.
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool retry,
                   ProtoRpcClient::DoneCb done, ProtoRpcClient::TraceCb trace,
                   const std::string& s, const std::string& m) override {
    {
      std::lock_guard<std::mutex> l(mu);
      timeouts.push_back(timeout_msecs);
      ProtoRpcRequestHeader h;
      // Parsing takes the header off the buffer, so it works on a copy and the frame itself
      // travels on whole.
      ZeroCopyBuffer copy(0);
      copy.Append(*frame, 0, -1);
      ProtoRpc::ParseFrameHeader(&copy, &h);
      headers.push_back(h);
    }
    // Called after the lock is released: a done callback that ran inline and sent again would come
    // back here and block on mu.
    inner_->SendRequest(std::move(frame), timeout_msecs, retry, std::move(done), std::move(trace),
                        s, m);
  }
  // Guards the vectors during sends. The tests read them without it, once Call has returned.
  std::mutex mu;
  std::vector<int> timeouts;
  std::vector<ProtoRpcRequestHeader> headers;
  bool secure = false;

 private:
  ProtoRpcClient::Transport::Ptr inner_;
};

enum class Kind { kLocal, kSunRpc };

struct Result {
  ProtoRpcStatus::Type status;
  std::string error;
  EchoRet ret;
  // Keeps the call alive, so a test can still read payloads, retries and error reasons from it.
  ProtoRpc::Ptr call;
};

class ProtoRpcTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ed_ = std::make_shared<thread::EventDriver>(2, "protorpc_test");
    thread::ThreadPool::Params tp;
    tp.name = "protorpc_crypto";
    runner_ = std::make_shared<thread::ThreadPool>(4, tp);
    // Thirty-two bytes make an AES-256 key. The server's lookup and the client's encryption pair
    // use this same object.
    key_ = AESEncryptorInterface::CreatePtr(std::string(32, 'q'));
  }
  // The client goes first, so no new call can start while the server is taken apart. One test
  // calls this midway and builds a new client afterwards, so the event driver and the pool are
  // kept, and a second run finds null pointers and does nothing.
  void TearDown() override {
    client_.reset();
    server_.reset();
    local_server_.reset();
    sunrpc_transport_.reset();
    if (sunrpc_server_) sunrpc_server_->Stop();
    sunrpc_server_.reset();
  }

  void StartServer(bool require_key = false, ProtoRpcServer::AuthTokenValidator validator = nullptr) {
    // Only the locator "key-1" yields a key; for any other the callback gets null. The answer
    // comes at once, on the calling thread.
    ProtoRpcServer::KeyLookupFn lookup = [this](const std::string& locator,
                                                std::function<void(AESEncryptorInterface::Ptr)> cb) {
      cb(locator == "key-1" ? key_ : nullptr);
    };
    ProtoRpcServer::Transport::Ptr transport;
    if (GetParam() == Kind::kLocal) {
      // In-process servers are found by name, so each start takes a new one and a client cannot
      // reach a server from an earlier test.
      name_ = "protorpc_test_" + std::to_string(++counter_);
      local_server_ = std::make_shared<ServerProtoRpcTransportLocal>(name_);
      transport = local_server_;
    } else {
      sunrpc_server_ = std::make_shared<SunRpcServer>(ed_, 0, 1, SunRpcServer::Params());
      sunrpc_server_->StartListening();
      sunrpc_transport_ = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server_);
      transport = sunrpc_transport_;
    }
    server_ = std::make_shared<ProtoRpcServer>(transport, runner_, nullptr, lookup, require_key,
                                               std::move(validator));
    server_->ExportService(impl_);
    // The in-process transport is started last, so a request that gets through finds the service
    // already exported.
    if (local_server_) local_server_->Start();
  }

  // Needs a started server: it reads the name or the listening port that StartServer left behind.
  ProtoRpcClient::Transport::Ptr ClientTransport() {
    if (GetParam() == Kind::kLocal) return std::make_shared<ClientProtoRpcTransportLocal>(name_, ed_);
    auto client = std::make_shared<SunRpcClient>(ed_, Ip6Address("127.0.0.1"),
                                                 sunrpc_server_->listen_port(),
                                                 SunRpcClient::Params());
    return std::make_shared<ClientProtoRpcTransportSunRpc>(client);
  }

  void MakeClient(bool encrypt = false, ProtoRpcClient::TokenProvider tokens = nullptr) {
    recorder_ = std::make_shared<RecordingTransport>(ClientTransport());
    ProtoRpcClient::EncryptionPairProvider pairs;
    // Without encryption the provider stays an empty function. The locator must be the one that
    // StartServer's lookup knows.
    if (encrypt) {
      pairs = [this]() { return std::make_shared<EncryptionPair>(EncryptionPair{"key-1", key_}); };
    }
    // The 7 comes back as the incarnation id in recorded headers, and EchoWithPayloadAndStatuses
    // expects no cluster id beside it.
    client_ = std::make_shared<ProtoRpcClient>(recorder_, 7, -1, runner_, -1, pairs, tokens);
  }

  // A caller passes its own call to set a payload or turn off encryption beforehand; with null a
  // fresh one is made. The closure must run before this returns, because the argument, the result
  // and the promise are used until then.
  Result Call(const std::string& method, const EchoArg& arg, ProtoRpc::Ptr call = nullptr) {
    if (!call) call = ProtoRpc::CreatePtr(false);
    Result r;
    std::promise<void> done;
    const auto* m = test::EchoService::descriptor()->FindMethodByName(method);
    client_->CallMethod(m, call.get(), &arg, &r.ret,
                        google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); }, &done));
    ::tarvex::testing::AwaitOrAbort(done.get_future());  // the closure points at this frame
    r.status = call->response().Status();
    r.error = call->response().ErrorDetail();
    r.call = call;
    return r;
  }

  // Static, so the numbering goes on across all tests of the process.
  static inline int counter_ = 0;
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<thread::ThreadPool> runner_;
  AESEncryptorInterface::Ptr key_;
  std::shared_ptr<EchoImpl> impl_ = std::make_shared<EchoImpl>();
  std::string name_;
  std::shared_ptr<ServerProtoRpcTransportLocal> local_server_;
  std::shared_ptr<SunRpcServer> sunrpc_server_;
  std::shared_ptr<ServerProtoRpcTransportSunRpc> sunrpc_transport_;
  std::shared_ptr<ProtoRpcServer> server_;
  std::shared_ptr<RecordingTransport> recorder_;
  std::shared_ptr<ProtoRpcClient> client_;
};

TEST_P(ProtoRpcTest, EchoWithPayloadAndStatuses) {
  StartServer();
  MakeClient();
  EchoArg arg;
  arg.set_text("hello");
  arg.set_echo_payload(true);
  auto call = ProtoRpc::CreatePtr(false);
  // The text has 13 bytes, the arg_payload_size expected in the recorded header.
  call->mutable_request()->set_arg_payload(ZeroCopyBuffer::FromString("payload-bytes"));
  Result r = Call("Echo", arg, call);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError) << r.error;
  EXPECT_EQ(r.ret.text(), "hello");
  ASSERT_TRUE(r.call->response().result_payload());
  EXPECT_EQ(r.call->response().result_payload()->ToString(), "payload-bytes");
  EXPECT_EQ(recorder_->headers[0].arg_payload_size(), 13);
  EXPECT_EQ(recorder_->headers[0].protorpc_id().incarnation_id(), 7);
  EXPECT_FALSE(recorder_->headers[0].protorpc_id().has_cluster_id());

  struct Row {
    const char* name;
    EchoArg arg;
    ProtoRpcStatus::Type status;
    std::string error;
    // Whether the response says that a result came along with the application error.
    bool has_result;
  };
  EchoArg app;
  app.set_app_error(7);
  EchoArg app_with_result = app;
  app_with_result.set_result_with_error(true);
  app_with_result.set_text("partial");
  EchoArg fail;
  fail.set_fail(true);
  // An application error leaves the error detail empty and is read through AppError(), while a
  // method that fails passes on the text given to SetFailed.
  const Row rows[] = {
      {"app error", app, ProtoRpcStatus::kAppError, "", false},
      {"app error with result", app_with_result, ProtoRpcStatus::kAppError, "", true},
      {"method failed", fail, ProtoRpcStatus::kMethodError, "the method failed", false},
  };
  for (const Row& row : rows) {
    Result got = Call("Echo", row.arg);
    EXPECT_EQ(got.status, row.status) << row.name;
    EXPECT_EQ(got.error, row.error) << row.name;
    EXPECT_EQ(got.call->response().result_with_app_error(), row.has_result) << row.name;
    if (row.has_result) { EXPECT_EQ(got.ret.text(), "partial"); }
  }
  EXPECT_EQ(Call("Echo", app).call->response().AppError(), 7);
}

TEST_P(ProtoRpcTest, UnknownServiceAndTransportErrors) {
  StartServer();
  MakeClient();
  // The transport keeps running, so the request still arrives and the server itself answers with a
  // service error. With no server at all, below, the client reports a transport error.
  server_->UnexportService("tarvex.net.test.EchoService");
  Result r = Call("Echo", EchoArg());
  EXPECT_EQ(r.status, ProtoRpcStatus::kServiceError);
  EXPECT_EQ(r.error, "Service tarvex.net.test.EchoService not found.");

  // No server at all.
  TearDown();
  if (GetParam() == Kind::kLocal) {
    // No server has registered this name, so the lookup fails on the client's side.
    name_ = "nobody_here";
    MakeClient();
    r = Call("Echo", EchoArg());
    EXPECT_EQ(r.status, ProtoRpcStatus::kTransportError);
    EXPECT_EQ(r.error, "Server local transport nobody_here not found");
  } else {
    // Port 1 on loopback is taken to have no listener. MakeClient cannot be used here, since
    // TearDown has cleared sunrpc_server_, whose port it would read.
    auto client = std::make_shared<SunRpcClient>(ed_, Ip6Address("127.0.0.1"), 1,
                                                 SunRpcClient::Params());
    recorder_ = std::make_shared<RecordingTransport>(
        std::make_shared<ClientProtoRpcTransportSunRpc>(client));
    client_ = std::make_shared<ProtoRpcClient>(recorder_);
    r = Call("Echo", EchoArg());
    EXPECT_EQ(r.status, ProtoRpcStatus::kTransportError);
    EXPECT_EQ(r.error, "Connection error while communicating with the server.");
  }
}

TEST_P(ProtoRpcTest, TimeoutsResendWithDoublingTimeouts) {
  StartServer();
  MakeClient();
  EchoArg never;
  never.set_never_reply(true);
  Result r = Call("Retried", never);
  EXPECT_EQ(r.status, ProtoRpcStatus::kTimeout);
  // The first timeout of 30 ms doubles with each of three resends, giving four sends and 30 + 60 +
  // 120 + 240 = 450 ms in all.
  EXPECT_EQ(recorder_->timeouts, std::vector<int>({30, 60, 120, 240}));
  EXPECT_EQ(r.call->request().retries(), 3);
  // Every resend is the same call.
  for (const auto& h : recorder_->headers) {
    // A resend keeps its request id, which is what lets a server recognise it as a duplicate.
    EXPECT_EQ(h.protorpc_id().request_id(), recorder_->headers[0].protorpc_id().request_id());
  }
  r = Call("Once", never);
  EXPECT_EQ(r.status, ProtoRpcStatus::kTimeout);
  // Once adds a single send to the four made by Retried.
  EXPECT_EQ(recorder_->timeouts.size(), 5u);
  // The server's late answers go nowhere.
  impl_->ReleaseHeld();
}

TEST_P(ProtoRpcTest, DoneRunsOnceWhenPartsGoAway) {
  StartServer();
  MakeClient();
  EchoArg never;
  never.set_never_reply(true);
  // The server goes: the call ends by its own timeout, once.
  std::atomic<int> runs{0};
  auto call = ProtoRpc::CreatePtr(false);
  EchoRet ret;
  std::promise<void> finished;
  client_->CallMethod(test::EchoService::descriptor()->FindMethodByName("Once"), call.get(),
                      &never, &ret, google::protobuf::NewCallback(+[](std::atomic<int>* n, std::promise<void>* p) {
                        // Only the first run sets the promise. Setting it twice would throw,
                        // whereas this way a second run shows up in the counter.
                        if (n->fetch_add(1) == 0) p->set_value();
                      }, &runs, &finished));
  // Waits up to 10000 * 2 ms = 20 s for the method to hold the call, so that the server is removed
  // while the call is in flight.
  for (int i = 0; i < 10000 && impl_->calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(impl_->calls.load(), 1);
  // Server and its transport go: only the call's timer can end it.
  server_.reset();
  local_server_.reset();
  sunrpc_transport_.reset();
  ::tarvex::testing::AwaitOrAbort(finished.get_future());
  // Leaves time for a second run of the closure to show itself before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(call->response().Status(), ProtoRpcStatus::kTimeout);
  // The held closures run after their server is gone, so they must cope with having nowhere to
  // send the reply.
  impl_->ReleaseHeld();

  // The client goes while a call is in flight: its done closure never runs.
  StartServer();
  MakeClient();
  std::atomic<int> never_runs{0};
  auto call2 = ProtoRpc::CreatePtr(false);
  client_->CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), call2.get(),
                      &never, &ret, google::protobuf::NewCallback(+[](std::atomic<int>* n) { n->fetch_add(1); }, &never_runs));
  // The same service object serves both halves of the test, so the second held call brings the
  // counter to 2.
  for (int i = 0; i < 10000 && impl_->calls.load() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(impl_->calls.load(), 2);
  client_.reset();
  // The recorder holds the client's transport, so it has to go as well before the late reply is
  // released.
  recorder_.reset();
  impl_->ReleaseHeld();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(never_runs.load(), 0);
}

TEST_P(ProtoRpcTest, CompressionEncryptionAndSlicing) {
  // A key is required only over SunRPC. In-process requests carry no key locator, as checked
  // below, and a server that insisted on one would have nothing to look up.
  StartServer(/*require_key=*/GetParam() == Kind::kSunRpc);
  MakeClient(/*encrypt=*/true);
  EchoArg arg;
  // One repeated byte compresses to very little, in contrast to the noise further down.
  arg.set_text(std::string(600000, 'x'));
  Result r = Call("Compressed", arg);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError) << r.error;
  EXPECT_EQ(r.ret.text().size(), 600000u);
  // Valid only until the next Call, which appends to headers and can move its elements.
  const ProtoRpcRequestHeader& first = recorder_->headers[0];
  if (GetParam() == Kind::kLocal) {
    // In process nothing is transformed.
    EXPECT_FALSE(first.has_compression_type());
    EXPECT_FALSE(first.has_encryption_key_locator());
    return;
  }
  EXPECT_EQ(first.compression_type(), CompressionProto::kZSTD);
  EXPECT_EQ(first.encryption_key_locator(), "key-1");
  // A fresh client does not slice; it marks its body with version 1.
  ASSERT_TRUE(first.has_sliced_enc_info());
  EXPECT_EQ(first.sliced_enc_info().num_enc_slices(), 1);

  // Random text does not compress: large enough to slice once the server
  // has shown that it slices.
  std::string noise(600000, '\0');
  uint32_t x = 12345;
  // A linear congruential generator on 32 bits with wrap-around, of which the top byte is kept.
  // From 12345 the first state is 3554416254, so the first byte is 211. The fixed seed gives the
  // same text on each run.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  arg.set_text(noise);
  r = Call("Echo", arg);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError) << r.error;
  EXPECT_EQ(r.ret.text(), noise);
  // The client has now learned from a response that the server slices, so the next large request
  // may be cut up.
  EXPECT_EQ(client_->slicer()->peer_sliced_enc_ver(), 1);
  r = Call("Echo", arg);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError) << r.error;
  // Only the request sent after that check is expected to be sliced: its 600000 bytes travel in
  // three slices.
  EXPECT_EQ(recorder_->headers.back().sliced_enc_info().num_enc_slices(), 3);

  // A secure transport compresses but does not encrypt; the server, which
  // requires a key, refuses that.
  recorder_->secure = true;
  r = Call("Compressed", EchoArg());
  EXPECT_FALSE(recorder_->headers.back().has_encryption_key_locator());
  EXPECT_EQ(r.status, ProtoRpcStatus::kMethodError);
  EXPECT_EQ(r.error, "Encryption key not found");
  // A plain request to that server is refused too.
  recorder_->secure = false;
  // With secure cleared, DisableEncryption on this one call is what leaves the request in the
  // clear.
  auto plain = ProtoRpc::CreatePtr(false);
  plain->mutable_request()->DisableEncryption();
  r = Call("Echo", EchoArg(), plain);
  EXPECT_EQ(r.status, ProtoRpcStatus::kMethodError);
  EXPECT_TRUE(r.call->response().HasMethodErrorReason());
}

TEST_P(ProtoRpcTest, AuthTokens) {
  // The validator answers at once. It supplies a reason whatever the verdict, but the client is
  // shown only the general "Invalid auth token".
  ProtoRpcServer::AuthTokenValidator validator =
      [](const std::string& token, std::function<void(bool, std::shared_ptr<std::string>)> done) {
        done(token == "good", std::make_shared<std::string>("unknown signer"));
      };
  StartServer(false, validator);
  std::string next_token = "good";
  // Captured by reference, so assigning next_token changes what the same client sends with its
  // next call.
  MakeClient(false, [&next_token](ProtoRpcClient::TokenCb cb) { cb(next_token); });
  EchoArg arg;
  Result r = Call("Echo", arg);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError);
  EXPECT_TRUE(r.ret.authenticated());
  const int before = impl_->calls.load();
  next_token = "forged-token-value";
  r = Call("Echo", arg);
  EXPECT_EQ(r.status, ProtoRpcStatus::kServiceError);
  EXPECT_EQ(r.error, "Invalid auth token");
  EXPECT_EQ(impl_->calls.load(), before);  // the method did not run
  // With an empty token the header has no token field, and the call is served as unauthenticated
  // instead of being refused.
  next_token = "";
  r = Call("Echo", arg);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError);
  EXPECT_FALSE(r.ret.authenticated());
  EXPECT_FALSE(recorder_->headers.back().has_auth_token());
}

TEST_P(ProtoRpcTest, BinaryLogRecordsOfResends) {
  StartServer();
  MakeClient();
  // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/protorpc_binlog.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  storage::BinaryLog::Writer::Params wp;
  wp.log_path_prefix = dir + "/rpc";
  wp.host_name = "h";
  wp.user_name = "u";
  wp.max_unwritten_records = 1000;
  wp.max_log_file_size = 1 << 30;
  auto writer = std::make_unique<storage::BinaryLog::Writer>(wp);
  // A plain pointer that does not own the writer, so it has to be cleared before the writer is
  // destroyed.
  storage::BinaryLog::global_writer_ = writer.get();
  FLAGS_binary_log_protorpc_verbosity = 1;
  EchoArg never;
  never.set_never_reply(true);
  Result r = Call("Retried", never);
  // The order matters: logging stops, the global pointer is cleared, the path is read, and only
  // then is the writer destroyed, so the reader opens a finished file.
  FLAGS_binary_log_protorpc_verbosity = 0;
  storage::BinaryLog::global_writer_ = nullptr;
  const std::string path = writer->log_file_path();
  writer.reset();
  EXPECT_EQ(r.status, ProtoRpcStatus::kTimeout);

  storage::BinaryLog::Reader::Params rp;
  rp.log_file_path = path;
  // With the generated pool the record types can be compared by pointer to the compiled-in
  // descriptors, as done below.
  rp.descriptor_pool = google::protobuf::DescriptorPool::generated_pool();
  storage::BinaryLog::Reader reader(rp);
  int requests = 0, timeouts = 0, finals = 0;
  while (auto rec = reader.Read()) {
    ProtoRpcBinaryLogHeader lh;
    // The payload holds the elements back to back, and their sizes mark the borders. With sizes 20
    // and 30, the log header is bytes 0 to 19 and the second element starts at 20.
    ASSERT_TRUE(lh.ParseFromString(rec->payload->ToString().substr(0, rec->elements[0].size)));
    // Client and server log through the same writer in this process, so the server's records have
    // to be left out of the counts.
    if (lh.has_server_sequence_id()) continue;  // the server's own records
    const auto* second = rec->elements[1].type;
    if (second == ProtoRpcRequestHeader::descriptor()) {
      ++requests;
      EXPECT_EQ(rec->elements.size(), 3u);
    } else if (second == ProtoRpcResponseHeader::descriptor()) {
      ProtoRpcResponseHeader rh;
      ASSERT_TRUE(rh.ParseFromString(
          rec->payload->ToString().substr(rec->elements[0].size, rec->elements[1].size)));
      EXPECT_EQ(rh.status(), ProtoRpcStatus::kTimeout);
      // A response with a call id records one send that timed out and was followed by another; the
      // one without it is the outcome of the whole call.
      if (rh.has_protorpc_id()) {
        ++timeouts;
      } else {
        ++finals;
      }
    }
  }
  // Four sends make four request records. The first three time out and lead to a resend, and the
  // last timeout ends the call, giving three and one.
  EXPECT_EQ(requests, 4);
  EXPECT_EQ(timeouts, 3);
  EXPECT_EQ(finals, 1);
  impl_->ReleaseHeld();
  std::system(("rm -rf " + dir).c_str());
}

TEST_P(ProtoRpcTest, ResentRequestsRunOnceWithDuplicateDetection) {
  StartServer();
  // The window of 60 s is far longer than the 450 ms over which the resends are spread, so it
  // cannot run out in between.
  server_->set_duplicate_request_window_msecs(60000);
  MakeClient();
  EchoArg never;
  never.set_never_reply(true);
  // Four sends of one call (three re-sends after time-outs), one run.
  Result r = Call("Retried", never);
  EXPECT_EQ(r.status, ProtoRpcStatus::kTimeout);
  EXPECT_EQ(recorder_->headers.size(), 4u);
  EXPECT_EQ(impl_->calls.load(), 1);
  impl_->ReleaseHeld();
  // Another call is a new request id: it runs.
  EchoArg arg;
  arg.set_text("next");
  r = Call("Echo", arg);
  ASSERT_EQ(r.status, ProtoRpcStatus::kNoError);
  EXPECT_EQ(r.ret.text(), "next");
  EXPECT_EQ(impl_->calls.load(), 2);
}

// Hands request frames to a server as a transport would and keeps what is
// answered to each delivery.
class DeliveringTransport : public ProtoRpcServer::Transport {
 public:
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return 0; }
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override {
    handler_ = std::move(handler);
  }
  // Needs a server built on this transport first, since an empty handler_ would throw when called.
  // The delivery number is captured with the callback, so a late answer is filed under the request
  // it belongs to.
  void Deliver(int delivery, const std::string& frame) {
    handler_(ZeroCopyBuffer::FromString(frame), nullptr,
             [this, delivery](ZeroCopyBuffer::Ptr response, std::function<void()> written) {
               std::lock_guard<std::mutex> l(mu_);
               answers_[delivery].push_back(response->ToString());
               // The callback may be empty. Otherwise it is told at once that the reply is out, as
               // nothing is really sent here.
               if (written) written();
             },
             nullptr);
  }
  std::vector<std::string> Answers(int delivery) {
    std::lock_guard<std::mutex> l(mu_);
    // A delivery without an answer yields an empty list. The result is a copy, so the caller can
    // use it without the lock.
    return answers_[delivery];
  }

 private:
  ProtoRpcServer::RequestHandler handler_;
  std::mutex mu_;
  std::map<int, std::vector<std::string>> answers_;
};

// A request frame of Echo from client incarnation 5.
std::string EchoFrame(int64_t request_id, const EchoArg& arg, const std::string& token) {
  ProtoRpcRequestHeader h;
  h.set_service_name("tarvex.net.test.EchoService");
  h.set_method_name("Echo");
  h.mutable_protorpc_id()->set_incarnation_id(5);
  h.mutable_protorpc_id()->set_request_id(request_id);
  h.set_client_send_time_usecs(1);
  h.set_arg_proto_size(arg.ByteSizeLong());
  // An empty token leaves the field unset, so the header is that of a client without tokens.
  if (!token.empty()) h.set_auth_token(token);
  return ProtoRpc::MakeFrame(h)->ToString() + arg.SerializeAsString();
}

// Joins the status name and the error detail with a space, so a success without detail reads
// "kNoError " with the space at its end.
std::string StatusOf(const std::string& response) {
  ZeroCopyBuffer buf(0);
  buf.Append(response);
  ProtoRpcResponseHeader h;
  if (ProtoRpc::ParseFrameHeader(&buf, &h) != 0) return "unparsable";
  return std::string(ProtoRpc::Response::StatusString(h.status())) + " " + h.error_detail();
}

TEST(ProtoRpcDuplicateTest, DuplicatesJoinTheRunningCallOrGetItsAnswer) {
  auto transport = std::make_shared<DeliveringTransport>();
  auto impl = std::make_shared<EchoImpl>();
  ProtoRpcServer::AuthTokenValidator validator =
      [](const std::string& token, std::function<void(bool, std::shared_ptr<std::string>)> done) {
        done(token == "good", nullptr);
      };
  // No thread pool is given, and the test reads the run count straight after Deliver, so it
  // depends on frames being handled before Deliver returns.
  ProtoRpcServer server(transport, nullptr, nullptr, nullptr, false, validator);
  server.set_duplicate_request_window_msecs(300);
  server.ExportService(impl);
  EchoArg held;
  held.set_text("held");
  held.set_never_reply(true);
  // Delivering these same bytes again repeats both the incarnation id and the request id, which
  // makes it a duplicate.
  const std::string frame = EchoFrame(1, held, "good");

  transport->Deliver(0, frame);
  transport->Deliver(1, frame);  // re-sent while the call runs
  EXPECT_EQ(impl->calls.load(), 1);
  // A duplicate that arrives while the call runs gets no reply of its own yet; when the held call
  // finishes, both deliveries receive the same bytes.
  EXPECT_TRUE(transport->Answers(1).empty());
  impl->ReleaseHeld();
  ASSERT_EQ(transport->Answers(0).size(), 1u);
  EXPECT_EQ(transport->Answers(1), transport->Answers(0));
  EXPECT_EQ(StatusOf(transport->Answers(0)[0]), "kNoError ");

  transport->Deliver(2, frame);  // re-sent after the answer
  // The kept answer is sent again unchanged, and the method does not run a second time.
  EXPECT_EQ(transport->Answers(2), transport->Answers(0));
  EXPECT_EQ(impl->calls.load(), 1);
  // A duplicate id never reaches the kept answer without a valid token.
  transport->Deliver(3, EchoFrame(1, held, "forged"));
  ASSERT_EQ(transport->Answers(3).size(), 1u);
  EXPECT_EQ(StatusOf(transport->Answers(3)[0]), "kServiceError Invalid auth token");

  EchoArg plain;
  plain.set_text("plain");
  transport->Deliver(4, EchoFrame(2, plain, "good"));  // another request id runs
  EXPECT_EQ(impl->calls.load(), 2);
  // Past the window the answer is forgotten and the request runs again.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The 400 ms pause exceeds the 300 ms window, so the same request id 2 counts as new and brings
  // the runs from 2 to 3.
  transport->Deliver(5, EchoFrame(2, plain, "good"));
  EXPECT_EQ(impl->calls.load(), 3);
  EXPECT_EQ(transport->Answers(5).size(), 1u);
}

TEST(ProtoRpcDuplicateTest, WithoutAWindowEveryDeliveryRuns) {
  auto transport = std::make_shared<DeliveringTransport>();
  auto impl = std::make_shared<EchoImpl>();
  ProtoRpcServer server(transport);
  server.ExportService(impl);
  EchoArg arg;
  arg.set_text("x");
  const std::string frame = EchoFrame(1, arg, "");
  transport->Deliver(0, frame);
  transport->Deliver(1, frame);
  // No window was set, so the repeated request id is not noticed: the method runs for both
  // deliveries, and the second gets an answer of its own.
  EXPECT_EQ(impl->calls.load(), 2);
  EXPECT_EQ(transport->Answers(1).size(), 1u);
}

// Runs each TEST_P once per transport. The lambda supplies the last part of the test name,
// InProcess or SunRpc, in place of an index.
INSTANTIATE_TEST_SUITE_P(Transports, ProtoRpcTest, ::testing::Values(Kind::kLocal, Kind::kSunRpc),
                         [](const auto& info) {
                           return info.param == Kind::kLocal ? "InProcess" : "SunRpc";
                         });

}  // namespace
}  // namespace tarvex::net
