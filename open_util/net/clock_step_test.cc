// Deadlines of the RPC and HTTP clients against steps of the wall clock, as an
// administrator or NTP makes them: a step forward fires no deadline early
// and a step back stretches none.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/walltime.h"
#include "open_util/net/http_client.h"
#include "open_util/net/sunrpc_client.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/testing/rpc_test_program.h"
#include "open_util/net/testing/tls_test_certs.h"
#include "open_util/net/tls_client_transport.h"
#include "testing/base/wall_clock_step.h"

namespace tarvex::net {
namespace {

using namespace std::chrono_literals;
using tarvex::testing::StepWallClock;

// The step is far longer than both the 400 ms timeout and the 20 s wait in TimeToEnd, so a
// deadline kept in wall time would either fire at once or miss the wait altogether.
constexpr int kTimeoutMsecs = 400;
constexpr int64_t kStepSecs = 3600;

struct Done {
  // Must stay ahead of 'future', whose initializer calls promise.get_future(): members are
  // initialized in the order they are declared.
  std::promise<void> promise;
  std::future<void> future = promise.get_future();
};

// How long a call takes to end when the wall clock is stepped by 'step'
// seconds right after it was sent; 'send' sends it and calls its argument
// at the end. Null when it does not end within 20 s.
template <typename Send>
std::optional<std::chrono::milliseconds> TimeToEnd(int64_t step, Send send) {
  // Shared with the callback, because a call that ends after the 20 s wait was given up would
  // otherwise set a promise that no longer exists.
  auto done = std::make_shared<Done>();
  const auto start = std::chrono::steady_clock::now();
  send([done] { done->promise.set_value(); });
  // The call is already sent, so its deadline was set from the clock as it stood before the step.
  StepWallClock(step);
  const bool ended = done->future.wait_for(20s) == std::future_status::ready;
  // Undone before either return, so that the next round and the other tests start from an
  // unshifted clock.
  StepWallClock(-step);
  if (!ended) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The other tests depend on this: if the step did not reach the wall clock, they would pass
// without testing anything.
TEST(ClockStepTest, TheTestClockStepsTheWallClockOnly) {
  const int64_t wall = WallTime::NowUsecs();
  const int64_t mono = MonotonicTime::NowUsecs();
  StepWallClock(kStepSecs);
  EXPECT_GE(WallTime::NowUsecs() - wall, kStepSecs * 1000000);
  EXPECT_GE(std::chrono::system_clock::now().time_since_epoch(),
            std::chrono::microseconds(wall) + std::chrono::seconds(kStepSecs));
  // The minute of slack allows for a slow machine and is still far below the 3600 s step, so a
  // shifted monotonic clock could not pass.
  EXPECT_LT(MonotonicTime::NowUsecs() - mono, 60 * 1000000LL);
  StepWallClock(-kStepSecs);
  EXPECT_LT(WallTime::NowUsecs() - wall, 60 * 1000000LL);
}

TEST(ClockStepTest, SunRpcClientDeadlines) {
  auto ed = std::make_shared<thread::EventDriver>(2, "clock_step");
  std::mutex mu;
  // Keeping the handles leaves the calls open without a reply. 'mu' guards the list, as the
  // handler runs on the driver's threads.
  std::vector<SunRpc::Ptr> held;  // never answered
  auto server = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
  server->RegisterService(testing::kTestProg, testing::kTestVers, [&](SunRpc::Ptr rpc) {
    std::lock_guard<std::mutex> l(mu);
    held.push_back(std::move(rpc));
  });
  server->StartListening();
  {
    auto client = std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"),
                                                 server->listen_port(), SunRpcClient::Params());
    // Forward, a wall-clock deadline would be overdue at once; backward, it would lie an hour
    // further off.
    for (int64_t step : {kStepSecs, -kStepSecs}) {
      SCOPED_TRACE(step);
      int32_t result = 0;
      auto rpc = client->CreateSunRpc(testing::kTestProg, testing::kTestVers, testing::kProcNull,
                                      nullptr, nullptr, &result, nullptr);
      const auto took = TimeToEnd(step, [&](std::function<void()> end) {
        rpc->SendRequest(std::move(end), kTimeoutMsecs);
      });
      ASSERT_TRUE(took) << "the deadline was stretched";
      EXPECT_EQ(rpc->status(), SunRpc::kTimeout);
      // The 50 ms of tolerance accept an end from 350 ms on; an early deadline would end the call
      // close to 0 ms.
      EXPECT_GE(*took, std::chrono::milliseconds(kTimeoutMsecs - 50)) << "fired early";
    }
  }
  server->Stop();
  std::lock_guard<std::mutex> l(mu);
  // Drops the unanswered calls after the server has stopped but while the object still exists.
  held.clear();
}

TEST(ClockStepTest, HttpClientDeadlines) {
  // The kernel accepts the connection; nobody answers.
  int port = 0;
  // The test never calls accept(): connections complete in the listen backlog, so the client gets
  // connected and then waits in vain.
  const int listener = testing::ListenOnLoopback(&port);
  auto ed = std::make_shared<thread::EventDriver>(2, "clock_step_http");
  {
    auto client = std::make_shared<HttpClient>(ed, Ip6Address("127.0.0.1"),
                                               static_cast<uint16_t>(port), HttpClient::Params());
    for (int64_t step : {kStepSecs, -kStepSecs}) {
      SCOPED_TRACE(step);
      auto rpc = client->CreateHttpRpc();
      rpc->request()->uri = "/slow";
      const auto took = TimeToEnd(step, [&](std::function<void()> end) {
        rpc->SendRequest(std::move(end), kTimeoutMsecs);
      });
      ASSERT_TRUE(took) << "the deadline was stretched";
      EXPECT_EQ(rpc->rpc_status(), HttpRpc::kTimeout);
      EXPECT_GE(*took, std::chrono::milliseconds(kTimeoutMsecs - 50)) << "fired early";
    }
  }
  ed->Shutdown();
  close(listener);
}

TEST(ClockStepTest, TlsClientTransportDeadlines) {
  std::map<std::string, testing::TestCertificates::Pair> pairs;
  std::string why;
  auto certs = testing::IssueCertificates({}, &pairs, &why);
  // Without certificates the transport cannot be set up, so the test is skipped with the reason
  // instead of failing.
  if (!certs) GTEST_SKIP() << why;
  // Accepts TCP connections (the kernel does) and never answers the
  // handshake, so calls wait for their deadlines.
  int port = 0;
  const int listener = testing::ListenOnLoopback(&port);
  auto driver = std::make_shared<EventDriver>(2, "clock_step_tls");
  {
    auto transport = std::make_shared<FizzClientTransport>(
        "127.0.0.1:" + std::to_string(port), SunRpcConnection::Params(),
        testing::MakeChain(certs->CaPem("ca"), nullptr), driver);
    for (int64_t step : {kStepSecs, -kStepSecs}) {
      SCOPED_TRACE(step);
      ProtoRpcStatus::Type status = ProtoRpcStatus::kNoError;
      const auto took = TimeToEnd(step, [&](std::function<void()> end) {
        // 'status' is captured by reference, which holds as long as the callback runs before
        // TimeToEnd gives up; the ASSERT below leaves the loop otherwise.
        transport->SendRequest(
            ZeroCopyBuffer::FromString("frame"), kTimeoutMsecs, true,
            [&status, end](ProtoRpcStatus::Type s, const std::string&,
                           std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr) {
              // Stored before end(): setting the promise is what makes the value visible to the
              // waiting test thread.
              status = s;
              end();
            },
            nullptr, "svc", "method");
      });
      ASSERT_TRUE(took) << "the deadline was stretched";
      EXPECT_EQ(status, ProtoRpcStatus::kTimeout);
      EXPECT_GE(*took, std::chrono::milliseconds(kTimeoutMsecs - 50)) << "fired early";
    }
  }
  close(listener);
}

}  // namespace
}  // namespace tarvex::net
