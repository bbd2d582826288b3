#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pellix/server/service/service.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/flag_table.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform.h"
#include "util/hal/platform_virtual_base.h"
#include "util/utils/system_context.h"

namespace pellix::server::service {
namespace {

using SN = tarvex::configs::ClusterConfigProto_Bulletin;

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::vector<std::string> Names(const std::vector<ServicePtr>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s->NameText());
  return out;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pellix::server::utils::InitServerUtils();
    Files() = CatalogueFiles();
    Files().scripts_dir = dir_.Path("bin");
    Files().vm_exec_list = dir_.Path("exec_list.conf");
    Files().cluster_id_file = dir_.Path("cluster_id.json");
    Files().platform_cluster_id_file = dir_.Path("cluster_id.json");
    Files().system_service_json = dir_.Path("system_service.json");
    Files().system_service_vec = dir_.Path("system_service_vec_proto");
    util::hal::SetNetworkConfigJsonFilePathForTest(dir_.Path("network_config.json"));
    util::hal::ResetNodeModelForTest();
    Hooks() = ServiceHandlerHooks();
    Services().KSupportAllServices = true;
  }
  void TearDown() override {
    util::hal::SetNetworkConfigJsonFilePathForTest("");
    util::hal::ResetNodeModelForTest();
    Hooks() = ServiceHandlerHooks();
    Files() = CatalogueFiles();
    Services().KSupportAllServices = false;
    goflag::MustVar<bool>("enable_system_services_on_rindle") = true;
  }
  ServicePtr Get(ServiceName n) {
    auto it = Services().KServiceName2ServiceMap.find(n);
    return it == Services().KServiceName2ServiceMap.end() ? nullptr : it->second;
  }
  tarvex::testing::ScopedTempDir dir_{"catalogue_test"};
};

TEST_F(CatalogueTest, Ipv4BuildHasEveryEntryInOrder) {
  ServiceHandlerInitServices();
  const Catalogue& c = Services();
  ASSERT_EQ(c.KAllServices.size(), 43u);
  EXPECT_EQ(c.KAllServices.front()->NameText(), "pellix");
  EXPECT_EQ(c.KAllServices.back()->NameText(), "etl_server");
  EXPECT_EQ(c.KAllServices.back()->StartupOrderHint, 42);
  EXPECT_EQ(Names(c.KVMTypeServices), std::vector<std::string>{"calvex_agent"});
  EXPECT_EQ(c.KServiceName2ServiceMap.size(), 44u);
  EXPECT_EQ(c.KScriptsDir, dir_.Path("bin"));
  for (size_t i = 0; i < c.KAllServices.size(); ++i) EXPECT_EQ(c.KAllServices[i]->StartupOrderHint, int64_t(i));

  for (const auto& [n, s] : c.KServiceName2ServiceMap) {
    EXPECT_EQ(s->NameText(), tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_Name(n));
  }
  EXPECT_EQ(Get(SN::logwatcher)->Port, -1);
  EXPECT_EQ(Get(SN::zentor)->AdditionalPorts, std::vector<int32_t>{22223});
  EXPECT_EQ(Get(SN::spire_agent)->Port, 8081);
  EXPECT_EQ(Get(SN::trevan)->StartupOrderHint, 7);
  EXPECT_EQ(Names(c.KServiceType2ServiceListMap.at(KTypeDaemon)),
            (std::vector<std::string>{"logwatcher", "statscollector", "pushclient", "node_exporter"}));
  EXPECT_EQ(Names(c.KServiceType2ServiceListMap.at(KTypeInit)), std::vector<std::string>{"pellix"});
  EXPECT_EQ(c.KServiceType2ServiceListMap.at(KTypeCluster).size(), 38u);
  EXPECT_EQ(c.KServiceType2ServiceListMap.count(KTypeClusterVM), 0u);

  ServicePtr agent = Get(SN::calvex_agent);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->StartupOrderHint, 0);
  EXPECT_FALSE(agent->EnableServiceIdentity);
  EXPECT_FALSE(agent->UseSpiffeHelper);
  EXPECT_EQ(agent->Port, 26662);
}

TEST_F(CatalogueTest, EntriesCarryTheirRowsRulesAndRelations) {
  bool localCalled = false, defaultCalled = false;
  Hooks().waitForLocalhostInitFunc = [&](const std::string&, int32_t, const std::vector<std::string>&, int64_t) {
    return localCalled = true;
  };
  Hooks().defaultWaitForInitFunc = [&](const std::string&, int32_t, const std::vector<std::string>&, int64_t) {
    return defaultCalled = true;
  };
  ServiceHandlerInitServices();
  ServicePtr ostrel = Get(SN::ostrel);
  EXPECT_EQ(ostrel->Port, 11111);
  EXPECT_EQ(ostrel->ExecName, "ostrel_exec");
  EXPECT_EQ(ostrel->ExpectedNumberOfProcesses, 2);
  EXPECT_EQ(ostrel->DependsOnServices, (std::vector<ServiceName>{SN::vantor, SN::newwendle, SN::storage_proxy}));
  EXPECT_EQ(ostrel->MasterLockNames,
            (std::vector<std::string>{"disk_keeper_master", "frimble_master", "vespin_master"}));
  EXPECT_TRUE(ostrel->UsesDataDisk && ostrel->DoServiceWatch && ostrel->CanHaveGflags);
  EXPECT_EQ(Get(SN::frimble)->MasterLockNames, std::vector<std::string>{"frimble_master"});
  EXPECT_EQ(Get(SN::ospryn)->DependsOnServices,
            (std::vector<ServiceName>{SN::zentor, SN::morvane, SN::stats, SN::statscollector}));
  EXPECT_EQ(Get(SN::etl_server)->Port, 23462);
  EXPECT_EQ(Get(SN::tarvex_ca)->ExecName, "ca_exec");
  EXPECT_EQ(Get(SN::pushclient)->ExecName, "pushclient");

  ASSERT_TRUE(Get(SN::zentor)->WaitForInitFunc);
  ASSERT_TRUE(Get(SN::newwendle)->WaitForInitFunc);
  EXPECT_FALSE(Get(SN::ostrel)->WaitForInitFunc);
  Get(SN::zentor)->WaitForInitFunc("zentor", 22222, {"127.0.0.1"}, 1);
  EXPECT_TRUE(localCalled);
  EXPECT_FALSE(defaultCalled);
  Get(SN::newwendle)->WaitForInitFunc("newwendle", 12222, {}, 1);
  EXPECT_TRUE(defaultCalled);

  EXPECT_EQ(Get(SN::quelby)->ScriptName, "quelby.sh");
  EXPECT_EQ(Get(SN::quelby)->BeforeStartScriptName, "quelby_before_start.sh");
  EXPECT_EQ(Get(SN::quelby)->AfterStartScriptName, "quelby_after_start.sh");
  EXPECT_EQ(Get(SN::spire_server)->UnhealthyTimeThresholdSecs, 600);
  EXPECT_EQ(Get(SN::spire_agent)->UnhealthyTimeThresholdSecs, 600);
  EXPECT_EQ(Get(SN::quelby)->UnhealthyTimeThresholdSecs, 21600);
}

TEST_F(CatalogueTest, ServiceIdentityFollowsLanguageAndThreeNames) {
  ServiceHandlerInitServices();
  const std::set<std::string> off = {"logwatcher", "statscollector", "tolvar",    "pushclient", "spire_server",
                                     "spire_agent", "node_exporter", "tarvex_ca", "patch",      "etl_server"};
  for (const ServicePtr& s : Services().KAllServices) {
    bool want = off.count(s->NameText()) == 0;
    EXPECT_EQ(s->EnableServiceIdentity, want) << s->NameText();
    EXPECT_EQ(s->UseSpiffeHelper, want) << s->NameText();
  }
}

TEST_F(CatalogueTest, Ipv6LeavesOutTrevan) {
  Write(dir_.Path("network_config.json"), R"({"ipPreference": 2})");
  ServiceHandlerInitServices();
  EXPECT_EQ(Services().KAllServices.size(), 42u);
  EXPECT_EQ(Get(SN::trevan), nullptr);
  EXPECT_EQ(Get(SN::calvex)->StartupOrderHint, 7);
  EXPECT_EQ(Get(SN::etl_server)->StartupOrderHint, 41);
}

TEST_F(CatalogueTest, NodeConfigurationPortOverridesOnlyItsEntry) {
  ServiceHandlerInitServices();
  std::map<ServiceName, int32_t> before;
  for (const auto& [n, s] : Services().KServiceName2ServiceMap) before[n] = s->Port;
  tarvex::configs::NodeConfigProto nc;
  nc.set_quelby_https_port(8443);
  ServiceHandlerInitServicesFrom(nc);
  for (const auto& [n, s] : Services().KServiceName2ServiceMap) {
    EXPECT_EQ(s->Port, n == SN::quelby ? 8443 : before[n]) << s->NameText();
  }
}

TEST_F(CatalogueTest, PatchAlwaysRunsOnlyWithoutTheClusterIdFile) {
  struct Case {
    const char* what;
    bool makeDefaultFile;
    bool makeDirInstead;
    bool pointConfigElsewhere;
    bool alwaysRunning;
  };
  const Case cases[] = {
      {"no file", false, false, false, true},
      {"regular file", true, false, false, false},
      {"a directory does not count", false, true, false, true},
      {"configured path wins over the default", true, false, true, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.Path("cluster_id.json"));
    if (c.makeDefaultFile) Write(dir_.Path("cluster_id.json"), "{}");
    if (c.makeDirInstead) std::filesystem::create_directory(dir_.Path("cluster_id.json"));
    tarvex::configs::NodeConfigProto nc;
    if (c.pointConfigElsewhere) nc.set_cluster_id_filepath(dir_.Path("elsewhere.json"));
    ServiceHandlerInitServicesFrom(nc);
    EXPECT_EQ(Get(SN::patch)->AlwaysRunning, c.alwaysRunning) << c.what;
  }
}

TEST_F(CatalogueTest, ASecondBuildIsNotDoubled) {
  ServiceHandlerInitServices();
  std::vector<std::string> first = Names(Services().KAllServices);
  ServicePtr oldQuelby = Get(SN::quelby);
  ServiceHandlerInitServices();
  EXPECT_EQ(Names(Services().KAllServices), first);
  EXPECT_EQ(Services().KServiceName2ServiceMap.size(), 44u);
  EXPECT_EQ(Services().KServiceType2ServiceListMap.at(KTypeDaemon).size(), 4u);
  EXPECT_EQ(Services().KVMTypeServices.size(), 1u);
  EXPECT_NE(Get(SN::quelby), oldQuelby);  // fresh entries
}

TEST_F(CatalogueTest, AFailedProxyVmUpgradeDoesNotStopTheBuildAndTheVmListIsKept) {
  int upgrades = 0;
  std::string listPath;
  Hooks().ServiceHandlerChackAndUpgradeProxyVM = [&](const util::utils::SystemContext&) {
    ++upgrades;
    return Error::New("corrupt package");
  };
  Hooks().getVMServiceList = [&](const std::string& path) {
    listPath = path;
    return std::set<std::string>{"a_exec", "b_exec"};
  };
  ServiceHandlerInitServices();
  EXPECT_EQ(upgrades, 1);
  EXPECT_EQ(listPath, dir_.Path("exec_list.conf"));
  EXPECT_EQ(Services().KVMServiceListMap, (std::set<std::string>{"a_exec", "b_exec"}));
  EXPECT_EQ(Services().KAllServices.size(), 43u);
}

class FakePlatform : public util::hal::PlatformVirtual {
 public:
  bool IsServiceSupported(int32_t name) const override { return name != SN::kelvo; }
};

TEST_F(CatalogueTest, PlatformRulesWhenNotEveryServiceIsSupported) {
  Services().KSupportAllServices = false;
  struct Case {
    const char* what;
    bool productModelKnown;
    bool platform;
    bool clusterIdFile;
    bool ipv6;
    size_t entries;
    bool hasKelvo;
  };
  const Case cases[] = {
      {"no product model: everything", false, false, false, false, 43, true},
      {"platform answers", true, true, false, false, 42, false},
      {"no platform, no cluster-id file: everything", true, false, false, false, 43, true},
      {"no platform, cluster-id file: all but trevan's own rule", true, false, true, false, 43, true},
      {"no platform, cluster-id file, IPv6", true, false, true, true, 42, true},
  };
  for (const Case& c : cases) {
    util::hal::ResetNodeModelForTest();
    if (c.productModelKnown) util::hal::NodeModel().GetCurrentProductModelDef = [] { return Error(); };
    if (c.platform) {
      util::hal::NodeModel().GetPlatformInterfaceFromProductOrChassisModel = [] {
        return std::make_shared<FakePlatform>();
      };
    }
    std::filesystem::remove(dir_.Path("cluster_id.json"));
    if (c.clusterIdFile) Write(dir_.Path("cluster_id.json"), "{}");
    Write(dir_.Path("network_config.json"), c.ipv6 ? R"({"ipPreference": 2})" : "{}");
    ServiceHandlerInitServices();
    EXPECT_EQ(Services().KAllServices.size(), c.entries) << c.what;
    EXPECT_EQ(Get(SN::kelvo) != nullptr, c.hasKelvo) << c.what;
    EXPECT_EQ(Services().KVMTypeServices.size(), 1u) << c.what;
  }
}

TEST(ServiceTest, NewServiceAndNames) {
  RegisterServiceFlags();
  auto& threshold = goflag::MustVar<int64_t>("service_watcher_unhealthy_time_threshold_secs");
  ServicePtr s = NewService(SN::trevan_broker, 1, "x", KTypeCluster, KLanguageCPlusPlus, true, false, true, true,
                            {}, false, {}, nullptr, 2, false);
  EXPECT_EQ(s->ScriptName, "trevan_broker.sh");
  EXPECT_FALSE(s->RunAsApp);
  EXPECT_EQ(s->UnhealthyTimeThresholdSecs, 21600);
  EXPECT_EQ(s->KubeServiceName(), "trevan-broker");
  EXPECT_EQ(s->KubeNamespace(), "tarvex-trevan-broker");
  threshold = 60;
  ServicePtr q = NewService(SN::quelby, 443, "quelby_exec", KTypeCluster, KLanguageOther, true, true, false, true,
                            {}, false, {}, nullptr, 2, false);
  threshold = 21600;
  EXPECT_EQ(q->UnhealthyTimeThresholdSecs, 60);
  EXPECT_EQ(q->KubeServiceName(), "quelby");
  EXPECT_EQ(q->KubeNamespace(), "tarvex-quelby");

  struct IdCase {
    ServiceName name;
    ServiceLanguage lang;
    bool on;
  };
  for (const IdCase& c : {IdCase{SN::calvex, KLanguageCPlusPlus, true}, IdCase{SN::tolvar, KLanguageOther, false},
                          IdCase{SN::gorsk_agent, KLanguageOther, true}, IdCase{SN::pellix, KLanguageOther, true}}) {
    Service e;
    e.Name = c.name;
    e.Language = c.lang;
    e.UpdateServiceIdentity();
    EXPECT_EQ(e.EnableServiceIdentity, c.on) << e.NameText();
    EXPECT_EQ(e.UseSpiffeHelper, c.on) << e.NameText();
  }
  EXPECT_EQ(String(KTypeInit), "KTypeInit");
  EXPECT_EQ(String(KTypeClusterVM), "KTypeClusterVM");
}

}  // namespace
}  // namespace pellix::server::service
