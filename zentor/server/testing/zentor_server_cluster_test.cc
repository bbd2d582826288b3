// Three zentor_server processes on 127.0.0.1 to .3 (one port each address,
// own data directories, peers from the endpoint files the test writes) form
// one cluster over Paxos: node 1 forms it, the master grows the view to the
// other two once they registered. Then rounds of seeded zentor_load clients
// (sessions, keys, watches, locks) run while a fault hits the cluster: the
// master or another server killed with SIGKILL and restarted, in some rounds
// with the bytes it never synced cut first (a power loss). After the last
// round a final-pass client reads every key, and zentor_history_check over
// every client's history must hold: no acknowledged write lost, no stale
// read, never two lock holders. A killed master that comes back within its
// lease wins again; one away longer is replaced by another member.
//
// ZENTOR_CLUSTER_TEST_SEED replays a run (the same rounds, faults and
// clients' seeds; timings differ); the seed is printed first and again on
// failure. ZENTOR_CLUSTER_TEST_SECONDS sets how long the rounds go on
// (default 90); ZENTOR_CLUSTER_TEST_KEEP_DIR names a directory that gets the
// histories and server logs of a failed run.
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/qa/test_port_allocator.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/testing/server_process.h"

namespace tarvex::zentor::server::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr char kSeedEnv[] = "ZENTOR_CLUSTER_TEST_SEED";
constexpr char kSecondsEnv[] = "ZENTOR_CLUSTER_TEST_SECONDS";
constexpr char kKeepEnv[] = "ZENTOR_CLUSTER_TEST_KEEP_DIR";
constexpr int kNodes = 3;
constexpr int kClientsPerRound = 3;
constexpr int kKeys = 6;
constexpr int kLoadMsecs = 5000;

// Lease and view timings of a loaded test machine: the renewal may wait
// behind a view change or a slow sync for up to half the round trip.
const std::vector<std::string> kGroupFlags = {
    "--zeroconf_use_in_memory_impl",
    "--cluster_config_use_actual_ip_in_unit_test_mode",
    "--zentor_network_rtt_ms=4000",
    "--zentor_process_restart_time_ms=2000",
};

class ClusterRun {
 public:
  explicit ClusterRun(uint64_t seed) : rng_(seed) {}

  // Starts the three servers and waits until the master's view holds all.
  void Form() {
    port_ = qa::TestPortAllocator::NextPort();
    const uint16_t grpc_port = qa::TestPortAllocator::NextPort();
    for (int i = 1; i <= kNodes; ++i) nodes_[i] = "127.0.0." + std::to_string(i);
    for (int i = 1; i <= kNodes; ++i) {
      ServerProcess::Options o;
      o.binary = ProgramPath("zentor_server_tracked");
      o.dir = dir_.Path("server" + std::to_string(i));
      o.port = port_;
      o.grpc_port = grpc_port;
      o.bind = nodes_[i];
      o.node_id = i;
      o.extra_flags = kGroupFlags;
      if (i == 1) o.first_start_flags = {"--zentor_form_cluster", "--zentor_new_cluster_target_view_size=3"};
      WriteClusterFiles(o.dir, nodes_, port_);
      servers_[i] = std::make_unique<ServerProcess>(o);
    }
    for (auto& [id, server] : servers_) ASSERT_TRUE(server->Start()) << server->output();

    // The clients' node configuration and cached cluster configuration.
    const std::string client_dir = dir_.Path("client");
    std::filesystem::create_directories(client_dir);
    client_config_ = client_dir + "/node_config.txt";
    std::ofstream(client_config_) << "zentor_port: " << port_ << "\nzentor_grpc_port: " << grpc_port
                                  << "\ndata_dirpath: \"" << client_dir << "\"\n";
    WriteClusterFiles(client_dir, nodes_, port_);

    // The members register once the cluster configuration names them.
    const std::string config = dir_.Path("cluster_config.txt");
    std::ofstream(config) << ClusterConfigText(nodes_);
    const auto end = Clock::now() + seconds(60);
    int status = -1;
    std::string out;
    do {
      auto writer = StartLoad({"--zentor_endpt=" + Endpoint(1), "--load_cluster_config=" + config,
                               "--load_session_timeout_secs=10"});
      ASSERT_NE(writer, nullptr);
      status = WaitProcess(writer.get(), seconds(30));
      out = writer->output();
    } while (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && Clock::now() < end);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    const auto formed = Clock::now() + seconds(120);
    while (ViewSize() < kNodes) {
      ASSERT_LT(Clock::now(), formed) << "no three-node view in 120 s:\n" << Outputs();
      PumpAll(milliseconds(500));
    }
    std::cerr << "view of " << kNodes << " formed, master node " << MasterNode() << "\n";
  }

  void Rounds(int seconds_of_rounds) {
    const auto end = Clock::now() + seconds(seconds_of_rounds);
    for (int round = 0; round == 0 || Clock::now() < end; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<std::unique_ptr<PeerProcess>> clients;
      for (int c = 0; c < kClientsPerRound; ++c) {
        clients.push_back(StartClient("r" + std::to_string(round) + "c" + std::to_string(c), false));
        ASSERT_NE(clients.back(), nullptr);
      }
      // Sessions take about a second; the fault lands in the load.
      PumpAll(milliseconds(1000 + std::uniform_int_distribution<int>(kLoadMsecs / 5, kLoadMsecs / 2)(rng_)));
      Fault(round);
      for (auto& client : clients) WaitClient(client.get());
      if (::testing::Test::HasFatalFailure()) return;
      WaitForMaster(seconds(60));
      std::cerr << "  master now node " << MasterNode() << "\n";
    }
  }

  void FinalCheck() {
    auto final_client = StartClient("final", true);
    ASSERT_NE(final_client, nullptr);
    WaitClient(final_client.get());
    const HistoryVerdict verdict = CheckHistories(histories_);
    EXPECT_TRUE(verdict.holds) << verdict.output;
    if (verdict.holds) {
      EXPECT_GT(verdict.events, 200) << verdict.output;
    }
    const size_t at = verdict.output.rfind("history");
    std::cerr << (at == std::string::npos ? verdict.output : verdict.output.substr(at));
  }

  void KeepOnFailure() {
    const char* keep = getenv(kKeepEnv);
    if (!keep || !::testing::Test::HasFailure()) return;
    std::filesystem::create_directories(keep);
    for (const std::string& h : histories_) {
      std::filesystem::copy(h, keep, std::filesystem::copy_options::overwrite_existing);
    }
    for (auto& [id, server] : servers_) {
      std::ofstream(std::string(keep) + "/server" + std::to_string(id) + ".out") << server->output();
    }
    std::cerr << "histories and server output copied to " << keep << "\n";
  }

  void Stop() {
    for (auto& [id, server] : servers_) {
      if (server->running()) server->Stop();
    }
  }

 private:
  std::string Endpoint(int64_t node) const { return nodes_.at(node) + ":" + std::to_string(port_); }

  // One fault per round: the master or another member killed with
  // SIGKILL, in some rounds with its unsynced bytes cut, restarted after a
  // pause.
  void Fault(int round) {
    const int64_t master = MasterNode();
    int64_t victim = master;
    if (victim < 0 || std::bernoulli_distribution(0.4)(rng_)) {
      victim = std::uniform_int_distribution<int64_t>(1, kNodes)(rng_);
    }
    const bool cut = std::bernoulli_distribution(0.5)(rng_);
    const bool torn = std::bernoulli_distribution(0.5)(rng_);
    // A short pause lets a killed master come back within its own lease
    // and win again; a long one outlasts the lease, and another member
    // takes over.
    const int pause_ms = std::bernoulli_distribution(0.5)(rng_) ? std::uniform_int_distribution<int>(0, 2000)(rng_)
                                                                 : std::uniform_int_distribution<int>(7000, 9000)(rng_);
    ServerProcess* server = servers_.at(victim).get();
    server->Kill();
    std::cerr << "round " << round << ": node " << victim << (victim == master ? " (master)" : "")
              << " killed";
    if (cut) std::cerr << ", " << server->CutUnsynced(torn, &rng_) << " files cut" << (torn ? " (torn)" : "");
    std::cerr << ", restarted after " << pause_ms << " ms\n";
    PumpAll(milliseconds(pause_ms));
    ASSERT_TRUE(server->Start()) << server->output();
  }

  std::unique_ptr<PeerProcess> StartLoad(std::vector<std::string> flags) {
    std::vector<std::string> argv = {ProgramPath("zentor_load"),
                                     "--testing_read_node_config_from_path=" + client_config_, "--minloglevel=2"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    std::string why;
    auto p = PeerProcess::Start(argv, {}, &why);
    EXPECT_NE(p, nullptr) << why;
    return p;
  }

  std::unique_ptr<PeerProcess> StartClient(const std::string& id, bool final_pass) {
    const std::string history = dir_.Path(id + ".hist");
    histories_.push_back(history);
    const int64_t entry = std::uniform_int_distribution<int64_t>(1, kNodes)(rng_);
    std::vector<std::string> flags = {
        "--zentor_endpt=" + Endpoint(entry),
        "--load_history=" + history,
        "--load_client_id=" + id,
        "--load_seed=" + std::to_string(rng_()),
        "--load_keys=" + std::to_string(kKeys),
        "--load_locks=2",
        "--load_op_timeout_ms=8000",
        "--load_session_timeout_secs=40",
    };
    if (final_pass) {
      flags.insert(flags.end(), {"--load_final_pass", "--load_ops=0", "--load_duration_ms=0", "--load_locks=0",
                                 "--load_watches=0"});
    } else {
      flags.insert(flags.end(), {"--load_ops=0", "--load_duration_ms=" + std::to_string(kLoadMsecs)});
    }
    return StartLoad(flags);
  }

  // The process's wait status once it ended, -1 when it did not within
  // `limit`; the servers' output is read meanwhile.
  int WaitProcess(PeerProcess* p, milliseconds limit) {
    const auto end = Clock::now() + limit;
    int status = -1;
    while (!p->Wait(milliseconds(100), &status)) {
      PumpAll(milliseconds(100));
      if (Clock::now() > end) return -1;
    }
    return status;
  }

  // A client ends by itself: its load has a fixed length and every call a
  // time-out. 0: closed its session; 3: lost it (its history ends with a
  // close line).
  void WaitClient(PeerProcess* client) {
    const int status = WaitProcess(client, milliseconds(90000));
    ASSERT_NE(status, -1) << "client did not end:\n" << client->output();
    ASSERT_TRUE(WIFEXITED(status)) << client->output();
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)
        << "exit " << WEXITSTATUS(status) << "\n" << client->output() << Outputs();
  }

  void PumpAll(milliseconds total) {
    const auto end = Clock::now() + total;
    do {
      for (auto& [id, server] : servers_) server->Pump(milliseconds(20));
    } while (Clock::now() < end);
  }

  // The master as a running member's "/lookup_master" names it; -1 when
  // none answers with one.
  int64_t MasterNode() {
    for (auto& [id, server] : servers_) {
      if (!server->running()) continue;
      const CurlReply reply = Curl("GET", "http://" + Endpoint(id) + "/lookup_master");
      stub::ZentorMasterInfo info;
      if (reply.code != 200 || !info.ParseFromString(reply.body) || info.port() == 0) continue;
      for (const auto& [node, ip] : nodes_) {
        if (ip == info.ip_address()) return node;
      }
    }
    return -1;
  }

  void WaitForMaster(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (MasterNode() < 0) {
      ASSERT_LT(Clock::now(), end) << "no master:\n" << Outputs();
      PumpAll(milliseconds(300));
    }
  }

  // Members of the master's Paxos view, from its status page; 0 without a
  // master.
  int ViewSize() {
    const int64_t master = MasterNode();
    if (master < 0) return 0;
    const CurlReply reply = Curl("GET", "http://" + Endpoint(master) + "/");
    std::smatch m;
    static const std::regex view("Paxos View.*?\\[([^\\]]*)\\]");
    if (reply.code != 200 || !std::regex_search(reply.body, m, view)) return 0;
    const std::string members = m[1];
    int n = 0;
    static const std::regex member("(spare )?\\d+");
    for (auto it = std::sregex_iterator(members.begin(), members.end(), member); it != std::sregex_iterator(); ++it) {
      if (!(*it)[1].matched) ++n;
    }
    return n;
  }

  std::string Outputs() const {
    std::string all;
    for (const auto& [id, server] : servers_) {
      const std::string out = server->output();
      all += "--- node " + std::to_string(id) + ":\n" + out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    }
    return all;
  }

  ::tarvex::testing::ScopedTempDir dir_{"zentor_server_cluster"};
  std::mt19937_64 rng_;
  uint16_t port_ = 0;
  std::map<int64_t, std::string> nodes_;
  std::map<int64_t, std::unique_ptr<ServerProcess>> servers_;
  std::string client_config_;
  std::vector<std::string> histories_;
};

TEST(ZentorServerClusterTest, NoAcknowledgedWriteLostThroughKillsRestartsAndPowerLoss) {
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  uint64_t seed = std::random_device()();
  if (const char* replay = getenv(kSeedEnv)) seed = std::stoull(replay);
  int seconds_of_rounds = 90;
  if (const char* s = getenv(kSecondsEnv)) seconds_of_rounds = std::max(1, std::atoi(s));
  std::cerr << "seed " << seed << "\n";
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ClusterRun run(seed);
    run.Form();
    if (!HasFatalFailure()) run.Rounds(seconds_of_rounds);
    if (!HasFatalFailure()) run.FinalCheck();
    run.KeepOnFailure();
    run.Stop();
  }
  if (HasFailure()) std::cerr << "FAILED seed " << seed << "; replay with " << kSeedEnv << "=" << seed << "\n";
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
