// The probes, the default route and the address flush against real tools
// in two network namespaces made here: "node" holds br0 (the bridge that
// bond0 maps to), "peer" the other end of the veth pair. Needs root and
// namespaces; skipped with a message otherwise.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/netutils/bonds.h"
#include "util/netutils/addressing.h"
#include "util/netutils/routes.h"
#include "util/netutils/testing/node_tree.h"
#include "util/netutils/validation.h"
#include "util/utils/exec_util.h"
#include "util/utils/lan_util.h"

namespace util::netutils {
namespace {

using util::utils::Tools;

// Test-network addresses, only inside the test's own namespaces.
constexpr const char* kNodeIp = "198.51.100.1";
constexpr const char* kPeerIp = "198.51.100.2";
constexpr const char* kFreeIp = "198.51.100.3";
constexpr const char* kNodeIp6 = "2001:db8:40::1";
constexpr const char* kPeerIp6 = "2001:db8:40::2";

class Namespaces {
 public:
  Namespaces() : node_("tvx40n" + std::to_string(getpid())), peer_("tvx40p" + std::to_string(getpid())) {}
  ~Namespaces() { Remove(); }
  const std::string& node() const { return node_; }
  const std::string& peer() const { return peer_; }
  // Empty on success, else what failed.
  std::string Make() {
    Remove();
    made_ = true;
    const std::vector<std::vector<std::string>> steps = {
        {"netns", "add", node_},
        {"netns", "add", peer_},
        {"link", "add", "br0", "netns", node_, "type", "veth", "peer", "name", "p0", "netns", peer_},
        {"-n", node_, "link", "set", "lo", "up"},
        {"-n", peer_, "link", "set", "lo", "up"},
        {"-n", node_, "link", "set", "br0", "up"},
        {"-n", peer_, "link", "set", "p0", "up"},
        {"-n", node_, "addr", "add", std::string(kNodeIp) + "/24", "dev", "br0"},
        {"-n", peer_, "addr", "add", std::string(kPeerIp) + "/24", "dev", "p0"},
        {"-n", node_, "-6", "addr", "add", std::string(kNodeIp6) + "/64", "dev", "br0", "nodad"},
        {"-n", peer_, "-6", "addr", "add", std::string(kPeerIp6) + "/64", "dev", "p0", "nodad"},
    };
    for (const auto& s : steps)
      if (auto [out, err] = Ip(s); err) return err.Message();
    return "";
  }
  Result<std::string> Ip(const std::vector<std::string>& args) {
    util::utils::Args a;
    for (const auto& s : args) a.emplace_back(s);
    return util::utils::ExecuteUtils().TimedExecute(10, "/usr/sbin/ip", a);
  }
  std::string PeerMac() {
    std::ifstream in("/dev/null");
    auto [out, err] = Ip({"-n", peer_, "-br", "link", "show", "p0"});
    return util::utils::ExtractMac(out);
  }
  void Remove() {
    if (!made_) return;
    Ip({"netns", "del", node_});
    Ip({"netns", "del", peer_});
  }

 private:
  std::string node_, peer_;
  bool made_ = false;
};

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
    if (!std::filesystem::exists("/usr/bin/arping") || !std::filesystem::exists("/usr/bin/ndisc6"))
      GTEST_SKIP() << "needs iputils-arping and ndisc6";
    if (std::string why = ns_.Make(); !why.empty()) GTEST_SKIP() << "cannot make network namespaces: " << why;
    RegisterNetutilsFlags();
    // Each tool runs inside the node namespace.
    for (const auto& [field, prog] : std::vector<std::pair<std::string*, std::string>>{
             {&Tools().arping, "/usr/bin/arping"}, {&Tools().ndisc6, "/usr/bin/ndisc6"},
             {&Tools().sbin_ip, "/usr/sbin/ip"}}) {
      std::string name = std::filesystem::path(prog).filename();
      tree_.PutRoot("bin/" + name, "#!/bin/sh\nexec /usr/sbin/ip netns exec " + ns_.node() + " " + prog + " \"$@\"\n");
      *field = tree_.Root("bin/" + name);
      chmod(field->c_str(), 0755);
      tree_.runner().Allow(*field);
    }
    tree_.runner().Allow(Tools().timeout);
    util::utils::InterfaceNameToBridgeMap()["bond0"] = "br0";
  }
  void TearDown() override { util::utils::InterfaceNameToBridgeMap().clear(); }
  std::string NodeIp(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-n", ns_.node()};
    a.insert(a.end(), args.begin(), args.end());
    return ns_.Ip(a).first;
  }
  Namespaces ns_;
  testing::NodeTree tree_;
};

TEST_F(NetnsTest, DuplicateAddressesAreFoundWithThePeersMac) {
  std::string mac = ns_.PeerMac();
  ASSERT_FALSE(mac.empty());
  auto [err4, mac4] = CheckForDuplicateIp("bond0", kPeerIp);
  EXPECT_EQ(err4.Message(), std::string("Duplicate IP ") + kPeerIp + " detected for bond0 with MAC address " + mac4);
  EXPECT_EQ(util::utils::ExtractMac(mac4).size(), 17u);
  EXPECT_EQ(strcasecmp(mac4.c_str(), mac.c_str()), 0) << mac4 << " vs " << mac;
  auto [err6, mac6] = CheckForDuplicateIp("bond0", kPeerIp6);
  EXPECT_EQ(strcasecmp(mac6.c_str(), mac.c_str()), 0) << err6.Message();
  EXPECT_NE(err6.Message().find("with MAC address"), std::string::npos);
  auto [free4, none] = CheckForDuplicateIp("bond0", kFreeIp);
  EXPECT_FALSE(free4) << free4.Message();
  EXPECT_EQ(none, "");
}

TEST_F(NetnsTest, DefaultRouteGatewayAndFlush) {
  ASSERT_FALSE(SetDefaultRoute("bond0", kPeerIp, false));
  EXPECT_NE(NodeIp({"route", "show", "default"}).find(std::string("default via ") + kPeerIp + " dev br0"),
            std::string::npos);
  EXPECT_EQ(GetLocalNodeGateway("br0").first, kPeerIp);
  ASSERT_FALSE(FlushInterfaceAddrs("br0"));
  std::string addrs = NodeIp({"addr", "show", "dev", "br0"});
  EXPECT_EQ(addrs.find(kNodeIp), std::string::npos) << addrs;
  EXPECT_EQ(addrs.find(kNodeIp6), std::string::npos) << addrs;
  EXPECT_TRUE(GetLocalNodeGateway("br0").second) << "the route went with the address";
}

}  // namespace
}  // namespace util::netutils
