// Zeroconf without a daemon: instance names, the in-memory client, the
// resolve cache and the TXT conversions.
#include <gtest/gtest.h>

#include <avahi-common/malloc.h>

#include <cstdlib>
#include <thread>

#include "testing/net/avahi_harness.h"
#include "util/net/avahi_connector.h"
#include "util/net/qa/in_memory_zeroconf.h"
#include "util/net/zeroconf.h"
#include "util/net/zeroconf_interface.h"

namespace tarvex::net {
namespace {

using Txt = ZeroconfClientInterface::TxtRecords;

TEST(ZeroconfNameTest, ConstructAndParse) {
  EXPECT_EQ(ZeroconfClientInterface::ConstructAvahiServiceName("abc", 5), "abc-5");
  EXPECT_EQ(ZeroconfClientInterface::ConstructAvahiServiceName("a", -1), "a--1");
  // 60 characters, the dash and one digit make exactly the limit of 62; a second digit makes 63
  // and ends the process.
  const std::string name60(60, 'n');
  EXPECT_EQ(ZeroconfClientInterface::ConstructAvahiServiceName(name60, 7).size(), 62u);
  EXPECT_DEATH(ZeroconfClientInterface::ConstructAvahiServiceName(name60, 17),
               "Avahi service name n+-17 is too long. Consider shortening the service_name "
               "passed to Publish\\(\\).");
  // A name without a dash is all id, and an empty last part, as in "svc-", reads as 0.
  struct Case {
    std::string name;
    std::string service;
    int64_t id;
  } cases[] = {
      {"svc-name-12", "svc-name", 12}, {"42", "", 42},        {"svc-", "svc", 0},
      {"a--1", "a-", 1},               {"x-9223372036854775807", "x", INT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZeroconfClientInterface::ParseServiceName(c.name), std::make_pair(c.service, c.id))
        << c.name;
  }
  EXPECT_DEATH(ZeroconfClientInterface::ParseServiceName("svc"),
               "Error parsing instance id from the last token of svc");
  std::pair<std::string, int64_t> parsed;
  // In turn: no number, a letter after the digits, 20 digits that overflow int64_t, and plain text
  // without a dash. None of them may end the process.
  for (const char* bad : {"svc", "svc-1x", "svc-99999999999999999999", "my printer"}) {
    EXPECT_FALSE(ZeroconfClientInterface::TryParseServiceName(bad, &parsed)) << bad;
  }
}

TEST(InMemoryZeroconfTest, PublishResolveRevoke) {
  qa::InMemoryZeroconfClient client;
  client.Publish("svc", 1, 1001, {{"k", "v1"}});
  client.Publish("svc", 2, 1002, {});
  client.Publish("svc-other", 1, 2001, {});
  // Matching is on the whole service name: neither "svc-other" here nor the shorter "sv" below may
  // count as "svc".
  auto all = client.ResolveAll("svc", false);
  ASSERT_EQ(all.size(), 2u);
  std::map<int64_t, std::tuple<int64_t, int32_t, TcpEndpoint::PtrConst, Txt>> by_id;
  for (auto& r : all) by_id[std::get<0>(r)] = r;
  // The in-memory client reports -1 as the interface index, together with the IPv4 loopback
  // address.
  EXPECT_EQ(std::get<1>(by_id[1]), -1);
  EXPECT_EQ(std::get<2>(by_id[1])->ip(), Ip6Address("127.0.0.1"));
  EXPECT_EQ(std::get<2>(by_id[1])->port(), 1001);
  EXPECT_EQ(std::get<3>(by_id[1]), (Txt{{"k", "v1"}}));
  EXPECT_EQ(std::get<2>(by_id[2])->port(), 1002);

  auto one = client.Resolve("svc", 2, true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::get<0>(one[0]), -1);
  EXPECT_EQ(std::get<1>(one[0])->port(), 1002);
  EXPECT_TRUE(client.Resolve("svc", 3, false).empty());
  EXPECT_TRUE(client.ResolveAll("sv", false).empty());

  EXPECT_TRUE(client.Revoke("svc", 1));
  EXPECT_FALSE(client.Revoke("svc", 1));
  EXPECT_EQ(client.ResolveAll("svc", false).size(), 1u);
  client.Disconnect();
  client.Reconnect();
  EXPECT_EQ(client.ResolveAll("svc", false).size(), 1u);
}

TEST(InMemoryZeroconfTest, SimulatedResolveFailures) {
  qa::InMemoryZeroconfClient client;
  client.Publish("svc", 1, 1001, {});
  // At 100 each resolve fails and at 0 none does, so the loops do not depend on chance. A
  // simulated failure looks the same as an unknown service: an empty result.
  FLAGS_in_memory_zeroconf_resolve_fail_percentage = 100;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(client.ResolveAll("svc", false).empty());
    EXPECT_TRUE(client.Resolve("svc", 1, false).empty());
  }
  FLAGS_in_memory_zeroconf_resolve_fail_percentage = 0;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(client.ResolveAll("svc", false).size(), 1u);
    EXPECT_EQ(client.Resolve("svc", 1, false).size(), 1u);
  }
}

// EXPECT_DEATH runs its statement in a child process, so the client here keeps just its first
// publication and survives both cases.
TEST(InMemoryZeroconfDeathTest, Misuse) {
  qa::InMemoryZeroconfClient client;
  client.Publish("svc", 1, 1001, {});
  EXPECT_DEATH(client.Publish("svc", 1, 1001, {}), "svc-1 is already being published.");
  EXPECT_DEATH(client.Publish("svc", -1, 1001, {}), "instance_id >= 0");
}

TEST(ZeroconfInstanceTest, FollowsTheFlagAtEachCall) {
  FLAGS_zeroconf_use_in_memory_impl = true;
  ZeroconfClientInterface* a = ZeroconfClientInterface::GetInstance();
  EXPECT_EQ(a, qa::InMemoryZeroconfClient::GetInstance());
  EXPECT_EQ(ZeroconfClientInterface::GetInstance(), a);
  EXPECT_NE(dynamic_cast<qa::InMemoryZeroconfClient*>(a), nullptr);
  // The flag is process-wide and has to go back to false, so that later tests in the same process
  // are not handed the in-memory client.
  FLAGS_zeroconf_use_in_memory_impl = false;
}

// The avahi-backed client checks a repeated publish before it needs a daemon:
// each statement runs in a fresh process on a private bus without one.
TEST(ZeroconfClientDeathTest, RepeatedPublishMustMatch) {
  // The re-run test process of a death test uses the bus of its parent.
  std::unique_ptr<tarvex::testing::AvahiHarness> bus;
  // The "threadsafe" style starts the test binary again and runs this test from the top in the
  // child. The child inherits the variable, so it starts no second bus of its own.
  if (!getenv("ZEROCONF_TEST_PARENT_BUS")) {
    std::string why;
    bus = tarvex::testing::AvahiHarness::StartBusOnly(&why);
    if (!bus) GTEST_SKIP() << why;
    setenv("ZEROCONF_TEST_PARENT_BUS", bus->bus_address().c_str(), 1);
  }
  // libdbus takes the system bus address from this variable, so it must be set before a client is
  // created; otherwise the client would try the machine's real system bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", getenv("ZEROCONF_TEST_PARENT_BUS"), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 0 is reached only when both calls of Publish return; a failed check ends the process
  // earlier with its own message.
  auto repeat = [](uint16_t port, const Txt& txt) {
    ZeroconfClient client;
    client.Publish("dup", 1, 100, {{"a", "1"}});
    client.Publish("dup", 1, port, txt);
    std::exit(0);
  };
  // An identical repeat is accepted. The mismatches then come one at a time: the port, the number
  // of records, the value of a known key, and an unknown key with the count unchanged.
  EXPECT_EXIT(repeat(100, {{"a", "1"}}), ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(repeat(101, {{"a", "1"}}), "port == it->second.first");
  EXPECT_DEATH(repeat(100, {}), "Size mismatch.  New records: \\{\\} Existing records: "
                                "\\{\\[ a -> 1 \\], \\}");
  EXPECT_DEATH(repeat(100, {{"a", "2"}}), "TXT record mismatch detected with key a");
  EXPECT_DEATH(repeat(100, {{"b", "1"}}), "TXT record mismatch detected with key b");
  // A negative retry count makes no attempt to create the avahi client.
  EXPECT_DEATH(
      {
        FLAGS_avahi_daemon_connection_failure_retry_count = -1;
        ZeroconfClient client;
      },
      "Error creating the avahi client.");
  // The bus goes away with the harness at the end of this test; a repeated run in this process
  // must start its own rather than use the dead address.
  unsetenv("ZEROCONF_TEST_PARENT_BUS");
}

// ---- the resolve cache -------------------------------------------------------

class ResolveCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The alarm stays out of the way; tests run its handler themselves.
    FLAGS_avahi_zero_resolve_cache_alarm_interval_msecs = 3600 * 1000;
    cache_ = std::make_unique<ZeroconfResolveCache>();
  }
  static ZeroconfResolveCache::Value V(const char* ip, uint16_t port, Txt txt = {}) {
    return {std::make_shared<const TcpEndpoint>(Ip6Address(ip), port), std::move(txt)};
  }
  // Entries are told apart by all four parts, so one instance can be held once per interface and
  // protocol.
  static ZeroconfResolveCache::Key K(const char* name, int64_t id, int32_t ifindex = 1,
                                     int32_t proto = 0) {
    return {name, id, ifindex, proto};
  }
  // (id, interface, port) of each ResolveAll row.
  std::vector<std::tuple<int64_t, int32_t, int>> All(const char* name, bool skip_link_local = false) {
    std::vector<std::tuple<int64_t, int32_t, int>> out;
    for (const auto& r : cache_->ResolveAll(name, skip_link_local)) {
      out.emplace_back(std::get<0>(r), std::get<1>(r), std::get<2>(r)->port());
    }
    return out;
  }
  std::unique_ptr<ZeroconfResolveCache> cache_;
};

TEST_F(ResolveCacheTest, OrderAndSkipRules) {
  cache_->Add(K("svc", 2, 3), V("127.0.0.1", 23));
  cache_->Add(K("svc", 1, 2, 1), V("fe80::1", 121));
  cache_->Add(K("svc", 1, 2, 0), V("10.0.0.1", 120));
  cache_->Add(K("svc", 1, 1), V("::1", 11));
  cache_->Add(K("svcx", 1, 1), V("10.0.0.9", 99));
  cache_->Add(K("sv", 1, 1), V("10.0.0.8", 98));
  using R = std::vector<std::tuple<int64_t, int32_t, int>>;
  EXPECT_EQ(All("svc"), (R{{1, 2, 120}, {1, 2, 121}, {2, 3, 23}}));
  EXPECT_EQ(All("svc", true), (R{{1, 2, 120}, {2, 3, 23}}));
  const auto one = cache_->Resolve("svc", 2, true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::get<0>(one[0]), 3);
  EXPECT_EQ(std::get<1>(one[0])->ip(), Ip6Address("127.0.0.1"));
  EXPECT_EQ(cache_->Resolve("svc", 1, false).size(), 2u);
  EXPECT_EQ(cache_->Resolve("svc", 1, true).size(), 1u);
  // Add replaces; endpoints handed out stay valid after the entry goes.
  auto kept = std::get<1>(one[0]);
  // The key is the same, so this replaces port 23 by 24 in the cache; the shared pointer in kept
  // still refers to the old endpoint.
  cache_->Add(K("svc", 2, 3), V("127.0.0.1", 24, {{"a", "b"}}));
  EXPECT_EQ(std::get<2>(cache_->Resolve("svc", 2, false)[0]), (Txt{{"a", "b"}}));
  cache_->Clear();
  EXPECT_TRUE(cache_->ResolveAll("svc", false).empty());
  EXPECT_TRUE(cache_->Resolve("svc", 2, false).empty());
  EXPECT_EQ(kept->port(), 23);
}

TEST_F(ResolveCacheTest, Removals) {
  // Never added: nothing happens.
  cache_->RemoveLazy(K("svc", 9), 0);
  cache_->RemoveLazy(K("svc", 9), 1000);
  // Zero and negative delays remove at once, with no alarm run between the call and the check.
  for (int64_t delay : {0, -5}) {
    cache_->Add(K("svc", 1), V("10.0.0.1", 1));
    cache_->RemoveLazy(K("svc", 1), 3600 * 1000);
    cache_->RemoveLazy(K("svc", 1), delay);
    EXPECT_TRUE(cache_->Resolve("svc", 1, false).empty()) << delay;
    // The pending lazy removal went with it: a new entry stays.
    cache_->Add(K("svc", 1), V("10.0.0.1", 1));
    cache_->GarbageCollectExpiredKeysAlarmHandler();
    EXPECT_EQ(cache_->Resolve("svc", 1, false).size(), 1u) << delay;
    cache_->RemoveLazy(K("svc", 1), 0);
  }
  // Due removals go at the next alarm, others stay; the earlier expiry wins.
  cache_->Add(K("svc", 1), V("10.0.0.1", 1));
  cache_->Add(K("svc", 2), V("10.0.0.2", 2));
  cache_->Add(K("svc", 3), V("10.0.0.3", 3));
  // Instance 1 gets the long delay first and the short one second, instance 2 the reverse; both
  // are due after 1 ms. Instance 3 has just the one-hour delay.
  cache_->RemoveLazy(K("svc", 1), 3600 * 1000);
  cache_->RemoveLazy(K("svc", 1), 1);
  cache_->RemoveLazy(K("svc", 2), 1);
  cache_->RemoveLazy(K("svc", 2), 3600 * 1000);
  cache_->RemoveLazy(K("svc", 3), 3600 * 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The sleep has outlasted the 1 ms delays, yet due entries are still served until the handler
  // runs.
  EXPECT_EQ(All("svc").size(), 3u);
  cache_->GarbageCollectExpiredKeysAlarmHandler();
  using R = std::vector<std::tuple<int64_t, int32_t, int>>;
  EXPECT_EQ(All("svc"), (R{{3, 1, 3}}));
  // A re-resolved instance cancels its pending removal.
  cache_->Add(K("svc", 4), V("10.0.0.4", 4));
  cache_->RemoveLazy(K("svc", 4), 1);
  // The second Add drops the removal due after 1 ms, so the handler finds nothing due for instance
  // 4; instance 3 still waits for its hour.
  cache_->Add(K("svc", 4), V("10.0.0.4", 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cache_->GarbageCollectExpiredKeysAlarmHandler();
  EXPECT_EQ(All("svc"), (R{{3, 1, 3}, {4, 1, 4}}));
}

TEST(ResolveCacheAlarmTest, LazyRemovalRunsOnTheAlarm) {
  FLAGS_avahi_zero_resolve_cache_alarm_interval_msecs = 10;
  ZeroconfResolveCache cache;
  cache.Add({"svc", 1, 1, 0}, {std::make_shared<const TcpEndpoint>(Ip6Address("10.0.0.1"), 1), {}});
  // Here the cache's own alarm does the work, with a 10 ms interval and an entry due after 20 ms.
  // Polling for up to 20 s keeps a slow machine from failing the test.
  cache.RemoveLazy({"svc", 1, 1, 0}, 20);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cache.Resolve("svc", 1, false).empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(cache.Resolve("svc", 1, false).empty());
  FLAGS_avahi_zero_resolve_cache_alarm_interval_msecs = 60000;
}

TEST(AvahiTxtTest, Conversions) {
  EXPECT_EQ(AvahiConnector::ConstructTXTStringList({}), nullptr);
  AvahiStringList* one = AvahiConnector::ConstructTXTStringList({{"a", "1"}});
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(avahi_string_list_length(one), 1u);
  // avahi_string_list_to_string puts each item in quotes and returns memory that the caller
  // releases with avahi_free.
  char* text = avahi_string_list_to_string(one);
  EXPECT_STREQ(text, "\"a=1\"");
  avahi_free(text);
  EXPECT_EQ(AvahiConnector::ParseTXTStringList(one), (Txt{{"a", "1"}}));
  avahi_string_list_free(one);

  // Items in list order (avahi_string_list_new prepends, so the list runs
  // right to left here): a later duplicate wins; an item without "=" has an
  // empty value.
  AvahiStringList* list = avahi_string_list_new("e=", "k=second", "flag", "k=first", nullptr);
  // The parser sees k=first, flag, k=second, e=, so "second" overwrites "first"; both "flag" and
  // "e=" end with an empty value.
  EXPECT_EQ(AvahiConnector::ParseTXTStringList(list),
            (Txt{{"k", "second"}, {"flag", ""}, {"e", ""}}));
  avahi_string_list_free(list);
  const Txt many = {{"x", "1"}, {"y", "two words"}, {"z", ""}};
  AvahiStringList* round = AvahiConnector::ConstructTXTStringList(many);
  EXPECT_EQ(AvahiConnector::ParseTXTStringList(round), many);
  avahi_string_list_free(round);
}

}  // namespace
}  // namespace tarvex::net
