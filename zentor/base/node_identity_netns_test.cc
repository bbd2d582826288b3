// The node identity and the configuration's local address against real
// interfaces in a network namespace made here with `ip`: bond0 enslaved to
// the bridge br0, the VLAN interface bond0.100 and a docker0 that is never
// chosen. Where the kernel lacks the dummy or VLAN link types, veth pairs of
// the same names stand in. Needs root (CI runs as root).
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "configs/cluster_config.h"
#include "configs/node_identity.h"
#include "configs/testing/fixtures.h"
#include "open_util/net/net_interface_info.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/misc/process_util.h"
#include "zentor/base/utils.h"

namespace tarvex::zentor {
namespace {

// Runs the tool by absolute path and returns its result, 0 meaning success. Its output is captured
// only to be dropped.
int Ip(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/sbin/ip");
  std::string out, err;
  return util::misc::UncheckedSystemCall(args, true, "", &out, &err);
}

class Namespace {
 public:
  // The process id keeps test processes running at the same time from sharing a namespace.
  Namespace() : name_("tvx66n" + std::to_string(getpid())) {}
  ~Namespace() {
    if (made_) Ip({"netns", "del", name_});
  }
  // Empty on success, else the step that failed.
  std::string Make() {
    // Clears a leftover of the same name from a run that ended early. Usually there is none, so
    // the result is ignored.
    Ip({"netns", "del", name_});
    made_ = Ip({"netns", "add", name_}) == 0;
    if (!made_) return "netns add";
    // Puts "-n" and the name in front, so {"link", "set", "lo", "up"} acts inside the namespace
    // while this process stays outside it.
    auto in = [this](std::vector<std::string> args) {
      args.insert(args.begin(), {"-n", name_});
      return Ip(args) == 0;
    };
    if (!in({"link", "add", "bond0", "type", "dummy"})) {
      used_stand_ins_ = true;
      if (!in({"link", "add", "bond0", "type", "veth", "peer", "name", "bond0p"})) return "bond0";
    }
    if (!in({"link", "add", "link", "bond0", "name", "bond0.100", "type", "vlan", "id", "100"})) {
      used_stand_ins_ = true;
      if (!in({"link", "add", "bond0.100", "type", "veth", "peer", "name", "vlanp"})) return "vlan";
    }
    if (!in({"link", "add", "docker0", "type", "veth", "peer", "name", "dockerp"})) return "docker0";
    // Order matters: br0 must exist before bond0 can join it. docker0 gets an address in the same
    // /24 as br0, so choosing it by mistake would show up as 203.0.113.77.
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "br0", "type", "bridge"},
        {"link", "set", "bond0", "master", "br0"},
        {"link", "set", "lo", "up"},
        {"link", "set", "bond0", "up"},
        {"link", "set", "br0", "up"},
        {"link", "set", "bond0.100", "up"},
        {"link", "set", "docker0", "up"},
        {"addr", "add", "203.0.113.10/24", "dev", "br0"},
        {"addr", "add", "198.51.100.10/24", "dev", "bond0.100"},
        {"addr", "add", "203.0.113.77/24", "dev", "docker0"},
    };
    // Stops at the first failure and names it by its first two words and its last, so enslaving
    // bond0 reads "link set br0".
    for (const auto& step : steps)
      if (!in(step)) return step[0] + " " + step[1] + " " + step.back();
    return "";
  }
  const std::string& name() const { return name_; }
  bool used_stand_ins() const { return used_stand_ins_; }

 private:
  std::string name_;
  bool made_ = false;
  bool used_stand_ins_ = false;
};

TEST(NodeIdentityNetnsTest, LocalAddressOnRealInterfaces) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  Namespace ns;
  const std::string failed = ns.Make();
  ASSERT_EQ(failed, "") << "could not set up the namespace";
  if (ns.used_stand_ins()) std::cerr << "kernel lacks dummy/vlan links: veth stand-ins used\n";

  testing::ScopedTempDir dir("node_identity_netns");
  // The stream is closed before chmod, so the script is complete and no longer open for writing
  // when it is run.
  auto script = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir.Path(name)) << "#!/bin/sh\n" << body << "\n";
    chmod(dir.Path(name).c_str(), 0755);
  };
  script("primary_interface_name.sh", "echo bond0");
  script("get_bond_bridge_mapping.sh", "echo bond0:br0");
  script("get_ip_preference.sh", "echo 1");
  std::ofstream(dir.Path("node_id.json")) << "{\"id\": 1}";
  // The paths must be in place before the identity is installed. reset.json and disaggregate.json
  // are named but not created.
  Utils::SetNodePathsForTesting({dir.path(), dir.Path("node_id.json"), dir.Path("reset.json"),
                                 dir.Path("disaggregate.json")});
  Utils::InstallNodeIdentity();

  std::string non_vip, bridged_local, vlan_local, vlan_base;
  int32_t vlan_id = -1;
  // setns moves only the calling thread, so the lookups run in a thread of their own and the main
  // thread never leaves the host's namespace.
  std::thread inside([&] {
    const int fd = open(("/var/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    // A fatal assertion here returns from the lambda only. The results then keep their initial
    // values, and the checks after the join fail too.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
    close(fd);
    // Done after entering the namespace, so that the lookups below work on its interfaces; the
    // same call after the join does this for the host's.
    net::NetInterfaceInfo::GetInterfaceMap(true);
    non_vip = Utils::GetNonVipIpAddress();
    // The configuration puts the address on bond0, but in the namespace br0 holds it, so the
    // lookup has to follow the bond0:br0 mapping.
    auto bridged = std::make_shared<configs::ClusterConfig>(
        "cluster_config",
        configs::testing::ParseConfig(
            "node_vec { id: 1 ip: \"203.0.113.10\" node_interface_vec { id: 1 interface_name: \"bond0\" "
            "interface_role: 1 ip_config_vec { ip: \"203.0.113.10\" subnet { ip: \"203.0.113.0\" "
            "netmask_bits: 24 } } } }"),
        1);
    bridged_local = bridged->ComputeLocalIp(true, true).IpAddrStr(false);
    auto vlan = std::make_shared<configs::ClusterConfig>(
        "cluster_config",
        configs::testing::ParseConfig(
            "node_vec { id: 1 node_interface_vec { id: 1 interface_name: \"bond0.100\" interface_role: 1 "
            "ip_config_vec { ip: \"198.51.100.10\" subnet { ip: \"198.51.100.0\" "
            "netmask_ip4: \"255.255.255.0\" } } } }"),
        1);
    vlan_local = vlan->ComputeLocalIp(true, false).IpAddrStr(false);
    vlan_base = vlan->primary_iface_base();
    vlan_id = vlan->primary_iface_vlan_id();
  });
  inside.join();
  net::NetInterfaceInfo::GetInterfaceMap(true);
  // Process-wide state is put back before the checks, so a failed one leaves nothing behind for
  // later tests.
  configs::SetNodeIdentity(nullptr);
  Utils::SetNodePathsForTesting(Utils::DefaultNodePaths());

  // The bridge of the primary bond wins over the VLAN; docker0 never counts.
  EXPECT_EQ(non_vip, "203.0.113.10");
  // The primary interface's address is its bridge's.
  EXPECT_EQ(bridged_local, "203.0.113.10");
  EXPECT_EQ(vlan_local, "198.51.100.10");
  EXPECT_EQ(vlan_base, "bond0");
  EXPECT_EQ(vlan_id, 100);
}

}  // namespace
}  // namespace tarvex::zentor
