/*
 * Checks name parsing and the administrator rules against a catalogue built for real from files in
 * a temporary directory. The fixture redirects the global file names, builds the catalogue before
 * each test and resets those names afterwards. One test changes the network configuration and
 * builds again, since the rules see only what the last build put in the map.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "pellix/server/service/service.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/hal/platform.h"

namespace pellix::server::service {
namespace {

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pellix::server::utils::InitServerUtils();
    Files().cluster_id_file = dir_.Path("cluster_id.json");
    Files().system_service_json = dir_.Path("system_service.json");
    Files().system_service_vec = dir_.Path("system_service_vec_proto");
    Files().vm_exec_list = dir_.Path("exec_list.conf");
    util::hal::SetNetworkConfigJsonFilePathForTest(dir_.Path("network_config.json"));
    Services().KSupportAllServices = true;
    // Comes last because the build uses the file names and the support switch set above.
    ServiceHandlerInitServices();
  }
  void TearDown() override {
    util::hal::SetNetworkConfigJsonFilePathForTest("");
    Files() = CatalogueFiles();
    Services().KSupportAllServices = false;
  }
  tarvex::testing::ScopedTempDir dir_{"rules_test"};
};

TEST_F(RulesTest, ValidateServiceNameIsExactAndIgnoresTheCatalogue) {
  struct Case {
    std::string name;
    bool ok;
  };
  // Case and a trailing space both matter here. "os" and "invalid" pass because the check asks the
  // enum and not the catalogue.
  const Case cases[] = {{"quelby", true},   {"Quelby", false}, {"quelby ", false}, {"", false},
                        {"os", true},       {"hc_cli", true},  {"invalid", true},  {"nosuch", false}};
  for (const Case& c : cases) {
    Error err = ValidateServiceName(c.name);
    EXPECT_EQ(err.ok(), c.ok) << "'" << c.name << "'";
    if (!c.ok) { EXPECT_EQ(err.Message(), "Invalid service name " + c.name + " specified.\n"); }
  }
}

TEST_F(RulesTest, BestEffortConversionLowersTheCase) {
  auto [v, err] = BestEffortConvertStringToServiceName("QUELBY");
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(v, tarvex::configs::ClusterConfigProto_Bulletin::quelby);
  auto [bad, berr] = BestEffortConvertStringToServiceName("No Such");
  EXPECT_EQ(bad, tarvex::configs::ClusterConfigProto_Bulletin::invalid);
  // The message quotes the lowered text, not the text as given.
  EXPECT_EQ(berr.Message(), "Invalid service name no such\n");
}

TEST_F(RulesTest, AdministratorRulesOverTheBuiltCatalogue) {
  const std::vector<std::string> stoppable = {
      "trevan",  "calvex",  "kelvo",      "ospryn",       "newwendle",  "vantor",    "hollin",     "trevan_broker",
      "ostrel",  "gorsk_agent", "tolvar", "morvane",      "stats",      "alerts",    "storage_proxy", "vault_proxy",
      "smb_proxy", "smb2_proxy", "nfs_proxy", "ostrel_proxy", "frimble", "rindle",   "nerix",      "throttler",
      "umbrin",  "kostrel", "grevik",     "tarvex_ca",    "patch",      "dirvane",   "etl_server", "calvex_agent"};
  // Services that may be restarted but are not written in C++, which makes quick false for them.
  const std::set<std::string> notQuick = {"quelby", "gorsk_agent", "tolvar", "tarvex_ca", "patch", "etl_server"};
  struct Case {
    std::string name;
    // Here quick means that a service may be restarted and is a C++ service.
    bool stop, restart, quick;
  };
  std::vector<Case> cases;
  // For example, calvex becomes {true, true, true} and patch, being in notQuick, {true, true,
  // false}.
  for (const auto& n : stoppable) cases.push_back({n, true, true, notQuick.count(n) == 0});
  // These two can be restarted but not stopped; quelby is in notQuick and quelby_proxy is not.
  for (const char* n : {"quelby", "quelby_proxy"}) cases.push_back({n, false, true, notQuick.count(n) == 0});
  for (const char* n : {"pellix", "logwatcher", "statscollector", "pushclient", "node_exporter", "pellix_proxy",
                        "zentor", "rtclient", "spire_server", "spire_agent"}) {
    cases.push_back({n, false, false, false});
  }
  cases.push_back({"os", false, true, false});
  cases.push_back({"quorrin", false, false, false});  // valid name without an entry
  for (const Case& c : cases) {
    bool restart = CanAdminRestartService(c.name);
    EXPECT_EQ(CanAdminStopService(c.name), c.stop) << c.name;
    EXPECT_EQ(restart, c.restart) << c.name;
    EXPECT_EQ(restart && IsCPlusPlusService(c.name), c.quick) << c.name;
  }
  EXPECT_TRUE(IsCPlusPlusService("calvex_agent"));
  EXPECT_FALSE(IsCPlusPlusService("os"));
  EXPECT_FALSE(IsCPlusPlusService("pellix"));
  EXPECT_TRUE(IsCPlusPlusService("zentor"));  // language only, whatever the stop rules say
}

TEST_F(RulesTest, Ipv6TrevanHasNoEntry) {
  std::ofstream(dir_.Path("network_config.json")) << R"({"ipPreference": 2})";
  // The fixture built its catalogue before this configuration existed, so a second build is needed
  // for it to count.
  ServiceHandlerInitServices();
  // The name stays valid while its entry is gone, so both rules below answer false.
  EXPECT_TRUE(ValidateServiceName("trevan").ok());
  EXPECT_FALSE(CanAdminStopService("trevan"));
  EXPECT_FALSE(CanAdminRestartService("trevan"));
}

TEST_F(RulesTest, FindServiceOrPanicEndsTheProgramForANameWithoutEntry) {
  EXPECT_EQ(findServiceOrPanic(tarvex::configs::ClusterConfigProto_Bulletin::quelby)->NameText(), "quelby");
  // The death test runs the call in a child process and matches its error output. "os" serves here
  // because it is a valid name without an entry.
  EXPECT_DEATH(findServiceOrPanic(tarvex::configs::ClusterConfigProto_Bulletin::os), "Invalid service os specified.");
}

}  // namespace
}  // namespace pellix::server::service
