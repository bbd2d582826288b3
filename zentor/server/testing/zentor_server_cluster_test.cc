// Three zentor_server processes on 127.0.0.1 to .3 (one port each address,
// own data directories, peers from the endpoint files the test writes) form
// one cluster over Paxos and run seeded rounds of zentor_load clients while
// members are killed with SIGKILL and restarted, some after a power-loss
// cut (cluster_run.h). zentor_history_check over every client's history
// must hold: no acknowledged write lost, no stale read, never two lock
// holders. Another row cuts masters off with the drop setting; as root three
// more run: each server in a network namespace of its own with nftables
// cutting masters off, and peers found through a private avahi daemon
// instead of endpoint files; and each server's data directory on a small
// tmpfs of its own that the rounds fill.
//
// ZENTOR_CLUSTER_TEST_SEED replays a run (the same rounds, faults and
// clients' seeds; timings differ); the seed is printed first and again on
// failure. ZENTOR_CLUSTER_TEST_SECONDS sets how long the rounds of
// every row go on (default 90; 60 with cut-offs, 30 over avahi, 25 with
// full disks);
// ZENTOR_CLUSTER_TEST_KEEP_DIR names a directory that gets the
// histories and server output of a failed run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/net/avahi_harness.h"
#include "testing/net/peer_process.h"
#include "util/storage/proto_file_util.h"
#include "zentor/server/address_manager/address_manager.h"
#include "zentor/server/testing/cluster_run.h"
#include "zentor/server/testing/namespace_network.h"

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

// `formed`, when set, runs once the cluster has formed.
void RunCluster(ClusterRun::Options options, int seconds_of_rounds, const std::function<void()>& formed = nullptr) {
  const uint64_t seed = SeedFrom(kSeedEnv);
  std::cerr << "seed " << seed << "\n";
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ClusterRun run(seed, std::move(options));
    run.Form();
    if (formed && !::testing::Test::HasFatalFailure()) formed();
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

// A server given a member's node id by mistake (node 2 again, at
// 127.0.0.4, with the members' files): it finds node 2 answering at the
// address the cluster configuration records, says so, and leaves that
// record alone, so every member keeps reaching the real node 2.
TEST(ZentorServerClusterTest, AServerGivenAMembersNodeIdTakesNotItsPlace) {
  ClusterRun run(SeedFrom(kSeedEnv), BaseOptions());
  run.Form();
  if (::testing::Test::HasFatalFailure()) return;
  ServerProcess* stray = run.StartStray(2, "127.0.0.4");
  ASSERT_NE(stray, nullptr);
  const std::string said = "Another server answers as node 2 at 127.0.0.2:" + std::to_string(stray->port());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stray->output().find(said) == std::string::npos && std::chrono::steady_clock::now() < end) {
    run.Wait(std::chrono::milliseconds(500));
  }
  EXPECT_NE(stray->output().find(said), std::string::npos) << stray->output();
  // Time for the members to see any configuration it would have written.
  run.Wait(std::chrono::seconds(10));
  for (int64_t node : {1, 2, 3}) {
    SCOPED_TRACE("node " + std::to_string(node));
    std::string error;
    auto map = ProtoFileUtil::LoadProtoFromFile<ZentorEndpointProto>(
        AddressManager::EndpointFilePath(run.member(node)->log_dir()), false, &error);
    ASSERT_NE(map, nullptr) << error;
    ASSERT_TRUE(map->endpoint_map().count(2));
    EXPECT_EQ(map->endpoint_map().at(2), "127.0.0.2:" + std::to_string(stray->port()));
    EXPECT_EQ(run.member(node)->output().find("Another server answers as node"), std::string::npos);
  }
  run.Finish();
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

// As root: each server in a network namespace of its own, on a bridge the
// test (clients, status pages) reaches; a cut-off master gets an nftables
// table in its namespace that drops everything on its link, so that no
// peer or client reaches it and its lease renewal fails.
TEST(ZentorServerClusterTest, NamespacesWithNftablesCuttingTheMasterOff) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces and nftables)";
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  std::string why;
  auto network = NamespaceNetwork::Create({1, 2, 3}, &why);
  ASSERT_NE(network, nullptr) << why;
  std::cerr << "namespaces " << network->namespace_name(1) << " to " << network->namespace_name(3) << ", test host "
            << network->host_address() << "\n";
  ClusterRun::Options o = BaseOptions();
  o.addresses = network->addresses();
  // Each server's own address is the one of its namespace's link.
  o.server_flags = {"--zentor_use_actual_ip_in_unit_test_mode"};
  NamespaceNetwork* n = network.get();
  o.command_prefix = [n](int64_t node) { return n->CommandPrefix(node); };
  o.client_command_prefix = n->HostCommandPrefix();
  o.cut_off = [n](ServerProcess* server) {
    std::string why;
    const bool cut = n->CutOff(server->node_id(), &why);
    EXPECT_TRUE(cut) << why;
    return cut;
  };
  o.heal = [n](ServerProcess* server) {
    std::string why;
    const bool healed = n->Heal(server->node_id(), &why);
    EXPECT_TRUE(healed) << why;
    return healed;
  };
  RunCluster(std::move(o), SecondsOfRounds(60));
}

// As root: every server's data directory on a small tmpfs of its own; each
// round fills a member's (often the master's) under load: it ends itself
// naming the file and the error, the others go on serving, and freed it
// restarts and catches up.
TEST(ZentorServerClusterTest, NoAcknowledgedWriteLostThroughFullDisks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (tmpfs mounts)";
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  ClusterRun::Options o = BaseOptions();
  o.data_dir_bytes = 64 << 20;
  RunCluster(std::move(o), SecondsOfRounds(25));
}

// As root: peers and the master found through a private avahi daemon (the
// servers' zeroconf on its message bus) instead of the endpoint files.
TEST(ZentorServerClusterTest, PeersFoundThroughAvahi) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a private avahi daemon in its own namespaces)";
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  std::string why;
  auto avahi = ::tarvex::testing::AvahiHarness::Start(&why);
  ASSERT_NE(avahi, nullptr) << why;
  ClusterRun::Options o = BaseOptions();
  o.endpoint_files = false;
  o.server_env = {"DBUS_SYSTEM_BUS_ADDRESS=" + avahi->bus_address()};
  const std::map<int64_t, std::string> addresses = o.addresses;
  // The daemon holds what the servers published: a master record of the
  // cluster and a view record of every member.
  RunCluster(std::move(o), SecondsOfRounds(30), [&] {
    std::vector<std::string> lines;
    auto published = [&] {
      lines = avahi->BrowseResolved();
      auto has = [&](const std::string& service, const std::string& ip) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.find(";" + service + "-") != std::string::npos &&
                 line.find("\"ipaddr=" + ip + "\"") != std::string::npos;
        });
      };
      bool master = false;
      bool members = true;
      for (const auto& [id, ip] : addresses) {
        master = master || has("zentor_master_1", ip);
        members = members && has("zentor_paxos_view_1", ip);
      }
      return master && members;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool found = false;
    while (!(found = published()) && std::chrono::steady_clock::now() < end) {
    }
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_TRUE(found) << "avahi records of the cluster after 30 s:\n" << all;
    std::cerr << all;
  });
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
