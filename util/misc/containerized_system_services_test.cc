/*
 * Checks which source ServiceIP picks and how it retries, without real DNS or real waiting. The
 * fixture installs a fake resolver and a fake pause that both append to events_, so one vector
 * shows the exact order of lookups and pauses. Tests choose the source through the flags and
 * HOST_IP, and an empty events_ proves that no lookup took place.
 */
#include "util/misc/containerized_system_services.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/base/log_capture.h"

namespace tarvex::util::misc {
namespace {

class ServiceIpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Restores the flags when the fixture is destroyed, so tests can assign to them without
    // undoing it.
    saver_ = std::make_unique<gflags::FlagSaver>();
    internal::SetRetrySleeper([this] { events_.push_back("sleep"); });
  }
  void TearDown() override {
    // Both hooks capture this fixture, so they must be dropped before it goes away.
    internal::SetServiceResolver(nullptr);
    internal::SetRetrySleeper(nullptr);
    unsetenv("HOST_IP");
  }
  // Answers on the 'success_on'-th lookup.
  void ResolveOn(int success_on) {
    internal::SetServiceResolver([this, success_on](const std::string& host) {
      events_.push_back("lookup " + host);
      // The count runs on across ResolveOn calls; a test that installs a second resolver has to
      // reset it.
      ++lookups_;
      return lookups_ == success_on ? std::make_shared<net::Ip6Address>(std::string("10.9.8.7"))
                                    : nullptr;
    });
  }
  std::unique_ptr<gflags::FlagSaver> saver_;
  std::vector<std::string> events_;
  int lookups_ = 0;
};

TEST_F(ServiceIpTest, LoopbackByDefault) {
  ResolveOn(1);
  // Set although it should be ignored: without the node flag the variable must have no effect.
  setenv("HOST_IP", "10.2.3.4", 1);
  EXPECT_EQ(ServiceIP(15)->IpAddrStr(false), "::1");
  EXPECT_TRUE(events_.empty());
}

TEST_F(ServiceIpTest, NodeIpWins) {
  FLAGS_should_use_node_ip = true;
  FLAGS_is_running_as_system_service_container = true;
  ResolveOn(1);
  setenv("HOST_IP", "10.2.3.4", 1);
  EXPECT_EQ(*ServiceIP(15), net::Ip6Address(std::string("10.2.3.4")));
  EXPECT_TRUE(events_.empty());
}

TEST_F(ServiceIpTest, ResolvesByServiceName) {
  FLAGS_is_running_as_system_service_container = true;
  ResolveOn(3);
  testing::LogCapture logs;
  EXPECT_EQ(ServiceIP(15)->IpAddrStr(false), "10.9.8.7");
  const std::string lookup = "lookup zentor.tarvex-zentor";
  // The second lookup follows the first at once; pauses come only after further lookups.
  EXPECT_EQ(events_, (std::vector<std::string>{lookup, lookup, "sleep", lookup, "sleep"}));
  EXPECT_NE(logs.text().find("Service 15 resolved to 10.9.8.7"), std::string::npos);
  events_.clear();
  lookups_ = 0;
  ResolveOn(1);
  ServiceIP(116);
  EXPECT_EQ(events_, (std::vector<std::string>{"lookup tamble.tarvex-tamble"}));
}

TEST_F(ServiceIpTest, GivesUpAfterLastLookup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FLAGS_is_running_as_system_service_container = true;
  ResolveOn(124);
  // The 124th lookup is one more than ServiceIP makes. The death test runs in a child process, so
  // lookups_ is still 0 here afterwards.
  EXPECT_DEATH(ServiceIP(15), "Unable to resolve zentor.tarvex-zentor");
  ResolveOn(123);
  EXPECT_EQ(ServiceIP(15)->IpAddrStr(false), "10.9.8.7");
  EXPECT_EQ(lookups_, 123);
  int sleeps = 0;
  for (const auto& e : events_) sleeps += e == "sleep";
  // 123 lookups are 1 first and 122 further ones, and the last of those has no pause: 121.
  EXPECT_EQ(sleeps, 121);
}

}  // namespace
}  // namespace tarvex::util::misc
