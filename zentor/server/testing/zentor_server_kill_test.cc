// One zentor_server process on the file log (--zentor_no_paxos) under the
// load of several zentor_load clients: each round starts fresh clients,
// kills the server with SIGKILL at a random moment of their load and
// restarts it on the same directory; in some rounds the bytes the server
// wrote after their last fdatasync are cut first, as a power loss would.
// The clients of a round live through the kill and the restart. After the
// last round a final-pass client reads every key, and zentor_history_check
// over every client's history must hold: no acknowledged write lost, no
// stale read, never two lock holders.
//
// ZENTOR_SERVER_KILL_TEST_SEED replays a run (the same rounds, clients'
// seeds and cuts; timings differ); the seed is printed first and again on
// failure. ZENTOR_SERVER_KILL_TEST_ROUNDS makes the run longer (default 3);
// ZENTOR_SERVER_KILL_TEST_KEEP_DIR names a directory that gets the
// histories of a failed run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/qa/test_port_allocator.h"
#include "open_util/storage/testing/durable_extents.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"
#include "zentor/server/testing/server_process.h"

namespace tarvex::zentor::server::testing {
namespace {

using std::chrono::milliseconds;

constexpr char kSeedEnv[] = "ZENTOR_SERVER_KILL_TEST_SEED";
constexpr char kRoundsEnv[] = "ZENTOR_SERVER_KILL_TEST_ROUNDS";
constexpr char kKeepEnv[] = "ZENTOR_SERVER_KILL_TEST_KEEP_DIR";
constexpr int kClientsPerRound = 3;
constexpr int kKeys = 6;
constexpr int kLoadMsecs = 2500;

class KillRun {
 public:
  KillRun(uint64_t seed, int rounds) : rng_(seed), rounds_(rounds) {}

  void Run() {
    ServerProcess::Options o;
    o.dir = dir_.Path("server");
    o.port = qa::TestPortAllocator::NextPort();
    o.binary = ProgramPath("zentor_server_tracked");
    o.extra_flags = {"--zentor_no_paxos", "--zentor_master_ip=" + o.bind};
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->Start()) << server_->output();

    for (int round = 0; round < rounds_; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const bool cut = round % 2 == 1 || std::bernoulli_distribution(0.3)(rng_);
      const bool torn = std::bernoulli_distribution(0.5)(rng_);
      const int kill_after_ms = std::uniform_int_distribution<int>(kLoadMsecs / 4, kLoadMsecs * 3 / 4)(rng_);
      std::vector<std::unique_ptr<PeerProcess>> clients;
      for (int c = 0; c < kClientsPerRound; ++c) {
        clients.push_back(StartClient(round, c, /*final_pass=*/false));
        ASSERT_NE(clients.back(), nullptr);
      }
      // The clients need about a second for their sessions before their
      // load starts; the kill lands within it.
      server_->Pump(milliseconds(1000 + kill_after_ms));
      server_->Kill();
      if (cut) std::cerr << "round " << round << ": cut " << server_->CutUnsynced(torn, &rng_) << " files\n";
      ASSERT_TRUE(server_->Start()) << server_->output();
      for (auto& client : clients) WaitClient(client.get());
    }
    auto final_client = StartClient(rounds_, 0, /*final_pass=*/true);
    ASSERT_NE(final_client, nullptr);
    WaitClient(final_client.get());
    EXPECT_TRUE(server_->Stop()) << "no clean exit on SIGTERM:\n" << server_->output();

    const HistoryVerdict verdict = CheckHistories(histories_);
    EXPECT_TRUE(verdict.holds) << verdict.output;
    if (const char* keep = getenv(kKeepEnv); keep && ::testing::Test::HasFailure()) {
      std::filesystem::create_directories(keep);
      for (const std::string& h : histories_) {
        std::filesystem::copy(h, keep, std::filesystem::copy_options::overwrite_existing);
      }
      std::cerr << "histories copied to " << keep << "\n";
    }
    // A run whose clients never got through is no evidence.
    if (verdict.holds) {
      EXPECT_GT(verdict.events, 50 * rounds_) << verdict.output;
    }
    const size_t at = verdict.output.rfind("history");
    std::cerr << (at == std::string::npos ? verdict.output : verdict.output.substr(at));
  }

 private:
  std::unique_ptr<PeerProcess> StartClient(int round, int c, bool final_pass) {
    const std::string id = final_pass ? "final" : "r" + std::to_string(round) + "c" + std::to_string(c);
    const std::string history = dir_.Path(id + ".hist");
    histories_.push_back(history);
    LoadClient client;
    client.endpoint = "[::1]:" + std::to_string(server_->port());
    client.id = id;
    client.history = history;
    client.seed = rng_();
    client.keys = kKeys;
    client.load_msecs = kLoadMsecs;
    client.final_pass = final_pass;
    std::vector<std::string> argv = {ProgramPath("zentor_load")};
    const std::vector<std::string> flags = LoadClientFlags(client);
    argv.insert(argv.end(), flags.begin(), flags.end());
    std::string why;
    auto p = PeerProcess::Start(argv, {}, &why);
    EXPECT_NE(p, nullptr) << why;
    return p;
  }

  // A client ends by itself: its load has a fixed length and every call a
  // time-out. Its history is complete once it exited.
  void WaitClient(PeerProcess* client) {
    const auto end = std::chrono::steady_clock::now() + milliseconds(40000);
    int status = -1;
    while (!client->Wait(milliseconds(100), &status)) {
      server_->Pump(milliseconds(100));
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "client did not end:\n" << client->output();
    }
    // 0: closed its session; 3: lost it (the history ends with a close line).
    ASSERT_TRUE(WIFEXITED(status)) << client->output();
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)
        << "exit " << WEXITSTATUS(status) << "\n" << client->output();
  }

  ::tarvex::testing::ScopedTempDir dir_{"zentor_server_kill"};
  std::mt19937_64 rng_;
  const int rounds_;
  std::unique_ptr<ServerProcess> server_;
  std::vector<std::string> histories_;
};

TEST(ZentorServerKillTest, NoAcknowledgedWriteLostThroughKillsAndPowerLoss) {
  uint64_t seed = std::random_device()();
  if (const char* replay = getenv(kSeedEnv)) seed = std::stoull(replay);
  int rounds = 3;
  if (const char* r = getenv(kRoundsEnv)) rounds = std::max(1, std::atoi(r));
  std::cerr << "seed " << seed << "\n";
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    KillRun(seed, rounds).Run();
  }
  if (HasFailure()) std::cerr << "FAILED seed " << seed << "; replay with " << kSeedEnv << "=" << seed << "\n";
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
