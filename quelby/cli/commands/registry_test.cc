// The whole command vocabulary as RegisterAllCommands builds it: every
// entity with its short name, help, hidden flag and operation count, the
// one flat operation alias space, and the start-up log line.
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "glog/glog_testing.h"
#include "quelby/cli/commands/commands.h"
#include "util/goflag/goflag.h"

namespace quelby::cli::commands {
namespace {

constexpr char kNetworkResetHelp[] =
    "This command will empower user to set nodes networking to factory state, when user need to re-configure their "
    "network or move tarvex cluster to a new location. When users completed \"set-to-factory-state\" operation, "
    "after reboot, users could re-create the cluster via UI. The process is same as the cluster create process. "
    "Also, users can restore the  network configurations after doing a \"set-to-factory-state\" operation. These "
    "operations would not affect the data in the cluster.";

struct EntityRow {
  const char* name;
  const char* shortName;
  const char* help;
  bool hidden;
  size_t ops;
};

const EntityRow kEntities[] = {
    {"active-directory", "ad", "To run any Active Directory related operations.", false, 20},
    {"ldap", "", "To run any LDAP related operations.", false, 4},
    {"alert", "", "To run any alert related operations.", false, 1},
    {"apps", "", "To run any apps related operations.", false, 2},
    {"cluster", "", "To run any Cluster related operations.", false, 102},
    {"cert-auth", "", "help msg for cert auth", false, 4},
    {"disk", "", "To run any Disk related operations.", false, 11},
    {"nfs-share", "", "To run any NFS share related operations.", false, 10},
    {"firewall-ipset", "", "To run any Firewall ipset related operations.", false, 1},
    {"firewall-profile", "", "To run any Firewall profile related operations.", false, 6},
    {"airgap-config", "", "To run any Airgap config related operations.", false, 4},
    {"qos-profile", "", "To run any Qos profile related operations.", false, 8},
    {"group", "", "To run any Group related operations.", false, 6},
    {"ipmi", "", "To run IPMI related operations on local and other nodes of the cluster.", false, 15},
    {"node", "", "To run any Node related operations.", false, 13},
    {"privilege", "", "To run any Privilege related operations.", false, 1},
    {"protection-job", "", "To run any Protection Job related operations.", false, 1},
    {"qos-principals", "", "To run any QoS Principal related command.", true, 4},
    {"remote-cluster", "rc", "To run any remote Cluster registration related operations.", false, 12},
    {"role", "", "To run any Role related operations.", false, 4},
    {"route", "",
     "To run any Static Route related operations. A Static Route designates which VLAN and Network "
     "Interfaces to use for communication with a particular destination network.",
     false, 3},
    {"bond", "", "To run any bond related operations.", false, 3},
    {"ip", "", "To run ip related operations.", false, 2},
    {"interface-group", "", "To run network interface group related operations.", false, 4},
    {"interface", "", "To run interface related operations.", false, 2},
    {"node-group", "", "To run node group related operations.", false, 8},
    {"routing", "", "Routing commands.", false, 4},
    {"snmp", "", "To run any SNMP related operations", false, 3},
    {"support-server", "support", "To run Support server and Support channel related operations.", false, 8},
    {"syslog-server", "syslog", "To run any Syslog Server related operations.", false, 8},
    {"user", "", "To run any User related operations.", false, 11},
    {"support-bundle", "bundle", "To generate support bundle.", false, 1},
    {"vault", "vt", "To run any Vault related operations.", false, 3},
    {"view", "", "To run any View related operations.", false, 28},
    {"view-box", "vb", "To run any Domain related operations.", true, 8},
    {"storage-domain", "sd", "To run any Storage Domain related operations.", false, 8},
    {"vlan", "", "To run any Vlan related operations.", false, 7},
    {"wyv-vlan", "", "To run any Trevan Vlan related operations.", false, 9},
    {"user-quotas", "", "To run any user quotas related commands.", false, 4},
    {"kms", "", "To run any KMS related operations.", false, 7},
    {"custom-reporting", "", "To run any custom reporting related operations.", false, 1},
    {"patch", "", "To run any Patch related operations.", false, 6},
    {"baseos-patch", "", "To run any base OS patch related operations.", false, 5},
    {"csr", "", "To run any csr related operations.", false, 4},
    {"clientcsr", "", "To run any clientcsr related operations.", false, 2},
    {"cipher", "", "To run any cipher related operations.", false, 4},
    {"rack", "", "To manage racks in cluster.", false, 3},
    {"chassis", "", "To manage chassis in cluster.", false, 2},
    {"swift", "", "To run any Swift related operations.", false, 2},
    {"trusted-cas", "", "To run any trusted CA related operations.", false, 4},
    {"security-config", "", "To run any security config related operations.", false, 3},
    {"audit-logs", "", "To run audit logs related operations", false, 1},
    {"system-app", "", "To run any System app related operations.", false, 1},
    {"mfa-config", "", "To run any cluster MFA config related operations.", false, 2},
    {"vyx-connector", "", "To run any VYX connector related operations", false, 5},
    {"show-hidden", "sh", "Turns on/off the display of hidden commands in the help.", true, 2},
    {"set-option", "set", "To set or override existing CLI options at runtime.", false, 1},
    {"hide-secure-param", "", "Hide the secure parameters and replace it with asterisks.", true, 2},
    {"network-reset", "", kNetworkResetHelp, false, 3},
    {"sysctl", "", "Command to update sysctl configuration for nodes.", false, 3},
    {"node-csr", "", "To run any node csr related operations.", false, 3},
    {"service-identity", "", "To run any Service Identity related operations.", false, 3},
};

TEST(RegistryTest, EveryEntityUnderItsName) {
  const EntityMap all = RegisterAllCommands();
  EXPECT_EQ(all.size(), std::size(kEntities));
  size_t pairs = 0;
  for (const EntityRow& want : kEntities) {
    SCOPED_TRACE(want.name);
    auto it = all.find(want.name);
    ASSERT_NE(it, all.end());
    const context::Entity& got = it->second;
    EXPECT_EQ(got.Name, want.name);
    EXPECT_EQ(got.ShortName, want.shortName);
    EXPECT_EQ(got.HelpMessage, want.help);
    EXPECT_EQ(got.Hidden, want.hidden);
    EXPECT_EQ(got.Ops.size(), want.ops);
    pairs += got.Ops.size();
    // A short name is reached through the alias map only.
    if (*want.shortName) {
      EXPECT_EQ(all.count(want.shortName), 0u);
    }
  }
  // 414 operations; the storage-domain table is offered under two names.
  EXPECT_EQ(pairs, 422u);
  std::set<std::string> shared, viewBox;
  for (const auto& [key, op] : all.at("storage-domain").Ops.map()) shared.insert(key + "/" + op.HelpMessage);
  for (const auto& [key, op] : all.at("view-box").Ops.map()) viewBox.insert(key + "/" + op.HelpMessage);
  EXPECT_EQ(shared, viewBox);
}

// The operation alias map is one flat map: a short name means one operation
// key whichever entity is named, and never another operation's key.
TEST(RegistryTest, ShortNamesFormOneFlatAliasSpace) {
  const EntityMap all = RegisterAllCommands();
  std::map<std::string, std::set<std::string>> keysOfShort;
  std::set<std::string> keys;
  for (const auto& [entity, e] : all) {
    for (const auto& [key, op] : e.Ops.map()) {
      keys.insert(key);
      if (!op.ShortName.empty()) keysOfShort[op.ShortName].insert(key);
    }
  }
  std::set<std::string> shortNames;
  for (const auto& [shortName, its] : keysOfShort) {
    shortNames.insert(shortName);
    EXPECT_EQ(its.size(), 1u) << shortName << " names " << its.size() << " operations";
    if (keys.count(shortName)) {
      EXPECT_EQ(*its.begin(), shortName) << shortName << " is another operation's key";
    }
  }
  const std::set<std::string> want = {
      "add", "add-blow", "add-st-wl", "claim", "clear-nl", "close-sfo", "cloud-add", "cloud-join", "db",
      "delete-blow", "edit", "edit-active-mon", "edit-dns", "edit-domains", "edit-hidden", "edit-zorrel-resv",
      "edit-ifaces", "edit-io-tier", "edit-ipmi-cred", "edit-ntp", "edit-pkg-poll", "edit-proxy", "edit-ssl-cert",
      "edit-subnet", "fru-ls", "gen-src-cert", "get", "ident", "info", "join", "lingetmfa", "linupdmfa", "linusr",
      "list-src-cert", "ls", "ls-active", "ls-dns", "ls-domains", "ls-free-disks", "ls-free-nodes", "ls-gflags",
      "ls-ifaces", "ls-io-tier", "ls-nfs-con", "ls-nfs-export-paths", "ls-nfs-wl", "ls-nl", "ls-ntp", "ls-pkgs",
      "ls-platform-gflags", "ls-proxies", "ls-sfo", "ls-smb-con", "ls-sn-wl", "ls-ssl-cert", "ls-st-wl",
      "ls-subnets", "pkg-baseos-upgrade", "pkg-custom-add", "pkg-custom-baseos-disable", "pkg-custom-baseos-enable",
      "pkg-custom-baseos-status", "pkg-custom-list", "pkg-custom-remove", "pkg-customer-mgd-baseos-disable",
      "pkg-customer-mgd-baseos-enable", "pkg-customer-mgd-baseos-status", "pkg-repos-add", "pkg-repos-enable",
      "pkg-repos-list", "pkg-repos-remove", "pkg-repos-set-option", "pkg-update-add", "pkg-update-list",
      "pkg-update-remove", "qrp", "rem", "ren", "restart", "rm", "rm-pkgs", "rm-proxy", "rm-ssl-cert", "rm-st-wl",
      "rt", "set", "start", "stop", "tpenc", "upload-pkg",
  };
  EXPECT_EQ(shortNames, want);
}

TEST(RegistryTest, LoadingLineOnlyAtVerbosityTwo) {
  glog::testing::ResetForTest(glog::testing::Identity());
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("logtostderr", "true", &err)) << err;
  for (const auto& [v, lines] : std::map<std::string, size_t>{{"1", 0}, {"2", 1}}) {
    ASSERT_TRUE(goflag::CommandLine().Set("v", v, &err)) << err;
    ::testing::internal::CaptureStderr();
    RegisterAllCommands();
    const std::string out = ::testing::internal::GetCapturedStderr();
    size_t found = 0;
    for (size_t at = out.find("Loading entities map..."); at != std::string::npos;
         at = out.find("Loading entities map...", at + 1))
      ++found;
    EXPECT_EQ(found, lines) << "v=" << v << ": " << out;
    if (lines) {
      EXPECT_EQ(out[0], 'I') << out;
    }
  }
  glog::testing::ResetForTest(glog::testing::Identity());
  glog::testing::SetFlagsParsedForTest(nullptr);
}

}  // namespace
}  // namespace quelby::cli::commands
