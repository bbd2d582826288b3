// ProtoRpc over gRPC on loopback with certificates made for the test: frames
// of every size, time-outs, refused peers, certificate reloads in the middle
// of calls, and a stock gRPC generic client against the zero-copy method.
#include "open_util/net/protorpc_over_grpc_transport.h"

#include <grpcpp/generic/generic_stub.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/net/testing/tls_test_certs.h"
#include "testing/net/peer_process.h"

DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {
namespace {

using tarvex::testing::TestCertificates;

// What one done callback received. 'calls' counts how often it ran: 0 means still pending, and 2
// would show a request answered twice.
struct Outcome {
  ProtoRpcStatus::Type status = ProtoRpcStatus::kNoError;
  std::string error;
  std::string frame;
  // Tells a null frame from an empty one, since 'frame' is "" in both cases.
  bool has_frame = false;
  int calls = 0;
};

// Collects the completions of several requests.
class Calls {
 public:
  // The callback refers to this object, which therefore has to outlive the request. The tests wait
  // for their requests before returning, because Calls is declared after the client and is
  // destroyed first.
  ProtoRpcClient::DoneCb Done(int i) {
    return [this, i](ProtoRpcStatus::Type status, const std::string& error,
                     std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr frame) {
      std::lock_guard<std::mutex> l(mu_);
      Outcome& o = outcomes_[i];
      o.status = status;
      o.error = error;
      o.has_frame = frame != nullptr;
      // The bytes are copied, so the test can compare them after the buffer is gone.
      if (frame) o.frame = frame->ToString();
      ++o.calls;
      cv_.notify_all();
    };
  }
  // Waits until requests 0 to n-1 have each completed at least once, and returns false if the
  // limit passes first. Requests that completed earlier count as well.
  bool WaitAll(int n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, [&] {
      for (int i = 0; i < n; ++i) {
        // Indexing creates a missing entry with calls at 0, so a request that has not completed
        // reads as pending.
        if (outcomes_[i].calls == 0) return false;
      }
      return true;
    });
  }
  Outcome Get(int i) {
    std::lock_guard<std::mutex> l(mu_);
    return outcomes_[i];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, Outcome> outcomes_;
};

// Makes the certificates once for the whole suite and gives each test a server with an answering
// or a silent handler. If the certificates cannot be made, the tests are skipped with the reason
// in why_.
class GrpcTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = TestCertificates::Make(&why_).release();
    if (!certs_) return;
    const std::string cn = FLAGS_grpc_net_server_default_cn;
    // Filled anew by each Issue, so each chain is built right after its own certificate.
    TestCertificates::Pair p;
    // Issued for the very name the client transport puts in its target name override, so the name
    // check passes.
    bool ok = certs_->Issue("server", cn, "ca", 2, &p, &why_);
    server_chain_ = testing::MakeChain(certs_->CaPem("ca"), &p);
    ok = ok && certs_->Issue("client", "client.test", "ca", 2, &p, &why_);
    client_chain_ = testing::MakeChain(certs_->CaPem("ca"), &p);
    // Kept for the openssl test, which needs the key and certificate as files.
    client_pair_ = p;
    // Same CA, other name: the chain is valid and the name check alone can refuse it.
    ok = ok && certs_->Issue("wrong_name", "wrong.name.test", "ca", 2, &p, &why_);
    wrong_name_chain_ = testing::MakeChain(certs_->CaPem("ca"), &p);
    ok = ok && certs_->Issue("other_client", "client.test", "other_ca", 2, &p, &why_);
    // The certificate comes from other_ca but the roots are those of "ca", so this client accepts
    // the server and it is the server that refuses the client.
    other_ca_client_chain_ = testing::MakeChain(certs_->CaPem("ca"), &p);
    if (!ok) {
      delete certs_;
      certs_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the null chains are not used.
    if (!certs_) GTEST_SKIP() << why_;
  }

  // A server whose handler answers "re:" + the request, or keeps the call
  // unanswered while 'silent_' is set.
  std::unique_ptr<ProtoRpcOverGrpcServerTransport> Server(std::shared_ptr<CertificateTrustChain> chain) {
    auto server = std::make_unique<ProtoRpcOverGrpcServerTransport>(0, 2, chain);
    // Runs on the server's queue threads, hence the lock around the fixture's members.
    server->RegisterRequestHandler([this](ZeroCopyBuffer::Ptr request,
                                          std::shared_ptr<const TcpConnectionHandle> connection,
                                          ProtoRpcServer::ResponseSender respond,
                                          const ProtoRpcServer::RpcFilterInterface* filter) {
      std::lock_guard<std::mutex> l(mu_);
      ++handled_;
      last_connection_ = connection;
      if (silent_) {
        // Storing the sender keeps the call open and lets a test answer it later, after the client
        // has given up.
        held_.push_back(std::move(respond));
        return;
      }
      auto answer = std::make_shared<ZeroCopyBuffer>();
      // The prefix shows that the reply was built by the handler: "one" comes back as "re:one".
      answer->Append(std::string("re:"));
      answer->Append(*request);
      respond(answer, nullptr);
    });
    return server;
  }
  std::string Address(const ProtoRpcOverGrpcServerTransport& server) {
    return "127.0.0.1:" + std::to_string(server.bound_port());
  }

  static TestCertificates* certs_;
  static TestCertificates::Pair client_pair_;
  static std::string why_;
  static std::shared_ptr<CertificateTrustChain> server_chain_, client_chain_,
      wrong_name_chain_, other_ca_client_chain_;
  // Guards the members below while a server is running. A test may set silent_ without it before
  // its server exists.
  std::mutex mu_;
  bool silent_ = false;
  int handled_ = 0;
  std::shared_ptr<const TcpConnectionHandle> last_connection_;
  std::vector<ProtoRpcServer::ResponseSender> held_;
};

TestCertificates* GrpcTransportTest::certs_ = nullptr;
TestCertificates::Pair GrpcTransportTest::client_pair_;
std::string GrpcTransportTest::why_;
std::shared_ptr<CertificateTrustChain> GrpcTransportTest::server_chain_,
    GrpcTransportTest::client_chain_, GrpcTransportTest::wrong_name_chain_,
    GrpcTransportTest::other_ca_client_chain_;

TEST_F(GrpcTransportTest, FramesOfEverySize) {
  // Both transports copy the limit into gRPC when they are built, so it is set before either of
  // them. 6 << 20 is 6291456 bytes, against gRPC's 4194304.
  FLAGS_sunrpc_max_message_size = 6 << 20;  // above gRPC's own 4 MiB default
  auto server = Server(server_chain_);
  ProtoRpcOverGrpcClientTransport client(Address(*server), client_chain_);
  EXPECT_EQ(client.ServerDescription(), "GRPC Client Transport to: " + Address(*server));
  EXPECT_TRUE(client.IsTransportSecure("any", "thing"));
  EXPECT_EQ(server->ListenPort(), 0);
  // A frame of many buckets, and one at the largest size.
  auto buckets = std::make_shared<ZeroCopyBuffer>();
  // Fifty appends of 1000 to 1049 bytes, 51225 bytes in all, so that the frame is made of many
  // pieces.
  for (int i = 0; i < 50; ++i) buckets->Append(std::string(1000 + i, static_cast<char>('a' + i % 26)));
  // The last request is 3 bytes short of the limit: with "re:" in front, the reply is exactly
  // 6291456 bytes, the largest that may pass.
  const std::vector<std::string> frames = {"", "x", std::string(70000, 'y'), buckets->ToString(),
                                           std::string((6 << 20) - 3, 'm')};
  Calls calls;
  for (size_t i = 0; i < frames.size(); ++i) {
    // Number 3 sends the pieced buffer itself; its flat copy in 'frames' serves for the
    // comparison.
    ZeroCopyBuffer::Ptr frame = i == 3 ? buckets : ZeroCopyBuffer::FromString(frames[i]);
    // Request 1 asks for the retry the transport does not support, which must cost no more than a
    // warning.
    client.SendRequest(frame, 30000, i == 1, calls.Done(i), nullptr, "svc", "method");
  }
  ASSERT_TRUE(calls.WaitAll(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    const Outcome o = calls.Get(i);
    EXPECT_EQ(o.status, ProtoRpcStatus::kNoError) << i << " " << o.error;
    // Sizes are compared first and contents with EXPECT_TRUE, so that a failure does not print
    // megabytes.
    EXPECT_EQ(o.frame.size(), frames[i].size() + 3) << i;
    EXPECT_TRUE(o.frame == "re:" + frames[i]) << i;
    EXPECT_EQ(o.calls, 1);
  }
  std::lock_guard<std::mutex> l(mu_);
  ASSERT_NE(last_connection_, nullptr);
  // The server listens on "[::]", yet an IPv4 client's connection must show the plain IPv4
  // address.
  EXPECT_EQ(last_connection_->local_endpoint()->ToString(),
            "127.0.0.1:" + std::to_string(server->bound_port()));
  // Leaves later tests in this process with a limit of 128 MiB.
  FLAGS_sunrpc_max_message_size = 134217728;
}

TEST_F(GrpcTransportTest, SilentServerTimesOut) {
  silent_ = true;
  auto server = Server(server_chain_);
  ProtoRpcOverGrpcClientTransport client(Address(*server), client_chain_);
  Calls calls;
  // The handler holds the call, so the 300 ms deadline is what ends it.
  client.SendRequest(ZeroCopyBuffer::FromString("hello"), 300, false, calls.Done(0), nullptr, "", "");
  ASSERT_TRUE(calls.WaitAll(1));
  EXPECT_EQ(calls.Get(0).status, ProtoRpcStatus::kTimeout);
  // gRPC's own text for DEADLINE_EXCEEDED, passed on unchanged by SortGrpcCallOutcome.
  EXPECT_EQ(calls.Get(0).error, "Deadline Exceeded");
  EXPECT_FALSE(calls.Get(0).has_frame);
}

// A refused handshake must reach the caller as a transport error and must not reach the handler,
// whichever side does the refusing.
TEST_F(GrpcTransportTest, RefusedPeers) {
  struct Case {
    const char* name;
    std::shared_ptr<CertificateTrustChain> server, client;
    std::string error;  // empty: any transport error text
  } cases[] = {
      {"server certificate without the name", wrong_name_chain_, client_chain_,
       "Grpc server authentication failure."},
      {"client certificate of another CA", server_chain_, other_ca_client_chain_, ""},
  };
  for (const Case& c : cases) {
    auto server = Server(c.server);
    ProtoRpcOverGrpcClientTransport client(Address(*server), c.client);
    Calls calls;
    client.SendRequest(ZeroCopyBuffer::FromString("hello"), 10000, false, calls.Done(0), nullptr,
                       "", "");
    ASSERT_TRUE(calls.WaitAll(1)) << c.name;
    EXPECT_EQ(calls.Get(0).status, ProtoRpcStatus::kTransportError) << c.name;
    // When the server refuses, a TLS 1.3 client may already have finished its part of the
    // handshake, so the text it sees can vary and only the status is checked.
    if (!c.error.empty()) {
      EXPECT_EQ(calls.Get(0).error, c.error) << c.name;
    }
  }
  // A client without any certificate.
  auto server = Server(server_chain_);
  // With no key pair in the chain, ReloadCerts leaves the client's key and certificate unset, and
  // the server requires one.
  auto roots_only = std::make_shared<CertificateTrustChain>();
  roots_only->pem_root_certs = certs_->CaPem("ca");
  ProtoRpcOverGrpcClientTransport client(Address(*server), roots_only);
  Calls calls;
  client.SendRequest(ZeroCopyBuffer::FromString("hello"), 10000, false, calls.Done(0), nullptr, "",
                     "");
  ASSERT_TRUE(calls.WaitAll(1));
  EXPECT_EQ(calls.Get(0).status, ProtoRpcStatus::kTransportError);
  std::lock_guard<std::mutex> l(mu_);
  // Counts over all the servers of this test, so it covers the cases in the loop too.
  EXPECT_EQ(handled_, 0);
}

// Uses openssl as an independent peer, with a valid client certificate in both cases, so that the
// protocol version is the one thing that differs.
TEST_F(GrpcTransportTest, OnlyTls13IsAccepted) {
  if (!tarvex::testing::FindProgram("openssl")) GTEST_SKIP() << "openssl not found";
  auto server = Server(server_chain_);
  struct Case {
    const char* version;
    std::regex line;  // what openssl prints
    bool connects;
  };
  const Case cases[] = {
      // gRPC closes the connection without an alert.
      {"-tls1_2", std::regex(".*(alert protocol version|unsupported protocol|"
                             "unexpected eof while reading).*"),
       false},
      {"-tls1_3", std::regex(".*Protocol version: TLSv1\\.3.*"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::string why;
    // With exec the shell is replaced, so the exit status is that of openssl. Input from /dev/null
    // ends the session once connected, and 2>&1 brings the diagnostics into the output being
    // searched.
    auto peer = tarvex::testing::PeerProcess::Start(
        {"sh", "-c",
         std::string("exec openssl s_client ") + c.version + " -brief -connect " + Address(*server) +
             " -cert " + client_pair_.cert_file + " -key " + client_pair_.key_file +
             " -CAfile " + certs_->CaFile("ca") + " < /dev/null 2>&1"},
        {}, &why);
    ASSERT_TRUE(peer) << why;
    EXPECT_TRUE(peer->WaitForLine(c.line, std::chrono::seconds(20))) << peer->output();
    int status = 0;
    ASSERT_TRUE(peer->Wait(std::chrono::seconds(20), &status));
    // For TLS 1.3 the printed protocol line is the proof; the exit status is checked just for the
    // refused version.
    if (!c.connects) {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer->output();
    }
  }
  std::lock_guard<std::mutex> l(mu_);
  // openssl sends no call, so even the accepted connection must leave the handler alone.
  EXPECT_EQ(handled_, 0);
}

// Replaces the client's certificates while three calls are open, and checks that each ends exactly
// once and that the next call works.
TEST_F(GrpcTransportTest, ClientReloadMidCall) {
  silent_ = true;
  auto server = Server(server_chain_);
  ProtoRpcOverGrpcClientTransport client(Address(*server), client_chain_);
  Calls calls;
  for (int i = 0; i < 3; ++i) {
    // A time-out of 0 sets no deadline, so nothing but the reload can end these calls.
    client.SendRequest(ZeroCopyBuffer::FromString("held"), 0, false, calls.Done(i), nullptr, "", "");
  }
  // All three reached the handler before the reload.
  for (int i = 0; i < 600; ++i) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (handled_ == 3) break;
    }
    // Polls up to 600 times at 10 ms, about 6 seconds, before the check below gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    ASSERT_EQ(handled_, 3);
    // From here on the handler answers, which the request sent after the reload needs.
    silent_ = false;
  }
  // The same chain is enough: a reload replaces the channel without comparing certificates.
  client.ReloadCerts(client_chain_);
  ASSERT_TRUE(calls.WaitAll(3));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls.Get(i).status, ProtoRpcStatus::kTransportError) << i;
    EXPECT_EQ(calls.Get(i).error, "Context destruction") << i;
    EXPECT_EQ(calls.Get(i).calls, 1) << i;
  }
  client.SendRequest(ZeroCopyBuffer::FromString("after"), 10000, false, calls.Done(3), nullptr, "",
                     "");
  // Numbers 0 to 2 are already complete, so this waits for number 3 alone.
  ASSERT_TRUE(calls.WaitAll(4));
  EXPECT_EQ(calls.Get(3).status, ProtoRpcStatus::kNoError) << calls.Get(3).error;
  EXPECT_EQ(calls.Get(3).frame, "re:after");
  // Answers the handler gives for the cancelled calls go nowhere.
  std::vector<ProtoRpcServer::ResponseSender> held;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Taken out under the lock but answered after it is released, so the test does not hold mu_
    // while it calls into the transport.
    held.swap(held_);
  }
  for (auto& respond : held) respond(ZeroCopyBuffer::FromString("late"), nullptr);
  // Gives a stray second callback time to arrive before the counts are read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calls.Get(i).calls, 1);
}

TEST_F(GrpcTransportTest, ServerReloadKeepsPortAndHandler) {
  auto server = Server(server_chain_);
  const int port = server->bound_port();
  ProtoRpcOverGrpcClientTransport client(Address(*server), client_chain_);
  Calls calls;
  client.SendRequest(ZeroCopyBuffer::FromString("one"), 10000, false, calls.Done(0), nullptr, "", "");
  ASSERT_TRUE(calls.WaitAll(1));
  EXPECT_EQ(calls.Get(0).frame, "re:one");
  // The handler is not registered again here; the answer to "two" shows that the server kept it.
  server->ReloadCerts(server_chain_);
  EXPECT_EQ(server->bound_port(), port);
  // The client object is the old one: its channel has to reconnect by itself, which works because
  // the port has not changed.
  client.SendRequest(ZeroCopyBuffer::FromString("two"), 10000, false, calls.Done(1), nullptr, "", "");
  ASSERT_TRUE(calls.WaitAll(2));
  EXPECT_EQ(calls.Get(1).status, ProtoRpcStatus::kNoError) << calls.Get(1).error;
  EXPECT_EQ(calls.Get(1).frame, "re:two");
}

// Pins the wire format: a client that knows nothing of ProtoRpc sends raw bytes, and the body must
// be the frame itself with no protobuf encoding around it.
TEST_F(GrpcTransportTest, StockGenericClientWithAGoldenFrame) {
  auto server = Server(server_chain_);
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = client_chain_->pem_root_certs;
  options.pem_private_key = client_chain_->pem_key_cert_pairs[0].private_key;
  options.pem_cert_chain = client_chain_->pem_key_cert_pairs[0].cert_chain;
  grpc::ChannelArguments args;
  // A stock channel needs the same name override as the client transport, since the certificate
  // does not name 127.0.0.1.
  args.SetSslTargetNameOverride(FLAGS_grpc_net_server_default_cn);
  auto channel = grpc::CreateCustomChannel(Address(*server), grpc::SslCredentials(options), args);
  grpc::GenericStub stub(channel);
  // A ProtoRpc frame: header length 3, a header, a body, a payload.
  const std::string golden("\x00\x00\x00\x03hdrbody-payload", 19);
  // Takes all 19 bytes, 4 of header length and 15 of text, including the zero bytes at the start.
  grpc::Slice slice(golden);
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer response;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  grpc::Status status;
  // The callback writes to locals of this test from a gRPC thread. The call's 30 second deadline
  // is shorter than the 60 second wait below, so the callback comes before those locals go.
  stub.UnaryCall(&context, "/tarvex.net.ProtoRpcOverGrpcZeroCopyService/Rpc", grpc::StubOptions(),
                 &request, &response, [&](grpc::Status s) {
                   std::lock_guard<std::mutex> l(mu);
                   status = s;
                   done = true;
                   cv.notify_all();
                 });
  std::unique_lock<std::mutex> l(mu);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return done; }));
  ASSERT_TRUE(status.ok()) << status.error_message();
  std::vector<grpc::Slice> slices;
  ASSERT_TRUE(response.Dump(&slices).ok());
  std::string body;
  // The reply may arrive in several slices, so they are joined before the comparison.
  for (const auto& s : slices) body.append(reinterpret_cast<const char*>(s.begin()), s.size());
  EXPECT_EQ(body, "re:" + golden);
}

class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const test::EchoArg* a, test::EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text("echo:" + a->text());
    // Run last: it completes the call, after which the reply may no longer be touched.
    done->Run();
  }
};

// A ProtoRpc service behind the SunRPC transports, its port moved to TLS:
// the calls go over the gRPC transports these tests build.
TEST_F(GrpcTransportTest, ProtoRpcCallsEndToEnd) {
  // Puts the flags changed below back when the test ends, also after a failed ASSERT.
  gflags::FlagSaver saver;
  FLAGS_force_transport_mode = "grpc";
  // The TLS listener takes the SunRPC port number itself.
  FLAGS_force_sunrpc_port_for_tls = true;
  InstallGrpcTlsTransports();
  ProtoRpcTlsHooks::IdentityFns fns;
  // The chains are static members, so the functions capture nothing and may outlive this fixture
  // object.
  fns.get_client_params = [](bool) -> TLSTransportInterface::TrustChainPtr { return client_chain_; };
  fns.get_server_params = []() -> TLSTransportInterface::TrustChainPtr { return server_chain_; };
  // Accepts the watch but does not call back, so no certificate reload happens during this test.
  fns.register_cert_file_changes = [](const std::string&, std::function<void()>) -> int64_t {
    return 1;
  };
  fns.cancel_cert_file_watch = [](int64_t) { return true; };
  // Transports and identity are both installed before the SunRPC server and client are built, so
  // that these can find them.
  ProtoRpcTlsHooks::InstallIdentity(std::move(fns));

  auto ed = std::make_shared<thread::EventDriver>(2, "grpc_e2e");
  auto sunrpc_server = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
  sunrpc_server->StartListening();
  // Port 0 was asked for, so the real number is known only after listening has started.
  const uint16_t port = sunrpc_server->listen_port();
  auto server_transport = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server);
  auto server = std::make_shared<ProtoRpcServer>(server_transport);
  server->ExportService(std::make_shared<EchoImpl>());

  auto client_transport = std::make_shared<ClientProtoRpcTransportSunRpc>(
      std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), port, SunRpcClient::Params()));
  // Holds before any call is made, so the choice of TLS does not depend on a first connection.
  EXPECT_TRUE(client_transport->IsTransportSecure("tarvex.net.test.EchoService", "Echo"));
  ProtoRpcClient client(client_transport);
  // The second call goes through the same client, so the transport must keep working after its
  // first answer.
  for (const char* text : {"one", "two"}) {
    test::EchoArg arg;
    arg.set_text(text);
    test::EchoRet ret;
    auto call = ProtoRpc::CreatePtr(false);
    std::promise<void> done;
    // The unary plus turns the lambda into a plain function pointer, which NewCallback needs to
    // deduce its argument types. The promise, argument and reply are locals of this round, so the
    // wait below must see the call finish before they go.
    client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), call.get(), &arg,
                      &ret,
                      google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); },
                                                    &done));
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(call->response().Status(), ProtoRpcStatus::kNoError) << call->response().ErrorDetail();
    EXPECT_EQ(ret.text(), std::string("echo:") + text);
  }
  client_transport.reset();
  server.reset();
  server_transport.reset();
  // Stopped after the ProtoRpc layer has let go of it and before the event driver it runs on is
  // shut down.
  sunrpc_server->Stop();
  ed->Shutdown();
  // The hooks are shared by the whole process, so they are emptied for the tests that follow.
  ProtoRpcTlsHooks::InstallTransports({});
  ProtoRpcTlsHooks::InstallIdentity({});
  TlsTransportHooks::InstallShouldOverride(nullptr);
}

// Copying a message copies the address and not the buffer, so copies do not own anything: the
// frame here is on the stack and must not be deleted through a, b or c.
TEST(ZeroCopyPayloadTest, CopiesShareTheAddress) {
  ZeroCopyBuffer frame;
  ProtoRpcOverGrpcTransportPayload a;
  a.set_payload_zcbuf_ptr(reinterpret_cast<uint64_t>(&frame));
  ProtoRpcOverGrpcTransportPayload b(a), c;
  c.CopyFrom(a);
  EXPECT_EQ(b.payload_zcbuf_ptr(), a.payload_zcbuf_ptr());
  EXPECT_EQ(c.payload_zcbuf_ptr(), a.payload_zcbuf_ptr());
  EXPECT_EQ(ProtoRpcOverGrpcTransportPayload::descriptor()->file()->name(),
            "open_util/net/protorpc_over_grpc_transport.proto");
  // Through gRPC the body is the frame itself.
  frame.Append(std::string("abc"));
  grpc::ByteBuffer bb;
  bool own = false;
  ASSERT_TRUE((grpc::SerializationTraits<ProtoRpcOverGrpcTransportPayload>::Serialize(a, &bb, &own)).ok());
  // Three bytes, the contents of "abc", so what went out is the frame and not the 8-byte address.
  EXPECT_EQ(bb.Length(), 3u);
  ProtoRpcOverGrpcTransportPayload received;
  ASSERT_TRUE((grpc::SerializationTraits<ProtoRpcOverGrpcTransportPayload>::Deserialize(&bb, &received)).ok());
  // Deserialize makes a new buffer and leaves its address in the message; whoever takes the
  // address must delete it, as the unique_ptr does here.
  std::unique_ptr<ZeroCopyBuffer> got(reinterpret_cast<ZeroCopyBuffer*>(received.payload_zcbuf_ptr()));
  EXPECT_EQ(got->ToString(), "abc");
}

TEST(GrpcServerTransportDeathTest, NullTrustChainIsFatal) {
  // Runs the child as a fresh process instead of a bare fork, as the earlier tests may have left
  // gRPC threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The CHECK comes before the server is built, so no port is bound; the text matched includes the
  // name of the checked variable.
  EXPECT_DEATH(ProtoRpcOverGrpcServerTransport(0, 1, nullptr), "Check failed: ssl_cred_content ");
}

}  // namespace
}  // namespace tarvex::net
