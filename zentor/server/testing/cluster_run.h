// A three-node coordination cluster of zentor_server processes for the
// cluster tests, and the seeded rounds of load and faults run against it.
//
// Form starts the servers (node 1 forms the cluster; the master grows the
// view once the others registered), stores the cluster configuration that
// names them, and waits until the master's view holds all three. Each round
// starts zentor_load clients (sessions, keys, watches, locks; every call in
// a history file) and hits the cluster with one fault drawn from the seed:
// a member killed with SIGKILL (in some rounds its unsynced bytes cut, a
// power loss) and restarted after a short or a long pause; the master
// stopped (SIGSTOP) past its lease while another member takes over, then
// resumed until it ends itself, and restarted; when the test gives a
// way to do it, the master cut off from its peers until it ends itself,
// then healed and restarted; with data directories of their own size, a
// member's disk filled until it ends itself, then freed and the member
// restarted. FinalCheck reads every key once more and runs
// zentor_history_check over every history.
//
// Threads: one test thread; the servers' output is read while the run
// waits. Failures are gtest failures of the calling test. No callbacks
// outlive a call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"
#include "testing/net/test_certs.h"
#include "testing/net/peer_process.h"
#include "zentor/server/testing/server_process.h"
#include "zentor/server/testing/small_disk.h"

namespace tarvex::zentor::server::testing {

class ClusterRun {
 public:
  struct Options {
    // Node id to the address its server binds (all on one port).
    std::map<int64_t, std::string> addresses = {{1, "127.0.0.1"}, {2, "127.0.0.2"}, {3, "127.0.0.3"}};
    // Peers from the endpoint files the run writes and the in-process
    // zeroconf of each server; false: from the zeroconf service the servers'
    // environment names (no endpoint files).
    bool endpoint_files = true;
    // For each server: more flags, environment entries and a command prefix.
    std::vector<std::string> server_flags;
    std::vector<std::string> server_env;
    std::function<std::vector<std::string>(int64_t node)> command_prefix;
    // Words run before the test's own clients and page reads.
    std::vector<std::string> client_command_prefix;
    // Cuts a member off from its peers (and heals it); when set, some
    // rounds cut the master off instead of killing a member. Return false
    // on failure (a gtest failure is added).
    std::function<bool(ServerProcess* server)> cut_off;
    std::function<bool(ServerProcess* server)> heal;
    // Every server and the clients get openssl-made credentials (one CA, the
    // servers' common name), so peers and clients speak mutual TLS over
    // gRPC.
    bool tls = true;
    // Where a failed run's histories and server output go (empty: nowhere).
    std::string keep_dir;
    // Above 0 (root only): every server's data directory is a tmpfs of this
    // many bytes, and every round fills a member's (often the master's): its
    // next write fails with ENOSPC and it must end itself with a line that
    // names the file and the error; restarted while still full it must end
    // again, not report itself ready; freed, it restarts and catches up.
    int64_t data_dir_bytes = 0;
  };

  ClusterRun(uint64_t seed, Options options);
  ~ClusterRun();

  void Form();
  // Rounds until `seconds_of_rounds` have passed (at least one).
  void Rounds(int seconds_of_rounds);
  void FinalCheck();
  // Copies histories and server output to keep_dir when the test failed;
  // then stops the servers.
  void Finish();
  // After Form: one more server with the members' files and credentials,
  // bound to `address` as node `node_id` (a server given a member's id by
  // mistake). Null, with a gtest failure, when it did not start.
  ServerProcess* StartStray(int64_t node_id, const std::string& address);
  ServerProcess* member(int64_t node) { return servers_.at(node).get(); }
  // Reads every server's output for this long.
  void Wait(std::chrono::milliseconds total) { PumpAll(total); }

 private:
  std::string Endpoint(int64_t node) const;
  void Kill(int round, int64_t master);
  void CutOff(int round, int64_t master);
  void PauseMaster(int round, int64_t master);
  void FillDisk(int round, int64_t master);
  // Reads the other servers' output until `until`; with `until_end`, only
  // until `server` ends by itself. True when it ended.
  bool WatchOthers(ServerProcess* server, std::chrono::steady_clock::time_point until, bool until_end);
  std::unique_ptr<PeerProcess> StartLoad(std::vector<std::string> flags);
  // `load_msecs`: the length of its load (0: the rounds' own).
  std::unique_ptr<PeerProcess> StartClient(const std::string& id, bool final_pass, int load_msecs = 0);
  int WaitProcess(PeerProcess* p, std::chrono::milliseconds limit);
  void WaitClient(PeerProcess* client);
  void PumpAll(std::chrono::milliseconds total);
  // The master node and, when asked, its status page.
  int64_t MasterNode(std::string* page = nullptr);
  void WaitForMaster(std::chrono::milliseconds limit);
  int ViewSize();
  std::string Outputs() const;

  // Writes the credentials of a node or client into `dir`.
  void InstallCredentials(const std::string& dir);

  const Options options_;
  std::unique_ptr<::tarvex::testing::TestCertificates> certs_;
  std::map<std::string, ::tarvex::testing::TestCertificates::Pair> pairs_;
  ::tarvex::testing::ScopedTempDir dir_{"zentor_cluster"};
  // The data directories' own file systems (data_dir_bytes): unmounted
  // after the servers stopped, before dir_ goes.
  std::map<int64_t, std::unique_ptr<SmallDisk>> disks_;
  std::mt19937_64 rng_;
  uint16_t port_ = 0;
  uint16_t grpc_port_ = 0;
  std::map<int64_t, std::unique_ptr<ServerProcess>> servers_;
  std::vector<std::unique_ptr<ServerProcess>> strays_;
  std::string client_config_;
  // The clients' credentials and gRPC port (with Options::tls).
  std::vector<std::string> client_flags_;
  std::vector<std::string> histories_;
  // The member whose disk the last round filled.
  int64_t last_filled_ = -1;
};

// The seed of a run: the variable's value when set, else a fresh one.
uint64_t SeedFrom(const char* env_name);

}  // namespace tarvex::zentor::server::testing
