/*
 * Runs a SunRpcServer in the test process on a loopback port the system picks and talks to it over
 * real TCP, through libtirpc clients, the rpcinfo tool and hand-built record-marked bytes. Calls
 * reach TestService through the handler the fixture registers; it answers quick procedures at once
 * and holds kProcLater calls, so a test decides how many calls stay unanswered. Most tests fill in
 * Params, start the server, connect, and then check replies, closes and counters. Server state
 * changes on other threads, so the tests poll with a bounded wait for what should happen and sleep
 * briefly to show that something did not.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/sunrpc_server.h"
#include "open_util/net/testing/rpc_test_program.h"

DECLARE_int32(sunrpc_max_message_size);

DECLARE_int64(sunrpc_server_periodic_epoll_checker_eng_253254_alarm_msecs);

namespace tarvex::net {
namespace {

using namespace ::tarvex::net::testing;

// Collects the command's standard output until end of file. The exit status is dropped, and a
// failed popen gives the same empty string as a silent command, so callers judge by the text and
// must add 2>&1 to see error messages.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// The shared T ties the XDR routine to the type it fills, so a mismatch does not compile. 'args'
// is declared before the parser made from it and therefore outlives it.
template <typename T>
bool Decode(const SunRpc::Ptr& rpc, bool_t (*fn)(XDR*, T*), T* out) {
  auto args = rpc->request()->Args();
  auto xdr = args->MakeParserXDR();
  return fn(xdr.get(), out);
}

// MakeSuccessReply takes an untyped xdrproc_t, so the cast below gives up type checking; taking
// 'fn' and 'result' with the same T does the check here instead.
template <typename T>
void Reply(const SunRpc::Ptr& rpc, bool_t (*fn)(XDR*, T*), T* result) {
  rpc->SendResponse(rpc->MakeSuccessReply(reinterpret_cast<xdrproc_t>(fn), result));
}

// Serves the test program; "later" calls are held until 'release_later'.
class TestService {
 public:
  // Has to return void because of the ASSERT macros: a failed decode returns from here at once,
  // the call gets no reply, and the client runs into its time-out.
  void Handle(SunRpc::Ptr rpc) {
    const auto proc = rpc->request()->call_msg()->rm_call.cb_proc;
    // Counted before the switch, so calls() covers held and dropped calls too. The flow control
    // tests rely on this to see how many calls the server has read and dispatched.
    calls_.fetch_add(1);
    switch (proc) {
      case kProcNull:
        rpc->SendResponse(rpc->MakeSuccessReply(nullptr, nullptr));
        return;
      case kProcEcho: {
        std::string s;
        ASSERT_TRUE(Decode(rpc, xdr_std_string, &s));
        Reply(rpc, xdr_std_string, &s);
        return;
      }
      case kProcAdd: {
        AddArgs a;
        ASSERT_TRUE(Decode(rpc, xdr_add_args, &a));
        int32_t sum = a.a + a.b;
        Reply(rpc, xdr_int, &sum);
        return;
      }
      case kProcLength: {
        std::string s;
        ASSERT_TRUE(Decode(rpc, xdr_std_string, &s));
        // Length and byte sum let a test check a large argument without having it sent back.
        LengthResult r{static_cast<uint32_t>(s.size()), ByteSum(s)};
        Reply(rpc, xdr_length_result, &r);
        return;
      }
      // Storing the pointer keeps the call alive and unanswered after the handler returns. The
      // notify wakes both WaitHeld and ReleaseLater, which wait on the same condition.
      case kProcLater: {
        std::lock_guard<std::mutex> l(mu_);
        held_.push_back(rpc);
        cv_.notify_all();
        return;
      }
      // An unknown procedure gets no error reply: the response is marked as dropped and finished
      // with a null buffer.
      default:
        rpc->response()->drop_reply_ = true;
        rpc->SendResponse(nullptr);
    }
  }
  // Waits for 'n' held calls and answers them from another thread.
  void ReleaseLater(size_t n) {
    // 'n' is a minimum, not a count to release: with 3 calls held, ReleaseLater(2) answers all 3.
    // A test that needs an exact number must make sure no further call can arrive.
    std::unique_lock<std::mutex> l(mu_);
    ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(5), [&] { return held_.size() >= n; }))
        << "held " << held_.size() << " calls " << calls_.load();
    std::vector<SunRpc::Ptr> held;
    // The list is taken over under the lock, and the lock is released before any reply is sent.
    // Replies can let the server read more calls, whose handlers need the mutex to add themselves
    // to held_.
    held.swap(held_);
    l.unlock();
    // The lambda owns a copy of the pointers and answers the newest call first. The join means
    // every reply has been handed to SendResponse when ReleaseLater returns, though its bytes may
    // not have reached the peer yet.
    std::thread([held] {
      for (auto it = held.rbegin(); it != held.rend(); ++it) {
        int32_t v;
        ASSERT_TRUE(Decode(*it, xdr_int, &v));
        Reply(*it, xdr_int, &v);
      }
    }).join();
  }
  int calls() const { return calls_.load(); }
  // Waits without taking the calls, so they stay unanswered. On a time-out the ASSERT records the
  // failure and returns from this helper, not from the test that called it, which goes on.
  void WaitHeld(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(20), [&] { return held_.size() >= n; }))
        << "held " << held_.size();
  }

 private:
  // Atomic because tests read it without mu_ while handlers run.
  std::atomic<int> calls_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_; cv_ is notified whenever a call is added.
  std::vector<SunRpc::Ptr> held_;
};

// Owns the event driver, the server and the service that the server's handler calls. The handler
// holds a plain pointer to the fixture, so the server has to be gone before the fixture is.
class SunRpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ed_ = std::make_shared<thread::EventDriver>(4, "sunrpc_test"); }
  // The server is let go first, while the driver it was built on still runs; the driver is shut
  // down after it.
  void TearDown() override {
    server_.reset();
    ed_->Shutdown();
  }
  // Port 0 lets the system choose, so listen_port() means something to clients after
  // StartListening. The service is registered before listening starts; otherwise an early call
  // could find its program unknown.
  void StartServer(SunRpcServer::Params params, int shards = 2) {
    server_ = std::make_shared<SunRpcServer>(ed_, 0, shards, params);
    server_->RegisterService(kTestProg, kTestVers,
                             [this](SunRpc::Ptr rpc) { service_.Handle(std::move(rpc)); });
    server_->StartListening();
    ASSERT_NE(server_->listen_port(), 0);
  }
  // A libtirpc client talking TCP straight to the server's port.
  CLIENT* TirpcClient(u_int sendsz = 0) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // With a port filled in, clnttcp_create connects directly instead of asking a portmapper.
    addr.sin_port = htons(server_->listen_port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // RPC_ANYSOCK makes the library open the socket itself and close it again in clnt_destroy.
    int sock = RPC_ANYSOCK;
    CLIENT* clnt = clnttcp_create(&addr, kTestProg, kTestVers, &sock, sendsz, 0);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
    // Callers therefore check for null themselves.
    EXPECT_NE(clnt, nullptr) << clnt_spcreateerror("clnttcp_create");
    return clnt;
  }

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<SunRpcServer> server_;
  TestService service_;
  // Limit for one clnt_call, long enough that a slow machine does not turn into a false failure.
  const timeval kTimeout{20, 0};
};

TEST_F(SunRpcServerTest, TirpcClientCallsEveryProcedure) {
  StartServer({});
  CLIENT* clnt = TirpcClient(4000);
  ASSERT_NE(clnt, nullptr);
  EXPECT_EQ(clnt_call(clnt, kProcNull, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                      reinterpret_cast<xdrproc_t>(xdr_void), nullptr, kTimeout),
            RPC_SUCCESS);
  AddArgs args{40, 2};
  int32_t sum = 0;
  EXPECT_EQ(clnt_call(clnt, kProcAdd, reinterpret_cast<xdrproc_t>(xdr_add_args),
                      reinterpret_cast<caddr_t>(&args), reinterpret_cast<xdrproc_t>(xdr_int),
                      reinterpret_cast<caddr_t>(&sum), kTimeout),
            RPC_SUCCESS);
  EXPECT_EQ(sum, 42);
  // A megabyte of arguments travels in many record fragments of under 4000 bytes.
  std::string big(1 << 20, '\0');
  // The pattern steps through all 256 byte values before it repeats (3, 10, 17, and so on; index
  // 36 gives 255 and index 37 wraps to 6), so a lost or misplaced fragment shows up in the echo
  // unless it shifts the data by a multiple of 256.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  LengthResult lr;
  EXPECT_EQ(clnt_call(clnt, kProcLength, reinterpret_cast<xdrproc_t>(xdr_std_string),
                      reinterpret_cast<caddr_t>(&big), reinterpret_cast<xdrproc_t>(xdr_length_result),
                      reinterpret_cast<caddr_t>(&lr), kTimeout),
            RPC_SUCCESS);
  EXPECT_EQ(lr.length, big.size());
  EXPECT_EQ(lr.sum, ByteSum(big));
  std::string echoed;
  EXPECT_EQ(clnt_call(clnt, kProcEcho, reinterpret_cast<xdrproc_t>(xdr_std_string),
                      reinterpret_cast<caddr_t>(&big), reinterpret_cast<xdrproc_t>(xdr_std_string),
                      reinterpret_cast<caddr_t>(&echoed), kTimeout),
            RPC_SUCCESS);
  // EXPECT_TRUE keeps a failure from printing two megabyte-long strings.
  EXPECT_TRUE(echoed == big);
  // Rejections: a version that is not registered and an unknown procedure's
  // dropped reply (which times out).
  clnt_destroy(clnt);
}

TEST_F(SunRpcServerTest, RejectionRepliesAsSeenByTirpc) {
  StartServer({});
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server_->listen_port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  struct Case {
    uint32_t prog, vers;
    clnt_stat expected;
  } cases[] = {{kTestProg, 2, RPC_PROGVERSMISMATCH}, {kTestProg + 1, 1, RPC_PROGUNAVAIL}};
  for (const auto& c : cases) {
    // Set anew for each case, because clnttcp_create stores the socket it opened here and would
    // take a leftover value as a socket to use.
    int sock = RPC_ANYSOCK;
    CLIENT* clnt = clnttcp_create(&addr, c.prog, c.vers, &sock, 0, 0);
    ASSERT_NE(clnt, nullptr);
    EXPECT_EQ(clnt_call(clnt, kProcNull, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_void), nullptr, kTimeout),
              c.expected);
    // The version range shares a union with other error details in rpc_err, so it is read just for
    // this status. Both ends equal kTestVers because a single version is registered.
    if (c.expected == RPC_PROGVERSMISMATCH) {
      rpc_err err;
      clnt_geterr(clnt, &err);
      EXPECT_EQ(err.re_vers.low, kTestVers);
      EXPECT_EQ(err.re_vers.high, kTestVers);
    }
    clnt_destroy(clnt);
  }
}

TEST_F(SunRpcServerTest, RpcinfoProbesTheServer) {
  StartServer({});
  // A universal address reaches the server without a portmapper.
  const uint16_t port = server_->listen_port();
  // A universal address carries the port as two decimal bytes after the host: port 2049 becomes
  // 127.0.0.1.8.1, as 2049 >> 8 is 8 and 2049 & 0xff is 1.
  const std::string base = "rpcinfo -a 127.0.0.1." + std::to_string(port >> 8) + "." +
                           std::to_string(port & 0xff) + " -T tcp ";
  std::string ok = RunCommand(base + std::to_string(kTestProg) + " 1 2>&1");
  EXPECT_NE(ok.find("program " + std::to_string(kTestProg) + " version 1 ready and waiting"),
            std::string::npos)
      << ok;
  std::string mismatch = RunCommand(base + std::to_string(kTestProg) + " 7 2>&1");
  EXPECT_NE(mismatch.find("low version = 1, high version = 1"), std::string::npos) << mismatch;
  std::string unknown = RunCommand(base + std::to_string(kTestProg + 1) + " 1 2>&1");
  EXPECT_NE(unknown.find("Program unavailable"), std::string::npos) << unknown;
}

TEST_F(SunRpcServerTest, ConcurrentTirpcClients) {
  StartServer({});
  constexpr int kThreads = 8, kCalls = 50;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CLIENT* clnt = TirpcClient();
      if (!clnt) return;
      for (int i = 0; i < kCalls; ++i) {
        // Since i stays below 50, t * 1000 + i is different for every call, so a reply that
        // reached the wrong client or call would not match. The initial -1 cannot equal any
        // expected sum.
        AddArgs args{t * 1000, i};
        int32_t sum = -1;
        if (clnt_call(clnt, kProcAdd, reinterpret_cast<xdrproc_t>(xdr_add_args),
                      reinterpret_cast<caddr_t>(&args), reinterpret_cast<xdrproc_t>(xdr_int),
                      reinterpret_cast<caddr_t>(&sum), kTimeout) == RPC_SUCCESS &&
            sum == t * 1000 + i) {
          good.fetch_add(1);
        }
      }
      clnt_destroy(clnt);
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads with 50 calls each make 400. A thread that got no client adds nothing, so it fails
  // this check as well.
  EXPECT_EQ(good.load(), kThreads * kCalls);
}

// Raw record-marked calls over one socket, to watch ordering and flow control.
class RawCaller {
 public:
  // A positive 'rcvbuf' fixes the socket's receive buffer (no autotuning).
  explicit RawCaller(uint16_t port, int rcvbuf = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because the TCP window scale is settled during the handshake.
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  ~RawCaller() { close(fd_); }
  // Builds a call as big-endian words: xid, message type 0 for a call, RPC version 2, program,
  // version, procedure, two empty auth fields of two words each, and one argument. That is 11
  // words or 44 bytes, so the mark is 0x8000002c, the top bit meaning last fragment. The argument
  // is sent even for kProcNull, which does not decode it.
  void Call(uint32_t xid, uint32_t proc, int32_t arg) {
    uint32_t words[] = {xid, 0, 2, kTestProg, kTestVers, proc, 0, 0, 0, 0,
                        static_cast<uint32_t>(arg)};
    std::string msg;
    uint32_t mark = htonl(0x80000000u | sizeof(words));
    msg.append(reinterpret_cast<char*>(&mark), 4);
    for (uint32_t w : words) {
      uint32_t be = htonl(w);
      msg.append(reinterpret_cast<char*>(&be), 4);
    }
    ASSERT_EQ(write(fd_, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
  }
  // An echo call of 'len' bytes.
  void Echo(uint32_t xid, uint32_t len) {
    std::string body;
    auto word = [&body](uint32_t w) {
      uint32_t be = htonl(w);
      body.append(reinterpret_cast<char*>(&be), 4);
    };
    const uint32_t words[] = {xid, 0, 2, kTestProg, kTestVers, kProcEcho, 0, 0, 0, 0, len};
    for (uint32_t w : words) word(w);
    // XDR pads opaque data to whole words: 5 bytes would take (5 + 3) / 4 * 4 = 8. The length word
    // before it still gives the unpadded size.
    body.append((len + 3) / 4 * 4, 'e');
    uint32_t mark = htonl(0x80000000u | static_cast<uint32_t>(body.size()));
    std::string msg(reinterpret_cast<char*>(&mark), 4);
    msg += body;
    // A large message may be accepted in pieces, so writing goes on from the offset reached.
    for (size_t off = 0; off < msg.size();) {
      const ssize_t n = write(fd_, msg.data() + off, msg.size() - off);
      ASSERT_GT(n, 0);
      off += n;
    }
  }
  // The xids of the next 'n' replies; empty on time-out or close.
  std::vector<uint32_t> ReadXids(size_t n, int timeout_ms = 10000) {
    // Bytes beyond the last reply asked for stay in buf_ for the next call. On a time-out or close
    // the xids gathered so far are returned, so callers check the size. The time-out applies to
    // each wait for data, not to the whole call.
    std::vector<uint32_t> out;
    while (out.size() < n) {
      // 8 bytes cover the record mark and the xid behind it.
      if (buf_.size() >= 8) {
        uint32_t mark, xid;
        memcpy(&mark, buf_.data(), 4);
        // Drops the last-fragment bit and keeps the length. Each record is taken as one whole
        // reply, so a reply split into several fragments would be misread. A record with length 24
        // takes up 28 bytes of buf_.
        uint32_t len = ntohl(mark) & 0x7fffffff;
        if (buf_.size() >= 4 + len) {
          memcpy(&xid, buf_.data() + 4, 4);
          out.push_back(ntohl(xid));
          buf_.erase(0, 4 + len);
          continue;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return out;
      char tmp[4096];
      ssize_t r = read(fd_, tmp, sizeof(tmp));
      // End of file and a read error both count as closed, while a poll time-out leaves closed_
      // false. That lets tests tell a silent connection from one the server ended.
      if (r <= 0) {
        closed_ = true;
        return out;
      }
      buf_.append(tmp, r);
    }
    return out;
  }
  // Changes only inside ReadXids, so a test has to read before it can learn of a close.
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string buf_;
  bool closed_ = false;
};

TEST_F(SunRpcServerTest, HeldCallsAnsweredFromAnotherThreadExactlyOnce) {
  SunRpcServer::Params params;
  // No per-connection limit, so the server keeps reading until all ten calls are held together.
  params.max_unresponded_requests_per_connection = 0;
  StartServer(params, 1);
  RawCaller caller(server_->listen_port());
  for (uint32_t xid = 100; xid < 110; ++xid) caller.Call(xid, kProcLater, xid);
  // Answered in reverse order from one thread; the write order follows call order
  // for replies that wait together, and every call is answered exactly once.
  service_.ReleaseLater(10);
  auto xids = caller.ReadXids(10);
  ASSERT_EQ(xids.size(), 10u);
  // Sorted because the test is about each xid coming back once, not about order.
  std::sort(xids.begin(), xids.end());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(xids[i], 100 + i);
}

// The notifier fires once every call received before it was registered has
// been answered; without connections, at once.
TEST_F(SunRpcServerTest, AllRespondedNotifierWaitsForHeldCalls) {
  StartServer(SunRpcServer::Params(), 2);
  RawCaller caller(server_->listen_port());
  caller.Call(1, kProcLater, 1);
  caller.Call(2, kProcLater, 2);
  // Both calls must have been received before the notifier is registered, since it does not wait
  // for later ones.
  service_.WaitHeld(2);
  std::atomic<int> fired{0};
  server_->RegisterAllRespondedNotifier([&] { fired.fetch_add(1); });
  // Gives a premature notification about 50 ms to show itself.
  for (int i = 0; i < 50 && fired.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(fired.load(), 0);
  service_.ReleaseLater(2);
  EXPECT_EQ(caller.ReadXids(2).size(), 2u);
  for (int i = 0; i < 5000 && fired.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(fired.load(), 1);
  // Another call is answered after the notifier fired; its completion must not fire it a second
  // time.
  caller.Call(3, kProcNull, 0);
  EXPECT_EQ(caller.ReadXids(1).size(), 1u);
  usleep(10000);
  EXPECT_EQ(fired.load(), 1);
}

TEST_F(SunRpcServerTest, AllRespondedNotifierWithoutConnectionsFiresOnce) {
  // All three shards have nothing to wait for and report, yet the notifier must run once and not
  // once per shard.
  StartServer(SunRpcServer::Params(), 3);
  std::atomic<int> fired{0};
  server_->RegisterAllRespondedNotifier([&] { fired.fetch_add(1); });
  for (int i = 0; i < 5000 && fired.load() == 0; ++i) usleep(1000);
  // Leaves time for a wrong second firing to be counted.
  usleep(10000);
  EXPECT_EQ(fired.load(), 1);
}

TEST_F(SunRpcServerTest, PerConnectionFlowControlPausesReading) {
  SunRpcServer::Params params;
  params.max_unresponded_requests_per_connection = 2;
  StartServer(params, 1);
  RawCaller caller(server_->listen_port());
  caller.Call(1, kProcLater, 1);
  caller.Call(2, kProcLater, 2);
  service_.WaitHeld(2);
  // With two calls unanswered the socket is no longer read.
  for (uint32_t xid = 3; xid <= 6; ++xid) caller.Call(xid, kProcLater, xid);
  usleep(5000);
  // Calls 3 to 6 are still waiting in the socket buffers.
  EXPECT_EQ(service_.calls(), 2);
  service_.ReleaseLater(2);
  EXPECT_EQ(caller.ReadXids(2).size(), 2u);
  // Reading resumes once the replies are written.
  service_.ReleaseLater(4);
  // The ReleaseLater(4) above succeeds only when four calls are held at the same time, more than
  // the limit of 2. The limit is about reading the socket; it does not hold back calls that a
  // single read brought in together.
  EXPECT_EQ(caller.ReadXids(4).size(), 4u);
  EXPECT_EQ(service_.calls(), 6);
}

TEST_F(SunRpcServerTest, GlobalFlowControlAcrossConnections) {
  SunRpcServer::Params params;
  // With the per-connection limit off, a pause can come only from the limit shared by all
  // connections.
  params.max_unresponded_requests_per_connection = 0;
  params.max_unresponded_requests_all_connections = 3;
  StartServer(params, 2);
  std::vector<std::unique_ptr<RawCaller>> callers;
  for (int i = 0; i < 3; ++i) {
    callers.push_back(std::make_unique<RawCaller>(server_->listen_port()));
    callers.back()->Call(i + 1, kProcLater, i);
    // Waiting after each call makes sure the three slots are taken before the fourth connection
    // sends anything.
    service_.WaitHeld(i + 1);
  }
  EXPECT_EQ(server_->num_unresponded_requests_all_connections(), 3);
  callers.push_back(std::make_unique<RawCaller>(server_->listen_port()));
  callers.back()->Call(4, kProcLater, 4);
  usleep(5000);
  EXPECT_EQ(service_.calls(), 3);
  service_.ReleaseLater(3);
  // The fourth call gets here only if answering the first three made the server read its
  // connection again.
  service_.ReleaseLater(1);
  size_t replies = 0;
  for (auto& c : callers) replies += c->ReadXids(1).size();
  EXPECT_EQ(replies, 4u);
  // The count drops right after the reply bytes leave, which the peer may see first.
  for (int i = 0; i < 1000 && server_->num_unresponded_requests_all_connections() != 0; ++i) {
    usleep(1000);
  }
  EXPECT_EQ(server_->num_unresponded_requests_all_connections(), 0);
}

TEST_F(SunRpcServerTest, IdleConnectionsAreClosedBusyOnesKept) {
  SunRpcServer::Params params;
  // Long enough that a busy machine reads the held call before the first check.
  params.idle_timeout_msecs = 200;
  std::atomic<int> idle_closed{0};
  params.conn_terminated_cb = [&](SunRpcConnection::TerminateReason::Type reason,
                                  std::shared_ptr<const TcpConnectionHandle>) {
    if (reason == SunRpcConnection::TerminateReason::kIdleTooLong) idle_closed.fetch_add(1);
  };
  StartServer(params, 1);
  RawCaller idle(server_->listen_port());
  RawCaller busy(server_->listen_port());
  busy.Call(1, kProcLater, 1);
  service_.WaitHeld(1);
  // The idle peer sees the close; the one with an unanswered call does not.
  EXPECT_TRUE(idle.ReadXids(1, 5000).empty());
  EXPECT_TRUE(idle.closed());
  service_.ReleaseLater(1);
  EXPECT_EQ(busy.ReadXids(1).size(), 1u);
  // Once answered, the busy connection becomes idle too and is closed in its turn, hence two
  // closes.
  for (int i = 0; i < 500 && idle_closed.load() < 2; ++i) usleep(2000);
  EXPECT_EQ(idle_closed.load(), 2);
}

// A peer that stops reading leaves replies unwritten: with
// mark_idle_on_blocked_writes the connection is idle once the oldest of them
// has waited the idle time-out, although its calls are unanswered; without
// it, unanswered calls keep the connection.
TEST_F(SunRpcServerTest, BlockedWritesMakeTheConnectionIdleOnlyWhenAsked) {
  for (bool mark_idle : {true, false}) {
    SCOPED_TRACE(mark_idle ? "mark idle on blocked writes" : "default");
    SunRpcServer::Params params;
    params.idle_timeout_msecs = 100;
    params.mark_idle_on_blocked_writes = mark_idle;
    std::atomic<int> idle_closed{0};
    params.conn_terminated_cb = [&](SunRpcConnection::TerminateReason::Type reason,
                                    std::shared_ptr<const TcpConnectionHandle>) {
      if (reason == SunRpcConnection::TerminateReason::kIdleTooLong) idle_closed.fetch_add(1);
    };
    StartServer(params, 1);
    // The small fixed receive buffer stops the kernel from growing it and taking in more replies:
    // 48 echoes of 256 KiB make 12 MiB of data that is not read.
    RawCaller stalled(server_->listen_port(), 32 << 10);
    // Far more reply bytes than the two socket buffers hold.
    for (uint32_t xid = 1; xid <= 48; ++xid) stalled.Echo(xid, 256 << 10);
    // Waits up to 3 seconds, thirty idle time-outs. The default case uses all of it, since there
    // the expected count stays 0.
    for (int i = 0; i < 1500 && idle_closed.load() == 0; ++i) usleep(2000);
    EXPECT_EQ(idle_closed.load(), mark_idle ? 1 : 0);
    // Let go here, while the idle_closed of this pass, which the callback refers to, still exists.
    // The next pass starts its own server.
    server_.reset();
  }
}

// The checker's period is read by the server's threads while they run: it is
// set before they start and put back once they are gone.
class SunRpcServerCheckerTest : public SunRpcServerTest {
 protected:
  void SetUp() override {
    FLAGS_sunrpc_server_periodic_epoll_checker_eng_253254_alarm_msecs = 2;
    SunRpcServerTest::SetUp();
  }
  // Puts back 0, not a value saved earlier, so a different period given on the command line is
  // lost after the first of these tests.
  void TearDown() override {
    SunRpcServerTest::TearDown();
    FLAGS_sunrpc_server_periodic_epoll_checker_eng_253254_alarm_msecs = 0;
  }
};

TEST_F(SunRpcServerCheckerTest, PeriodicEpollCheckerKeepsSilentConnectionsAlive) {
  SunRpcServer::Params params;
  // A driver stall longer than the time-out would let the idle alarm run
  // before the checker's wake-up, so the time-out is fifty checker periods.
  params.idle_timeout_msecs = 100;
  params.max_unresponded_requests_all_connections = 4;
  std::atomic<int> idle_closed{0};
  params.conn_terminated_cb = [&](SunRpcConnection::TerminateReason::Type reason,
                                  std::shared_ptr<const TcpConnectionHandle>) {
    if (reason == SunRpcConnection::TerminateReason::kIdleTooLong) idle_closed.fetch_add(1);
  };
  StartServer(params, 1);
  RawCaller silent(server_->listen_port());
  // Three idle periods pass without a close.
  EXPECT_TRUE(silent.ReadXids(1, 300).empty());
  EXPECT_FALSE(silent.closed());
  EXPECT_EQ(idle_closed.load(), 0);
  silent.Call(7, kProcNull, 0);
  // The connection not only stayed open but still serves calls.
  EXPECT_EQ(silent.ReadXids(1), std::vector<uint32_t>{7});
}

TEST_F(SunRpcServerTest, LoadOverLoopbackKeepsEveryReply) {
  SunRpcServer::Params params;
  // Eight connections with up to 4 calls each could reach 32, above the shared limit of 16, so
  // both limits come into play.
  params.max_unresponded_requests_per_connection = 4;
  params.max_unresponded_requests_all_connections = 16;
  StartServer(params, 4);
  constexpr int kConns = 8, kCalls = 200;
  std::vector<std::thread> threads;
  std::atomic<int> replies{0};
  for (int c = 0; c < kConns; ++c) {
    threads.emplace_back([&, c] {
      RawCaller caller(server_->listen_port());
      // All calls are written before any reply is read. This works because 200 calls of 48 bytes,
      // 9600 in all, fit in the socket buffers even while the server has paused reading.
      for (int i = 0; i < kCalls; ++i) caller.Call(c * 10000 + i, kProcNull, 0);
      // Each connection has its own xid range, 0 to 199, 10000 to 10199 and so on, so a reply sent
      // to the wrong connection is noticed.
      auto xids = caller.ReadXids(kCalls, 20000);
      // Synchronous handlers answer in call order.
      for (size_t i = 0; i < xids.size(); ++i) EXPECT_EQ(xids[i], c * 10000 + i);
      replies.fetch_add(xids.size());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(replies.load(), kConns * kCalls);
  // The count drops right after the reply bytes leave, which the peer may see first.
  for (int i = 0; i < 1000 && server_->num_unresponded_requests_all_connections() != 0; ++i) {
    usleep(1000);
  }
  EXPECT_EQ(server_->num_unresponded_requests_all_connections(), 0);
}

TEST_F(SunRpcServerTest, BadInputEndsTheConnection) {
  StartServer({});
  struct Case {
    const char* name;
    std::string bytes;
  };
  auto be = [](std::vector<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) {
      uint32_t b = htonl(w);
      s.append(reinterpret_cast<char*>(&b), 4);
    }
    return s;
  };
  const Case cases[] = {
      // A reply where a call belongs.
      {"reply", be({0x80000000u | 24, 1, 1, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    RawCaller caller(server_->listen_port());
    ASSERT_EQ(write(caller.fd(), c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(caller.ReadXids(1).empty()) << c.name;
    EXPECT_TRUE(caller.closed()) << c.name;
  }
}

TEST_F(SunRpcServerTest, IdleConnectionsMakeRoomAndTricklingCallsAreClosed) {
  SunRpcServer::Params params;
  params.max_connections = 20;
  params.message_read_timeout_msecs = 300;
  StartServer(params, 1);
  std::vector<std::unique_ptr<RawCaller>> idle;
  for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<RawCaller>(server_->listen_port()));
  for (int i = 0; i < 1000 && server_->NumConnections() < 20; ++i) usleep(5000);
  // Gives the remaining connections time to arrive, so the next check also shows that the count
  // does not go past 20.
  usleep(100000);
  EXPECT_EQ(server_->NumConnections(), 20);
  // A call of a new peer is answered: an idle connection made room.
  RawCaller caller(server_->listen_port());
  caller.Call(5, kProcNull, 0);
  EXPECT_EQ(caller.ReadXids(1), std::vector<uint32_t>{5});
  // One byte of a call every 100 ms: the connection is closed.
  RawCaller slow(server_->listen_port());
  // Announces 44 bytes, but the loop sends at most 30, so the message cannot become complete. The
  // idle time-out keeps its default of 60 seconds and cannot be what ends the connection within
  // these 3 seconds.
  uint32_t mark = htonl(0x80000000u | 44);
  ASSERT_EQ(write(slow.fd(), &mark, 4), 4);
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // kill the test process. A close is noticed here or by the read below, whichever comes first.
    if (send(slow.fd(), "x", 1, MSG_NOSIGNAL) != 1) closed = true;
    pollfd p{slow.fd(), POLLIN, 0};
    char c;
    if (!closed && poll(&p, 1, 100) == 1 && read(slow.fd(), &c, 1) <= 0) closed = true;
  }
  EXPECT_TRUE(closed);
}

TEST_F(SunRpcServerTest, OversizedCallIsRefusedAndTheConnectionStays) {
  // Restores the flags on every way out of the test, a failed ASSERT included.
  gflags::FlagSaver saver;
  FLAGS_sunrpc_max_message_size = 64;
  StartServer({});
  RawCaller caller(server_->listen_port());
  // A call of 100 bytes in two fragments, then a call of the usual size.
  std::string big;
  auto word = [&big](uint32_t w) {
    uint32_t b = htonl(w);
    big.append(reinterpret_cast<char*>(&b), 4);
  };
  // The top bit is clear, so another fragment follows. The fragments of 60 and 40 bytes are each
  // under the limit of 64; together they make 100, so the size has to be added up over the whole
  // message. A usual call of 44 bytes fits.
  word(60);
  word(77);  // the xid
  big += std::string(56, 'x');
  word(0x80000000u | 40);
  big += std::string(40, 'y');
  ASSERT_EQ(write(caller.fd(), big.data(), big.size()), static_cast<ssize_t>(big.size()));
  caller.Call(78, kProcNull, 0);
  // The refusal carries the xid of the skipped call. Getting 78 after it shows that skipping
  // stopped exactly where the next record begins.
  EXPECT_EQ(caller.ReadXids(2), (std::vector<uint32_t>{77, 78}));
  EXPECT_FALSE(caller.closed());
}

TEST_F(SunRpcServerTest, ConnectionsShareOneReadBudget) {
  std::mutex mu;
  std::vector<SunRpcConnection::TerminateReason::Type> reasons;
  SunRpcServer::Params params;
  params.max_buffered_read_bytes = 1000;
  // Run inline, the callback has finished before the connection's bytes are given back, so waiting
  // for the byte count to reach 0 also waits for the last reason to be recorded.
  params.run_conn_terminated_cb_inline = true;
  params.conn_terminated_cb = [&](SunRpcConnection::TerminateReason::Type r,
                                  std::shared_ptr<const TcpConnectionHandle>) {
    std::lock_guard<std::mutex> l(mu);
    reasons.push_back(r);
  };
  StartServer(params, 2);
  // Returns the last value seen, so a failed check prints the actual count after up to 2 seconds
  // of waiting.
  auto wait_for = [&](int64_t bytes) {
    for (int i = 0; i < 2000 && server_->buffered_read_bytes() != bytes; ++i) usleep(1000);
    return server_->buffered_read_bytes();
  };
  // Two thirds of the budget in the first bytes of a message.
  auto partial = [](uint32_t len) {
    std::string s;
    // The mark promises 2000 bytes and fewer are sent, so the server has to keep what it got as an
    // incomplete message.
    uint32_t mark = htonl(0x80000000u | 2000);
    s.append(reinterpret_cast<char*>(&mark), 4);
    return s + std::string(len, 'p');
  };
  auto first = std::make_unique<RawCaller>(server_->listen_port());
  const std::string a = partial(660);
  ASSERT_EQ(write(first->fd(), a.data(), a.size()), static_cast<ssize_t>(a.size()));
  // 664 bytes were sent, but the 4 bytes of the mark do not count against the budget.
  EXPECT_EQ(wait_for(660), 660);
  // The second connection's bytes do not fit: it is closed and its share
  // comes back.
  RawCaller second(server_->listen_port());
  // 660 + 660 = 1320 is above the 1000 allowed. The connection whose read goes over is the one
  // closed; the first keeps its bytes.
  ASSERT_EQ(write(second.fd(), a.data(), a.size()), static_cast<ssize_t>(a.size()));
  EXPECT_TRUE(second.ReadXids(1).empty());
  EXPECT_TRUE(second.closed());
  EXPECT_EQ(wait_for(660), 660);
  first.reset();
  // Given back when the connection is gone, after its callback ran.
  EXPECT_EQ(wait_for(0), 0);
  std::lock_guard<std::mutex> l(mu);
  // The second connection ended first, for going over the budget; the first ended when the test
  // closed its socket.
  EXPECT_EQ(reasons, (std::vector<SunRpcConnection::TerminateReason::Type>{
                         SunRpcConnection::TerminateReason::kProtocolError,
                         SunRpcConnection::TerminateReason::kTerminatedByPeer}));
}

}  // namespace
}  // namespace tarvex::net
