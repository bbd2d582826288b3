/*
 * Checks how ProtoRpcClientRepository shares clients between services and how StubCache hands out
 * stubs, without touching the network. The repository tests build clients over a transport that
 * fails at once, and count calls of the transport factory to tell a new client from a reused one.
 * Release has to name the same server, service and local endpoint as the Allocate it undoes; the
 * death tests break that pairing on purpose. The stub test counts factory calls in a context
 * object and releases in a vector.
 */
#include "open_util/net/protorpc_client_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "open_util/net/stub_cache.h"

namespace tarvex::net {
namespace {

// Completes a request inside SendRequest with a transport error, so a client can exist with no
// server behind it.
class NullTransport : public ProtoRpcClient::Transport {
 public:
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "null"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return false; }
  void SendRequest(ZeroCopyBuffer::Ptr, int, bool, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    done(ProtoRpcStatus::kTransportError, "null", nullptr, nullptr);
  }
};

class ProtoRpcClientRepositoryTest : public ::testing::Test {
 protected:
  // The factory captures this and counts its calls in transports_made_, which is declared before
  // repo_ so that it is set before repo_ is built and outlives it. The 5 comes back as the
  // incarnation id of the clients.
  ProtoRpcClientRepositoryTest()
      : repo_(nullptr, 5,
              [this](std::shared_ptr<thread::EventDriver>, const TcpEndpoint&, const TcpEndpoint&) {
                ++transports_made_;
                return std::make_shared<NullTransport>();
              }) {}
  int transports_made_ = 0;
  ProtoRpcClientRepository repo_;
  const TcpEndpoint server_{Ip6Address("10.0.0.1"), 2020};
  const TcpEndpoint local_{Ip6Address("10.0.0.9"), 0};
  const TcpEndpoint other_local_{Ip6Address("10.0.0.8"), 0};
};

TEST_F(ProtoRpcClientRepositoryTest, OneUserPerServicePerClient) {
  auto a1 = repo_.Allocate(server_, "A", local_);
  auto a2 = repo_.Allocate(server_, "A", local_);
  EXPECT_NE(a1, a2);
  EXPECT_EQ(a1->incarnation_id(), 5);
  // A second service shares an existing client.
  auto b = repo_.Allocate(server_, "B", local_);
  EXPECT_TRUE(b == a1 || b == a2);
  EXPECT_EQ(transports_made_, 2);
  // Another local endpoint is another connection.
  auto c = repo_.Allocate(server_, "A", other_local_);
  EXPECT_EQ(transports_made_, 3);

  // A new service sees the existing clients as idle.
  auto n1 = repo_.Allocate(server_, "New", local_);
  auto n2 = repo_.Allocate(server_, "New", local_);
  EXPECT_EQ(transports_made_, 3);
  // Service New now holds both clients of this endpoint pair, which guarantees that a1 stays in
  // use after A releases it below.
  EXPECT_NE(n1, n2);

  repo_.Release(a1, server_, "A", local_);
  // a1 still serves another service, so it comes back for A.
  auto again = repo_.Allocate(server_, "A", local_);
  EXPECT_EQ(again, a1);
  EXPECT_EQ(transports_made_, 3);
  repo_.Release(c, server_, "A", other_local_);
}

TEST_F(ProtoRpcClientRepositoryTest, FullyIdleClientIsForgotten) {
  auto a = repo_.Allocate(server_, "A", local_);
  auto b = repo_.Allocate(server_, "B", local_);
  ASSERT_EQ(a, b);
  repo_.Release(a, server_, "A", local_);
  repo_.Release(b, server_, "B", local_);
  // After both releases only a and b own the client, so dropping them must destroy it. The
  // Allocate that follows then makes the second transport.
  std::weak_ptr<ProtoRpcClient> weak = a;
  a.reset();
  b.reset();
  EXPECT_TRUE(weak.expired());
  auto fresh = repo_.Allocate(server_, "A", local_);
  EXPECT_EQ(transports_made_, 2);
}

TEST_F(ProtoRpcClientRepositoryTest, ReleaseForAnotherServiceStops) {
  auto a = repo_.Allocate(server_, "A", local_);
  repo_.Allocate(server_, "B", local_);
  EXPECT_DEATH(repo_.Release(a, server_, "Never", local_), "Check failed");
}

// Misuse of Release stops the process with the check that names the broken
// invariant.
TEST_F(ProtoRpcClientRepositoryTest, ReleaseMisuseStopsWithItsCheck) {
  auto a = repo_.Allocate(server_, "A", local_);
  repo_.Allocate(server_, "B", local_);
  struct Case {
    const char* what;
    std::function<void()> release;
    const char* message;
  };
  // The messages are regular expressions, hence the escaped dots and parentheses. EXPECT_DEATH
  // runs the release in a child process, so the first release of the "twice" case leaves repo_
  // unchanged for the case after it.
  const Case cases[] = {
      {"another service", [&] { repo_.Release(a, server_, "Never", local_); },
       "Check failed: pr\\.first\\.erase\\(protorpc_client\\) "},
      {"twice", [&] {
         repo_.Release(a, server_, "A", local_);
         repo_.Release(a, server_, "A", local_);
       },
       "Check failed: pr\\.first\\.erase\\(protorpc_client\\) "},
      {"unknown endpoint pair", [&] { repo_.Release(a, server_, "A", other_local_); },
       "Check failed: eiter != endpt_map_\\.end\\(\\) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.release(), c.message);
  }
}

struct FakeStub {
  std::shared_ptr<const TcpEndpoint> endpoint;
};
struct Ctx {
  int made = 0;
};

TEST(StubCacheTest, StubsAreMadeOncePerEndpoint) {
  auto ctx = std::make_shared<Ctx>();
  std::vector<FakeStub*> released;
  auto own = std::make_shared<const TcpEndpoint>(Ip6Address("10.0.0.9"), 7);
  {
    StubCache<FakeStub, Ctx> cache(
        own, ctx,
        [](std::shared_ptr<const TcpEndpoint> e, std::shared_ptr<Ctx> c) {
          ++c->made;
          return std::make_shared<FakeStub>(FakeStub{std::move(e)});
        },
        [&released](std::shared_ptr<FakeStub> s) { released.push_back(s.get()); }, 1);
    auto remote = std::make_shared<const TcpEndpoint>(Ip6Address("10.0.0.1"), 7);
    auto first = cache.FetchStub(remote, -1);
    // With the last constructor argument at 1, different indexes still give the one stub of that
    // endpoint.
    for (int64_t i : {0, 1, 2, -1}) EXPECT_EQ(cache.FetchStub(remote, i), first);
    EXPECT_EQ(first->endpoint->ToString(), remote->ToString());
    // The own endpoint and a null one share the local stub, made with null.
    auto local = cache.FetchStub(own, -1);
    EXPECT_EQ(local, cache.FetchStub(nullptr, 3));
    EXPECT_FALSE(local->endpoint);
    EXPECT_EQ(ctx->made, 2);
  }
  // Leaving the block destroys the cache, which passes both stubs to the release callback. The
  // stored addresses are only counted, since the stubs themselves may be gone by now.
  EXPECT_EQ(released.size(), 2u);
}

}  // namespace
}  // namespace tarvex::net
