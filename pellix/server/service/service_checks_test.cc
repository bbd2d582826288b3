#include "pellix/server/service/service_checks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "gtest/gtest.h"
#include "pellix/server/service/service.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/refusing_port.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"

namespace pellix::server::service {
namespace {

using namespace std::chrono_literals;

void SetFlag(const std::string& name, const std::string& value) {
  RegisterServiceFlags();
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set(name, value, &err)) << err;
}

// A service's pages on one loopback address: each path answers with the
// statuses queued for it (the last one repeats) and a fixed body.
class FakeService {
 public:
  FakeService(const std::string& host, int port = 0) {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> l(mu_);
      ++hits_[req.path];
      hosts_.push_back(req.get_header_value("Host"));
      auto& q = statuses_[req.path];
      res.status = q.empty() ? 404 : q.front();
      if (q.size() > 1) q.erase(q.begin());
      res.set_content(body_, "text/plain");
    });
    if (port == 0) {
      port_ = server_.bind_to_any_port(host);
    } else {
      port_ = server_.bind_to_port(host, port) ? port : -1;
    }
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    for (int i = 0; i < 500 && port_ > 0 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~FakeService() {
    // A stop before the accept loop has started is lost: wait for the loop.
    while (!server_.is_running() && !ended_) std::this_thread::sleep_for(1ms);
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  void Answer(const std::string& path, std::vector<int> statuses, std::string body = "") {
    std::lock_guard<std::mutex> l(mu_);
    statuses_[path] = std::move(statuses);
    body_ = std::move(body);
  }
  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> l(mu_);
    return hits_[path];
  }
  std::vector<std::string> Hosts() {
    std::lock_guard<std::mutex> l(mu_);
    return hosts_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = -1;
  std::mutex mu_;
  std::map<std::string, std::vector<int>> statuses_;
  std::map<std::string, int> hits_;
  std::vector<std::string> hosts_;
  std::string body_;
};

// Time that moves only when the checks sleep.
struct FakeClock {
  TimePoint now{std::chrono::seconds(1'700'000'000)};
  std::chrono::nanoseconds slept{0};
  int sleeps = 0;
};

class ServiceChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = util::utils::Paths();
    // No service identity: the checks go straight to the service.
    util::utils::Paths().service_identity_file = dir_.Path("no_identity.json");
    util::utils::Paths().cached_cluster_config = dir_.Path("no_cluster_config");
    SetFlag("service_healthz_timeout_secs_map", R"({"default":5})");
    SetFlag("service_status_timeout_secs", "20");
    CheckClock().now = [this] { return clock_.now; };
    CheckClock().sleep = [this](std::chrono::nanoseconds d) {
      clock_.now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
      clock_.slept += d;
      ++clock_.sleeps;
    };
  }
  void TearDown() override {
    util::utils::Paths() = saved_;
    util::utils::Timing() = util::utils::ExecTiming();
    ResetCheckClock();
  }

  ::tarvex::testing::ScopedTempDir dir_{"service_checks_test"};
  util::utils::NodePaths saved_;
  FakeClock clock_;
};

TEST_F(ServiceChecksTest, HealthzTimeoutFromSetting) {
  struct Case {
    std::string setting;
    std::string service;
    int64_t want;
  };
  const std::vector<Case> cases = {
      {R"({"default":5,"quelby":30})", "quelby", 30},
      {R"({"default":5,"quelby":30})", "stats", 5},
      {R"({"default":7})", "stats", 7},
      {R"({"quelby":30})", "stats", 5},
      {R"({"quelby":"30"})", "quelby", 5},
      {R"({"quelby":"30","stats":9})", "stats", 5},
      {"not json", "quelby", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " " + c.service);
    SetFlag("service_healthz_timeout_secs_map", c.setting);
    EXPECT_EQ(GetHealthzTimeoutSec(c.service), c.want);
  }
}

TEST_F(ServiceChecksTest, AnyHealthAnswerIsHealthy) {
  FakeService svc("127.0.0.1");
  for (int status : {200, 404, 500, 503}) {
    svc.Answer("/healthz", {status});
    EXPECT_FALSE(CheckServiceHealthz("quelby", "127.0.0.1", svc.port())) << status;
  }
  EXPECT_EQ(svc.Hits("/healthz"), 4);
}

TEST_F(ServiceChecksTest, NoHealthAnswerIsUnhealthy) {
  ::tarvex::testing::RefusingPort refusing;
  const int port = refusing.port();
  SetFlag("service_healthz_timeout_secs_map", R"({"default":5,"quelby":3})");
  Error err = CheckServiceHealthz("quelby", "127.0.0.1", port);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Service quelby is unhealthy. No health response from http://127.0.0.1:" +
                               std::to_string(port) + "/healthz within 3\n");
}

TEST_F(ServiceChecksTest, HealthzOfIpv6InBrackets) {
  FakeService svc("::1");
  ASSERT_GT(svc.port(), 0);
  svc.Answer("/healthz", {200});
  EXPECT_FALSE(CheckServiceHealthz("quelby", "0:0:0:0:0:0:0:1", svc.port()));
  ASSERT_EQ(svc.Hosts().size(), 1u);
  EXPECT_EQ(svc.Hosts()[0], "[::1]:" + std::to_string(svc.port()));
}

TEST_F(ServiceChecksTest, FlagPageSearch) {
  struct Case {
    std::string body;
    std::string flag;
    bool want;
  };
  const std::vector<Case> cases = {
      {"--a=1\n--enable_x=true\n", "enable_x", true},
      {"--enable_x=false\n", "enable_x", false},
      {"--enable_x=true1\n", "enable_x", true},  // plain text search
      {"--enable_xy=true\n", "enable_x", false},
      {"--my_enable_x=true\n", "enable_x", false},
      {"", "enable_x", false},
  };
  FakeService svc("127.0.0.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    svc.Answer("/flagz", {200}, c.body);
    auto [set, err] = IsBooleanGflagSetToTrue("zentor", svc.port(), c.flag, "127.0.0.1");
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(set, c.want);
  }
}

TEST_F(ServiceChecksTest, FlagPageFailures) {
  FakeService svc("127.0.0.1");
  svc.Answer("/flagz", {503}, "--enable_x=true");
  auto [set, err] = IsBooleanGflagSetToTrue("zentor", svc.port(), "enable_x", "127.0.0.1");
  EXPECT_FALSE(set);
  EXPECT_EQ(err.Message(), "Invalid http response code 503  for flagz from service zentor\n");

  auto [set2, err2] = IsBooleanGflagSetToTrue("zentor", svc.port(), "", "127.0.0.1");
  EXPECT_FALSE(set2);
  EXPECT_EQ(err2.Message(), "Input param for flag cannot be empty.");
  EXPECT_EQ(svc.Hits("/flagz"), 1);

  ::tarvex::testing::RefusingPort refusing;
  const int port = refusing.port();
  auto [set3, err3] = IsBooleanGflagSetToTrue("zentor", port, "enable_x", "127.0.0.1");
  EXPECT_FALSE(set3);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/flagz";
  EXPECT_EQ(err3.Message().rfind("Service zentor is unhealthy. No flagz response from " + url +
                                     " within 5 Error:  Get \"" + url + "\": ",
                                 0),
            0u)
      << err3.Message();
}

TEST_F(ServiceChecksTest, HealthDeadline) {
  TimePoint deadline{};
  EXPECT_TRUE(HasHealthzDeadlineElapsed("quelby", deadline));  // never set
  ExtendHealthzDeadline("quelby", 60, &deadline);
  EXPECT_EQ(deadline, clock_.now + 60s);
  clock_.now += 60s;
  EXPECT_FALSE(HasHealthzDeadlineElapsed("quelby", deadline));
  clock_.now += 1s;
  EXPECT_TRUE(HasHealthzDeadlineElapsed("quelby", deadline));
}

TEST_F(ServiceChecksTest, InitWaitAllowsUninitializedAddresses) {
  FakeService a("127.0.0.1");
  ASSERT_GT(a.port(), 0);
  FakeService b("127.0.0.2", a.port());
  ASSERT_EQ(b.port(), a.port()) << "127.0.0.2 not bindable";
  a.Answer("/initializedz", {200});
  b.Answer("/initializedz", {404});
  // 127.0.0.3 refuses: it stays uninitialised.
  std::vector<std::string> ips = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

  EXPECT_TRUE(defaultWaitForInitFunc("newwendle", a.port(), ips, 1));
  EXPECT_EQ(a.Hits("/initializedz"), 1);
  EXPECT_EQ(b.Hits("/initializedz"), 1);
  EXPECT_EQ(clock_.sleeps, 1);
  EXPECT_EQ(clock_.slept, 5s);

  // As many allowed as given: no request at all.
  EXPECT_TRUE(defaultWaitForInitFunc("newwendle", a.port(), ips, 3));
  EXPECT_EQ(a.Hits("/initializedz"), 1);
  EXPECT_EQ(clock_.sleeps, 1);
}

TEST_F(ServiceChecksTest, InitWaitPollsUntilInitialized) {
  FakeService svc("127.0.0.1");
  svc.Answer("/initializedz", {503, 500, 200});
  EXPECT_TRUE(defaultWaitForInitFunc("newwendle", svc.port(), {"127.0.0.1"}, 0));
  EXPECT_EQ(svc.Hits("/initializedz"), 3);
  EXPECT_EQ(clock_.slept, 15s);
}

TEST_F(ServiceChecksTest, InitWaitGivesUpAfterTwoMinutes) {
  FakeService svc("127.0.0.1");
  svc.Answer("/initializedz", {500});
  EXPECT_FALSE(defaultWaitForInitFunc("newwendle", svc.port(), {"127.0.0.1"}, 0));
  // Passes at 0, 5, ..., 115 seconds.
  EXPECT_EQ(svc.Hits("/initializedz"), 24);
  EXPECT_EQ(clock_.slept, 120s);
}

TEST_F(ServiceChecksTest, InitWaitIpv6InBrackets) {
  FakeService svc("::1");
  ASSERT_GT(svc.port(), 0);
  svc.Answer("/initializedz", {200});
  EXPECT_TRUE(defaultWaitForInitFunc("newwendle", svc.port(), {"::1"}, 0));
  ASSERT_EQ(svc.Hosts().size(), 1u);
  EXPECT_EQ(svc.Hosts()[0], "[::1]:" + std::to_string(svc.port()));
}

TEST_F(ServiceChecksTest, LocalhostWaitIgnoresAddresses) {
  FakeService svc("127.0.0.1");
  svc.Answer("/initializedz", {500, 200});
  EXPECT_TRUE(waitForLocalhostInitFunc("zentor", svc.port(), {"127.0.0.9", "127.0.0.8"}, 5));
  EXPECT_EQ(svc.Hits("/initializedz"), 2);
}

TEST_F(ServiceChecksTest, StatusPidsFromOutput) {
  struct Case {
    std::string output;
    std::vector<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"456 123\n789", {123, 456, 789}},
      {"12 word 34\n56", {12, 56}},
      {"", {}},
      {"  7   -3  +9 \n\n", {-3, 7, 9}},
      {"1\t2 3", {}},  // a tab does not split; the bad piece ends the line
      {"0x10 5", {}},
      {"+-4 5", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(ParseStatusPids(c.output), c.want);
  }
}

class StatusScriptTest : public ServiceChecksTest {
 protected:
  std::string Script(const std::string& body) {
    std::string path = dir_.Path("quelby.sh");
    std::ofstream f(path);
    f << "#!/bin/sh\necho \"$@\" > " << dir_.Path("args") << "\n" << body << "\n";
    f.close();
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Args() {
    std::ifstream f(dir_.Path("args"));
    std::string line;
    std::getline(f, line);
    return line;
  }
};

TEST_F(StatusScriptTest, RunsScriptWithStatus) {
  auto [pids, err] = ServiceStatus("quelby", Script("printf '456 123\\n789\\n'"));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(pids, (std::vector<int64_t>{123, 456, 789}));
  EXPECT_EQ(Args(), "status");
}

TEST_F(StatusScriptTest, FailingScriptIsAnError) {
  auto [pids, err] = ServiceStatus("quelby", Script("echo 12; exit 1"));
  EXPECT_TRUE(err);
  EXPECT_TRUE(pids.empty());
  auto [pids2, err2] = ServiceStatus("quelby", dir_.Path("missing.sh"));
  EXPECT_TRUE(err2);
}

TEST_F(StatusScriptTest, HangingScriptEndedBySetting) {
  util::utils::Timing().scale = 0.05;  // 2 s limit -> 100 ms
  SetFlag("service_status_timeout_secs", "2");
  auto start = std::chrono::steady_clock::now();
  auto [pids, err] = ServiceStatus("quelby", Script("exec sleep 30"));
  EXPECT_TRUE(err);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// The entry's forms use its name, port, script and health window.
TEST_F(StatusScriptTest, EntryForms) {
  FakeService svc("127.0.0.1");
  svc.Answer("/healthz", {500});
  svc.Answer("/flagz", {200}, "--enable_x=true");
  ServicePtr entry = NewService(tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_quelby, svc.port(), "quelby_exec",
                                KTypeCluster, KLanguageCPlusPlus, false, false, true, true, {}, false, {}, nullptr, 1,
                                true);
  EXPECT_FALSE(entry->CheckHealthz("127.0.0.1"));
  EXPECT_TRUE(entry->IsBooleanGflagSetToTrue("enable_x", "127.0.0.1").first);

  EXPECT_TRUE(entry->HasHealthzDeadlineElapsed());  // never set
  entry->UnhealthyTimeThresholdSecs = 30;
  entry->ExtendHealthzDeadline();
  clock_.now += 30s;
  EXPECT_FALSE(entry->HasHealthzDeadlineElapsed());
  clock_.now += 1s;
  EXPECT_TRUE(entry->HasHealthzDeadlineElapsed());

  auto savedDir = Services().KScriptsDir;
  Services().KScriptsDir = dir_.path();
  std::string script = Script("echo 42 7");
  ASSERT_EQ(script, dir_.Path(entry->ScriptName));
  auto [pids, err] = entry->Status();
  Services().KScriptsDir = savedDir;
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(pids, (std::vector<int64_t>{7, 42}));
}

}  // namespace
}  // namespace pellix::server::service
