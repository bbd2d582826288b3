/*
 * Runs the first boots and queries of the ESX, Hyper-V, Trevan, Corvath and Lanthor platform
 * classes against a faked network layer. The fixture replaces entries of VmNetwork() with lambdas
 * that append one text line per change to calls_ and answer from env_ and duplicate_. A typical
 * test writes a network config, describes the guest with Env(), clears calls_, runs a first boot
 * and compares the recorded lines, so both the arguments and the order of the calls are checked.
 * The table of fakes, the config path and the mock model are shared by the whole process, which is
 * why TearDown restores them.
 */
#include "util/hal/platform_virtualrobo_esx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/goflag/goflag.h"
#include "util/hal/platform.h"
#include "util/hal/platform_apis.h"
#include "util/hal/platform_lanthoronprem_common.h"
#include "util/hal/platform_virtual_corvath.h"
#include "util/hal/platform_virtual_trevan.h"
#include "util/hal/product_functions.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/setup.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using util::utils::ovf::Adapter;
using util::utils::ovf::Property;

// Records the network library's calls; answers from the test's tables.
class EsxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformLayer();  // as the programs' start-up does
    std::string err;
    // TrevanGatewayBringUp captures stderr to look for a log message, so the log has to go there.
    goflag::CommandLine().Set("logtostderr", "true", &err);
    // Only the path is set; the file does not exist yet. Until a test writes it, EsxNicSlotOrder
    // takes the OVF branch.
    SetNetworkConfigJsonFilePathForTest(tree_.Root("network_config.json"));
    SetMockProductModelIdForTest(101);  // the ESX virtual robo
    VmNetworkOps& o = VmNetwork();
    // An unset env_ plays a failed read. Otherwise the code under test gets its own copy and can't
    // alter the fixture's.
    o.GetOvfEnv = [this]() -> Result<std::shared_ptr<util::utils::ovf::Result>> {
      if (!env_) return {nullptr, Error::New("vmtoolsd failed")};
      return {std::make_shared<util::utils::ovf::Result>(*env_), Error()};
    };
    o.ConfigureDhcp = [this](const std::string& n) {
      calls_.push_back("dhcp " + n);
      return Error();
    };
    // Records the call before judging it, so a rejected call shows up too. Empty values leave
    // their separators behind: with address, mask and gateway empty, four spaces stand between the
    // name and 1500.
    o.ValidateAndConfigureNetwork = [this](const std::string& n, const std::string& ip, const std::string& mask,
                                           const std::string& gw, int mtu, int mode, bool reset, bool dhcp) {
      calls_.push_back("static " + n + " " + ip + " " + mask + " " + gw + " " + std::to_string(mtu) + " " +
                       std::to_string(mode) + (reset ? " reset" : "") + (dhcp ? " dhcp" : ""));
      return ip.empty() ? Error::New("Parameter missing.") : Error();
    };
    o.SetDefaultRoute = [this](const std::string& n, const std::string& gw, bool persist) {
      calls_.push_back("route " + n + " " + gw + (persist ? " persist" : ""));
      return Error();
    };
    // The reset is the visible trace of IsDuplicateIp, since the duplicate check below records
    // nothing.
    o.ResetInterface = [this](const std::string& n) {
      calls_.push_back("reset " + n);
      return Error();
    };
    o.CheckForDuplicateIp = [this](const std::string& n, const std::string& ip) {
      // Tested ahead of the comparison, so an empty address is an error even while duplicate_ is
      // empty as well. This is what makes the ESX bring-up skip the primary when no data address
      // is given.
      if (ip.empty()) return Error::New("Parameter missing. Device '" + n + "' IP ''");
      return ip == duplicate_ ? Error::New("Duplicate IP " + ip) : Error();
    };
    o.GetLanInfoForMacAddress = [](const std::string& mac) -> std::shared_ptr<util::utils::LanInterfaceInfo> {
      // The names do not follow the unit numbers: the address used for unit 7 is eth2 and the one
      // for unit 8 is eth0. An expected order that starts with eth2 thus depends on the MAC
      // lookup.
      static const std::map<std::string, std::string> names = {
          {"00:50:56:00:00:07", "eth2"}, {"00:50:56:00:00:08", "eth0"}, {"00:50:56:00:00:01", "eth1"}};
      auto it = names.find(mac);
      if (it == names.end()) return nullptr;
      auto info = std::make_shared<util::utils::LanInterfaceInfo>();
      info->Name = it->second;
      info->MacAddress = mac;
      return info;
    };
    // Four NICs in name order, which is the order the code falls back to for those that are not
    // bond slaves.
    o.GetPhysicalNicInfo = [] {
      util::utils::NicInfo nics;
      for (const char* n : {"eth0", "eth1", "eth2", "eth3"}) {
        auto nic = std::make_shared<util::utils::Nic>();
        nic->Name = n;
        nics.NicList.push_back(nic);
      }
      nics.NumOfNic = 4;
      return nics;
    };
    // Yields the same "mac-eth2" form that Bonds() writes to the config, so saved slaves can be
    // matched to the NICs.
    o.GetMacAddress = [](const std::string& n) { return "mac-" + n; };
    o.CreatePhysicalIfCfg = [this](const std::string& n) {
      calls_.push_back("ifcfg " + n);
      return Error();
    };
    o.CreatePhysicalIfCfgWithIp = [this](const std::string& n, const std::string& ip, const std::string& prefix,
                                         const std::string& gw) {
      calls_.push_back("ifcfg " + n + " " + ip + "/" + prefix + " " + gw);
      return Error();
    };
  }
  // The fakes capture this, so leaving them installed would let later code call into a destroyed
  // fixture.
  void TearDown() override {
    ResetVmNetworkForTest();
    SetNetworkConfigJsonFilePathForTest("");
    SetMockProductModelIdForTest(-1);
  }
  void Env(std::vector<Property> props, std::vector<Adapter> adapters = {}) {
    // Starts from an empty result, so nothing of an earlier case's properties or adapters remains.
    env_ = util::utils::ovf::Result();
    env_->PropertySection.Properties = std::move(props);
    env_->EthAdapterSection.Adapters = std::move(adapters);
  }
  // The primary bond0 and the secondary bond1.
  void Bonds() {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the code under test reads it.
    std::ofstream(tree_.Root("network_config.json"))
        << R"({"networkConfig":{"bondInfo":[)"
           R"({"bondName":"bond0","bondType":"primary","bondSlave":{"eth2":{"bondSlaveMac":"mac-eth2"},"eth3":{"bondSlaveMac":"mac-eth3"}}},)"
           R"({"bondName":"bond1","bondType":"secondary","bondSlave":{"eth1":{"bondSlaveMac":"mac-eth1"}}}]}})";
  }
  util::netutils::testing::NodeTree tree_;
  // No value means the environment can't be read; an empty Result means it was read but holds no
  // properties.
  std::optional<util::utils::ovf::Result> env_;
  // The one address that the fake duplicate check reports as taken.
  std::string duplicate_;
  // Recorded calls in the order they were made. Tests clear it between runs, otherwise the lines
  // of one case would count towards the next.
  Strings calls_;
};

// Covers each way through configureVmNetworkOnEsx that a readable environment can take, then the
// unreadable one. In the duplicate case the reset of bond0 is recorded but neither a static setup
// nor a route follows, while the secondary is still configured.
TEST_F(EsxTest, BringUp) {
  struct Case {
    const char* what;
    std::vector<Property> props;
    std::string duplicate;
    Strings calls;
  } cases[] = {
      {"no properties: DHCP", {}, "", {"dhcp bond0"}},
      {"a key in the wrong case is unknown", {{"dataip", "10.0.0.5"}}, "", {"dhcp bond0"}},
      {"data only: static primary and route; the secondary is still handed empty values",
       {{"dataIp", "10.0.0.5"}, {"dataNetmask", "255.255.255.0"}, {"dataGateway", "10.0.0.1"}},
       "",
       {"reset bond0", "static bond0 10.0.0.5 255.255.255.0 10.0.0.1 1500 1 reset", "route bond0 10.0.0.1 persist",
        "static bond1    1500 1 reset"}},
      {"a duplicate data address leaves the primary alone",
       {{"dataIp", "10.0.0.5"}, {"dataNetmask", "255.255.255.0"}, {"secondaryIp", "10.1.0.5"}},
       "10.0.0.5",
       {"reset bond0", "static bond1 10.1.0.5   1500 1 reset"}},
      {"only a secondary address: no DHCP",
       {{"secondaryIp", "10.1.0.5"}, {"secondaryNetmask", "24"}},
       "",
       {"reset bond0", "static bond1 10.1.0.5 24  1500 1 reset"}},
  };
  // Makes bond0 the primary and bond1 the secondary interface that the expected lines refer to.
  Bonds();
  for (const auto& c : cases) {
    calls_.clear();
    Env(c.props);
    duplicate_ = c.duplicate;
    // An Error tests true when it is set, so EXPECT_FALSE means success. This method drops the
    // bring-up's errors, so the recorded calls are the stronger check.
    EXPECT_FALSE(PlatformVirtualRoboEsx().PerformFirstBootOp()) << c.what;
    EXPECT_EQ(calls_, c.calls) << c.what;
  }
  // No environment: DHCP, and the read failure is the bring-up's answer.
  env_.reset();
  calls_.clear();
  // Calls the free function, because PerformFirstBootOp would log this error and return success.
  EXPECT_EQ(configureVmNetworkOnEsx().Message(), "vmtoolsd failed");
  EXPECT_EQ(calls_, Strings{"dhcp bond0"});
}

TEST_F(EsxTest, NicOrderFromTheOvfAdapters) {
  // Units are listed as 3, 8, 7 to show that the position does not count. Unit 7 gives eth2 and
  // unit 8 gives eth0; eth1 and eth3 follow in NIC order.
  Env({}, {{"00:50:56:00:00:01", "other", 3}, {"00:50:56:00:00:08", "sec", 8}, {"00:50:56:00:00:07", "data", 7}});
  EXPECT_EQ(PlatformVirtualRoboEsx().GetNicSlotOrder(), (Strings{"eth2", "eth0", "eth1", "eth3"}));
  // Both MAC addresses are known, so the first adapter fills the primary slot and the second one
  // hits the check for a repeated unit.
  Env({}, {{"00:50:56:00:00:07", "data", 7}, {"00:50:56:00:00:01", "data2", 7}});
  try {
    EsxNicSlotOrder();
    // Reached only if nothing was thrown; without it a missing fatal error would let the test
    // pass.
    ADD_FAILURE() << "no fatal error";
  } catch (const util::utils::FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Device name should be empty. There are multiple adapters with the same unit number: "
              "[{MacAddr:00:50:56:00:00:07 Network:data Unit:7} {MacAddr:00:50:56:00:00:01 Network:data2 Unit:7}]");
  }
  // The same unknown MAC address is fatal for the NIC order but an ordinary error from
  // getLanInfoForNetworkUnitNumber, as the last check shows.
  Env({}, {{"00:50:56:00:00:99", "data", 7}});
  EXPECT_THROW(EsxNicSlotOrder(), util::utils::FatalError);
  EXPECT_EQ(getLanInfoForNetworkUnitNumber(8).second.Message(),
            "Could not find OVF adapter entry for interface unit number 8\n");
  EXPECT_EQ(getLanInfoForNetworkUnitNumber(7).second.Message(),
            "Could not find interface info for mac address 00:50:56:00:00:99\n");
}

TEST_F(EsxTest, NicOrderFromThePreviousBonds) {
  Bonds();
  env_.reset();  // not read once the file exists
  // Both leading names are bond0's slaves. That leaves no slot for bond1's eth1, which falls in
  // behind eth0 with the remaining NICs.
  EXPECT_EQ(PlatformVirtualRoboEsx().GetNicSlotOrder(), (Strings{"eth2", "eth3", "eth0", "eth1"}));
}

TEST_F(EsxTest, EditionAnswers) {
  PlatformVirtualEditionEsx e;
  EXPECT_TRUE(e.ShouldRunAvahi());
  EXPECT_FALSE(e.ValidateDisks());
  // The edition does not override this, so the path comes from the robo class it derives from.
  EXPECT_EQ(e.GetDefaultGrubConfigFilePath().path, "/home/tarvex/software/sprall/conf/grub.esx");
  // The trailing newline is part of the answer, and the count must still parse as 16.
  tree_.runner().Answer({"nproc"}, "16\n");
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"chassisModel": "VirtualEdition16"})");
  auto cpu = e.GetCpuCoreCount();
  EXPECT_EQ(cpu.value, 16);
  EXPECT_EQ(cpu.minimum, 8);
  // Rewriting the file must change the next answer from 8 to 4, so the model can't be remembered
  // from the first query.
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"chassisModel": "VirtualEdition8"})");
  EXPECT_EQ(e.GetCpuCoreCount().minimum, 4);
}

// The Hyper-V first boot: eth0's static settings move onto the primary
// interface, or DHCP.
TEST_F(EsxTest, HypervMoveOrDhcp) {
  // The second case shows that the gateway is read before anything is changed: no MTU line and no
  // flush are recorded. The third has no addresses at all, so it goes to DHCP before its gateway
  // is looked at.
  struct Case {
    const char* what;
    Strings ips, nets;
    std::string gateway;  // empty: no default route
    Strings calls;
  } cases[] = {
      {"static eth0 moves",
       {"192.0.2.10"},
       {"192.0.2.10/24"},
       "192.0.2.1",
       {"mtu bond0 9000", "assign bond0 192.0.2.10 24 192.0.2.1", "flush eth0"}},
      {"no default route: DHCP, eth0 kept", {"192.0.2.10"}, {"192.0.2.10/24"}, "", {"dhcp bond0"}},
      {"IPv6 only: DHCP", {}, {}, "fe80::1", {"dhcp bond0"}},
  };
  VmNetworkOps& o = VmNetwork();
  for (const auto& c : cases) {
    // Captures the loop's case by reference, so the fake is installed afresh in each round.
    o.GetLanInfo = [&](const std::string& n) -> Result<std::shared_ptr<util::utils::LanInterfaceInfo>> {
      auto info = std::make_shared<util::utils::LanInterfaceInfo>();
      info->Name = n;
      info->IpAddresses = c.ips;
      info->IpNets = c.nets;
      return {info, Error()};
    };
    o.GetLocalNodeGateway = [&](const std::string&) -> Result<std::string> {
      // Turns the table's empty gateway into the error that sends MaybeAssignDhcp to DHCP.
      if (c.gateway.empty()) return {"", Error::New("Could not find current primary bond gateway.")};
      return {c.gateway, Error()};
    };
    // The value reappears as text in "mtu bond0 9000", which shows that eth0's MTU is carried over
    // to the primary interface.
    o.GetLocalNodeMtu = [](const std::string&) -> Result<int> { return {9000, Error()}; };
    o.ConfigureMtu = [this](const std::string& n, const std::string& mtu, bool reset) {
      calls_.push_back("mtu " + n + " " + mtu + (reset ? " reset" : ""));
      return Error();
    };
    o.AssignIp = [this](const std::string& n, const std::string& ip, const std::string& prefix, const std::string& gw) {
      calls_.push_back("assign " + n + " " + ip + " " + prefix + " " + gw);
      return Error();
    };
    o.FlushInterfaceAddrs = [this](const std::string& n) {
      calls_.push_back("flush " + n);
      return Error();
    };
    calls_.clear();
    // Opening the stream truncates the file, so writing it in each round leaves the same content.
    std::ofstream(tree_.Root("network_config.json")) << R"({"primaryInterface":"bond0"})";
    EXPECT_FALSE(PlatformVirtualRoboHyperv().PerformFirstBootOp()) << c.what;
    EXPECT_EQ(calls_, c.calls) << c.what;
  }
  EXPECT_EQ(PlatformVirtualEditionHyperv().GetDefaultGrubConfigFilePath().path,
            "/home/tarvex/software/sprall/conf/grub.azure");
  // eth0 already comes first among the NICs, so putting it in front must neither repeat nor drop a
  // name.
  EXPECT_EQ(PlatformVirtualEditionHyperv().GetNicSlotOrder(), (Strings{"eth0", "eth1", "eth2", "eth3"}));
}

TEST_F(EsxTest, TrevanHypervGatewayBringsUpBothInterfaces) {
  VmNetworkOps& o = VmNetwork();
  o.GetLanInfo = [](const std::string& n) -> Result<std::shared_ptr<util::utils::LanInterfaceInfo>> {
    auto info = std::make_shared<util::utils::LanInterfaceInfo>();
    info->Name = n;  // no address: DHCP
    return {info, Error()};
  };
  std::ofstream(tree_.Root("network_config.json")) << R"({"primaryInterface":"eth0"})";
  // Overrides the names for the whole process, so it has to be cleared at the end of the test.
  SetSecondaryIfaceNamesForTest({"eth1"});
  calls_.clear();
  EXPECT_FALSE(PlatformTrevanHyperv().PerformFirstBootOp());
  // Each interface gets its ifcfg file before DHCP is run on it, and the primary is finished
  // before the secondary starts.
  EXPECT_EQ(calls_, (Strings{"ifcfg eth0", "dhcp eth0", "ifcfg eth1", "dhcp eth1"}));

  // The first failure ends the bring-up.
  o.CreatePhysicalIfCfg = [this](const std::string& n) {
    calls_.push_back("ifcfg " + n);
    return Error::New("read-only file system");
  };
  calls_.clear();
  Error err = PlatformTrevanHyperv().PerformFirstBootOp();
  // ASSERT stops the test here if there is no error, so the message is read only from one that is
  // set.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "read-only file system");
  // No DHCP line and nothing for eth1: the failed ifcfg write of the primary ends the run.
  EXPECT_EQ(calls_, (Strings{"ifcfg eth0"}));
  ClearSecondaryIfaceNamesForTest();
}

// Differs from the ESX robo in deciding per interface: one can run DHCP while the other is static,
// and absent secondary values cause no call with empty strings.
TEST_F(EsxTest, CorvathBringUp) {
  const std::vector<Adapter> two = {{"00:50:56:00:00:07", "data", 7}, {"00:50:56:00:00:08", "backup", 8}};
  // Both adapters name the network "data" although their units are 7 and 8. This is the
  // single-network case, in which bond1 must stay untouched even though secondary values are
  // given.
  const std::vector<Adapter> same = {{"00:50:56:00:00:07", "data", 7}, {"00:50:56:00:00:08", "data", 8}};
  struct Case {
    const char* what;
    std::vector<Property> props;
    std::vector<Adapter> adapters;
    Strings calls;
  } cases[] = {
      {"static data, no secondary values: the secondary is left alone",
       {{"dataIp", "10.0.0.5"}, {"dataNetmask", "24"}, {"dataGateway", "10.0.0.1"}},
       two,
       {"reset bond0", "static bond0 10.0.0.5 24 10.0.0.1 1500 1 reset", "route bond0 10.0.0.1 persist"}},
      {"nothing set: DHCP on both, primary first", {}, two, {"dhcp bond0", "dhcp bond1"}},
      {"one network: secondary values ignored",
       {{"secondaryIp", "10.1.0.5"}, {"secondaryNetmask", "24"}},
       same,
       {"dhcp bond0"}},
      {"secondary values on a second network",
       {{"secondaryIp", "10.1.0.5"}, {"secondaryNetmask", "24"}},
       two,
       {"dhcp bond0", "static bond1 10.1.0.5 24  1500 1 reset"}},
  };
  // Supplies bond0 and bond1 as interface names; the adapters' MAC addresses don't appear in the
  // expected lines.
  Bonds();
  for (const auto& c : cases) {
    calls_.clear();
    Env(c.props, c.adapters);
    EXPECT_FALSE(PlatformCorvathVE().PerformFirstBootOp()) << c.what;
    EXPECT_EQ(calls_, c.calls) << c.what;
  }
}

TEST_F(EsxTest, CorvathPostBootRoute) {
  VmNetworkOps& o = VmNetwork();
  bool dhcp = true;
  // Reads the local flag by reference, so clearing it further down changes the answer without
  // installing a new fake. Only bond1 can be reported as using DHCP.
  o.IsDhcpConfigured = [&](const std::string& n) { return n == "bond1" && dhcp; };
  o.GetDhcpLeases = [](const std::string& path) -> Result<std::vector<std::shared_ptr<util::utils::DhcpLease>>> {
    EXPECT_EQ(path, "/var/lib/dhclient/dhclient--bond0.lease");
    auto first = std::make_shared<util::utils::DhcpLease>();
    first->Routers = {"198.51.100.1"};
    auto last = std::make_shared<util::utils::DhcpLease>();
    last->Routers = {"192.0.2.1", "192.0.2.2"};
    return {{first, last}, Error()};
  };
  // Prepares the reply to the command that enables avahi-daemon during the post-boot step.
  tree_.runner().Answer({"systemctl", "enable", "avahi-daemon"}, "");
  EXPECT_FALSE(PlatformCorvathVE().ConfigureNetworkPostBoot());
  EXPECT_EQ(calls_, Strings{"route bond0 192.0.2.1 persist"});
  calls_.clear();
  dhcp = false;
  EXPECT_FALSE(PlatformCorvathVE().ConfigureNetworkPostBoot());
  // Without DHCP on bond1 the step still succeeds but leaves the default route alone.
  EXPECT_TRUE(calls_.empty());
  PlatformCorvathHyperv h;
  EXPECT_TRUE(h.IsServiceSupported(104));
  EXPECT_FALSE(h.IsServiceSupported(5));
  // This test writes no network config, so the name does not depend on one.
  EXPECT_EQ(h.GetPrimaryIfaceName(), "bond0");
  tree_.runner().Answer({"nproc"}, "12");
  EXPECT_EQ(h.GetCpuCoreCount().minimum, 0);
  EXPECT_EQ(h.GetCpuCoreCount().value, 12);
}

TEST_F(EsxTest, LanthorEditions) {
  SetMockProductModelIdForTest(116);
  // The serial is a MAC address; the host name expected below holds it without the colons, as
  // 005056aabbcc.
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"tarvexChassisSerial": "00:50:56:aa:bb:cc"})");
  util::utils::Paths().hostname_file = tree_.Root("etc/hostname");
  util::utils::Paths().customer_managed_baseos_marker = tree_.Root("none");
  fs::create_directories(tree_.Root("etc"));
  // A small script takes the place of hostnamectl and writes its arguments to a file, so the test
  // sees the command without renaming the machine.
  tree_.PutRoot("bin/hostnamectl", "#!/bin/sh\necho \"$@\" > " + tree_.Root("hostnamectl.args") + "\n");
  // The script must be executable, because it is run as a program.
  fs::permissions(tree_.Root("bin/hostnamectl"), fs::perms::owner_all);
  util::utils::Tools().hostnamectl = tree_.Root("bin/hostnamectl");
  for (const std::string& p : {util::utils::Tools().hostnamectl, util::utils::Tools().echo, util::utils::Tools().tee})
    tree_.runner().Allow(p);
  PlatformLanthorOnPremEsx esx;
  PlatformLanthorOnPremKvm kvm;
  // Goes through base pointers, so the answers are checked as a caller of the interface would get
  // them.
  for (const PlatformInterface* p : {static_cast<const PlatformInterface*>(&esx), static_cast<const PlatformInterface*>(&kvm)}) {
    // Without the removal, the second platform could pass on the file left by the first.
    fs::remove(tree_.Root("hostnamectl.args"));
    EXPECT_FALSE(p->SetDefaultHostname());
    EXPECT_EQ(util::netutils::testing::Slurp(tree_.Root("hostnamectl.args")), "set-hostname lanthor-005056aabbcc-node-1\n");
    EXPECT_TRUE(p->IsServiceSupported(15));
    EXPECT_TRUE(p->IsServiceSupported(104));
    for (ServiceName s : {14, 18, 42}) EXPECT_FALSE(p->IsServiceSupported(s)) << s;
    EXPECT_EQ(p->GetPrimaryIfaceName(), "bond0");
    EXPECT_FALSE(p->ShouldRunAvahi());
    EXPECT_FALSE(p->SupportDiskHints());
  }
  tree_.runner().Answer({"nproc"}, "8");
  EXPECT_EQ(esx.GetCpuCoreCount().value, 8);
  EXPECT_EQ(esx.GetCpuCoreCount().minimum, 0);
  // A reply that is not a number must surface as an error in the answer.
  tree_.runner().Answer({"nproc"}, "eight");
  EXPECT_TRUE(kvm.GetCpuCoreCount().err);
  // Resolution through the bases: the slot is the virtual base's, the tier
  // the ESX robo's (a hint store never filled: the default hint), the
  // secondary names the robo base's.
  Bonds();
  EXPECT_EQ(esx.GetNodeSlot(), "1");
  EXPECT_EQ(esx.GetDiskTier("/dev/sdb", ""), "SATA-HDD");
  EXPECT_EQ(esx.GetSecondaryIfaceNames(), Strings{"bond1"});
  // First boots: the ESX edition runs the OVF bring-up, the KVM one DHCP.
  calls_.clear();
  // With an empty environment the ESX bring-up also ends in DHCP, which is why both platforms
  // leave the same line.
  Env({});
  EXPECT_FALSE(esx.PerformFirstBootOp());
  EXPECT_FALSE(kvm.PerformFirstBootOp());
  EXPECT_EQ(calls_, (Strings{"dhcp bond0", "dhcp bond0"}));
}

TEST_F(EsxTest, TrevanGatewayBringUp) {
  std::ofstream(tree_.Root("network_config.json")) << R"({"primaryInterface":"eth2"})";
  SetSecondaryIfaceNamesForTest({"eth0"});
  struct Case {
    const char* what;
    std::vector<Property> props;
    Strings calls;
  } cases[] = {
      {"static primary; an incomplete secondary gets DHCP",
       {{"dataIp", "10.0.0.5"}, {"dataNetmask", "255.255.255.0"}, {"dataGateway", "10.0.0.1"}, {"secondaryIp", "10.1.0.5"}},
       {"ifcfg eth2 10.0.0.5/24 10.0.0.1", "ifcfg eth0", "dhcp eth0"}},
      {"an invalid data address is refused, not turned into DHCP",
       {{"dataIp", "10.0.0.300"}, {"dataNetmask", "255.255.255.0"}, {"dataGateway", "10.0.0.1"}},
       {"ifcfg eth0", "dhcp eth0"}},
  };
  for (const auto& c : cases) {
    calls_.clear();
    Env(c.props);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(PlatformVirtualEditionTrevan().PerformFirstBootOp()) << c.what;
    std::string logs = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls_, c.calls) << c.what;
    // Only the first case has four properties; it is the one whose secondary address lacks a
    // netmask and gateway.
    if (c.props.size() == 4) {
      EXPECT_NE(logs.find("Parameter missing for secondary network. IP '10.1.0.5' netmask '' gateway ''"),
                std::string::npos)
          << logs;
    }
  }
  // From here on the override must be gone, or it would hide the names derived from the adapters.
  ClearSecondaryIfaceNamesForTest();
  // The gateway's own names come from the OVF adapters; no unit 8, no
  // secondary.
  Env({}, {{"00:50:56:00:00:07", "data", 7}});
  PlatformVirtualEditionTrevan t;
  // Unit 7 leads through the fake MAC table to eth2.
  EXPECT_EQ(t.GetPrimaryIfaceName(), "eth2");
  EXPECT_TRUE(t.GetSecondaryIfaceNames().empty());
  env_.reset();
  // An unreadable environment yields an empty name rather than an error.
  EXPECT_EQ(t.GetPrimaryIfaceName(), "");
  EXPECT_EQ(PlatformTenantVE().GetPrimaryIfaceName(), "bond0");
  EXPECT_TRUE(PlatformTenantVE().IsServiceSupported(12345));
  EXPECT_EQ(PlatformTrevanHyperv().GetSecondaryIfaceNames(), Strings{"eth1"});
}

}  // namespace
}  // namespace util::hal
