// quelby_cli reading and updating the public cluster record against the
// stand-in service: the information template, the privilege refusal, the
// read-modify-write of update (untouched fields kept, refusals send
// nothing), the metadata warning, and update followed by get-info.
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

constexpr char kClusterPath[] = "/quelbyservices/api/v1/public/cluster";

// A cluster record as the service sends it; two auth keys planted.
constexpr char kCluster[] =
    R"({"id":42,"incarnationId":7,"createdTimeMsecs":1614834367000,"nodeCount":3,)"
    R"("clusterSoftwareVersion":"7.1","hardwareInfo":{"hardwareModels":["C6000","C7000"]},)"
    R"("encryptionEnabled":true,"authType":"kPasswordOnly","clusterType":"kPhysical","usedMetadataSpacePct":60,)"
    R"("name":"c1","dnsServerIps":["10.0.0.53","10.0.0.54"],"domainNames":["a.com"],)"
    R"("enableActiveMonitoring":true,"activeMonitoringAuthKey":"AMKEY-secret-1",)"
    R"("upgradePkgPollingAuthKey":"PLKEY-secret-2","authorizedSshPublicKeys":["ssh-rsa AAA"],)"
    R"("clusterAuditLogConfig":{"enabled":true,"retentionPeriodDays":30,"verboseAudit":false},)"
    R"("filerAuditLogConfig":{"enabled":false,"retentionPeriodDays":10},)"
    R"("encryptionKeyRotationPeriodSecs":172800,"languageLocale":"en-us","timezone":"UTC",)"
    R"("smbAdDisabled":false,"turboMode":true,"ntpSettings":{"ntpServersInternal":true,)"
    R"("ntpAuthenticationEnabled":true},"metadataFaultToleranceFactor":1,"faultToleranceLevel":"kNode",)"
    R"("ipPreference":1,"nodeIps":"10.1.1.1,10.1.1.2","trustDomain":"t.example","splitKeyHostAccess":true})";

constexpr char kClusterText[] =
    "CLUSTER ID                    : 42\n"
    "AUTHENTICATION TYPE           : kPasswordOnly\n"
    "CLUSTER NAME                  : c1\n"
    "CLUSTER INCARNATION ID        : 7\n"
    "CLUSTER CREATION TIME         : Thursday, 04-Mar-21 05:06:07 UTC\n"
    "CLUSTER IP Preference         : 1\n"
    "NODE COUNT                    : 3\n"
    "PRODUCT MODEL                 : C6000, C7000\n"
    "SOFTWARE VERSION              : 7.1\n"
    "DNS SERVERS                   : 10.0.0.53, 10.0.0.54\n"
    "DOMAIN NAMES                  : a.com\n"
    "ENCRYPTION ENABLED            : true\n"
    "FAILURES TOLERATED            : 1\n"
    "FAILURES TOLERATED LEVEL      : kNode\n"
    "NTP SERVERS INTERNAL          : true\n"
    "KEY ROTATION PERIOD (DAYS)    : 2\n"
    "TURBO MODE                    : true\n"
    "CLUSTER TYPE                  : kPhysical\n"
    "LANGUAGE/LOCALE               : en-us\n"
    "TIMEZONE                      : UTC\n"
    "ACTIVE MONITORING ENABLED     : true\n"
    "DISABLE SMB FOR ACTIVE DIR    : false\n"
    "CLUSTER AUDIT ENABLED         : true\n"
    "CLUSTER AUDIT RETENTION (DAYS): 30\n"
    "CLUSTER AUDIT VERBOSITY       : false\n"
    "FILER AUDIT ENABLED           : false\n"
    "FILER AUDIT RETENTION (DAYS)  : 10\n"
    "TRUST DOMAIN                  : t.example\n"
    "Split Key Host Access         : true\n"
    "NODE IPS                      : 10.1.1.1,10.1.1.2\n";

class ClusterInfoTest : public cli_runner::CliTest {
 protected:
  // Creation times print in the zone of the program.
  void SetUp() override {
    CliTest::SetUp();
    env()["TZ"] = "UTC";
  }

  // The fetched record with the fields the update changed (JSON objects
  // merged key by key).
  static nlohmann::json Changed(const std::string& patch) {
    nlohmann::json c = nlohmann::json::parse(kCluster);
    c.merge_patch(nlohmann::json::parse(patch));
    return c;
  }
};

TEST_F(ClusterInfoTest, GetInfoPrintsTheRecord) {
  server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
  CliRun r = Cli({"cluster", "get-info"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(SameText(r.out, kClusterText));
  auto sent = RequestsTo("GET", kClusterPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "fetchStats=false");
  for (const char* s : {"AMKEY-secret-1", "PLKEY-secret-2"}) EXPECT_EQ(r.out.find(s), std::string::npos);
  server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
  // The JSON modes print the record with its secrets masked.
  CliRun j = Cli({"cluster", "get-info"}, {"-output=json"});
  EXPECT_EQ(j.code, 0);
  nlohmann::json printed = JsonOf(j.out);
  EXPECT_EQ(printed["activeMonitoringAuthKey"], "****");
  EXPECT_EQ(printed["upgradePkgPollingAuthKey"], "****");
  EXPECT_EQ(printed["authorizedSshPublicKeys"], nlohmann::json{"ssh-rsa AAA"});
  printed["activeMonitoringAuthKey"] = "AMKEY-secret-1";
  printed["upgradePkgPollingAuthKey"] = "PLKEY-secret-2";
  EXPECT_EQ(printed, nlohmann::json::parse(kCluster));
  std::string logs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir() + "/logs"))
    if (e.is_regular_file()) logs += cli_runner::ReadFile(e.path().string());
  for (const char* s : {"AMKEY-secret-1", "PLKEY-secret-2"}) EXPECT_EQ(logs.find(s), std::string::npos) << s;
}

TEST_F(ClusterInfoTest, GetInfoWithStatistics) {
  nlohmann::json c = nlohmann::json::parse(kCluster);
  c["stats"] = nlohmann::json::parse(
      R"({"localUsagePerfStats":{"readIos":5,"numBytesRead":2048,"readLatencyMsecs":1.23456,)"
      R"("totalPhysicalUsageBytes":1073741824,"physicalCapacityBytes":3221225472},)"
      R"("logicalStats":{"totalLogicalUsageBytes":2147483648},"dataReductionRatio":2.5})");
  server().Script("GET", kClusterPath, {Reply::Json(200, c.dump())});
  CliRun r = Cli({"cluster", "info", "show-stats=true"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(RequestsTo("GET", kClusterPath)[0].query, "fetchStats=true");
  const std::string stats =
      "STATISTICS                    :\n"
      "    READ IOS                  : 5\n"
      "    WRITE IOS                 : - \n"
      "    BYTES READ                : 2048\n"
      "    BYTES WRITTEN             : - \n"
      "    READ LATENCY (ms)         : 1.2346\n"
      "    WRITE LATENCY (ms)        : - \n"
      "    PHYSICAL SPACE USED       : 1.00 GiB\n"
      "    TOTAL RAW SPACE USED      : - \n"
      "    PHYSICAL CAPACITY         : 3.00 GiB\n"
      "    TOTAL RAW CAPACITY        : - \n"
      "    PHYSICAL USED PERCENTAGE  : 33.33%\n"
      "    LOGICAL SPACE USED        : 2.00 GiB\n"
      "    STORAGE EFFICIENCY        : 2.50\n"
      "TRUST DOMAIN                  : t.example\n";
  EXPECT_NE(r.out.find("FILER AUDIT RETENTION (DAYS)  : 10\n" + stats), std::string::npos) << r.out;
}

// Zeros are values and print; an absent field of an always-printed line
// prints as <nil>; sizes change unit at 1024; a zero capacity gives no
// percentage.
TEST_F(ClusterInfoTest, GetInfoZeroAndAbsentValues) {
  struct Case {
    std::string answer;
    std::string out;
  } cases[] = {
      {R"({"clusterAuditLogConfig":{}})",
       "CLUSTER ID                    : <nil>\n"
       "CLUSTER INCARNATION ID        : <nil>\n"
       "CLUSTER IP Preference         : <nil>\n"
       "SOFTWARE VERSION              : <nil>\n"
       "ENCRYPTION ENABLED            : false\n"
       "ACTIVE MONITORING ENABLED     : <nil>\n"
       "CLUSTER AUDIT ENABLED         : <nil>\n"
       "CLUSTER AUDIT RETENTION (DAYS): <nil>\n"
       "CLUSTER AUDIT VERBOSITY       : <nil>\n"},
      {R"({"id":0,"incarnationId":0,"createdTimeMsecs":0,"ipPreference":0,"nodeCount":0,"hardwareInfo":{},)"
       R"("clusterSoftwareVersion":"","dnsServerIps":[],"encryptionEnabled":false,"metadataFaultToleranceFactor":0,)"
       R"("ntpSettings":{},"encryptionKeyRotationPeriodSecs":86399,"turboMode":false,"enableActiveMonitoring":false,)"
       R"("clusterAuditLogConfig":{"enabled":false,"retentionPeriodDays":0,"verboseAudit":false}})",
       "CLUSTER ID                    : 0\n"
       "CLUSTER INCARNATION ID        : 0\n"
       "CLUSTER CREATION TIME         : Thursday, 01-Jan-70 00:00:00 UTC\n"
       "CLUSTER IP Preference         : 0\n"
       "NODE COUNT                    : 0\n"
       "PRODUCT MODEL                 : -\n"
       "SOFTWARE VERSION              : \n"
       "ENCRYPTION ENABLED            : false\n"
       "FAILURES TOLERATED            : 0\n"
       "NTP SERVERS INTERNAL          : false\n"
       "KEY ROTATION PERIOD (DAYS)    : 0\n"
       "ACTIVE MONITORING ENABLED     : false\n"
       "CLUSTER AUDIT ENABLED         : false\n"
       "CLUSTER AUDIT RETENTION (DAYS): 0\n"
       "CLUSTER AUDIT VERBOSITY       : false\n"},
      {R"({"id":1,"clusterAuditLogConfig":{},"createdTimeMsecs":-1,"stats":{"localUsagePerfStats":{)"
       R"("physicalCapacityBytes":0,"totalPhysicalUsageBytes":1023,"totalPhysicalRawUsageBytes":1024,)"
       R"("systemCapacityBytes":1099511627776,"readIos":0,"readLatencyMsecs":0.00005,"writeLatencyMsecs":0},)"
       R"("logicalStats":{"totalLogicalUsageBytes":0},"dataReductionRatio":0}})",
       "CLUSTER ID                    : 1\n"
       "CLUSTER INCARNATION ID        : <nil>\n"
       "CLUSTER CREATION TIME         : Wednesday, 31-Dec-69 23:59:59 UTC\n"
       "CLUSTER IP Preference         : <nil>\n"
       "SOFTWARE VERSION              : <nil>\n"
       "ENCRYPTION ENABLED            : false\n"
       "ACTIVE MONITORING ENABLED     : <nil>\n"
       "CLUSTER AUDIT ENABLED         : <nil>\n"
       "CLUSTER AUDIT RETENTION (DAYS): <nil>\n"
       "CLUSTER AUDIT VERBOSITY       : <nil>\n"
       "STATISTICS                    :\n"
       "    READ IOS                  : 0\n"
       "    WRITE IOS                 : - \n"
       "    BYTES READ                : - \n"
       "    BYTES WRITTEN             : - \n"
       "    READ LATENCY (ms)         : 0.0001\n"
       "    WRITE LATENCY (ms)        : 0.0000\n"
       "    PHYSICAL SPACE USED       : 1023 bytes\n"
       "    TOTAL RAW SPACE USED      : 1.00 KiB\n"
       "    PHYSICAL CAPACITY         : 0 bytes\n"
       "    TOTAL RAW CAPACITY        : 1.00 TiB\n"
       "    PHYSICAL USED PERCENTAGE  : -\n"
       "    LOGICAL SPACE USED        : 0 bytes\n"
       "    STORAGE EFFICIENCY        : 0.00\n"},
  };
  for (const auto& c : cases) {
    server().Script("GET", kClusterPath, {Reply::Json(200, c.answer)});
    CliRun r = Cli({"cluster", "get-info", "show-stats=true"});
    EXPECT_EQ(r.code, 0) << c.answer << r.err;
    EXPECT_TRUE(SameText(r.out, c.out)) << c.answer;
  }
}

TEST_F(ClusterInfoTest, GetInfoWithoutTheAuditPartIsAPrivilegeError) {
  nlohmann::json c = nlohmann::json::parse(kCluster);
  c.erase("clusterAuditLogConfig");
  server().Script("GET", kClusterPath, {Reply::Json(200, c.dump()), Reply::Json(200, c.dump())});
  CliRun r = Cli({"cluster", "get-info"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: A required privilege is not held by the user\n"));
  CliRun j = Cli({"cluster", "get-info"}, {"-output=json"});
  EXPECT_EQ(j.out, "{\"Error\":\"A required privilege is not held by the user\"}\n");

  server().Script("GET", kClusterPath, {Reply::Error(500, "no cluster")});
  CliRun e = Cli({"cluster", "get-info"});
  EXPECT_EQ(e.code, 1);
  EXPECT_TRUE(SameText(e.out, "Error: no cluster\n"));
}

// Each update sends the fetched record back whole, with only the given
// parameters' fields changed.
TEST_F(ClusterInfoTest, UpdateChangesOnlyGivenFields) {
  struct Case {
    std::vector<std::string> params;
    std::string patch;
  } cases[] = {
      {{"new-name=c2", "time-zone=Europe/Paris", "locale=zh-cn"},
       R"({"name":"c2","timezone":"Europe/Paris","languageLocale":"zh-cn"})"},
      {{"cluster-audit-retention-days=90", "cluster-audit-verbosity=true"},
       R"({"clusterAuditLogConfig":{"retentionPeriodDays":90,"verboseAudit":true}})"},
      // Absent parts are made when one of their fields is given.
      {{"tiering-audit-enabled=true"}, R"({"tieringAuditLogConfig":{"enabled":true}})"},
      {{"filer-audit-retention-days=20"}, R"({"filerAuditLogConfig":{"retentionPeriodDays":20}})"},
      {{"authentication-type= certificate-only "}, R"({"authType":"kCertificateOnly"})"},
      {{"fault-tolerance-level=Chassis", "metadata-fault-tolerance=1"}, R"({"faultToleranceLevel":"kChassis"})"},
      // The NTP authentication setting stays as fetched.
      {{"ntp-servers-internal=false"}, R"({"ntpSettings":{"ntpServersInternal":false}})"},
      {{"turbo-mode=false", "multi-tenancy=true", "use-grevik=true", "viewbox-sharing=true", "smb-ad-disabled=true",
        "enable-local-groups=true", "local-auth-domain-name=LOCALDOM", "pcie-ssd-rebalance-delay-secs=30",
        "sata-hdd-admission-control=4", "enc-key-rotation-period-secs=86400"},
       R"({"turboMode":false,"multiTenancyEnabled":true,"useGrevik":true,"tenantViewboxSharingEnabled":true,)"
       R"("smbAdDisabled":true,"localGroupsEnabled":true,"localAuthDomainName":"LOCALDOM",)"
       R"("pcieSsdTierRebalanceDelaySecs":30,"sataHddTierAdmissionControl":4,)"
       R"("encryptionKeyRotationPeriodSecs":86400})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.patch);
    server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
    server().Script("PUT", kClusterPath, {Reply::Json(200, kCluster)});
    std::vector<std::string> words = {"cluster", "update"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(SameText(r.out, kClusterText));
    EXPECT_EQ(JsonOf(LastBody("PUT", kClusterPath)), Changed(c.patch));
  }
}

TEST_F(ClusterInfoTest, UpdateRefusalsSendNothing) {
  struct Case {
    std::vector<std::string> params;
    std::string out;
  } cases[] = {
      {{"fault-tolerance-level=Planet"}, "Error: unrecognized enum FaultToleranceLevel value \"kPlanet\"\n"},
      // An unknown type is refused rather than the record sent back unchanged.
      {{"authentication-type=token-only"},
       "Error: Invalid authentication type \"token-only\": it must be password-only, certificate-only or "
       "password-and-certificate.\n"},
      {{"cluster-audit-retention-days=4294967296"},
       "Error: Invalid value 4294967296 for cluster-audit-retention-days: it must be a 32-bit number.\n"},
      {{"filer-audit-retention-days=-2147483649"},
       "Error: Invalid value -2147483649 for filer-audit-retention-days: it must be a 32-bit number.\n"},
  };
  for (auto& c : cases) {
    server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
    std::vector<std::string> words = {"cluster", "update"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 1) << c.params[0];
    EXPECT_TRUE(SameText(r.out, c.out));
  }
  EXPECT_EQ(Count("PUT", kClusterPath), 0);
  // A failed fetch: nothing is written.
  server().Script("GET", kClusterPath, {Reply::Error(503, "busy")});
  CliRun f = Cli({"cluster", "edit", "new-name=c2"});
  EXPECT_EQ(f.code, 1);
  EXPECT_TRUE(SameText(f.out, "Error: busy\n"));
  EXPECT_EQ(Count("PUT", kClusterPath), 0);

  // A rejected update is reported.
  server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
  server().Script("PUT", kClusterPath, {Reply::Error(400, "bad name")});
  CliRun p = Cli({"cluster", "edit", "new-name=c2"});
  EXPECT_EQ(p.code, 1);
  EXPECT_TRUE(SameText(p.out, "Error: bad name\n"));
}

// Raising the failure tolerance on a cluster using 60 % of its metadata
// space needs 90 %: a warning. At 50 % (75) nothing more is printed.
TEST_F(ClusterInfoTest, MetadataUsageWarning) {
  struct Case {
    int usedPct;
    int factor;
    bool warned;
  } cases[] = {{60, 2, true}, {50, 2, false}, {60, 1, false}, {130, 1, true}};
  const std::string warning = "Success: Metadata usage will be more than 85% of available storage\n";
  for (auto& c : cases) {
    nlohmann::json after = nlohmann::json::parse(kCluster);
    after["usedMetadataSpacePct"] = c.usedPct;
    after["metadataFaultToleranceFactor"] = c.factor;
    server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
    server().Script("PUT", kClusterPath, {Reply::Json(200, after.dump())});
    CliRun r = Cli({"cluster", "update", "metadata-fault-tolerance=" + std::to_string(c.factor)});
    EXPECT_EQ(r.code, 0) << r.out;
    const bool warned = r.out.size() >= warning.size() && r.out.substr(r.out.size() - warning.size()) == warning;
    EXPECT_EQ(warned, c.warned) << c.usedPct << " " << c.factor << "\n" << r.out;
  }
  // Without the parameter, no warning whatever the usage.
  nlohmann::json full = nlohmann::json::parse(kCluster);
  full["usedMetadataSpacePct"] = 99;
  full["metadataFaultToleranceFactor"] = 2;
  server().Script("GET", kClusterPath, {Reply::Json(200, kCluster)});
  server().Script("PUT", kClusterPath, {Reply::Json(200, full.dump())});
  CliRun n = Cli({"cluster", "update", "new-name=c1"});
  EXPECT_EQ(n.out.find("Metadata usage"), std::string::npos) << n.out;
}

// On the stand-in's stored record: update writes it, get-info then shows the
// new values next to the untouched ones.
TEST_F(ClusterInfoTest, UpdateThenGetInfo) {
  ASSERT_TRUE(server().Resource(kClusterPath, kCluster));
  CliRun u = Cli({"cluster", "update", "new-name=renamed", "cluster-audit-enabled=false", "tiering-audit-enabled=true",
                  "tiering-audit-retention-days=12", "authentication-type=password-and-certificate"});
  EXPECT_EQ(u.code, 0) << u.out << u.err;
  CliRun g = Cli({"cluster", "get-info"});
  EXPECT_EQ(g.code, 0) << g.out << g.err;
  EXPECT_EQ(g.out, u.out);
  std::string expected = kClusterText;
  auto replace = [&](const std::string& from, const std::string& to) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("AUTHENTICATION TYPE           : kPasswordOnly\n", "AUTHENTICATION TYPE           : kPasswordAndCertificate\n");
  replace("CLUSTER NAME                  : c1\n", "CLUSTER NAME                  : renamed\n");
  replace("CLUSTER AUDIT ENABLED         : true\n", "CLUSTER AUDIT ENABLED         : false\n");
  replace("FILER AUDIT RETENTION (DAYS)  : 10\n",
          "FILER AUDIT RETENTION (DAYS)  : 10\n"
          "TIERING AUDIT ENABLED         : true\n"
          "TIERING AUDIT RETENTION (DAYS): 12\n");
  EXPECT_TRUE(SameText(g.out, expected));
  // The stored record kept what no parameter named, secrets included.
  nlohmann::json stored = JsonOf(server().ResourceJson(kClusterPath));
  EXPECT_EQ(stored["activeMonitoringAuthKey"], "AMKEY-secret-1");
  EXPECT_EQ(stored["ntpSettings"]["ntpAuthenticationEnabled"], true);
  EXPECT_EQ(stored["authorizedSshPublicKeys"], nlohmann::json{"ssh-rsa AAA"});
  EXPECT_EQ(Count("PUT", kClusterPath), 1);
  for (const char* secret : {"AMKEY-secret-1", "PLKEY-secret-2"}) {
    EXPECT_EQ(u.out.find(secret), std::string::npos);
    CliRun j = Cli({"cluster", "update", "new-name=again"}, {"-output=prettyjson"});
    EXPECT_EQ(j.out.find(secret), std::string::npos) << j.out;
  }
}

}  // namespace
