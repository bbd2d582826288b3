// The session road against a scripted service on a fake runner: discovery,
// establishment, the keep-alive and its crash deadline, the common retry of
// requests, session close and the healthy-session lookup.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.h"
#include "open_util/misc/testing/fake_runner.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/client/client.h"
#include "zentor/client/ops/establish_session_op.h"
#include "zentor/client/ops/get_master_op.h"
#include "zentor/client/testing/scripted_stub.h"

namespace tarvex::zentor::client {
namespace {

using misc::testing::FakeRunner;
using server::stub::EstablishSessionArg;
using server::stub::GetMasterArg;
using server::stub::KeepAliveArg;
using testing::ScriptedService;

// Drives a Client through a scripted service and a fake clock, so that retries, holds and
// deadlines can be checked to the millisecond. SetUp prepares the flags and params_, a test then
// changes params_ or queues errors, and Start builds the client and runs the work that is due;
// Advance moves the time from there. The fixture records the ids passed to the session callbacks,
// and the tests compare these and the calls the service saw. Times are in microseconds, and kMs
// converts from milliseconds: 15000 * kMs is 15 seconds. What the client should meet during its
// establishment has to be in place before Start.
constexpr int64_t kMs = 1000;

class SessionRoadTest : public ::testing::Test {
 protected:
  // No client exists yet at this point. Flags and params_ are filled here so that a test can still
  // change them before it calls Start.
  void SetUp() override {
    FLAGS_zentor_client_disable_crash_signal = true;
    FLAGS_zentor_in_test_mode = false;
    // The hang check has its own test (session_crash_test).
    FLAGS_zentor_client_disable_hung_ops = true;
    // The process node configuration names the data directory of the
    // cached cluster configuration.
    const std::string path = dir_.Path("node_config.txt");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the flag below names it.
    std::ofstream(path) << "data_dirpath: \"" << dir_.path() << "\"\n";
    FLAGS_testing_read_node_config_from_path = path;
    // Nothing creates this file, so by default the node belongs to no cluster. JoinCluster
    // replaces the path with that of a file it has written.
    params_.node_config_proto->set_cluster_id_filepath(dir_.Path("no_cluster_id"));
    // Reads runner_ when it is called, not when it is set, so the recorded time is right even in a
    // test that replaces the runner.
    params_.session_expiry_cb = [this](int64_t id) {
      expired_.push_back(id);
      expired_at_.push_back(runner_->now_usecs());
    };
    params_.session_established_cb = [this](int64_t id) { established_.push_back(id); };
  }
  // The client goes first. The vectors its callbacks write to are declared after client_ and would
  // otherwise be destroyed before it. The flags are process-wide and would carry over into the
  // next test.
  void TearDown() override {
    client_.reset();
    FLAGS_testing_read_node_config_from_path = "";
    FLAGS_zentor_client_session_setup_timeout_override_secs = 0;
  }

  void Start() {
    // The assignment builds the new client before it destroys the old one. Tests that call Start
    // in a loop therefore reset client_ at the end of each round, so that two clients never
    // overlap.
    client_ = std::make_unique<Client>(params_, false, service_->Environment());
    client_->Start();
    // With no errors queued this carries the client from discovery to its first keep-alive without
    // any Advance.
    runner_->RunReady();
  }

  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const auto& c : service_->calls()) out.push_back(c.method);
    return out;
  }

  // A cluster of nodes 1, 2, ... with these addresses (empty: none).
  static std::string ClusterConfig(const std::vector<std::string>& ips) {
    configs::ClusterConfigProto config;
    config.set_cluster_id(1);
    config.set_cluster_incarnation_id(1);
    for (size_t i = 0; i < ips.size(); ++i) {
      auto* node = config.add_node_vec();
      node->set_id(static_cast<int64_t>(i + 1));
      node->set_node_incarnation_id(1);
      // An empty string leaves the field unset, which makes a node that is listed but has no
      // address.
      if (!ips[i].empty()) node->set_ip(ips[i]);
    }
    return config.SerializeAsString();
  }

  // The directory has to exist before the write, since a file stream creates no directories. The
  // result of mkdir is ignored because a test may call this several times. Each call overwrites
  // the nodes written before.
  void WriteCachedNodes(const std::vector<std::string>& ips) {
    ::mkdir(dir_.Path("zentor").c_str(), 0755);
    std::ofstream(Client::GetMasterOp::CachedClusterConfigPath(dir_.path())) << ClusterConfig(ips);
  }

  // This node (node_id) belongs to a cluster whose stored configuration
  // is 'stored'.
  void JoinCluster(int64_t node_id, std::string stored) {
    // Call this before Start, and after any replacement of service_, because the handler below is
    // set on the service held at that moment.
    std::ofstream(dir_.Path("cluster_id")) << "{}";
    std::ofstream(dir_.Path("node_id.json")) << "{\"id\": " << node_id << "}";
    params_.node_config_proto->set_cluster_id_filepath(dir_.Path("cluster_id"));
    params_.node_config_proto->set_node_id_filepath(dir_.Path("node_id.json"));
    // Captures the stored bytes by value, since the handler runs long after this method has
    // returned. It does not look at the key: any LookupKey gets these bytes at version 3.
    service_->SetHandler("LookupKey", [stored](const auto&, auto* result, int64_t*) {
      auto* r = dynamic_cast<server::stub::LookupKeyResult*>(result);
      r->set_data(stored);
      r->set_current_version(3);
      return ErrorProto::kNoError;
    });
  }

  tarvex::testing::ScopedTempDir dir_;
  // Declared before service_, whose initializer uses it; members are initialized in the order of
  // their declaration.
  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  std::shared_ptr<ScriptedService> service_ = std::make_shared<ScriptedService>(runner_);
  ClientInterface::Params params_;
  std::unique_ptr<Client> client_;
  std::vector<int64_t> expired_;
  std::vector<int64_t> established_;
  // Runs parallel to expired_: entry i is the fake time at which expired_[i] was reported.
  std::vector<int64_t> expired_at_;
};

TEST_F(SessionRoadTest, EstablishesTheSessionThenHoldsKeepAlives) {
  params_.client_name_prefix = "svc-";
  params_.tenant_id = "t1";
  Start();
  // The whole road is walked in this order at Start. The last call, the keep-alive, is then held
  // by the service.
  EXPECT_EQ(Methods(), (std::vector<std::string>{"GetMaster", "ReserveSessionId",
                                                 "EstablishSession", "RegisterSession",
                                                 "KeepAlive"}));
  EXPECT_EQ(established_, std::vector<int64_t>{101});
  EXPECT_EQ(client_->SessionId(), 101);
  EXPECT_EQ(service_->calls()[0].endpoint, "[::1]:22222");
  const auto& establish =
      dynamic_cast<const EstablishSessionArg&>(*service_->CallsOf("EstablishSession")[0].arg);
  EXPECT_EQ(establish.session_id(), 101);
  EXPECT_EQ(establish.master_incarnation_id(), 5);
  EXPECT_EQ(establish.client_session_timeout_msecs(), 30000);
  EXPECT_EQ(establish.tenant_id(), "t1");
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(establish.client_name().rfind("svc-", 0), 0u) << establish.client_name();
  EXPECT_FALSE(establish.has_client_healthz_port());
  const auto& keepalive = dynamic_cast<const KeepAliveArg&>(*service_->CallsOf("KeepAlive")[0].arg);
  // The hold is half of the 30000 ms session time-out, so a held answer comes back well before the
  // deadline.
  EXPECT_EQ(keepalive.max_keepalive_hold_time_ms(), 15000);
  EXPECT_EQ(keepalive.session_info().session_id(), 101);

  // Each held answer extends the crash deadline: a minute of held calls
  // loses nothing.
  runner_->Advance(60000 * kMs);
  // The minute is twice the 30 s time-out, so a deadline that the answers did not move would have
  // fired. With a hold of 15 s, calls go out at 0, 15, 30 and 45 s, hence at least four.
  EXPECT_TRUE(expired_.empty());
  EXPECT_GE(service_->CallsOf("KeepAlive").size(), 4u);
}

TEST_F(SessionRoadTest, DiscoveryWalksTheCachedNodesOnlyWhenNoMasterIsFound) {
  WriteCachedNodes({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  // Five failures, so the sixth call is the first to succeed. The last one is a transport error,
  // to show that it moves on to the next node after the same second as a retry does.
  service_->QueueErrors("GetMaster", {ErrorProto::kRetry, ErrorProto::kRetry, ErrorProto::kRetry,
                                      ErrorProto::kRetry, ErrorProto::kTransportError});
  const int64_t t0 = runner_->now_usecs();
  Start();
  runner_->Advance(10000 * kMs);
  std::vector<std::string> endpoints;
  std::vector<int64_t> at;
  for (const auto& c : service_->CallsOf("GetMaster")) {
    endpoints.push_back(c.endpoint);
    at.push_back((c.at_usecs - t0) / kMs);
  }
  // Must come before the resize, which would pad a shorter list with empty entries.
  ASSERT_GE(endpoints.size(), 6u);
  endpoints.resize(6);
  at.resize(6);
  // The local host is asked first, then nodes 1, 2 and 3, and then the walk wraps round to node 1.
  // The local host is not asked again.
  EXPECT_EQ(endpoints, (std::vector<std::string>{"[::1]:22222", "10.0.0.1:22222", "10.0.0.2:22222",
                                                 "10.0.0.3:22222", "10.0.0.1:22222",
                                                 "10.0.0.2:22222"}));
  EXPECT_EQ(at, (std::vector<int64_t>{0, 1000, 2000, 3000, 4000, 5000}));
  EXPECT_EQ(client_->SessionId(), 101);
}

TEST_F(SessionRoadTest, CachedConfigurationWithoutUsableNodesAsksTheLocalHost) {
  // No node at all, a single node, and two nodes of which only one has an address. In each case
  // the second attempt goes to the local host, as the first did, so one usable address is not
  // enough for the walk.
  for (const auto& nodes : std::vector<std::vector<std::string>>{{}, {"10.0.0.1"}, {"", "10.0.0.2"}}) {
    WriteCachedNodes(nodes);
    runner_ = std::make_shared<FakeRunner>();
    service_ = std::make_shared<ScriptedService>(runner_);
    service_->QueueErrors("GetMaster", {ErrorProto::kRetry});
    Start();
    runner_->Advance(1000 * kMs);
    auto calls = service_->CallsOf("GetMaster");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].endpoint, "[::1]:22222") << nodes.size();
    // The client has to go before the next round replaces the runner and the service it works
    // with.
    client_.reset();
  }
}

TEST_F(SessionRoadTest, EstablishmentRetriesKeepTheReservedId) {
  service_->QueueErrors("EstablishSession", {ErrorProto::kNotMaster});
  Start();
  runner_->Advance(1000 * kMs);
  // One reservation for two establishments: the retry reuses id 101 and does not ask for another.
  EXPECT_EQ(service_->CallsOf("ReserveSessionId").size(), 1u);
  ASSERT_EQ(service_->CallsOf("EstablishSession").size(), 2u);
  EXPECT_EQ(client_->SessionId(), 101);
}

TEST_F(SessionRoadTest, MasterWithoutReservationsGetsSessionIdZero) {
  // A method error on the reservation is not retried. The client goes on at once with id 0 and
  // takes the id that the establishment returns, here 300.
  service_->QueueErrors("ReserveSessionId", {ErrorProto::kMethodError});
  service_->next_session_id = 300;
  Start();
  const auto& establish =
      dynamic_cast<const EstablishSessionArg&>(*service_->CallsOf("EstablishSession")[0].arg);
  EXPECT_EQ(establish.session_id(), 0);
  EXPECT_EQ(client_->SessionId(), 300);
}

TEST_F(SessionRoadTest, TestSettingsOfTheEstablishment) {
  // The day-long session time-out and the delay before each reservation.
  const struct {
    bool day_long_timeout;
    int64_t delay_secs;
    int64_t sent_timeout_ms;
  } rows[] = {{false, 0, 30000}, {true, 0, 86400000}, {false, 2, 30000}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.delay_secs);
    // A new service starts each round with an empty call list. The runner is kept, so its clock
    // runs on, which does no harm because the delays are measured from the round's own Start.
    service_ = std::make_shared<ScriptedService>(runner_);
    FLAGS_zentor_test_client_session_timeout = r.day_long_timeout;
    params_.simulated_session_establishment_delay_secs = r.delay_secs;
    params_.client_healthz_port = 8080;
    Start();
    if (r.delay_secs > 0) {
      EXPECT_EQ(Methods(), std::vector<std::string>{"GetMaster"});
      // For a delay of 2 s this advances 1999 ms, with no reservation allowed yet; the one
      // millisecond that follows must bring it.
      runner_->Advance((r.delay_secs * 1000 - 1) * kMs);
      EXPECT_TRUE(service_->CallsOf("ReserveSessionId").empty());
      runner_->Advance(1 * kMs);
    }
    ASSERT_EQ(service_->CallsOf("EstablishSession").size(), 1u);
    const auto& establish =
        dynamic_cast<const EstablishSessionArg&>(*service_->CallsOf("EstablishSession")[0].arg);
    EXPECT_EQ(establish.client_session_timeout_msecs(), r.sent_timeout_ms);
    EXPECT_EQ(establish.client_healthz_port(), 8080);
    const std::string& name = establish.client_name();
    EXPECT_EQ(name.substr(name.size() - 5), ":8080") << name;
    EXPECT_EQ(client_->SessionId(), 101);
    client_.reset();
  }
  // TearDown does not restore this flag, so it is put back here for the tests that follow.
  FLAGS_zentor_test_client_session_timeout = false;
}

TEST_F(SessionRoadTest, SetupTimeoutReportsToTheErrorCallback) {
  int errors = 0;
  params_.session_establishment_error_cb = [&errors] { ++errors; };
  // A handler, not a queue of errors, because discovery must keep failing for as long as the test
  // runs.
  service_->SetHandler("GetMaster", [](const auto&, auto*, int64_t*) { return ErrorProto::kRetry; });
  // Flag value and expected time-out in seconds: 0 means no override and gives 30 s, while 5 gives
  // 5 s. The callback must stay silent one millisecond before the limit and come exactly once at
  // it.
  for (auto [flag, secs] : {std::pair<int64_t, int64_t>{0, 30}, {5, 5}}) {
    FLAGS_zentor_client_session_setup_timeout_override_secs = flag;
    errors = 0;
    Start();
    runner_->Advance((secs * 1000 - 1) * kMs);
    EXPECT_EQ(errors, 0);
    runner_->Advance(1 * kMs);
    EXPECT_EQ(errors, 1) << secs;
    // -1 is the session id of a client that has none.
    EXPECT_EQ(client_->SessionId(), -1);
    client_.reset();
  }
}

TEST_F(SessionRoadTest, RequestsWaitForTheSessionAndRetryEverySecond) {
  // The failed reservation puts the session off by one second, so that the request below is made
  // while there is none.
  service_->QueueErrors("ReserveSessionId", {ErrorProto::kTransportError});
  std::vector<std::pair<ErrorProto::Type, ClientInterface::SessionSet>> answers;
  Start();
  client_->FindHealthySessions({7, 8}, [&answers](ErrorProto::Type e, ClientInterface::SessionSet s) {
    answers.emplace_back(e, std::move(s));
  });
  runner_->RunReady();
  EXPECT_TRUE(service_->CallsOf("FindHealthySessions").empty());  // no session yet

  // Queued before the session exists, so they meet the first three attempts of the waiting
  // request. With the session at 1 s, the attempts come at 1, 2, 3 and 4 s and the last one
  // succeeds.
  service_->QueueErrors("FindHealthySessions",
                        {ErrorProto::kRetry, ErrorProto::kRetry, ErrorProto::kNotMaster});
  const int64_t t0 = runner_->now_usecs();
  runner_->Advance(1000 * kMs);  // the establishment's back-off
  runner_->Advance(3000 * kMs);
  auto calls = service_->CallsOf("FindHealthySessions");
  ASSERT_EQ(calls.size(), 4u);
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].at_usecs - calls[i - 1].at_usecs, 1000 * kMs);
  }
  EXPECT_EQ(calls[0].at_usecs - t0, 1000 * kMs);
  // The three errors were absorbed by the retries: the caller hears only the final answer.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, ErrorProto::kNoError);
  EXPECT_EQ(answers[0].second, (ClientInterface::SessionSet{7, 8}));
}

TEST_F(SessionRoadTest, HealthySessionErrorsReachTheCaller) {
  Start();
  struct Row {
    ErrorProto::Type error;
  } rows[] = {{ErrorProto::kMethodError}, {ErrorProto::kNonExistent}, {ErrorProto::kUnauthorized}};
  // These errors are not retried. Each reaches the callback without any Advance, with an empty set
  // of sessions.
  for (const Row& row : rows) {
    service_->QueueErrors("FindHealthySessions", {row.error});
    std::vector<ErrorProto::Type> got;
    client_->FindHealthySessions({1}, [&got](ErrorProto::Type e, ClientInterface::SessionSet s) {
      EXPECT_TRUE(s.empty());
      got.push_back(e);
    });
    runner_->RunReady();
    EXPECT_EQ(got, std::vector<ErrorProto::Type>{row.error});
  }
}

TEST_F(SessionRoadTest, LostSessionGoesToTheExpiryCallback) {
  Start();
  // The master forgets the session: the keep-alive ends, the owner is told.
  service_->QueueErrors("KeepAlive", {ErrorProto::kClientSessionNotFound});
  // The first keep-alive was sent in Start and is held for 15 s, so that much time has to pass
  // before the queued error shows.
  runner_->Advance(15000 * kMs);
  EXPECT_EQ(expired_, std::vector<int64_t>{101});
  // A request that meets the lost session is left pending: its caller hears
  // nothing, the owner is told again.
  service_->QueueErrors("FindHealthySessions", {ErrorProto::kClientSessionNotFound});
  bool answered = false;
  client_->FindHealthySessions({1}, [&answered](auto, auto) { answered = true; });
  runner_->Advance(5000 * kMs);
  EXPECT_FALSE(answered);
  EXPECT_EQ(expired_, (std::vector<int64_t>{101, 101}));
}

TEST_F(SessionRoadTest, CrashDeadlineFiresOneTimeoutAfterTheLastSuccess) {
  // Every keep-alive fails at once: the deadline stands from the start.
  service_->QueueErrors("KeepAlive", std::vector<ErrorProto::Type>(200, ErrorProto::kTransportError));
  const int64_t start = runner_->now_usecs();
  Start();
  runner_->Advance(40000 * kMs);
  // The deadline event, then the next attempt finds no time left.
  ASSERT_GE(expired_at_.size(), 1u);
  EXPECT_EQ(expired_at_[0] - start, 30000 * kMs);
  // Retries came at max(T/10, a quarter of the time left), with discovery
  // in between: 0, 7.5 s, 13.125 s, ...
  auto calls = service_->CallsOf("KeepAlive");
  ASSERT_GE(calls.size(), 3u);
  // The first wait is the larger of 30 / 10 = 3 s and 30 / 4 = 7.5 s. The next is 22.5 / 4 = 5.625
  // s, which leads to 13.125 s, and below 12 s left the 3 s floor takes over.
  EXPECT_EQ(calls[1].at_usecs - calls[0].at_usecs, 7500 * kMs);
}

TEST_F(SessionRoadTest, CloseOwnSessionStandsTheHealthChecksDown) {
  Start();
  int done = 0;
  service_->QueueErrors("CloseSession", {ErrorProto::kSessionToCloseNotFound});
  tarvex::testing::LogCapture log;
  client_->CloseSession(55, [&done] { ++done; });
  runner_->RunReady();
  EXPECT_EQ(done, 1);
  // Closing another session, even one not found, must leave the client's own session marked as
  // open.
  EXPECT_FALSE(client_->own_session_closed());
  EXPECT_NE(log.text().find("Session to close 55 not found"), std::string::npos);

  client_->CloseSession(101, [&done] { ++done; });
  runner_->RunReady();
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(client_->own_session_closed());
  EXPECT_NE(log.text().find("Client trying to close its own session: 101"), std::string::npos);

  // Closed again, the master answers for a session it no longer knows: the
  // close is done, and it is no lost session.
  service_->QueueErrors("CloseSession", {ErrorProto::kClientSessionNotFound});
  client_->CloseSession(101, [&done] { ++done; });
  runner_->RunReady();
  EXPECT_EQ(done, 3);
  // Elsewhere kClientSessionNotFound calls the expiry callback, as in
  // LostSessionGoesToTheExpiryCallback. For a close it only means that there is nothing left to
  // close.
  EXPECT_TRUE(expired_.empty());
  EXPECT_NE(log.text().find("Session to close 101 not found"), std::string::npos);
  params_.session_expiry_cb = nullptr;
}

TEST_F(SessionRoadTest, MasterAnswerPicksTheStubAndIsToldToTheOwner) {
  std::vector<std::string> told;
  params_.mastership_change_callback = [&told](std::shared_ptr<const net::TcpEndpoint> e) {
    told.push_back(e->ToString());
  };
  service_->master_ip = "10.9.9.9";
  service_->master_port = 4444;
  Start();
  EXPECT_EQ(told, std::vector<std::string>{"10.9.9.9:4444"});
  EXPECT_EQ(service_->CallsOf("ReserveSessionId")[0].endpoint, "10.9.9.9:4444");
  EXPECT_EQ(client_->master_incarnation_id(), 5);
  // The session's registration goes to the local server, not the master.
  EXPECT_EQ(service_->CallsOf("RegisterSession")[0].endpoint, "[::1]:22222");
}

TEST_F(SessionRoadTest, ForcedEndpointWinsOverTheAnswer) {
  params_.force_master_endpoint =
      std::make_shared<const net::TcpEndpoint>(net::Ip6Address("10.1.1.1"), 5555);
  service_->master_ip = "10.9.9.9";
  service_->master_incarnation_id = 8;
  Start();
  // Includes GetMaster and RegisterSession, which go to the local host when no endpoint is forced.
  // The master's answer still counts for the incarnation id, checked below.
  for (const auto& c : service_->calls()) EXPECT_EQ(c.endpoint, "10.1.1.1:5555") << c.method;
  EXPECT_EQ(client_->master_incarnation_id(), 8);
}

TEST_F(SessionRoadTest, DiscoveryRetriesAuthenticationRefusalsFiveTimes) {
  service_->QueueErrors("GetMaster", std::vector<ErrorProto::Type>(6, ErrorProto::kAuthenticationError));
  const int64_t t0 = runner_->now_usecs();
  Start();
  runner_->Advance(500 * kMs);
  auto calls = service_->CallsOf("GetMaster");
  ASSERT_EQ(calls.size(), 6u);  // the first and five restarts, 100 ms apart
  for (size_t i = 0; i < calls.size(); ++i) {
    // Attempts at 0, 100, 200, 300, 400 and 500 ms, much closer than the one-second steps after
    // kRetry.
    EXPECT_EQ(calls[i].at_usecs - t0, static_cast<int64_t>(i) * 100 * kMs);
    EXPECT_EQ(calls[i].endpoint, "[::1]:22222");
  }
  // The sixth refusal goes back to the establishment, which backs off.
  runner_->Advance(1000 * kMs);
  EXPECT_EQ(client_->SessionId(), 101);
}

TEST_F(SessionRoadTest, MembershipCheckOfANodeInACluster) {
  // The nodes have no addresses: the check only needs the node's id, 2, to be in the list.
  JoinCluster(2, ClusterConfig({"", ""}));
  Start();
  EXPECT_EQ(established_, std::vector<int64_t>{101});
  EXPECT_EQ(client_->node_id(), 2);
  const auto& lookup =
      dynamic_cast<const server::stub::LookupKeyArg&>(*service_->CallsOf("LookupKey")[0].arg);
  EXPECT_EQ(lookup.key(), "cluster_config");
  EXPECT_EQ(lookup.session_info().session_id(), 101);
}

TEST_F(SessionRoadTest, MembershipCheckSkipsAMissingOrCorruptConfiguration) {
  for (bool corrupt : {false, true}) {
    service_ = std::make_shared<ScriptedService>(runner_);
    // Missing: the scripted service answers kNonExistent by default.
    JoinCluster(2, "\xff\xff not a config");
    // Removes the handler that JoinCluster has just set. JoinCluster is still needed in this round
    // for the id files it writes.
    if (!corrupt) service_->SetHandler("LookupKey", nullptr);
    // Both rounds get id 101, so without the clear the second round would compare against two
    // entries.
    established_.clear();
    Start();
    EXPECT_EQ(established_, std::vector<int64_t>{101}) << corrupt;
    client_.reset();
  }
}

TEST_F(SessionRoadTest, RegistrationWithTheLocalServerIsRetriedEveryFiveSeconds) {
  service_->QueueErrors("RegisterSession", {ErrorProto::kTransportError, ErrorProto::kRetry});
  Start();
  runner_->Advance(20000 * kMs);
  auto calls = service_->CallsOf("RegisterSession");
  // Attempts at 0, 5 and 10 s. A fourth would fall at 15 s, inside the 20 s that were run.
  ASSERT_EQ(calls.size(), 3u);  // then it succeeded: no more
  EXPECT_EQ(calls[1].at_usecs - calls[0].at_usecs, 5000 * kMs);
  EXPECT_EQ(calls[2].at_usecs - calls[1].at_usecs, 5000 * kMs);
  EXPECT_EQ(established_, std::vector<int64_t>{101});
}

TEST_F(SessionRoadTest, ClientWithoutSessionClosesNothing) {
  params_.session_establishment_error_cb = [] {};
  service_->SetHandler("GetMaster", [](const auto&, auto*, int64_t*) { return ErrorProto::kRetry; });
  Start();
  runner_->Advance(2000 * kMs);
  client_.reset();
  // Gives a late CloseSession the time to show up after the client has gone.
  runner_->Advance(2000 * kMs);
  EXPECT_TRUE(service_->CallsOf("CloseSession").empty());
}

TEST_F(SessionRoadTest, ServerSideTimeoutTestSendsNoKeepAlive) {
  FLAGS_zentor_test_server_session_timeout = true;
  Start();
  // Twice the 30 s time-out, so a deadline that had been armed would have fired by now.
  runner_->Advance(60000 * kMs);
  FLAGS_zentor_test_server_session_timeout = false;
  EXPECT_EQ(client_->SessionId(), 101);
  EXPECT_TRUE(service_->CallsOf("KeepAlive").empty());
  EXPECT_TRUE(expired_.empty());  // no crash deadline either
}

TEST_F(SessionRoadTest, EncryptionRequiredIsRetriedAtOnce) {
  Start();
  service_->QueueErrors("FindHealthySessions", {ErrorProto::kEncryptionRequired});
  bool answered = false;
  client_->FindHealthySessions({1}, [&answered](auto, auto) { answered = true; });
  runner_->RunReady();
  auto calls = service_->CallsOf("FindHealthySessions");
  ASSERT_EQ(calls.size(), 2u);
  // The same microsecond: unlike kRetry, this error brings no one-second wait.
  EXPECT_EQ(calls[1].at_usecs, calls[0].at_usecs);
  EXPECT_TRUE(answered);
}

using SessionRoadDeathTest = SessionRoadTest;

TEST_F(SessionRoadDeathTest, ErrorsThatEndTheProcess) {
  // The fast style forks the process and runs the statement in the child. Each client started
  // inside EXPECT_DEATH dies there, and client_ in the parent stays null, so no reset is needed
  // between the cases.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Row {
    ErrorProto::Type error;
    const char* message;
  } rows[] = {
      {ErrorProto::kCriticalError, "Critical error kCriticalError"},
      {ErrorProto::kClusterIdMismatch, "Rpc sent to a node on a different cluster: kClusterIdMismatch"},
  };
  for (const Row& row : rows) {
    EXPECT_DEATH(
        {
          Start();
          service_->QueueErrors("FindHealthySessions", {row.error});
          client_->FindHealthySessions({1}, [](auto, auto) {});
          runner_->RunReady();
        },
        row.message);
  }
  // An unexpected answer to the close of a session.
  EXPECT_DEATH(
      {
        Start();
        service_->QueueErrors("CloseSession", {ErrorProto::kNonExistent});
        client_->CloseSession(3, nullptr);
        runner_->RunReady();
      },
      "Unexpected error:kNonExistent");
}

TEST_F(SessionRoadDeathTest, NodeMissingFromTheClusterConfiguration) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // The configuration in the message keeps its secrets masked.
  configs::ClusterConfigProto config;
  // Parses the helper's bytes back into a message so that a password can be added. Its only node
  // has id 1, so node 9 is not in it.
  ASSERT_TRUE(config.ParseFromString(ClusterConfig({""})));
  config.mutable_node_vec(0)->mutable_ipmi_user()->set_password("Ipmi-planted-7");
  JoinCluster(9, config.SerializeAsString());
  EXPECT_DEATH(Start(), "Node with id 9 not found in cluster config!");
  // A second Start, because each EXPECT_DEATH matches one pattern in its own child. The escaped
  // stars match four literal ones in place of the password.
  EXPECT_DEATH(Start(), "Cluster Config: .*ipmi_user:<password:\"\\*\\*\\*\\*\" >");
}

// All fields derive from the id: 3 gives lock-3, request 1003 and sequencer 3. DeliveredIds finds
// the notification again by the lock name.
server::stub::ClientNotification LockGranted(int64_t id) {
  server::stub::ClientNotification n;
  n.set_notification_id(id);
  auto* granted = n.mutable_lock_acquired_notifications();
  granted->set_lock_name("lock-" + std::to_string(id));
  granted->set_request_id(1000 + id);
  granted->set_sequencer(id);
  return n;
}

// The ids of the notifications the client handed on, in order.
std::vector<int64_t> DeliveredIds(const std::string& log) {
  std::vector<int64_t> ids;
  const std::string mark = "lock_name: \"lock-";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    // The number starts right after the mark and stoll stops at the closing quote, so lock-12"
    // yields 12.
    ids.push_back(std::stoll(log.substr(at + mark.size())));
  }
  return ids;
}

TEST_F(SessionRoadTest, NotificationsAreDeliveredOnceEachInIdOrder) {
  Start();
  tarvex::testing::LogCapture log;
  // Out of order, with a duplicate; the server resends what is not yet
  // acknowledged, so the next answer repeats them too.
  service_->QueueNotifications({LockGranted(3), LockGranted(1), LockGranted(2), LockGranted(2)});
  runner_->RunReady();
  // Four notifications arrive as 3, 1, 2, 2; they are put in order and the second 2 is dropped.
  EXPECT_EQ(DeliveredIds(log.text()), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(client_->highest_processed_notification_id(), 3);
  const auto acks = service_->CallsOf("KeepAlive");
  // The latest keep-alive tells the server how far the client has got, which is 3.
  EXPECT_EQ(dynamic_cast<const KeepAliveArg&>(*acks.back().arg).highest_processed_notification_id(),
            3);

  // A malformed one (no kind) is dropped, not fatal, and its id counts.
  server::stub::ClientNotification empty;
  empty.set_notification_id(4);
  service_->QueueNotifications({empty, LockGranted(5)});
  runner_->RunReady();
  // The log is read from the start, so 1 to 3 appear again. That 5 was delivered shows that the
  // dropped 4 was counted; otherwise there would be a gap before 5.
  EXPECT_EQ(DeliveredIds(log.text()), (std::vector<int64_t>{1, 2, 3, 5}));
  EXPECT_NE(log.text().find("Dropping malformed notification"), std::string::npos);
  EXPECT_TRUE(expired_.empty());
}

TEST_F(SessionRoadTest, MissingNotificationLosesTheSession) {
  Start();
  tarvex::testing::LogCapture log;
  service_->QueueNotifications({LockGranted(1), LockGranted(3)});
  runner_->RunReady();
  // Notification 1 is handed on. Number 3 is not, because 2 never came, and the session is given
  // up at once, without waiting for a deadline.
  EXPECT_EQ(DeliveredIds(log.text()), std::vector<int64_t>{1});
  EXPECT_EQ(expired_, std::vector<int64_t>{101});
  // The keep-alives stop: nothing is sent again.
  const size_t sent = service_->CallsOf("KeepAlive").size();
  runner_->Advance(60000 * kMs);
  EXPECT_EQ(service_->CallsOf("KeepAlive").size(), sent);
}

TEST_F(SessionRoadTest, PausedKeepAlivesWaitForTheHandle) {
  Start();
  const size_t before = service_->CallsOf("KeepAlive").size();
  bool paused = false;
  // The pause lasts as long as the handle, so it has to be kept in a variable. The callback comes
  // once no keep-alive is outstanding.
  auto handle = client_->PauseKeepAlive([&paused] { paused = true; });
  runner_->RunReady();
  EXPECT_FALSE(paused);  // a keep-alive is outstanding
  runner_->Advance(15000 * kMs);
  EXPECT_TRUE(paused);
  // Stays inside the deadline: the last success was at 15 s, and it is now 25 s.
  runner_->Advance(10000 * kMs);
  EXPECT_EQ(service_->CallsOf("KeepAlive").size(), before);
  handle.reset();
  runner_->RunReady();
  EXPECT_EQ(service_->CallsOf("KeepAlive").size(), before + 1);
  EXPECT_TRUE(expired_.empty());
}

TEST_F(SessionRoadTest, BarrierWaitsForTheSessionAndTheOperationsUnderWay) {
  service_->QueueErrors("ReserveSessionId", {ErrorProto::kTransportError});
  Start();
  bool done = false;
  client_->Barrier([&done] { done = true; });
  runner_->RunReady();
  EXPECT_FALSE(done);  // no session yet
  // The delay is in milliseconds. The request made below is therefore still under way after 4000
  // ms and answered after 5000.
  service_->SetHandler("FindHealthySessions", [](const auto&, auto*, int64_t* delay) {
    *delay = 5000;
    return ErrorProto::kNoError;
  });
  runner_->Advance(1000 * kMs);  // the session
  EXPECT_TRUE(done);

  done = false;
  client_->FindHealthySessions({1}, [](auto, auto) {});
  // Sends the request, so that it is already under way when the barrier is set.
  runner_->RunReady();
  client_->Barrier([&done] { done = true; });
  runner_->Advance(4000 * kMs);
  EXPECT_FALSE(done);
  runner_->Advance(1000 * kMs);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tarvex::zentor::client
