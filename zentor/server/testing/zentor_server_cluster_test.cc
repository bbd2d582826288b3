// Three zentor_server processes on 127.0.0.1 to .3 (one port each address,
// own data directories, peers from the endpoint files the test writes) form
// one cluster over Paxos and run seeded rounds of zentor_load clients while
// members are killed with SIGKILL and restarted, some after a power-loss
// cut (cluster_run.h). zentor_history_check over every client's history
// must hold: no acknowledged write lost, no stale read, never two lock
// holders.
//
// ZENTOR_CLUSTER_TEST_SEED replays a run (the same rounds, faults and
// clients' seeds; timings differ); the seed is printed first and again on
// failure. ZENTOR_CLUSTER_TEST_SECONDS sets how long the rounds go on
// (default 90); ZENTOR_CLUSTER_TEST_KEEP_DIR names a directory that gets the
// histories and server output of a failed run.
#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "testing/net/peer_process.h"
#include "zentor/server/testing/cluster_run.h"

namespace tarvex::zentor::server::testing {
namespace {

constexpr char kSeedEnv[] = "ZENTOR_CLUSTER_TEST_SEED";
constexpr char kSecondsEnv[] = "ZENTOR_CLUSTER_TEST_SECONDS";
constexpr char kKeepEnv[] = "ZENTOR_CLUSTER_TEST_KEEP_DIR";

int SecondsOfRounds(int fallback) {
  const char* s = getenv(kSecondsEnv);
  return s ? std::max(1, std::atoi(s)) : fallback;
}

ClusterRun::Options BaseOptions() {
  ClusterRun::Options o;
  if (const char* keep = getenv(kKeepEnv)) o.keep_dir = keep;
  return o;
}

void RunCluster(ClusterRun::Options options, int seconds_of_rounds) {
  const uint64_t seed = SeedFrom(kSeedEnv);
  std::cerr << "seed " << seed << "\n";
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ClusterRun run(seed, std::move(options));
    run.Form();
    if (!::testing::Test::HasFatalFailure()) run.Rounds(seconds_of_rounds);
    if (!::testing::Test::HasFatalFailure()) run.FinalCheck();
    run.Finish();
  }
  if (::testing::Test::HasFailure()) {
    std::cerr << "FAILED seed " << seed << "; replay with " << kSeedEnv << "=" << seed << "\n";
  }
}

TEST(ZentorServerClusterTest, NoAcknowledgedWriteLostThroughKillsRestartsAndPowerLoss) {
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  RunCluster(BaseOptions(), SecondsOfRounds(90));
}

// Some rounds cut the master off with the drop setting, set by POST to its
// "/flagz": it loses its lease and ends itself; restarted (the setting is
// not kept), it rejoins.
TEST(ZentorServerClusterTest, NoAcknowledgedWriteLostThroughMasterCutOffs) {
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  ClusterRun::Options options = BaseOptions();
  options.server_flags = {"--http_server_enable_state_changing_pages"};
  options.cut_off = [](ServerProcess* server) {
    const CurlReply set = Curl("POST", "http://" + server->bind() + ":" + std::to_string(server->port()) +
                                           "/flagz?zentor_test_drop_all_rpcs=true");
    EXPECT_EQ(set.code, 200) << set.body;
    EXPECT_NE(set.body.find("zentor_test_drop_all_rpcs set to true"), std::string::npos) << set.body;
    return set.code == 200;
  };
  options.heal = [](ServerProcess*) { return true; };
  RunCluster(std::move(options), SecondsOfRounds(60));
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
