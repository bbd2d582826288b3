// Upgrade-package polling, active monitoring, registration and the listings
// of the cluster through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

const std::string kCluster = V1Public("/cluster");
const std::string kRegister = "/v2/lanthor-registration";

constexpr char kClusterJson[] =
    R"({"id":42,"name":"c1","domainNames":["lan"],"enableUpgradePkgPolling":false,"enableActiveMonitoring":true,)"
    R"("authorizedSshPublicKeys":["ssh-rsa AAA"],"reverseTunnelEnabled":true})";

class ClusterMonitoringTest : public ExchangeTest {};

TEST_F(ClusterMonitoringTest, SwitchesChangeOnlyTheirFieldsAndNeverShowTheKey) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    nlohmann::json changed;  // the fields that differ from the fetched record
    std::string out;
    std::string key;  // planted, printed nowhere
  } cases[] = {
      {"polling on with a key",
       {"cluster", "update-upgrade-pkg-polling", "enable=true", "auth-key=PLANTED-POLL-KEY-1"},
       {{"enableUpgradePkgPolling", true}, {"upgradePkgPollingAuthKey", "PLANTED-POLL-KEY-1"}},
       "CLUSTER ID                    : 42\n"
       "CLUSTER NAME                  : c1\n"
       "UPGRADE PKG POLLING ENABLED   : true",
       "PLANTED-POLL-KEY-1"},
      {"monitoring off without a key",
       {"cluster", "edit-active-mon", "enable=false"},
       {{"enableActiveMonitoring", false}},
       "CLUSTER ID                    : 42\n"
       "CLUSTER NAME                  : c1\n"
       "ACTIVE MONITORING ENABLED     : false",
       ""},
      {"monitoring on with a key",
       {"cluster", "update-active-monitoring", "enable=true", "auth-key=PLANTED-MON-KEY-2"},
       {{"activeMonitoringAuthKey", "PLANTED-MON-KEY-2"}},
       "CLUSTER ID                    : 42\n"
       "CLUSTER NAME                  : c1\n"
       "ACTIVE MONITORING ENABLED     : true",
       "PLANTED-MON-KEY-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server().Resource(kCluster, kClusterJson));
    for (const char* format : {"-output=default", "-output=json"}) {
      CliRun r = Cli(c.words, {format});
      EXPECT_EQ(r.code, 0) << r.err;
      if (std::string(format) == "-output=default") {
        EXPECT_TRUE(SameText(r.out, c.out));
      } else {
        EXPECT_EQ(JsonOf(r.out)["id"], 42) << r.out;
      }
      if (!c.key.empty()) {
        EXPECT_EQ(r.out.find(c.key), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(c.key), std::string::npos);
      }
    }
    nlohmann::json want = JsonOf(kClusterJson);
    want.update(c.changed);
    EXPECT_EQ(JsonOf(server().ResourceJson(kCluster)), want);
    if (!c.key.empty()) {
      EXPECT_EQ(Logs().find(c.key), std::string::npos);
    }
  }
}

TEST_F(ClusterMonitoringTest, AKeyNotGivenIsLeftOutAndAFailedFetchSendsNothing) {
  // The fetched record carries a key; without auth-key none is sent back.
  ASSERT_TRUE(server().Resource(kCluster, R"({"id":42,"upgradePkgPollingAuthKey":"old"})"));
  EXPECT_EQ(Cli({"cluster", "update-upgrade-pkg-polling", "enable=false"}).code, 0);
  EXPECT_EQ(JsonOf(server().ResourceJson(kCluster)), nlohmann::json({{"id", 42}, {"enableUpgradePkgPolling", false}}));

  // A scripted failure comes before the document.
  for (const char* op : {"update-upgrade-pkg-polling", "update-active-monitoring"}) {
    server().Script("GET", kCluster, {Reply::Error(500, "cluster unavailable")});
    CliRun r = Cli({"cluster", op, "enable=true"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(SameText(r.out, "Error: cluster unavailable\n"));
  }
  EXPECT_EQ(Count("PUT", kCluster), 1);
}

TEST_F(ClusterMonitoringTest, Listings) {
  Check({
      {"export paths", {"cluster", "get-nfs-export-paths"}, "GET", V1("/nfsExportPaths"),
       R"({"nfsExportPaths":["/views/a","/views/b"]})", "", "NFS EXPORT PATHS              : /views/a, /views/b\n"},
      {"no export paths", {"cluster", "ls-nfs-export-paths"}, "GET", V1("/nfsExportPaths"), "{}", "",
       "NFS EXPORT PATHS              : -\n"},
      {"masters",
       {"cluster", "ls-masters"},
       "GET",
       V1("/zentor/listMasters"),
       R"({"services_lock_info_vec":[{"service_name":"hollin","lock_info_vec":[{"lock_name":"master",)"
       R"("lock_holders":[{"client_name":"node-1","client_ip_address":"10.0.0.1"},)"
       R"({"client_name":"node-2","client_ip_address":"10.0.0.2"}]}]},{"service_name":"rindle","lock_info_vec":[]}]})",
       "",
       "SERVICE NAME                  : hollin\n"
       "LOCK NAME                     : master\n"
       "LOCK HOLDER NAME              : node-1\n"
       "LOCK HOLDER IP                : 10.0.0.1\n"
       "\n"
       "LOCK HOLDER NAME              : node-2\n"
       "LOCK HOLDER IP                : 10.0.0.2\n"
       "\n"
       "\n"
       "SERVICE NAME                  : rindle\n"
       "\n"},
  });
}

TEST_F(ClusterMonitoringTest, RegistrationByToken) {
  Check({
      {"token only", {"cluster", "register", "token=PLANTED-REG-TOKEN-5"}, "POST", kRegister, "{}",
       R"({"registrationToken":"PLANTED-REG-TOKEN-5"})", "Success: Cluster is registered successfully.\n\n"},
      {"with a guid", {"cluster", "claim", "token=t", "corvath-guid=9007199254740993"}, "POST", kRegister, "{}",
       R"({"registrationToken":"t","corvathGuid":9007199254740993})", "Success: Cluster is registered successfully.\n\n"},
      {"refused", {"cluster", "register", "token=t"}, "POST", kRegister, "token expired", "?",
       "Error: token expired\n", 1, {}, 401},
  });
  EXPECT_EQ(Logs().find("PLANTED-REG-TOKEN-5"), std::string::npos);
}

TEST_F(ClusterMonitoringTest, RetiredInterfaceCommands) {
  Check({
      {"list", {"cluster", "list-interfaces"}, "", "", "", "",
       "Error: \"cluster list-interfaces\" command is deprecated, please use \"interface list\" command.\n\n", 1},
      {"list with its parameter", {"cluster", "ls-ifaces", "cache=false"}, "", "", "", "",
       "Error: \"cluster list-interfaces\" command is deprecated, please use \"interface list\" command.\n\n", 1},
      {"update", {"cluster", "update-interfaces", "ids=1,2", "interface-ips=10.0.0.9"}, "", "", "", "",
       "Error: \"cluster update-interfaces\" command is deprecated, please use \"ip config\" command.\n\n", 1},
  });
}

}  // namespace
}  // namespace cluster_test
