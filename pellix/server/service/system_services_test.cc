#include <gtest/gtest.h>

#include <fstream>

#include "pellix/server/service/service.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/flag_table.h"
#include "util/hal/platform.h"

namespace pellix::server::service {
namespace {

using SN = tarvex::configs::ClusterConfigProto_Bulletin;

class SystemServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pellix::server::utils::InitServerUtils();
    Files().cluster_id_file = dir_.Path("cluster_id.json");
    Files().system_service_json = dir_.Path("system_service.json");
    Files().system_service_vec = dir_.Path("system_service_vec_proto");
    Files().vm_exec_list = dir_.Path("exec_list.conf");
    util::hal::SetNetworkConfigJsonFilePathForTest(dir_.Path("network_config.json"));
    Services().KSupportAllServices = true;
    systemServicesVec().clear();
  }
  void TearDown() override {
    util::hal::SetNetworkConfigJsonFilePathForTest("");
    Files() = CatalogueFiles();
    Services().KSupportAllServices = false;
    pellix::server::utils::FLAG_DisableIpv4Forward() = false;
    goflag::MustVar<bool>("enable_system_services_on_rindle") = true;
    systemServicesVec().clear();
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_.Path(name)) << text; }
  ServicePtr Get(ServiceName n) { return Services().KServiceName2ServiceMap.at(n); }
  std::vector<std::string> Marked() {
    std::vector<std::string> out;
    for (const auto& s : Services().KAllServices)
      if (s->RunAsApp) out.push_back(s->NameText());
    return out;
  }
  tarvex::testing::ScopedTempDir dir_{"system_services_test"};
};

constexpr const char* kMorvaneAndStats =
    "system_services { service_name: \"morvane\" }\n"
    "system_services { service_name: \"stats\" app_uid: 7 }\n";

TEST_F(SystemServicesTest, ListedServicesRunAsAppsAfterRindle) {
  Write("system_service_vec_proto", kMorvaneAndStats);
  ServiceHandlerInitServices();
  EXPECT_EQ(Marked(), (std::vector<std::string>{"morvane", "stats"}));
  ServicePtr morvane = Get(SN::morvane);
  EXPECT_EQ(morvane->ScriptName, "morvane_system_service.sh");
  EXPECT_EQ(morvane->DependsOnServices, (std::vector<ServiceName>{SN::ostrel, SN::ostrel_proxy, SN::rindle}));
  EXPECT_EQ(Get(SN::stats)->DependsOnServices, (std::vector<ServiceName>{SN::newwendle, SN::rindle}));
  EXPECT_EQ(Get(SN::stats)->ScriptName, "stats_system_service.sh");
  EXPECT_EQ(Get(SN::ostrel)->ScriptName, "ostrel.sh");
  EXPECT_TRUE(goflag::MustVar<bool>("enable_system_services_on_rindle"));
  // A rebuild marks the same entries again, with rindle once.
  ServiceHandlerInitServices();
  EXPECT_EQ(Marked(), (std::vector<std::string>{"morvane", "stats"}));
  EXPECT_EQ(Get(SN::morvane)->DependsOnServices, (std::vector<ServiceName>{SN::ostrel, SN::ostrel_proxy, SN::rindle}));
}

TEST_F(SystemServicesTest, NothingIsMarkedWhenSystemServicesAreOff) {
  struct Case {
    const char* what;
    const char* switchFile;  // null: none
    bool disableForward;
    bool flagAfter;
  };
  const Case cases[] = {
      {"ipv4 forwarding disabled", nullptr, true, false},
      {"switch file says no", R"({"systemServiceEnabled": false})", false, false},
  };
  for (const Case& c : cases) {
    Write("system_service_vec_proto", kMorvaneAndStats);
    std::remove(dir_.Path("system_service.json").c_str());
    if (c.switchFile) Write("system_service.json", c.switchFile);
    pellix::server::utils::FLAG_DisableIpv4Forward() = c.disableForward;
    goflag::MustVar<bool>("enable_system_services_on_rindle") = true;
    ServiceHandlerInitServices();
    EXPECT_TRUE(Marked().empty()) << c.what;
    EXPECT_EQ(goflag::MustVar<bool>("enable_system_services_on_rindle"), c.flagAfter) << c.what;
    EXPECT_EQ(Get(SN::morvane)->DependsOnServices, (std::vector<ServiceName>{SN::ostrel, SN::ostrel_proxy}))
        << c.what;
  }
}

TEST_F(SystemServicesTest, SwitchFileOnOrUnreadableKeepsThemEnabled) {
  for (const char* text : {R"({"systemServiceEnabled": true, "version": 3})", "not json"}) {
    Write("system_service.json", text);
    EXPECT_TRUE(CanSystemServicesBeEnabledOnRindle()) << text;
  }
  std::remove(dir_.Path("system_service.json").c_str());
  EXPECT_TRUE(CanSystemServicesBeEnabledOnRindle());
  Write("system_service.json", R"({"version": 3, "systemServiceEnabled": false})");
  EXPECT_FALSE(CanSystemServicesBeEnabledOnRindle());
  EXPECT_EQ(systemServicesList().version(), 3);
}

TEST_F(SystemServicesTest, ListFileNamesConvertCaseInsensitivelyAndBadOnesAreSkipped) {
  Write("system_service_vec_proto",
        "system_services { service_name: \"NERIX\" }\n"
        "system_services { service_name: \"no_such\" }\n"
        "system_services { }\n"
        "system_services { service_name: \"calvex_agent\" }\n"
        "system_services { service_name: \"nerix\" }\n");
  ServiceHandlerInitServices();
  EXPECT_EQ(Marked(), std::vector<std::string>{"nerix"});
  EXPECT_FALSE(Get(SN::calvex_agent)->RunAsApp);  // VM entries are not marked
  EXPECT_EQ(Get(SN::nerix)->DependsOnServices, (std::vector<ServiceName>{SN::ostrel, SN::rindle}));
}

TEST_F(SystemServicesTest, MissingOrMalformedListFile) {
  Error err = FillSystemServicesVec();
  EXPECT_EQ(err.Message(), "system_services_vec_proto not found at " + dir_.Path("system_service_vec_proto"));
  Write("system_service_vec_proto", "system_services { service_name: ");
  err = FillSystemServicesVec();
  EXPECT_EQ(err.Message().rfind("Unable to read system services vec file. Error: ", 0), 0u) << err.Message();
  EXPECT_TRUE(systemServicesVec().empty());
  ServiceHandlerInitServices();
  EXPECT_TRUE(Marked().empty());
  EXPECT_EQ(Services().KAllServices.size(), 43u);
}

TEST_F(SystemServicesTest, UnmarkingRemovesRindleKeepingTheOrder) {
  ServiceHandlerInitServices();
  Service s;
  s.DependsOnServices = {SN::zentor, SN::rindle, SN::ostrel};
  updateRindleAsDependency(s, true);
  EXPECT_EQ(s.DependsOnServices, (std::vector<ServiceName>{SN::zentor, SN::rindle, SN::ostrel}));
  updateRindleAsDependency(s, false);
  EXPECT_EQ(s.DependsOnServices, (std::vector<ServiceName>{SN::zentor, SN::ostrel}));
  UpdateSystemServiceFieldForService(SN::morvane, true);
  UpdateSystemServiceFieldForService(SN::morvane, false);
  EXPECT_EQ(Get(SN::morvane)->ScriptName, "morvane.sh");
  EXPECT_FALSE(Get(SN::morvane)->RunAsApp);
  EXPECT_EQ(Get(SN::morvane)->DependsOnServices, (std::vector<ServiceName>{SN::ostrel, SN::ostrel_proxy}));
}

}  // namespace
}  // namespace pellix::server::service
