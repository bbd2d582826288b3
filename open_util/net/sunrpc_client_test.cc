/*
 * Drives the RPC client end to end over loopback TCP and checks what callers see: the status, the
 * decoded result and the done callbacks. One test talks to a libtirpc server in a forked child,
 * which checks the wire format against an independent implementation. The others use the project's
 * own server with a service that can hold calls, so that a test decides when a reply, a restart or
 * a deadline happens. The usual path is to create a call, send it with a callback from a counting
 * waiter, block until enough callbacks have run, and only then read status and result. Argument
 * and result variables must stay in place until then.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/sunrpc_client.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/testing/rpc_test_program.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/module.h"

DECLARE_bool(sunrpc_client_enqueue_request_in_caller_ed);
DECLARE_bool(crash_injector_enabled);
DECLARE_int32(sunrpc_client_error_injection_max_delay_msecs);
DECLARE_int32(sunrpc_client_max_request_delay_injection_msecs);
DECLARE_int32(sunrpc_client_max_response_delay_injection_msecs);

namespace tarvex::net {

namespace {

using namespace ::tarvex::net::testing;

// Dispatch routine of the libtirpc server in the child process.
void TirpcDispatch(svc_req* req, SVCXPRT* xprt) {
  // Every path through the switch sends one reply: a result, a decode error or "no such
  // procedure". A path without one would leave the client's call to run into its deadline.
  switch (req->rq_proc) {
    case kProcNull:
      svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr);
      return;
    case kProcEcho: {
      std::string s;
      if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_std_string),
                       reinterpret_cast<caddr_t>(&s))) {
        svcerr_decode(xprt);
        return;
      }
      svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_std_string),
                    reinterpret_cast<caddr_t>(&s));
      return;
    }
    case kProcAdd: {
      AddArgs a;
      if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_add_args),
                       reinterpret_cast<caddr_t>(&a))) {
        svcerr_decode(xprt);
        return;
      }
      int32_t sum = a.a + a.b;
      svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_int), reinterpret_cast<caddr_t>(&sum));
      return;
    }
    case kProcLength: {
      std::string s;
      if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_std_string),
                       reinterpret_cast<caddr_t>(&s))) {
        svcerr_decode(xprt);
        return;
      }
      // Only the length and a checksum go back, so a test can send a large argument and verify it
      // without an equally large reply.
      LengthResult r{static_cast<uint32_t>(s.size()), ByteSum(s)};
      svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_length_result),
                    reinterpret_cast<caddr_t>(&r));
      return;
    }
    default:
      svcerr_noproc(xprt);
  }
}

// A libtirpc TCP server in a child process, on a loopback port.
class TirpcServer {
 public:
  // Binds and listens in the parent, before the fork. The port is therefore known to the parent,
  // and the kernel already queues connections for a client that connects before the child has
  // reached svc_run().
  TirpcServer() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // addr was zeroed, so sin_port is 0 and the kernel picks a free port; getsockname() below
    // reads back which one.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    EXPECT_EQ(listen(sock, 64), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The child inherits the listening socket and hands it to libtirpc; the two zeros select the
      // default buffer sizes.
      SVCXPRT* xprt = svctcp_create(sock, 0, 0);
      if (!xprt) _exit(2);
      // Protocol 0: no portmapper registration.
      if (!svc_register(xprt, kTestProg, kTestVers, TirpcDispatch, 0)) _exit(3);
      // svc_run() normally does not return. The distinct _exit codes tell the failed step apart,
      // and _exit, unlike exit, skips the atexit handlers copied from the parent test process.
      svc_run();
      _exit(4);
    }
    // Closes only the parent's copy of the descriptor; the child's copy keeps the port listening.
    close(sock);
  }
  // The child loops in svc_run() until it is killed, and waitpid() then reaps it so that no zombie
  // is left.
  ~TirpcServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_;
  uint16_t port_;
};

// Collects done callbacks.
class Waiter {
 public:
  // The returned callback captures this, so the Waiter has to outlive every call it was handed to.
  // The notification is made with mu_ held, so a waiting thread cannot return and destroy the
  // Waiter while cv_ is still in use.
  std::function<void()> Done() {
    return [this] {
      std::lock_guard<std::mutex> l(mu_);
      ++done_;
      cv_.notify_all();
    };
  }
  // Waits until at least n callbacks have run since construction. The count is never reset: after
  // WaitFor(1), a wait for one further call is WaitFor(2). Returns false when secs pass first.
  bool WaitFor(int n, int secs = 20) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(secs), [&] { return done_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int done_ = 0;
};

// Run once with calls queued on the client's component and once with calls
// queued in the callers' threads.
class SunRpcClientTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Must precede MakeClient(), because a client fixes its queueing mode when it is constructed.
    FLAGS_sunrpc_client_enqueue_request_in_caller_ed = GetParam();
    ed_ = std::make_shared<thread::EventDriver>(4, "client_test");
  }
  // Client and server are released before the driver they run on is shut down. The flag is put
  // back so that tests outside this fixture start with the default mode.
  void TearDown() override {
    client_.reset();
    server_.reset();
    ed_->Shutdown();
    FLAGS_sunrpc_client_enqueue_request_in_caller_ed = false;
  }
  void MakeClient(uint16_t port, SunRpcClient::Params params = {}) {
    client_ = std::make_shared<SunRpcClient>(ed_, Ip6Address("127.0.0.1"), port, params);
  }
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<SunRpcServer> server_;
  std::shared_ptr<SunRpcClient> client_;
};

TEST(SunRpcClientInteropTest, CallsATirpcServer) {
  // A fork copies only the calling thread, so a lock held by some other thread at that moment
  // would stay locked forever in the child.
  TirpcServer tirpc;  // Forked before any thread starts.
  auto ed = std::make_shared<thread::EventDriver>(4, "interop");
  {
    auto client = std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), tirpc.port(),
                                                 SunRpcClient::Params());
    Waiter waiter;
    AddArgs add{20, 22};
    int32_t sum = 0;
    auto r1 = client->CreateSunRpc(kTestProg, kTestVers, kProcAdd, &add,
                                   reinterpret_cast<xdrproc_t>(xdr_add_args), &sum,
                                   reinterpret_cast<xdrproc_t>(xdr_int));
    // 3 MiB of varying bytes, 3,145,728 in all, so the request takes many socket writes and reads.
    // The server's length and sum are compared below with values computed locally.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    LengthResult lr;
    auto r2 = client->CreateSunRpc(kTestProg, kTestVers, kProcLength, &big,
                                   reinterpret_cast<xdrproc_t>(xdr_std_string), &lr,
                                   reinterpret_cast<xdrproc_t>(xdr_length_result));
    // Many concurrent calls on the one connection, from several threads.
    constexpr int kCalls = 64;
    // Both vectors get their full size up front: the calls keep pointers to the elements of out,
    // and growing it would move them. Echo i has its own text and length, for example 7 + 6300 =
    // 6307 bytes for i = 63, so a reply matched to the wrong call shows up.
    std::vector<std::string> in(kCalls), out(kCalls);
    std::vector<SunRpc::Ptr> echoes;
    for (int i = 0; i < kCalls; ++i) {
      in[i] = "echo-" + std::to_string(i) + std::string(i * 100, 'e');
      echoes.push_back(client->CreateSunRpc(kTestProg, kTestVers, kProcEcho, &in[i],
                                            reinterpret_cast<xdrproc_t>(xdr_std_string), &out[i],
                                            reinterpret_cast<xdrproc_t>(xdr_std_string)));
    }
    int32_t unused;
    // Version 9 is not registered with the server. There is no argument or result to convert,
    // hence the null XDR routines.
    auto r3 = client->CreateSunRpc(kTestProg, 9, kProcNull, nullptr, nullptr, &unused, nullptr);
    r1->SendRequest(waiter.Done(), 20000);
    r2->SendRequest(waiter.Done(), 20000);
    r3->SendRequest(waiter.Done(), 20000);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&, t] {
        // Thread t sends calls t, t + 4, t + 8 and so on, so the four threads cover all 64 calls
        // once, with no shared index to guard.
        for (int i = t; i < kCalls; i += 4) echoes[i]->SendRequest(waiter.Done(), 20000);
      });
    }
    for (auto& s : senders) s.join();
    // Three single calls plus 64 echoes make 67 callbacks. Statuses and results are read only
    // after all of them.
    ASSERT_TRUE(waiter.WaitFor(3 + kCalls));
    EXPECT_EQ(r1->status(), SunRpc::kResponseParsed);
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(r2->status(), SunRpc::kResponseParsed);
    EXPECT_EQ(lr.length, big.size());
    EXPECT_EQ(lr.sum, ByteSum(big));
    for (int i = 0; i < kCalls; ++i) {
      EXPECT_EQ(echoes[i]->status(), SunRpc::kResponseParsed);
      EXPECT_EQ(out[i], in[i]);
    }
    // The reply header carries the server's verdict on an unknown version.
    ASSERT_EQ(r3->status(), SunRpc::kResponseParsed);
    const rpc_msg* reply = r3->response()->header_body().get();
    EXPECT_EQ(reply->rm_reply.rp_stat, MSG_ACCEPTED);
    EXPECT_EQ(reply->acpted_rply.ar_stat, PROG_MISMATCH);
  }
  ed->Shutdown();
}

// Our server holding "later" calls until told, to control timing.
class HoldingService {
 public:
  // Keeps a kProcLater call by moving it into held_ and answers any other procedure at once with
  // an int: the sum for kProcAdd, otherwise 0. It runs on the server's side while the test thread
  // waits, so held_ is guarded by mu_.
  void Handle(SunRpc::Ptr rpc) {
    const auto proc = rpc->request()->call_msg()->rm_call.cb_proc;
    if (proc == kProcLater) {
      std::lock_guard<std::mutex> l(mu_);
      held_.push_back(std::move(rpc));
      cv_.notify_all();
      return;
    }
    int32_t v = 0;
    auto args = rpc->request()->Args();
    auto xdr = args->MakeParserXDR();
    if (proc == kProcAdd) {
      AddArgs a;
      xdr_add_args(xdr.get(), &a);
      v = a.a + a.b;
    }
    rpc->SendResponse(rpc->MakeSuccessReply(reinterpret_cast<xdrproc_t>(xdr_int), &v));
  }
  // Blocks until at least n calls are held together, which proves that they have reached the
  // server. It returns void because ASSERT_TRUE needs that; a timeout fails the test but ends only
  // this function.
  void WaitHeld(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(10), [&] { return held_.size() >= n; }));
  }
  void AnswerHeld(int32_t value) {
    // Takes the calls out under the lock and replies after releasing it, so Handle() is not
    // blocked by the sending. Calls that arrive meanwhile stay held for a later AnswerHeld().
    std::vector<SunRpc::Ptr> held;
    {
      std::lock_guard<std::mutex> l(mu_);
      held.swap(held_);
    }
    for (auto& rpc : held) {
      rpc->SendResponse(rpc->MakeSuccessReply(reinterpret_cast<xdrproc_t>(xdr_int), &value));
    }
  }
  // Gives up the service's references without replying, which also brings the count WaitHeld()
  // looks at back to zero.
  void DropHeld() {
    std::lock_guard<std::mutex> l(mu_);
    held_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SunRpc::Ptr> held_;
};

// Starts a server whose calls all go to service. The handler captures the raw pointer, so service
// must stay alive while calls can arrive. With port 0 the port actually used comes from
// listen_port(). The handler is registered before listening starts, so the first call already
// finds it.
std::shared_ptr<SunRpcServer> StartServer(const std::shared_ptr<thread::EventDriver>& ed,
                                          HoldingService* service, uint16_t port) {
  SunRpcServer::Params params;
  params.max_unresponded_requests_per_connection = 0;
  auto server = std::make_shared<SunRpcServer>(ed, port, 1, params);
  server->RegisterService(kTestProg, kTestVers,
                          [service](SunRpc::Ptr rpc) { service->Handle(std::move(rpc)); });
  server->StartListening();
  return server;
}

TEST_P(SunRpcClientTest, ResendsAfterServerRestartUnlessAskedNot) {
  HoldingService service;
  server_ = StartServer(ed_, &service, 0);
  const uint16_t port = server_->listen_port();
  MakeClient(port);
  Waiter waiter;
  int32_t resent_result = 0, kept_result = 0;
  int32_t arg = 1;
  // The two calls differ only in the last argument, which says whether the client may send the
  // call again after losing the connection. That matters for calls that are not safe to execute
  // twice.
  auto resent = client_->CreateSunRpc(kTestProg, kTestVers, kProcLater, &arg,
                                      reinterpret_cast<xdrproc_t>(xdr_int), &resent_result,
                                      reinterpret_cast<xdrproc_t>(xdr_int), nullptr, true);
  auto not_resent = client_->CreateSunRpc(kTestProg, kTestVers, kProcLater, &arg,
                                          reinterpret_cast<xdrproc_t>(xdr_int), &kept_result,
                                          reinterpret_cast<xdrproc_t>(xdr_int), nullptr, false);
  resent->SendRequest(waiter.Done(), 20000);
  not_resent->SendRequest(waiter.Done(), 20000);
  // Both calls must have reached the old server before it stops. A call still queued in the client
  // would not have been lost with the connection, and the test would prove nothing about
  // resending.
  service.WaitHeld(2);
  // The replacement listens on the same port before the old server goes away.
  server_->Stop();
  // Empties the list before the replacement starts, so the later WaitHeld(1) can be satisfied only
  // by a call that arrives at the new server.
  service.DropHeld();
  auto replacement = StartServer(ed_, &service, port);
  ASSERT_EQ(replacement->listen_port(), port);
  server_ = std::move(replacement);
  // The one call that may be resent arrives at the new server.
  service.WaitHeld(1);
  service.AnswerHeld(99);
  // One callback comes from the reply of the new server, the other from the failure of the call
  // that may not be resent.
  ASSERT_TRUE(waiter.WaitFor(2));
  EXPECT_EQ(not_resent->status(), SunRpc::kConnectionError);
  EXPECT_EQ(resent->status(), SunRpc::kResponseParsed);
  EXPECT_EQ(resent_result, 99);
}

TEST_P(SunRpcClientTest, QuickCallsPassCallsTheServerHoldsByDefault) {
  HoldingService service;
  // The server's default limit of unanswered calls per connection.
  server_ = std::make_shared<SunRpcServer>(ed_, 0, 1, SunRpcServer::Params());
  server_->RegisterService(kTestProg, kTestVers,
                           [&service](SunRpc::Ptr rpc) { service.Handle(std::move(rpc)); });
  server_->StartListening();
  MakeClient(server_->listen_port());
  Waiter waiter;
  constexpr int kHeld = 16;
  int32_t arg = 1;
  std::vector<int32_t> results(kHeld);
  std::vector<SunRpc::Ptr> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(client_->CreateSunRpc(kTestProg, kTestVers, kProcLater, &arg,
                                         reinterpret_cast<xdrproc_t>(xdr_int), &results[i],
                                         reinterpret_cast<xdrproc_t>(xdr_int)));
    held.back()->SendRequest(waiter.Done(), 20000);
  }
  // With all 16 calls held and unanswered, the quick call has to overtake them on the same
  // connection.
  service.WaitHeld(kHeld);
  AddArgs add{2, 3};
  int32_t sum = 0;
  auto quick = client_->CreateSunRpc(kTestProg, kTestVers, kProcAdd, &add,
                                     reinterpret_cast<xdrproc_t>(xdr_add_args), &sum,
                                     reinterpret_cast<xdrproc_t>(xdr_int));
  quick->SendRequest(waiter.Done(), 20000);
  // None of the held calls has been answered yet, so the first callback is expected from the quick
  // call, and its status and sum of 5 are checked before the others are released.
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(quick->status(), SunRpc::kResponseParsed);
  EXPECT_EQ(sum, 5);
  service.AnswerHeld(7);
  ASSERT_TRUE(waiter.WaitFor(kHeld + 1));
  for (int i = 0; i < kHeld; ++i) EXPECT_EQ(results[i], 7);
}

TEST_P(SunRpcClientTest, RefusedConnectionFailsQueuedCalls) {
  // Borrows a free port number from the kernel and gives it back, which yields a port where a
  // connection attempt is refused rather than left to time out.
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  close(sock);  // Nothing listens on this port now.
  std::atomic<int> refused{0};
  SunRpcClient::Params params;
  params.connection_terminated_cb = [&](SunRpcConnection::TerminateReason::Type r,
                                        std::shared_ptr<const TcpConnectionHandle> h) {
    // A connection that was never established has no handle, so the callback counts only refusals
    // that come with a null one.
    if (r == SunRpcConnection::TerminateReason::kConnectionRefused && !h) refused.fetch_add(1);
  };
  MakeClient(ntohs(addr.sin_port), params);
  Waiter waiter;
  int32_t result;
  auto rpc = client_->CreateSunRpc(kTestProg, kTestVers, kProcNull, nullptr, nullptr, &result,
                                   nullptr);
  rpc->SendRequest(waiter.Done(), 5000);
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(rpc->status(), SunRpc::kConnectionError);
  // The termination callback is separate from the call's done callback and may run after it, so it
  // is polled for, 20000 times 1 ms or about 20 seconds at most. The exact count of 1 relies on
  // retry_on_connect_failure being false by default.
  for (int i = 0; i < 20000 && refused.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(refused.load(), 1);
}

TEST_P(SunRpcClientTest, DeadlinesAndIdleClose) {
  HoldingService service;
  server_ = StartServer(ed_, &service, 0);
  SunRpcClient::Params params;
  // A positive value replaces the default of 60 seconds, so the idle close comes within the test's
  // patience.
  params.idle_timeout_msecs = 30;
  std::atomic<int> idle{0};
  params.connection_terminated_cb = [&](SunRpcConnection::TerminateReason::Type r,
                                        std::shared_ptr<const TcpConnectionHandle>) {
    if (r == SunRpcConnection::TerminateReason::kIdleTooLong) idle.fetch_add(1);
  };
  MakeClient(server_->listen_port(), params);
  Waiter waiter;
  int32_t arg = 5, result = 0;
  auto held = client_->CreateSunRpc(kTestProg, kTestVers, kProcLater, &arg,
                                    reinterpret_cast<xdrproc_t>(xdr_int), &result,
                                    reinterpret_cast<xdrproc_t>(xdr_int));
  // Long enough for the call to leave even on a busy machine; the service
  // holds it, so the deadline is what ends it.
  held->SendRequest(waiter.Done(), 200);
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(held->status(), SunRpc::kTimeout);
  // A late reply to the timed-out call is ignored, the connection stays usable.
  service.WaitHeld(1);
  service.AnswerHeld(1);
  AddArgs add{2, 3};
  int32_t sum = 0;
  auto next = client_->CreateSunRpc(kTestProg, kTestVers, kProcAdd, &add,
                                    reinterpret_cast<xdrproc_t>(xdr_add_args), &sum,
                                    reinterpret_cast<xdrproc_t>(xdr_int));
  next->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(2));
  EXPECT_EQ(next->status(), SunRpc::kResponseParsed);
  EXPECT_EQ(sum, 5);
  // The late reply carried 1, so a result still at 0 shows that it was not written into the
  // variable of the timed-out call.
  EXPECT_EQ(result, 0);
  for (int i = 0; i < 20000 && idle.load() == 0; ++i) usleep(1000);
  // A slow machine may also close the connection between the two calls.
  EXPECT_GE(idle.load(), 1);
}

TEST_P(SunRpcClientTest, DestroyingTheClientFailsWaitingCalls) {
  HoldingService service;
  server_ = StartServer(ed_, &service, 0);
  MakeClient(server_->listen_port());
  Waiter waiter;
  int32_t arg = 5, result = 0;
  auto held = client_->CreateSunRpc(kTestProg, kTestVers, kProcLater, &arg,
                                    reinterpret_cast<xdrproc_t>(xdr_int), &result,
                                    reinterpret_cast<xdrproc_t>(xdr_int));
  held->SendRequest(waiter.Done(), 0);
  // Makes sure that the call is in flight, not merely queued, when the client goes away.
  service.WaitHeld(1);
  // Drops the fixture's reference to the client. The service never answers, so the callback
  // awaited next has to come from the client's own teardown. TearDown() later resets an already
  // empty pointer, which does nothing.
  client_.reset();
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(held->status(), SunRpc::kConnectionError);
  service.DropHeld();
}

TEST_P(SunRpcClientTest, ConcurrentCallersGetTheirOwnReplies) {
  HoldingService service;
  server_ = StartServer(ed_, &service, 0);
  MakeClient(server_->listen_port());
  constexpr int kThreads = 8;
  constexpr int kCalls = 100;
  // All slots exist before the threads start, and thread t touches only slots t * 100 to t * 100 +
  // 99, so the vectors need no lock and the pointers given to the calls stay valid.
  std::vector<AddArgs> args(kThreads * kCalls);
  std::vector<int32_t> sums(kThreads * kCalls, -1);
  std::vector<SunRpc::Ptr> rpcs(kThreads * kCalls);
  Waiter waiter;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t * kCalls; i < (t + 1) * kCalls; ++i) {
        // The index is part of the argument, so each reply is unique: slot 250, filled by thread
        // 2, must end as 1250. A swapped reply gives another sum, and -1 means that no result was
        // written.
        args[i] = {i, 1000};
        rpcs[i] = client_->CreateSunRpc(kTestProg, kTestVers, kProcAdd, &args[i],
                                        reinterpret_cast<xdrproc_t>(xdr_add_args), &sums[i],
                                        reinterpret_cast<xdrproc_t>(xdr_int));
        rpcs[i]->SendRequest(waiter.Done(), 20000);
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(waiter.WaitFor(kThreads * kCalls));
  for (int i = 0; i < kThreads * kCalls; ++i) {
    EXPECT_EQ(rpcs[i]->status(), SunRpc::kResponseParsed) << i;
    EXPECT_EQ(sums[i], i + 1000) << i;
  }
}

// Bool() yields false and true, so every TEST_P above runs in both queueing modes; the name
// function makes the mode readable in the test's name.
INSTANTIATE_TEST_SUITE_P(QueueModes, SunRpcClientTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InCaller" : "InComponent";
                         });

// Each fault site, made to fire always, on a call the server answers.
TEST(SunRpcClientFaultTest, InjectedFaultsReachTheCaller) {
  FLAGS_crash_injector_enabled = true;
  // Declares the client's sites, among all others.
  thread::ModuleRegistry::RunAllInitializers();
  FLAGS_sunrpc_client_error_injection_max_delay_msecs = 0;
  // Delays of at most 2 ms are far below the 10 second deadline of the calls, so a delayed call
  // still succeeds.
  FLAGS_sunrpc_client_max_request_delay_injection_msecs = 2;
  FLAGS_sunrpc_client_max_response_delay_injection_msecs = 2;
  using thread::FaultSiteRegistry;
  using thread::FaultSiteType;
  // The first question applies the (empty) injection setting flag.
  FaultSiteRegistry::ShouldInjectFault(FaultSiteType::kErrorSite, "sunrpc_client", "rpc_error");
  // All three sites start switched off, so each case below sees only the fault that it switches on
  // itself.
  for (const char* site : {"request_delay", "response_delay", "rpc_error"}) {
    FaultSiteRegistry::SetFaultSiteProperties(FaultSiteType::kErrorSite, "sunrpc_client", site,
                                              0);
  }
  auto ed = std::make_shared<thread::EventDriver>(2, "fault_test");
  {
    HoldingService service;
    auto server = StartServer(ed, &service, 0);
    auto client = std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"),
                                                 server->listen_port(), SunRpcClient::Params());
    // The delays must leave the outcome unchanged, while the injected error must surface as
    // kConnectionError although the server could answer. The last entry has no site and checks
    // that calls work again once all sites are off.
    const struct {
      const char* site;
      const char* trace;
      SunRpc::Status status;
    } cases[] = {
        {"request_delay", "SunRpc: Injecting request delay", SunRpc::kResponseParsed},
        {"response_delay", "SunRpc: Injecting response delay", SunRpc::kResponseParsed},
        {"rpc_error", "SunRpc: Injecting RPC error", SunRpc::kConnectionError},
        {nullptr, nullptr, SunRpc::kResponseParsed},
    };
    for (const auto& c : cases) {
      if (c.site) {
        FaultSiteRegistry::SetFaultSiteProperties(FaultSiteType::kErrorSite, "sunrpc_client",
                                                  c.site, 1);
      }
      // The trace function may be called from a thread other than the test's, so traces is guarded
      // both where it is filled and where it is searched.
      std::mutex mu;
      std::vector<std::string> traces;
      AddArgs add{4, 5};
      int32_t sum = 0;
      auto rpc = client->CreateSunRpc(kTestProg, kTestVers, kProcAdd, &add,
                                      reinterpret_cast<xdrproc_t>(xdr_add_args), &sum,
                                      reinterpret_cast<xdrproc_t>(xdr_int), nullptr, true,
                                      [&](const char* text) {
                                        std::lock_guard<std::mutex> l(mu);
                                        traces.push_back(text);
                                      });
      Waiter waiter;
      rpc->SendRequest(waiter.Done(), 10000);
      ASSERT_TRUE(waiter.WaitFor(1));
      const std::string name = c.site ? c.site : "none";
      EXPECT_EQ(rpc->status(), c.status) << name;
      std::lock_guard<std::mutex> l(mu);
      const bool traced =
          c.trace && std::find(traces.begin(), traces.end(), c.trace) != traces.end();
      // The trace text proves that the fault fired, which the status alone cannot show for the
      // delay cases, since they succeed either way.
      EXPECT_EQ(traced, c.trace != nullptr) << name;
      if (c.status == SunRpc::kResponseParsed) {
        EXPECT_EQ(sum, 9) << name;
      }
      // Switches the site off again so that it does not also fire in the next case.
      if (c.site) {
        FaultSiteRegistry::SetFaultSiteProperties(FaultSiteType::kErrorSite, "sunrpc_client",
                                                  c.site, 0);
      }
    }
    // Client and server go while the service and the driver they depend on still exist; the driver
    // is shut down after the block.
    client.reset();
    server.reset();
  }
  ed->Shutdown();
  // The flag is global to the process, so it is cleared for tests that run later.
  FLAGS_crash_injector_enabled = false;
}

}  // namespace
}  // namespace tarvex::net
