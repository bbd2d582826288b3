// The zeroconf client against a private avahi daemon (testing/net/avahi_harness):
// avahi-browse and avahi-publish are the peers. Needs root; skips otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "testing/net/avahi_harness.h"
#include "testing/base/log_capture.h"
#include "util/net/avahi_connector.h"
#include "util/net/zeroconf.h"

namespace tarvex::net {
namespace {

using Txt = ZeroconfClientInterface::TxtRecords;
using tarvex::testing::AvahiHarness;
using tarvex::util::misc::testing::LogCapture;

// Polls about every 20 ms. The predicate is tried before the clock, so it runs at least once and
// gets another try after the last sleep.
template <typename F>
bool WaitUntil(F pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Moves on by one character after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// One private daemon serves the whole suite, while each test gets a fresh client that is connected
// before the body starts. Tests therefore need their own service names or must leave none behind.
class ZeroconfAvahiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_ = AvahiHarness::Start(&why_).release();
    // Set before any client exists, so that libavahi connects to the harness's bus and not to the
    // host's.
    if (harness_) setenv("DBUS_SYSTEM_BUS_ADDRESS", harness_->bus_address().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  void SetUp() override {
    // A failed start leaves its reason in why_ and skips each test. TearDown still runs then, with
    // client_ null.
    if (!harness_) GTEST_SKIP() << why_;
    // Alarms shrunk so that the tests see several of them.
    FLAGS_avahi_connection_error_alarm_interval_msecs = 100;
    // The flags are set before the client is built because its constructor, and that of its cache,
    // read them to arm the first alarms.
    FLAGS_avahi_zero_resolve_cache_alarm_interval_msecs = 50;
    FLAGS_avahi_daemon_connection_retry_delay_msecs = 50;
    client_ = std::make_unique<ZeroconfClient>();
    ASSERT_TRUE(WaitUntil([&] { return client_->connector_ready(); }));
  }
  void TearDown() override {
    // The client goes first, so its threads are finished before the flags they may read are
    // changed.
    client_.reset();
    FLAGS_avahi_connector_lazy_remove_cache_for_service_name = "";
    FLAGS_avahi_connector_lazy_remove_delay_msecs = 0;
  }

  // Whether avahi-browse resolves the instance, with every piece of 'parts'.
  static bool BrowseShows(const std::string& instance, const std::vector<std::string>& parts) {
    for (const std::string& line : harness_->BrowseResolved()) {
      // The semicolons make the instance name match as a whole field: "pub-3" does not match a
      // line for "pub-33". All the parts must appear on that same line.
      if (line.find(";" + instance + ";_tarvex._tcp;local;") == std::string::npos) continue;
      bool all = true;
      for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  // Returns once the peer reports its service as established, so callers can go straight to
  // waiting for resolution. The result is null if the program could not be run, which is recorded
  // as a failure.
  std::unique_ptr<tarvex::testing::PeerProcess> AvahiPublish(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"avahi-publish", "-s"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string why;
    auto p = harness_->Run(argv, &why);
    EXPECT_NE(p, nullptr) << why;
    if (p) {
      EXPECT_TRUE(p->WaitForLine(std::regex("Established under name"), std::chrono::seconds(30)))
          << p->output();
    }
    return p;
  }

  static AvahiHarness* harness_;
  static std::string why_;
  std::unique_ptr<ZeroconfClient> client_;
};

AvahiHarness* ZeroconfAvahiTest::harness_ = nullptr;
std::string ZeroconfAvahiTest::why_;

TEST_F(ZeroconfAvahiTest, AvahiBrowseSeesAPublicationUntilRevoked) {
  client_->Publish("pub", 3, 4242, {{"k", "v"}, {"role", "leader"}});
  EXPECT_TRUE(WaitUntil([] {
    return BrowseShows("pub-3", {";127.0.0.1;4242;", "\"k=v\"", "\"role=leader\""});
  }));
  // Our own browser finds it too.
  EXPECT_TRUE(WaitUntil([&] { return client_->ResolveAll("pub", false).size() == 1; }));
  // A repeat with the same port and records changes nothing.
  LogCapture capture;
  // The records are given in another order to show that the comparison goes by key. A different
  // value would end the process.
  client_->Publish("pub", 3, 4242, {{"role", "leader"}, {"k", "v"}});
  EXPECT_NE(capture.text().find("Ignoring a duplicate publish of pub, 3"), std::string::npos);

  EXPECT_TRUE(client_->Revoke("pub", 3));
  // The first Revoke erased the stored publication, so the second finds nothing and returns false.
  EXPECT_FALSE(client_->Revoke("pub", 3));
  EXPECT_TRUE(WaitUntil([] { return !BrowseShows("pub-3", {}); }));
  EXPECT_TRUE(WaitUntil([&] { return client_->ResolveAll("pub", false).empty(); }));
}

TEST_F(ZeroconfAvahiTest, AnAvahiPublishInstanceResolves) {
  auto peer = AvahiPublish({"peer-7", "_tarvex._tcp", "5151", "a=1", "b=two words"});
  ASSERT_TRUE(WaitUntil([&] { return !client_->ResolveAll("peer", false).empty(); }));
  const auto all = client_->ResolveAll("peer", false);
  ASSERT_EQ(all.size(), 1u);
  const auto& [id, ifindex, endpoint, txt] = all[0];
  EXPECT_EQ(id, 7);
  EXPECT_GT(ifindex, 0);
  // The IPv4 loopback arrives as an IPv4-mapped address, which the cache's IPv6 loopback filter
  // lets through.
  EXPECT_EQ(endpoint->ip(), Ip6Address("::ffff:127.0.0.1"));
  EXPECT_EQ(endpoint->port(), 5151);
  EXPECT_EQ(txt, (Txt{{"a", "1"}, {"b", "two words"}}));
  const auto one = client_->Resolve("peer", 7, true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::get<1>(one[0])->port(), 5151);
  // A neighbouring id and a shorter name probe both edges of the cache's key range. Neither may
  // pick up ("peer", 7).
  EXPECT_TRUE(client_->Resolve("peer", 8, false).empty());
  EXPECT_TRUE(client_->ResolveAll("pee", false).empty());
  // Gone from the network: removed from the cache at once.
  peer.reset();
  EXPECT_TRUE(WaitUntil([&] { return client_->ResolveAll("peer", false).empty(); }));
}

TEST_F(ZeroconfAvahiTest, LazyRemovalForTheNamedService) {
  // Set before the peer appears, so the delay is in force when its withdrawal is handled. The
  // other tests leave the name empty.
  FLAGS_avahi_connector_lazy_remove_cache_for_service_name = "lazy";
  FLAGS_avahi_connector_lazy_remove_delay_msecs = 700;
  auto peer = AvahiPublish({"lazy-1", "_tarvex._tcp", "6000"});
  ASSERT_TRUE(WaitUntil([&] { return !client_->Resolve("lazy", 1, false).empty(); }));
  // Taken before the peer is stopped, so the measured time covers the withdrawal as well as the
  // delay. The alarm interval can only lengthen it.
  const auto stopped = std::chrono::steady_clock::now();
  peer.reset();
  ASSERT_TRUE(WaitUntil([&] { return client_->Resolve("lazy", 1, false).empty(); }));
  // Not before the delay after the withdrawal (which follows the stop).
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(700));
}

TEST_F(ZeroconfAvahiTest, DaemonLossAndReturn) {
  client_->Publish("back", 5, 4300, {{"x", "1"}});
  ASSERT_TRUE(WaitUntil([] { return BrowseShows("back-5", {"\"x=1\""}); }));
  ASSERT_TRUE(WaitUntil([&] { return !client_->ResolveAll("back", false).empty(); }));
  LogCapture capture;
  // Losing the daemon makes the connector report an error. The client then clears its cache and
  // starts a new connector, which stays unready until the daemon returns.
  harness_->StopDaemon();
  // Warnings each interval while it is away; nothing resolves.
  EXPECT_TRUE(WaitUntil([&] {
    // Three warnings show that the alarm re-arms itself and does not fire just once.
    return Count(capture.text(), "Could not connect to avahi-daemon. Waited for ") >= 3;
  }));
  EXPECT_FALSE(client_->connector_ready());
  EXPECT_TRUE(client_->ResolveAll("back", false).empty());
  // Asked while the daemon is away: stored, revoked before it returns.
  client_->Publish("late", 2, 4301, {});
  EXPECT_NE(capture.text().find("Avahi connector not yet ready. Publish will happen when it is ready"),
            std::string::npos);
  client_->Publish("gone", 1, 4302, {});
  // True even with no daemon, since erasing the stored publication is all that is needed for it
  // not to be replayed.
  EXPECT_TRUE(client_->Revoke("gone", 1));

  std::string why;
  ASSERT_TRUE(harness_->StartDaemon(&why)) << why;
  // The publications return unasked.
  EXPECT_TRUE(WaitUntil([&] { return client_->connector_ready(); }));
  EXPECT_TRUE(WaitUntil([] { return BrowseShows("back-5", {"\"x=1\""}) && BrowseShows("late-2", {}); }));
  // Checked after the other two have shown up, so the replay has already taken place and an
  // absence means something.
  EXPECT_FALSE(BrowseShows("gone-1", {}));
  EXPECT_TRUE(WaitUntil([&] { return !client_->ResolveAll("back", false).empty(); }));
}

TEST_F(ZeroconfAvahiTest, DisconnectReconnectAndStaleReports) {
  client_->Publish("dis", 4, 4400, {});
  ASSERT_TRUE(WaitUntil([&] { return !client_->ResolveAll("dis", false).empty(); }));
  const int64_t id = client_->connector_id();
  // Reconnect while connected does nothing.
  client_->Reconnect();
  // An unchanged id proves that no new connector was made, as each reset raises it.
  EXPECT_EQ(client_->connector_id(), id);

  LogCapture capture;
  // The null connector is never used, because the id mismatch returns first. A current id would
  // reach connector->Publish for the stored service.
  client_->NotifyConnectorReady(nullptr, id - 1);
  client_->NotifyConnectorError(nullptr, id - 1);
  EXPECT_EQ(client_->connector_id(), id);
  // The log statement joins its two pieces without a space, so the expected text has none either.
  EXPECT_NE(capture.text().find("NotifyConnectorReadyIgnoring a possibly stale notification."),
            std::string::npos);
  EXPECT_NE(capture.text().find("NotifyConnectorErrorIgnoring a stale error notification."),
            std::string::npos);

  client_->Disconnect();
  // Disconnect raises the id by one to make late reports stale, and Reconnect raises it again,
  // hence id + 2 further down.
  EXPECT_EQ(client_->connector_id(), id + 1);
  EXPECT_TRUE(client_->ResolveAll("dis", false).empty());
  EXPECT_TRUE(WaitUntil([] { return !BrowseShows("dis-4", {}); }));
  // The alarm is silent while disconnected.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  // The sleep of 350 ms spans about three alarm intervals of 100 ms, so a warning would have been
  // logged by now.
  EXPECT_EQ(capture.text().find("Could not connect to avahi-daemon"), std::string::npos);

  client_->Reconnect();
  EXPECT_EQ(client_->connector_id(), id + 2);
  EXPECT_TRUE(WaitUntil([&] { return client_->connector_ready(); }));
  // Nothing is published again by the test: the stored publication outlived Disconnect and is
  // replayed when the new connector is ready.
  EXPECT_TRUE(WaitUntil([] { return BrowseShows("dis-4", {}); }));
}

TEST_F(ZeroconfAvahiTest, GetInstanceIsTheAvahiClient) {
  // Chosen before the first GetInstance call, so that the interface hands out the avahi client.
  // That client exists beside the fixture's own client_.
  FLAGS_zeroconf_use_in_memory_impl = false;
  ZeroconfClientInterface* a = ZeroconfClientInterface::GetInstance();
  EXPECT_EQ(a, ZeroconfClient::GetInstance());
  EXPECT_NE(dynamic_cast<ZeroconfClient*>(a), nullptr);
  // The process-wide client outlives the private bus: off it before the bus goes.
  a->Disconnect();
}

}  // namespace
}  // namespace tarvex::net
