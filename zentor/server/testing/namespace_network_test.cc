// The namespace network of the root rows: who reaches whom before, during
// and after a cut-off, and nothing of it left once it is gone. A TCP
// connect to a closed port is the probe: "refused" proves the SYN got
// there and the reset came back; a dropped packet times out.
#include "zentor/server/testing/namespace_network.h"

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/net/peer_process.h"

namespace tarvex::zentor::server::testing {
namespace {

constexpr int64_t kHost = 0;

// A connect from `from`'s namespace (kHost: the test side's) to `address`.
bool Reaches(const NamespaceNetwork& n, int64_t from, const std::string& address) {
  std::vector<std::string> argv = from == kHost ? n.HostCommandPrefix() : n.CommandPrefix(from);
  argv.insert(argv.end(), {"timeout", "1", "bash", "-c", "exec 3<>/dev/tcp/$0/9", address});
  std::string why;
  auto p = ::tarvex::testing::PeerProcess::Start(argv, {}, &why);
  if (!p) return false;
  int status = -1;
  p->WaitForLine(std::regex("refused"), std::chrono::seconds(5));
  p->Wait(std::chrono::seconds(5), &status);
  return status == 0 || p->output().find("refused") != std::string::npos;
}

std::string Address(const NamespaceNetwork& n, int64_t node) {
  return node == kHost ? n.host_address() : n.addresses().at(node);
}

std::string Listed(const std::vector<std::string>& argv) {
  std::string out;
  auto p = ::tarvex::testing::PeerProcess::Start(argv, {}, &out);
  if (!p) return out;
  p->WaitForLine(std::regex("\\x01never"), std::chrono::seconds(10));
  p->Wait(std::chrono::seconds(5));
  return p->output();
}

TEST(NamespaceNetworkTest, NodesReachEachOtherUntilOneIsCutOffAndNothingStaysBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces, nftables)";
  std::string why;
  auto network = NamespaceNetwork::Create({1, 2, 3}, &why);
  ASSERT_NE(network, nullptr) << why;
  const std::vector<int64_t> all = {kHost, 1, 2, 3};
  const std::string base = "zcn" + std::to_string(getpid());

  auto expect_reach = [&](int64_t cut) {
    for (int64_t from : all) {
      for (int64_t to : all) {
        if (from == to && from == kHost) continue;
        const bool want = cut < 0 || (from != cut && to != cut) || from == to;
        EXPECT_EQ(Reaches(*network, from, Address(*network, to)), want)
            << "from " << from << " to " << to << (cut < 0 ? "" : ", node " + std::to_string(cut) + " cut off");
      }
    }
  };
  {
    SCOPED_TRACE("formed");
    expect_reach(-1);
  }
  ASSERT_TRUE(network->CutOff(2, &why)) << why;
  {
    SCOPED_TRACE("node 2 cut off");
    expect_reach(2);
    EXPECT_TRUE(Reaches(*network, 2, "127.0.0.1")) << "its loopback stays";
  }
  ASSERT_TRUE(network->Heal(2, &why)) << why;
  {
    SCOPED_TRACE("healed");
    expect_reach(-1);
  }
  EXPECT_FALSE(network->Heal(2, &why)) << "a second heal has no table to delete";

  network.reset();
  const std::string namespaces = Listed({"ip", "netns", "list"});
  EXPECT_EQ(namespaces.find(base + "_"), std::string::npos) << namespaces;
  // The machine's own namespace never got a link of the network.
  const std::string links = Listed({"ip", "-o", "link", "show"});
  EXPECT_EQ(links.find(base), std::string::npos) << links;
}

// What a killed run left is deleted by the next Create; a running test's
// namespaces are not touched.
TEST(NamespaceNetworkTest, CreateDeletesWhatAKilledRunLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces, nftables)";
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string left = "zcn" + std::to_string(dead);
  const std::string running = "zcn" + std::to_string(getppid()) + "_7";
  std::string why;
  for (const std::string& name : {left + "_h", left + "_1", running}) {
    ASSERT_TRUE(RunToEnd({"ip", "netns", "add", name}, &why)) << why;
  }
  auto network = NamespaceNetwork::Create({1}, &why);
  ASSERT_NE(network, nullptr) << why;
  const std::string namespaces = Listed({"ip", "netns", "list"});
  EXPECT_EQ(namespaces.find(left + "_"), std::string::npos) << namespaces;
  EXPECT_NE(namespaces.find(running), std::string::npos) << namespaces;
  EXPECT_TRUE(RunToEnd({"ip", "netns", "del", running}, &why)) << why;
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
