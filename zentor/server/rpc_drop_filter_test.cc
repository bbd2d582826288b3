// The drop setting's transports over fakes, on a fake runner: what reaches
// the wrapped transport, when a dropped call ends, and that nothing of a
// dropped call is kept beyond its time.
#include "zentor/server/rpc_drop_filter.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc.pb.h"
#include "open_util/net/transport_endpoint.h"

DECLARE_bool(zentor_in_test_mode);

namespace tarvex::zentor::server {
namespace {

using misc::testing::FakeRunner;
using net::ProtoRpcClient;
using net::ProtoRpcServer;
using net::ProtoRpcStatus;

// The fake clock counts microseconds; times in the tables are in milliseconds.
constexpr int64_t kMsec = 1000;

// Test mode and the setting, restored afterwards through gflags (the
// setting is read through its validator).
class DropSetting {
 public:
  DropSetting(bool test_mode, bool drop) : saved_test_mode_(FLAGS_zentor_in_test_mode) {
    FLAGS_zentor_in_test_mode = test_mode;
    Set(drop);
  }
  ~DropSetting() {
    Set(false);
    FLAGS_zentor_in_test_mode = saved_test_mode_;
  }
  static void Set(bool drop) {
    // SetCommandLineOption runs the validator that feeds the atomic, which assigning the flag
    // would not. It returns an empty string when it refuses the name or value. ASSERT in a void
    // function only leaves that function, so a failed change here does not by itself stop the
    // calling test.
    ASSERT_FALSE(gflags::SetCommandLineOption("zentor_test_drop_all_rpcs", drop ? "true" : "false").empty());
  }

 private:
  const bool saved_test_mode_;
};

// A server transport whose requests the test delivers.
class FakeServerTransport : public ProtoRpcServer::Transport {
 public:
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return 4321; }
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override { handler_ = std::move(handler); }
  // Public, as Deliver() calls it in place of a network. What it holds is the wrapper's handler,
  // not the rig's.
  ProtoRpcServer::RequestHandler handler_;
};

ZeroCopyBuffer::Ptr RequestFrame(std::optional<int> timeout_msecs) {
  net::ProtoRpcRequestHeader h;
  h.set_service_name("tarvex.zentor.server.stub.RpcService");
  h.set_method_name("GetMaster");
  h.mutable_protorpc_id()->set_incarnation_id(1);
  h.mutable_protorpc_id()->set_request_id(7);
  h.set_client_send_time_usecs(1);
  h.set_arg_proto_size(0);
  // Without a value the field stays unset, which sends the filter to its hold for untimed calls.
  if (timeout_msecs) h.set_timeout_msecs(*timeout_msecs);
  return net::ProtoRpc::MakeFrame(h);
}

// What became of one request delivered to the wrapped transport.
struct Delivery {
  int handled = 0;             // frames that reached the ProtoRpc server's handler
  int sent = 0;                // sender runs
  // Starts at -1, as 0 is the size a finished call must show.
  int64_t sent_size = -1;      // the frame it was run with
  int64_t sent_at_usecs = -1;  // fake time of the run
  std::weak_ptr<int> sender_state;  // alive while the sender is kept
};

// A wrapped fake transport with the test's handler behind it. The members' order matters, since
// `wrapped` is built from `inner` and `runner`. The handler captures `this`, so a rig must stay
// where it was built.
struct ServerRig {
  explicit ServerRig(RpcDropFilter::Release release)
      : inner(std::make_shared<FakeServerTransport>()),
        runner(std::make_shared<FakeRunner>()),
        wrapped(RpcDropFilter::WrapServerTransport(inner, release, runner)) {
    // Counts the frame and drops the sender without running it, so `sent` counts answers from the
    // filter alone.
    wrapped->RegisterRequestHandler([this](ZeroCopyBuffer::Ptr, std::shared_ptr<const net::TcpConnectionHandle>,
                                           ProtoRpcServer::ResponseSender,
                                           const ProtoRpcServer::RpcFilterInterface*) { ++delivery.handled; });
  }
  // Puts a token in the sender and keeps only a weak reference to it. Once this returns, the token
  // lives just as long as somebody still holds the sender, which is how the tests see that a
  // dropped call is let go.
  void Deliver(std::optional<int> timeout_msecs) {
    auto state = std::make_shared<int>(0);
    delivery.sender_state = state;
    inner->handler_(RequestFrame(timeout_msecs), nullptr,
                    [this, state](ZeroCopyBuffer::Ptr frame, std::function<void()>) {
                      ++delivery.sent;
                      delivery.sent_size = frame ? frame->size() : -1;
                      delivery.sent_at_usecs = runner->now_usecs();
                    },
                    nullptr);
  }
  std::shared_ptr<FakeServerTransport> inner;
  std::shared_ptr<FakeRunner> runner;
  ProtoRpcServer::Transport::Ptr wrapped;
  Delivery delivery;
};

// Sends one request per table row through a fresh rig. The request is either handled at once or
// dropped, and a dropped one is then followed past the longest hold.
TEST(RpcDropFilterTest, IncomingRequests) {
  using Release = RpcDropFilter::Release;
  struct Row {
    const char* what;
    bool test_mode;
    bool drop;
    Release release;
    std::optional<int> timeout_msecs;
    bool handled;
    int64_t finished_after_msecs;  // the empty frame's delay; -1: never sent
  };
  const Row rows[] = {
      {"setting off", true, false, Release::kFinishLate, 500, true, -1},
      {"setting on outside test mode", false, true, Release::kFinishLate, 500, true, -1},
      {"SunRPC: forgotten at once", true, true, Release::kForget, 500, false, -1},
      {"gRPC: finished past the caller's time-out", true, true, Release::kFinishLate, 500, false,
       500 + RpcDropFilter::kHoldMarginMsecs},
      {"gRPC without a time-out: finished after the hold", true, true, Release::kFinishLate, std::nullopt, false,
       RpcDropFilter::kUntimedHoldMsecs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DropSetting setting(r.test_mode, r.drop);
    ServerRig rig(r.release);
    EXPECT_EQ(rig.wrapped->ListenPort(), 4321);
    const int64_t start = rig.runner->now_usecs();
    rig.Deliver(r.timeout_msecs);
    EXPECT_EQ(rig.delivery.handled, r.handled ? 1 : 0);
    if (r.handled) continue;  // the fake handler let its sender go
    // 61000 ms, past the longest hold of 60000, so a finish that is due has run and a second one
    // would be counted.
    rig.runner->Advance((RpcDropFilter::kUntimedHoldMsecs + 1000) * kMsec);
    if (r.finished_after_msecs < 0) {
      EXPECT_EQ(rig.delivery.sent, 0);
    } else {
      EXPECT_EQ(rig.delivery.sent, 1);
      EXPECT_EQ(rig.delivery.sent_size, 0);
      EXPECT_EQ(rig.delivery.sent_at_usecs - start, r.finished_after_msecs * kMsec);
    }
    // Nothing of the call is kept.
    EXPECT_TRUE(rig.delivery.sender_state.expired());
  }
}

// Uses one rig for two requests: the first is held, the second served after the setting is
// cleared. Clearing does not release the first; here the wrapper's destruction does.
TEST(RpcDropFilterTest, HeldCallsGoWithTheTransportAndTheSettingIsReadPerCall) {
  DropSetting setting(true, true);
  ServerRig rig(RpcDropFilter::Release::kFinishLate);
  rig.Deliver(500);
  EXPECT_FALSE(rig.delivery.sender_state.expired());
  // Cleared at run time: the next request is served.
  DropSetting::Set(false);
  // The second Deliver() overwrites sender_state, so the first call's reference is saved here.
  Delivery held = rig.delivery;
  rig.Deliver(500);
  EXPECT_EQ(rig.delivery.handled, 1);
  // The transport destroyed: its held sender goes unrun, its timer finds
  // nothing.
  rig.wrapped.reset();
  EXPECT_TRUE(held.sender_state.expired());
  // Well past the 1500 ms hold, so the first call's timer comes due.
  rig.runner->Advance(5000 * kMsec);
  EXPECT_EQ(rig.delivery.sent, 0);
}

// A client transport that records what reaches it and answers at once.
class FakeClientTransport : public ProtoRpcClient::Transport {
 public:
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "fake peer"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr, int, bool, ProtoRpcClient::DoneCb done, ProtoRpcClient::TraceCb,
                   const std::string&, const std::string& method_name) override {
    sent.push_back(method_name);
    // Answers within the call, so a request that is passed on ends at the same fake time it began;
    // its rows expect a delay of 0.
    done(ProtoRpcStatus::kNoError, "", nullptr, std::make_shared<ZeroCopyBuffer>(0));
  }
  std::vector<std::string> sent;
};

TEST(RpcDropFilterTest, OutgoingCalls) {
  struct Row {
    const char* what;
    bool test_mode;
    bool drop;
    int timeout_msecs;
    bool reaches_peer;
    int64_t fails_after_msecs;  // with kTimeout, when it does not reach the peer
  };
  const Row rows[] = {
      {"setting off", true, false, 800, true, 0},
      {"setting on outside test mode", false, true, 800, true, 0},
      {"dropped: its time-out ends it", true, true, 800, false, 800},
      {"dropped without a time-out", true, true, -1, false, RpcDropFilter::kUntimedFailMsecs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DropSetting setting(r.test_mode, r.drop);
    auto inner = std::make_shared<FakeClientTransport>();
    auto runner = std::make_shared<FakeRunner>();
    ProtoRpcClient::Transport::Ptr t = RpcDropFilter::WrapClientTransport(inner, runner);
    EXPECT_EQ(t->Innermost(), inner.get());
    EXPECT_EQ(t->ServerDescription(), "fake peer");
    const int64_t start = runner->now_usecs();
    int done_runs = 0;
    ProtoRpcStatus::Type status = ProtoRpcStatus::kNoError;
    int64_t done_at = -1;
    t->SendRequest(std::make_shared<ZeroCopyBuffer>(0), r.timeout_msecs, true,
                   [&](ProtoRpcStatus::Type s, const std::string&, std::shared_ptr<const net::TcpConnectionHandle>,
                       ZeroCopyBuffer::Ptr) {
                     ++done_runs;
                     status = s;
                     done_at = runner->now_usecs();
                   },
                   nullptr, "tarvex.zentor.server_paxos.PaxosRpcService", "Accept");
    EXPECT_EQ(inner->sent.size(), r.reaches_peer ? 1u : 0u);
    if (!r.reaches_peer) {
      // Stops one microsecond short: for 800 ms the clock moves 799999 with no result, and the
      // next step of 1 must end the call. This pins the delay from both sides.
      runner->Advance(r.fails_after_msecs * kMsec - 1);
      EXPECT_EQ(done_runs, 0) << "ended before its time-out";
      runner->Advance(1);
    }
    EXPECT_EQ(done_runs, 1);
    EXPECT_EQ(status, r.reaches_peer ? ProtoRpcStatus::kNoError : ProtoRpcStatus::kTimeout);
    EXPECT_EQ(done_at - start, r.fails_after_msecs * kMsec);
  }
}

// Installs the filter in two ways, by a transport wrapper set on the repository and by a wrapped
// creator, and expects the same result: the client's transport is the filter with the fake beneath
// it.
TEST(RpcDropFilterTest, RepositoryTransportsAreWrapped) {
  DropSetting setting(true, true);
  auto ed = std::make_shared<thread::EventDriver>(1, "");
  // Shared with the creator's lambda, which is copied for both repositories; back() is the
  // transport made last.
  auto made = std::make_shared<std::vector<std::shared_ptr<FakeClientTransport>>>();
  net::ProtoRpcClientRepository::TransportCreator creator =
      [made](std::shared_ptr<thread::EventDriver>, const net::TcpEndpoint&, const net::TcpEndpoint&) {
        made->push_back(std::make_shared<FakeClientTransport>());
        return made->back();
      };
  net::ProtoRpcClientRepository wrapped_by_setter(ed, -1, creator);
  wrapped_by_setter.set_transport_wrapper(RpcDropFilter::ClientTransportWrapper());
  net::ProtoRpcClientRepository wrapped_creator(ed, -1, RpcDropFilter::WrapCreator(creator));
  const net::TcpEndpoint server(net::Ip6Address(in6addr_loopback), 1234);
  const net::TcpEndpoint local(net::Ip6Address(in6addr_any), 0);
  for (net::ProtoRpcClientRepository* repo : {&wrapped_by_setter, &wrapped_creator}) {
    ProtoRpcClient::Ptr client = repo->Allocate(server, "svc", local);
    ASSERT_TRUE(client);
    // Together with the next line: the client holds another object than the creator returned, and
    // that object leads to it.
    EXPECT_NE(client->GetTransport().get(), made->back().get());
    EXPECT_EQ(client->GetTransport()->Innermost(), made->back().get());
    // The callback captures nothing, so it does not matter whether the delayed failure on the real
    // event driver runs before the shutdown.
    client->GetTransport()->SendRequest(
        std::make_shared<ZeroCopyBuffer>(0), 10, true,
        [](ProtoRpcStatus::Type, const std::string&, std::shared_ptr<const net::TcpConnectionHandle>,
           ZeroCopyBuffer::Ptr) {},
        nullptr, "svc", "Method");
    // Can be checked right away: the fake records within SendRequest, so a call passed on would be
    // here already.
    EXPECT_TRUE(made->back()->sent.empty());
    repo->Release(client, server, "svc", local);
  }
  ed->Shutdown();
}

}  // namespace
}  // namespace tarvex::zentor::server
