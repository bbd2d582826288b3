#include "util/utils/cli/reachability.h"

#include <gtest/gtest.h>

#include "testing/creator/creator_fixture.h"
#include "util/utils/cli/quelby_cli/cli_log.h"

namespace util::utils::cli {
namespace {

using quelby_cli::LogSeverity;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    quelby_cli::SetLogSink([this](LogSeverity, int, const std::string& l) { lines.push_back(l); });
  }
  ~LogCapture() { quelby_cli::SetLogSink(nullptr); }
};

TEST(ReachabilityTest, PrepareIpForUrlFormatting) {
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.4", "10.0.0.4"},
      {"fe80::1", "[fe80::1]"},
      {"::ffff:10.0.0.4", "[::ffff:10.0.0.4]"},
      {"FE80::0001", "[FE80::0001]"},
      {"node-a", "node-a"},
      {"010.0.0.4", "010.0.0.4"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PrepareIpForUrlFormatting(in), out) << in;
}

TEST(ReachabilityTest, SelectFindsTheListeningAddress) {
  auto l = testing_creator::Listeners::Open({"127.0.0.2", "127.0.0.3"});
  ASSERT_TRUE(l);
  l->Close(0);
  LogCapture logs;
  std::string host, err;
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(SelectIpReachableOnPort({"127.0.0.2", "127.0.0.3"}, l->port(), "tcp", &host, &err))
        << err;
    EXPECT_EQ(host, "127.0.0.3");
  }
  // A port past 65535 is no other port: Go refuses it, so nothing answers.
  EXPECT_FALSE(SelectIpReachableOnPort({"127.0.0.3"}, l->port() + 65536, "tcp", &host, &err));
  EXPECT_FALSE(SelectIpReachableOnPort({"127.0.0.3"}, l->port() - int64_t{1} * 4294967296, "tcp", &host, &err));
  // The IPv4-mapped form is dialled as plain IPv4.
  ASSERT_TRUE(SelectIpReachableOnPort({"::ffff:127.0.0.3"}, l->port(), "tcp", &host, &err)) << err;
  EXPECT_EQ(host, "127.0.0.3");
  for (const auto& line : logs.lines) {
    if (line.rfind("IP ", 0) == 0) {
      if (line.rfind("IP 127.0.0.3 ", 0) == 0) {
        EXPECT_NE(line.find(": invalid port"), std::string::npos) << line;
        continue;
      }
      EXPECT_EQ(line, "IP 127.0.0.2 is not reachable: dial tcp 127.0.0.2:" +
                          std::to_string(l->port()) + ": connect: connection refused");
    }
  }
}

TEST(ReachabilityTest, SelectErrors) {
  LogCapture logs;
  int port = testing_creator::ClosedPort("127.0.0.4");
  std::string host, err;
  EXPECT_FALSE(SelectIpReachableOnPort({}, port, "tcp", &host, &err));
  EXPECT_EQ(err, "No IPs given");
  EXPECT_FALSE(SelectIpReachableOnPort({"127.0.0.4"}, port, "tcp", &host, &err));
  EXPECT_EQ(err, "No reachable IPs");
  EXPECT_FALSE(SelectIpReachableOnPort({"not-an-ip"}, port, "tcp", &host, &err));
  EXPECT_EQ(err, "Invalid IP string: not-an-ip\n");
  EXPECT_FALSE(SelectIpReachableOnPort({""}, port, "tcp", &host, &err));
  EXPECT_EQ(err, "Invalid IP string: \n");
}

struct FakeTime {
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void(int)> on_sleep;
  WaitOptions Options() {
    WaitOptions o;
    o.now = [this] { return t; };
    o.sleep = [this](std::chrono::nanoseconds d) {
      sleeps.push_back(d);
      t += d;
      if (on_sleep) on_sleep(static_cast<int>(sleeps.size()));
    };
    return o;
  }
};

TEST(ReachabilityTest, WaitReturnsOnceTheNodeListens) {
  auto l = testing_creator::Listeners::Open({"127.0.0.5"});
  ASSERT_TRUE(l);
  l->Close(0);
  FakeTime ft;
  ft.on_sleep = [&](int n) {
    if (n == 3) { ASSERT_TRUE(l->Reopen(0)); }
  };
  LogCapture logs;
  std::string err;
  ASSERT_TRUE(WaitForIpReachableOnPort("127.0.0.5", l->port(), seconds(20), seconds(5), &err,
                                       ft.Options()))
      << err;
  EXPECT_EQ(ft.sleeps.size(), 3u);
  std::vector<std::string> waits;
  for (const auto& line : logs.lines)
    if (line.rfind("Waiting", 0) == 0) waits.push_back(line);
  EXPECT_EQ(waits, (std::vector<std::string>{
                       "Waiting for 127.0.0.5 to become reachable (0/20 secs) ...",
                       "Waiting for 127.0.0.5 to become reachable (5/20 secs) ...",
                       "Waiting for 127.0.0.5 to become reachable (10/20 secs) ..."}));
}

TEST(ReachabilityTest, WaitTimesOut) {
  struct Case {
    std::string ip;
    seconds timeout;
    size_t sleeps;
  };
  // The deadline is looked at after each failed probe: 0 gives one probe and
  // no sleep; 10 s with 5 s polls probes at 0, 5 and 10 s.
  const Case cases[] = {{"127.0.0.6", seconds(0), 0}, {"127.0.0.6", seconds(10), 2},
                        {"bogus", seconds(10), 2}};
  int port = testing_creator::ClosedPort("127.0.0.6");
  LogCapture logs;
  for (const auto& c : cases) {
    FakeTime ft;
    std::string err;
    EXPECT_FALSE(WaitForIpReachableOnPort(c.ip, port, c.timeout, seconds(5), &err, ft.Options()));
    EXPECT_EQ(err, "Timeout waiting for " + c.ip + " to become reachable.");
    EXPECT_EQ(ft.sleeps.size(), c.sleeps) << c.ip << " " << c.timeout.count();
  }
}

TEST(ReachabilityTest, AnsweringNodeNeedsNoSleepAndNoLog) {
  auto l = testing_creator::Listeners::Open({"127.0.0.7"});
  ASSERT_TRUE(l);
  FakeTime ft;
  std::vector<std::string> lines;
  quelby_cli::SetLogSink([&](LogSeverity sev, int, const std::string& line) {
    if (sev != LogSeverity::kVerbose) lines.push_back(line);
  });
  std::string err;
  EXPECT_TRUE(WaitForIpReachableOnPort("127.0.0.7", l->port(), seconds(0), seconds(5), &err,
                                       ft.Options()));
  quelby_cli::SetLogSink(nullptr);
  EXPECT_TRUE(ft.sleeps.empty());
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace util::utils::cli
