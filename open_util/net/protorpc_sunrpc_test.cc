// ProtoRpc over SunRPC against independent peers: a libtirpc client, and
// servers with and without the checksummed procedure.

#include <arpa/inet.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/rpc.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "testing/base/bounded_wait.h"

// Drives ProtoRpc calls over SunRPC on loopback and checks the replies, the error codes and the
// server's statistics. StartServer stacks a SunRPC server, the ProtoRpc transport on top of it and
// the ProtoRpc server that runs the exported service. Requests then come either from libtirpc, as
// raw frames built by GoldenFrame, or from a ProtoRpcClient with its own SunRPC client on the
// fixture's event driver. Completion is asynchronous, so tests wait on a promise or poll with
// WaitFor, and whatever a closure points at must outlive that wait. Client and server share one
// process and therefore one set of flags, which makes the moment a flag is set part of each test.
DECLARE_bool(sunrpc_server_transport_disable_checksum_procedure_for_test);
DECLARE_bool(sunrpc_client_graceful_drop_large_requests);
DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {
namespace {

using test::EchoArg;
using test::EchoRet;

class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
};

// The pointer and u_int length that xdr_bytes works on. A null data pointer makes decoding
// allocate the buffer, which the caller must then release with xdr_free.
struct Bytes {
  char* data = nullptr;
  u_int len = 0;
};
// One routine serves for encoding, decoding and freeing, since xdr_bytes picks the operation from
// the XDR stream; TirpcCall relies on all three. The ~0u lifts the length limit, so a size refusal
// cannot come from here.
bool_t XdrBytes(XDR* xdrs, Bytes* b) { return xdr_bytes(xdrs, &b->data, &b->len, ~0u); }

class ProtoRpcSunRpcTest : public ::testing::Test {
 protected:
  void StartServer(std::shared_ptr<google::protobuf::Service> service = nullptr) {
    sunrpc_server_ = std::make_shared<SunRpcServer>(ed_, 0, 1, SunRpcServer::Params());
    // Listening begins before the service is exported, which matters to no test because requests
    // are sent only after StartServer has returned.
    sunrpc_server_->StartListening();
    transport_ = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server_);
    server_ = std::make_shared<ProtoRpcServer>(transport_);
    // Without an argument a fresh EchoImpl is exported. A test that has to look into its service
    // passes its own and keeps a reference.
    server_->ExportService(service ? service : std::make_shared<EchoImpl>());
  }
  // Also called in the middle of a test, after which gtest calls it again. The pointer to the
  // SunRPC server is kept, so Stop has to tolerate a second call; the null check covers a test
  // that never started a server.
  void TearDown() override {
    server_.reset();
    transport_.reset();
    if (sunrpc_server_) sunrpc_server_->Stop();
  }

  // A golden request frame for EchoService.Echo with the text "peer".
  static std::string GoldenFrame() {
    EchoArg arg;
    arg.set_text("peer");
    ProtoRpcRequestHeader h;
    h.set_service_name("tarvex.net.test.EchoService");
    h.set_method_name("Echo");
    h.mutable_protorpc_id()->set_incarnation_id(11);
    h.mutable_protorpc_id()->set_request_id(12);
    h.set_client_send_time_usecs(13);
    // Must equal the number of argument bytes appended below, because the header is what describes
    // the body that follows it.
    h.set_arg_proto_size(arg.ByteSizeLong());
    // The argument follows the header frame directly and there is no checksum, so this is the form
    // for procedure 1; procedure 2 needs a trailer added to it.
    return ProtoRpc::MakeFrame(h)->ToString() + arg.SerializeAsString();
  }

  // One call by libtirpc; the RPC status and the result bytes.
  std::pair<clnt_stat, std::string> TirpcCall(u_long procedure, const std::string& frame) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // A port other than zero keeps clnttcp_create from asking the port mapper, so none has to run
    // on the test machine.
    addr.sin_port = htons(sunrpc_server_->listen_port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // RPC_ANYSOCK lets the library open and connect the socket itself, and clnt_destroy then
    // closes it too.
    int sock = RPC_ANYSOCK;
    CLIENT* clnt = clnttcp_create(&addr, kProtoRpcSunRpcProgram, kProtoRpcSunRpcVersion, &sock, 0, 0);
    EXPECT_NE(clnt, nullptr);
    if (!clnt) return {RPC_FAILED, ""};
    Bytes arg;
    // Bytes needs a writable pointer, and the frame is const. The copy has to live until clnt_call
    // has encoded it.
    std::string copy = frame;
    arg.data = copy.data();
    arg.len = copy.size();
    Bytes res;
    timeval timeout{10, 0};
    const clnt_stat st = clnt_call(clnt, procedure, reinterpret_cast<xdrproc_t>(XdrBytes),
                                   reinterpret_cast<caddr_t>(&arg),
                                   reinterpret_cast<xdrproc_t>(XdrBytes),
                                   reinterpret_cast<caddr_t>(&res), timeout);
    std::string out;
    // Only a successful call leaves a decoded result in res. The bytes are copied out before
    // xdr_free releases the buffer that decoding allocated; on failure the caller gets the status
    // and an empty string.
    if (st == RPC_SUCCESS) {
      out.assign(res.data, res.len);
      xdr_free(reinterpret_cast<xdrproc_t>(XdrBytes), reinterpret_cast<char*>(&res));
    }
    clnt_destroy(clnt);
    return {st, out};
  }

  // Parsing the header removes it from the buffer, so what remains is exactly the result message.
  // The checks are EXPECTs because a gtest ASSERT cannot be used in a function that returns a
  // value.
  static EchoRet ParseEcho(const std::string& response) {
    ZeroCopyBuffer buf(0);
    buf.Append(response);
    ProtoRpcResponseHeader h;
    EXPECT_EQ(ProtoRpc::ParseFrameHeader(&buf, &h), 0);
    EXPECT_EQ(h.status(), ProtoRpcStatus::kNoError);
    EchoRet ret;
    EXPECT_TRUE(ret.ParseFromString(buf.ToString()));
    return ret;
  }


  // Shared by the server and by the clients a test creates. It is declared first, so the fixture
  // lets go of it last.
  std::shared_ptr<thread::EventDriver> ed_ = std::make_shared<thread::EventDriver>(2, "sunrpc_peer");
  std::shared_ptr<SunRpcServer> sunrpc_server_;
  std::shared_ptr<ServerProtoRpcTransportSunRpc> transport_;
  std::shared_ptr<ProtoRpcServer> server_;
};

TEST_F(ProtoRpcSunRpcTest, TirpcClientSpeaksBothProceduresAndIsRefusedOtherwise) {
  StartServer();
  const std::string frame = GoldenFrame();
  auto [st1, plain] = TirpcCall(1, frame);
  ASSERT_EQ(st1, RPC_SUCCESS) << clnt_sperrno(st1);
  EXPECT_EQ(ParseEcho(plain).text(), "peer");

  ZeroCopyBuffer with_trailer(0);
  with_trailer.Append(frame);
  MaybeAddChecksum(2, &with_trailer);
  // The trailer for procedure 2 is 12 bytes long; this is checked before the frame goes out, so a
  // changed trailer fails here and not as a puzzling refusal by the server.
  ASSERT_EQ(with_trailer.size(), static_cast<int64_t>(frame.size()) + 12);
  auto [st2, checked] = TirpcCall(2, with_trailer.ToString());
  ASSERT_EQ(st2, RPC_SUCCESS) << clnt_sperrno(st2);
  ZeroCopyBuffer reply(0);
  reply.Append(checked);
  // The reply to procedure 2 carries a trailer as well. Once it is checked and removed, the rest
  // parses like a reply to procedure 1.
  ASSERT_TRUE(ValidateAndEraseChecksum(2, &reply));
  EXPECT_EQ(ParseEcho(reply.ToString()).text(), "peer");

  // The counter belongs to a process-wide singleton that other tests may have raised, so only the
  // difference is meaningful.
  const int64_t errors = SunRpcTransportMetricsRegistry::Singleton()->server_errors();
  std::string bad = with_trailer.ToString();
  bad[10] ^= 0x01;  // a frame byte, so the checksum no longer matches
  // libtirpc reports RPC_CANTDECODEARGS when the server answers that it could not decode the
  // arguments, so the refusal comes from the peer and not from local encoding.
  EXPECT_EQ(TirpcCall(2, bad).first, RPC_CANTDECODEARGS);
  EXPECT_EQ(SunRpcTransportMetricsRegistry::Singleton()->server_errors(), errors + 1);
  EXPECT_EQ(TirpcCall(3, frame).first, RPC_PROCUNAVAIL);
}

class CallHelper {
 public:
  // Turns the asynchronous call into a blocking one. The argument, the result and the promise all
  // live in this frame, so the function must not return before the closure has run; got is filled
  // in whatever the status.
  static ProtoRpcStatus::Type Echo(ProtoRpcClient* client, const std::string& text,
                                   std::string* got) {
    EchoArg arg;
    arg.set_text(text);
    EchoRet ret;
    auto call = ProtoRpc::CreatePtr(false);
    std::promise<void> done;
    client->CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), call.get(), &arg,
                       &ret, google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); }, &done));
    ::tarvex::testing::AwaitOrAbort(done.get_future());
    *got = ret.text();
    return call->response().Status();
  }
};

TEST_F(ProtoRpcSunRpcTest, ChecksumProcedureIsNegotiated) {
  for (bool old_server : {false, true}) {
    // Raised only while the server is being built and cleared before the client exists, so it
    // shapes the server alone. The first pass has both procedures, the second only procedure 1.
    FLAGS_sunrpc_server_transport_disable_checksum_procedure_for_test = old_server;
    StartServer();
    FLAGS_sunrpc_server_transport_disable_checksum_procedure_for_test = false;
    auto sunrpc_client = std::make_shared<SunRpcClient>(
        ed_, Ip6Address("127.0.0.1"), sunrpc_server_->listen_port(), SunRpcClient::Params());
    auto transport = std::make_shared<ClientProtoRpcTransportSunRpc>(sunrpc_client);
    ProtoRpcClient client(transport);
    std::string got;
    // Two calls on one transport check both the call that has to settle the procedure and one made
    // afterwards.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(CallHelper::Echo(&client, "n" + std::to_string(i), &got), ProtoRpcStatus::kNoError);
      EXPECT_EQ(got, "n" + std::to_string(i));
    }
    EXPECT_EQ(transport->negotiated_procedure(), old_server ? 1u : 2u);
    // Stops this pass's server, since the next StartServer would overwrite the pointers while it
    // was still listening.
    TearDown();
  }
}

// Holds every call until the test releases it.
class HoldingEcho : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    // The reply is filled in before the closure is stored: once it is in held_, another thread may
    // run it, and r must not be touched after that.
    r->set_text(a->text());
    std::lock_guard<std::mutex> l(mu_);
    held_.push_back(done);
  }
  size_t held() {
    std::lock_guard<std::mutex> l(mu_);
    return held_.size();
  }
  // The closures are swapped out under the lock and run without it, so a call arriving meanwhile
  // can enter Echo and take mu_. Each closure runs once, because the swap leaves held_ empty.
  void ReleaseAll() {
    std::vector<google::protobuf::Closure*> calls;
    {
      std::lock_guard<std::mutex> l(mu_);
      calls.swap(held_);
    }
    for (auto* done : calls) done->Run();
  }

 private:
  std::mutex mu_;
  std::vector<google::protobuf::Closure*> held_;
};

// Polls once a millisecond for up to ten seconds and returns false when time runs out. The
// predicate is tried first, so a condition that already holds costs no sleep.
template <typename Pred>
bool WaitFor(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(ProtoRpcSunRpcTest, ServerStatisticsCountCallsPerConnection) {
  // Puts all flags back when the test ends, including when an ASSERT leaves it early.
  gflags::FlagSaver saver;
  FLAGS_protorpc_server_track_memory_usage = true;
  auto service = std::make_shared<HoldingEcho>();
  StartServer(service);
  const uint16_t port = sunrpc_server_->listen_port();
  auto transport = std::make_shared<ClientProtoRpcTransportSunRpc>(
      std::make_shared<SunRpcClient>(ed_, Ip6Address("127.0.0.1"), port, SunRpcClient::Params()));
  ProtoRpcClient client(transport);

  // Two calls held by the service are in flight at once on one connection.
  constexpr int kCalls = 2;
  std::vector<ProtoRpc::Ptr> calls;
  // Sized up front because the calls keep pointers to the elements, which a growing vector would
  // move. calls may grow, since only the ProtoRpc objects it points to are handed on.
  std::vector<EchoArg> args(kCalls);
  std::vector<EchoRet> rets(kCalls);
  std::vector<std::promise<void>> done(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    // The texts are 100 and 200 bytes long; the second gives the lower bound of 200 for
    // max_response_bytes below.
    args[i].set_text(std::string(100 * (i + 1), 'x'));
    calls.push_back(ProtoRpc::CreatePtr(false));
    client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), calls[i].get(),
                      &args[i], &rets[i],
                      google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); },
                                                    &done[i]));
  }
  // Once both calls sit in the service, neither can finish before ReleaseAll, so the counts read
  // next hold still.
  ASSERT_TRUE(WaitFor([&] { return service->held() == kCalls; })) << service->held();
  const std::string method = "tarvex.net.test.EchoService.Echo";
  auto active = server_->active_rpc_count_map();
  // A single entry shows that both calls share a connection, and it makes the begin() below valid.
  ASSERT_EQ(active.size(), 1u);
  // The client's endpoint, "->", and the server's.
  const std::string conn = active.begin()->first;
  EXPECT_TRUE(std::regex_match(conn, std::regex(".*127\\.0\\.0\\.1:[0-9]+->.*127\\.0\\.0\\.1:" +
                                                    std::to_string(port))))
      << conn;
  EXPECT_EQ(active.at(conn).at(method), kCalls);

  service->ReleaseAll();
  for (auto& d : done) ::tarvex::testing::AwaitOrAbort(d.get_future());
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(calls[i]->response().Status(), ProtoRpcStatus::kNoError);
    EXPECT_EQ(rets[i].text(), args[i].text());
  }
  // Response bytes are held until the SunRPC layer is done with the reply.
  ASSERT_TRUE(WaitFor([&] {
    return server_->method_to_usage_bytes_map().at(method).response_bytes == 0;
  }));
  // The entry stays in the map with a count of zero after the calls end; at() would throw if it
  // were removed.
  EXPECT_EQ(server_->active_rpc_count_map().at(conn).at(method), 0);
  const auto usage = server_->method_to_usage_bytes_map().at(method);
  // The largest reply alone is at least its text.
  EXPECT_GE(usage.max_response_bytes, 200);
  EXPECT_EQ(usage.request_bytes, 0);
}

// Answers "big" with a 2 MiB text and anything else with "ok"; counts runs.
class SizedEcho : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    // Counted before done runs, so a test woken by the reply already sees this run.
    runs.fetch_add(1);
    r->set_text(a->text() == "big" ? std::string(2 << 20, 'b') : "ok");
    done->Run();
  }
  std::atomic<int> runs{0};
};

TEST_F(ProtoRpcSunRpcTest, SizeRefusalsFailAtOnceAndRunTheMethodAtMostOnce) {
  gflags::FlagSaver saver;
  // The limit is 1 MiB, and the oversized texts are 2 << 20 = 2097152 bytes, twice that. It is set
  // before the server and the client are created.
  FLAGS_sunrpc_max_message_size = 1 << 20;
  auto service = std::make_shared<SizedEcho>();
  StartServer(service);
  auto transport = std::make_shared<ClientProtoRpcTransportSunRpc>(std::make_shared<SunRpcClient>(
      ed_, Ip6Address("127.0.0.1"), sunrpc_server_->listen_port(), SunRpcClient::Params()));
  ProtoRpcClient client(transport);
  auto call_echo = [&](const std::string& text, EchoRet* ret) {
    EchoArg arg;
    arg.set_text(text);
    auto call = ProtoRpc::CreatePtr(false);
    std::promise<void> done;
    client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), call.get(), &arg,
                      ret,
                      google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); },
                                                    &done));
    ::tarvex::testing::AwaitOrAbort(done.get_future());
    return call;
  };
  struct Case {
    const char* what;
    std::string text;
    // When false, the client lets a request over the limit go out, and the refusal is left to the
    // server.
    bool client_checks_size;
    const char* error;
    int runs;
  };
  // An oversized response still costs one run, as the method has finished by the time its reply is
  // judged. An oversized request is stopped before the method on either side, hence zero.
  const Case cases[] = {
      {"response over the client's limit", "big", true, kProtoRpcResponseTooLargeError, 1},
      {"request refused by the client", std::string(2 << 20, 'r'), true,
       kProtoRpcRequestTooLargeError, 0},
      {"request refused by the server", std::string(2 << 20, 'r'), false,
       kProtoRpcServerRefusedLargeRequestError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FLAGS_sunrpc_client_graceful_drop_large_requests = c.client_checks_size;
    // One service counts for all cases, and the "small" call at the end of each adds a run too.
    // After the first case the counter stands at 2, so only the difference can be compared.
    const int before = service->runs.load();
    const auto start = std::chrono::steady_clock::now();
    EchoRet ret;
    ProtoRpc::Ptr call = call_echo(c.text, &ret);
    // The call's time-out is 5 s; a refusal comes long before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(call->response().Status(), ProtoRpcStatus::kTransportError);
    EXPECT_EQ(call->response().ErrorDetail(), c.error);
    EXPECT_TRUE(call->response().IsSizeLimitError());
    EXPECT_EQ(service->runs.load() - before, c.runs);
    // The connection stays usable.
    call = call_echo("small", &ret);
    EXPECT_EQ(call->response().Status(), ProtoRpcStatus::kNoError);
    EXPECT_FALSE(call->response().IsSizeLimitError());
    EXPECT_EQ(ret.text(), "ok");
  }
}

// Each thread has its own copy, so the callback reads true only if it runs on the test's thread
// while SendRequest is still on the stack.
thread_local bool in_send_request = false;

TEST_F(ProtoRpcSunRpcTest, RefusedProceduresAreReportedOutsideSendRequest) {
  // A server that knows the program and refuses every procedure.
  sunrpc_server_ = std::make_shared<SunRpcServer>(ed_, 0, 1, SunRpcServer::Params());
  sunrpc_server_->RegisterService(kProtoRpcSunRpcProgram, kProtoRpcSunRpcVersion,
                                  [](SunRpc::Ptr call) {
                                    // The reply repeats the transaction id of the call, which is
                                    // how a SunRPC client matches it to its request.
                                    call->SendResponse(SunRpcServer::MakeAcceptedErrorReply(
                                        call->request()->call_msg()->rm_xid, PROC_UNAVAIL));
                                  });
  sunrpc_server_->StartListening();
  auto transport = std::make_shared<ClientProtoRpcTransportSunRpc>(std::make_shared<SunRpcClient>(
      ed_, Ip6Address("127.0.0.1"), sunrpc_server_->listen_port(), SunRpcClient::Params()));
  // The first request tries both procedures; the second finds none left.
  for (int i = 0; i < 2; ++i) {
    // Held by shared_ptr so that the callback owns a reference of its own and does not depend on
    // this loop's frame.
    auto outcome = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    in_send_request = true;
    // The frame goes to the transport directly, with a timeout of 5000 ms, retry allowed and no
    // trace callback.
    transport->SendRequest(
        ZeroCopyBuffer::FromString(GoldenFrame()), 5000, true,
        [outcome](ProtoRpcStatus::Type, const std::string& error,
                  std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr) {
          outcome->set_value({in_send_request, error});
        },
        nullptr, "tarvex.net.test.EchoService", "Echo");
    in_send_request = false;
    auto [inline_done, error] = ::tarvex::testing::AwaitOrAbort(outcome->get_future());
    EXPECT_FALSE(inline_done) << i;
    EXPECT_EQ(error, "Procedure negotiation incomplete.") << i;
  }
  // Zero stands for no procedure agreed on, even after two requests.
  EXPECT_EQ(transport->negotiated_procedure(), 0u);
}

}  // namespace
}  // namespace tarvex::net
