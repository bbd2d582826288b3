/*
 * Pins the JSON and text forms of the data records and their enumerations. Json and ReadEnum turn
 * library failures into strings, so that tables of cases can expect a value or an error in the
 * same way. The golden cases read a text and write it back; the later tests cover empty records,
 * embedded members, keys that differ from member names, masked secrets and values outside an
 * enumeration. The last test calls the proxy converters directly.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/disks.rec.h"
#include "quelby/server/data/linux_commands.rec.h"
#include "quelby/server/data/protection_runs.rec.h"
#include "quelby/server/data/proxy_servers.h"
#include "quelby/server/data/snmp.rec.h"
#include "quelby/server/data/support_access.rec.h"
#include "quelby/server/data/public/record_golden.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace quelby::server::data {
namespace {

// A failed write comes back as its message after "error: ", which lets a case expect the failure
// in the same column as good output.
template <class T>
std::string Json(const T& v) {
  std::string out, err;
  if (!record::ToJson(v, &out, &err)) return "error: " + err;
  return out;
}

// Returns the error text, or an empty string on success. The value goes through an optional so
// that null can be told from a real zero: null stores -100, while objectRunsPage stores 0. On
// failure *n keeps what the caller put there.
template <class E>
std::string ReadEnum(std::string_view json, int64_t* n) {
  std::optional<E> v;
  std::string err;
  if (!record::FromJson(json, &v, &err)) return err;
  *n = v ? static_cast<int64_t>(*v) : -100;
  return "";
}

TEST(InternalModelTest, GoldenJsonPerFamily) {
  using public_::testing::ReadWrite;
  // Members left out of a golden text are dropped when unset, while those shown as null are
  // written regardless. Key order matters too, since the comparison is on the whole string.
  const public_::testing::GoldenCase goldens[] = {
      {"SNMP", ReadWrite<SnmpConfig>,
       R"({"version":"kSnmpV3","server":"10.0.0.9","agentPort":161,"trapPort":162,)"
       R"("readUser":{"userName":"r","usertype":"kReadUser","authProtocol":"kAuthSHA","authPassword":"a",)"
       R"("privProtocol":"kPrivAES","privPassword":"p","engineID":"e","securityLevel":"kAuthPriv","contextName":"c"},)"
       R"("operation":"kOperationEnable","vip":"v","systemInfo":{"location":"l","engineIdType":2}})"},
      {"support access", ReadWrite<NodeAccess>,
       R"({"enableTshNodeAccess":true,"enableSshNodeAccess":false,"nodeAccessEndTimeMsecs":9,)"
       R"("nodeAccessCode":"c","nodeAccessToken":"t","tokenValidityEndTimeMsecs":10,"force":true,"tokenValidityHours":24})"},
      {"support server", ReadWrite<SupportServer>,
       R"({"hostname":"h","reverseTunnelUsername":"u","reverseTunnelKey":"k","reverseTunnelEnabled":true,)"
       R"("reverseTunnelPort":22,"reverseTunnelEnableEndTimeMsecs":5,)"
       R"("reverseTunnelAuthUsers":[{"name":"n","publicSshKey":"ssh-ed25519 A","AddedTimestampMsecs":3}],)"
       R"("version2":{"hostname":"h2","SessionRecordingEnabled":true,"reverseTunnelEnableEndTimeMsecs":null}})"},
      {"Linux commands", ReadWrite<LinuxCommandListResp>,
       R"({"body":[{"nodeId":1,"nodeIp":"10.0.0.1","success":true,"allUsersCommands":"ls","privilegedUsersCommands":"rm"},)"
       R"({"nodeId":2,"success":false,"failedReason":"down"}]})"},
      {"master locks", ReadWrite<ClusterListMasterResp>,
       R"({"services_lock_info_vec":[{"service_name":"ostrel","lock_info_vec":[{"lock_name":"m",)"
       R"("lock_holders":[{"client_name":"c","client_ip_address":"10.0.0.2"},{}]},{"lock_name":"e","lock_holders":null}]}]})"},
      {"NTP", ReadWrite<NtpServers>,
       R"({"ntpServers":["pool.ntp.org"],"ntpServerAuthInfo":[{"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"v",)"
       R"("ntpServer":"pool.ntp.org"}],"ntpAuthenticationEnabled":true})",
       {"ntpServerAuthInfo"}},
      {"upgrade status", ReadWrite<ClusterUpgradeStatus>,
       R"({"upgradeInProgress":true,"targetSwVersion":"7.1","upgradeStartTimeSecs":100})"},
      {"disk", ReadWrite<DiskInternal>,
       R"({"id":7,"currentNodeId":1,"currentNodeIp":"10.0.0.1","avoidAccess":false,"storageTier":"SATA-HDD",)"
       R"("mountProtocol":1,"removalState":"kMarkedForRemoval","removalReason":["kUserGracefulRemoval"],)"
       R"("reservations":[{"component":"kHollinWAL","reservedBytes":4096}],"hardwareInfo":{"make":"m","serial":"s"},)"
       R"("stats":{"id":7,"usagePerfStats":{"physicalCapacityBytes":10}},"vaultId":3,"desiredWalLocation":"kDisk",)"
       R"("precheckTimestampSecs":11,"servicesAckedList":["hollin"],"removalProgressList":[{"serviceName":"hollin",)"
       R"("removalProgress":"p","progressPercentage":10,"timeRemaining":5,"isRemovalStuck":false}]})"},
      {"run listing filter", ReadWrite<BackupJobRunParams>,
       R"({"id":4,"startTimeUsecs":1,"endTimeUsecs":2,"numRuns":10,"excludeTasks":true,"entityId":null,)"
       R"("runTypes":["kRegular"],"excludeErrorRuns":null,"excludeNonRestoreableRuns":false,"tenantIds":["t/"],)"
       R"("allUnderHierarchy":true,"outputFormat":"csv","useCaseType":"objectRunsPage","onlyReturnShellInfo":true})"},
  };
  // The first pass requires the text to survive a read and write unchanged. The second reads the
  // text as changed by ShoutedWithUnknownKeys and must still write the plain golden.
  for (const auto& g : goldens) {
    EXPECT_EQ(g.read_write(g.golden), g.golden) << g.what;
    EXPECT_EQ(g.read_write(public_::testing::ShoutedWithUnknownKeys(g.golden, g.verbatim)), g.golden) << g.what;
  }
}

TEST(InternalModelTest, EmptyRecordsWriteOnlyTheirAlwaysFields) {
  // version2 is a nested record that is written even when empty, so its own null end time appears
  // inside it; hostname and the other unset members are dropped.
  EXPECT_EQ(Json(SupportServer{}),
            R"({"reverseTunnelEnableEndTimeMsecs":null,"version2":{"reverseTunnelEnableEndTimeMsecs":null}})");
  EXPECT_EQ(Json(ClusterListMasterResp{}), R"({"services_lock_info_vec":null})");
  // A slice that was never set writes null, whereas one made with Empty() writes []; readers of
  // the JSON can tell the two apart.
  ClusterListMasterResp empty_list;
  empty_list.ServicesLockInfoVec = record::Slice<ServicesLockInfo>::Empty();
  EXPECT_EQ(Json(empty_list), R"({"services_lock_info_vec":[]})");
  EXPECT_EQ(Json(DiskParams{}), R"({"ids":null,"includeMarkedForRemoval":false,"nodeIds":null,"fetchStats":false})");
  EXPECT_EQ(Json(LinuxCommandListResp{}), R"({"body":null})");
  EXPECT_EQ(Json(SnmpSysInfo{}), "{}");
  EXPECT_EQ(Json(DiskInternal{}), R"({"stats":null,"vaultId":null,"desiredWalLocation":null})");
  EXPECT_EQ(Json(DiskDeleteResult{}), R"({"markDiskForRemoval":false})");
  EXPECT_EQ(Json(BackupJobRunParams{}),
            R"({"startTimeUsecs":null,"endTimeUsecs":null,"numRuns":null,"excludeTasks":null,"entityId":null,)"
            R"("excludeErrorRuns":null,"excludeNonRestoreableRuns":null})");
}

// RemovalPrechecksResults and RemovalStateInfo are members of DiskInternal, but their keys sit
// directly in the disk object. precheckTimestampSecs and progressPercentage are therefore read
// from the top level and written back there.
TEST(InternalModelTest, EmbeddedMembersAtTheDiskLevel) {
  DiskInternal d;
  // SSD is an input spelling that is read as SATA_SSD and written as SATA-SSD. backupJobRuns is no
  // key of this record and disappears on writing.
  ASSERT_TRUE(record::FromJson(
      R"({"id":7,"storageTier":"SSD","removalReason":["kUserAvoidAccess"],"precheckTimestampSecs":11,)"
      R"("validationChecks":[{"validation":"v","isPassed":true}],"progressPercentage":50,)"
      R"("reservations":[{"component":"kZorrel","reservedBytes":4}],"stats":null,"backupJobRuns":1})",
      &d));
  EXPECT_EQ(d.StorageTier, public_::StorageTierType::SATA_SSD);
  EXPECT_EQ(d.RemovalPrechecksResults.PrecheckTimestampSecs, 11);
  ASSERT_EQ(d.RemovalPrechecksResults.ValidationChecks.size(), 1u);
  EXPECT_EQ(d.RemovalStateInfo.ProgressPercentage, 50);
  EXPECT_FALSE(d.Stats);
  EXPECT_EQ(Json(d),
            R"({"id":7,"storageTier":"SATA-SSD","removalReason":["kUserAvoidAccess"],)"
            R"("reservations":[{"component":"kZorrel","reservedBytes":4}],"stats":null,"vaultId":null,)"
            R"("desiredWalLocation":null,"precheckTimestampSecs":11,)"
            R"("validationChecks":[{"validation":"v","isPassed":true}],"progressPercentage":50})");

  BackupJobRunsWrapper w;
  ASSERT_TRUE(record::FromJson(R"({"backupJobRuns":{"jobDescription":{"jobId":3}},"tenants":[{"tenantId":"t/"}]})", &w));
  EXPECT_EQ(Json(w), R"({"backupJobRuns":{"jobDescription":{"jobId":3}},"tenants":[{"tenantId":"t/"}]})");
}

// Keys come from the record's declaration and cannot be derived from member names: IncludeInternal
// is written as includeExternal, and AddedTimestampMsecs keeps its capital letter.
TEST(InternalModelTest, OddKeysAndOmittedZeros) {
  ListQoSPrincipalsRequest qos;
  qos.IncludeInternal = true;
  EXPECT_EQ(Json(qos), R"({"includeExternal":true})");

  SupportServerAuthUser user;
  user.AddedTimestampMsecs = 5;
  // version has no JSON form in either direction: the 2 set here is not written, and the 7 read
  // below leaves it at 0.
  user.version = 2;
  EXPECT_EQ(Json(user), R"({"AddedTimestampMsecs":5})");
  SupportServerAuthUser back;
  ASSERT_TRUE(record::FromJson(R"({"version":7,"name":"a"})", &back));
  EXPECT_EQ(back.version, 0);
  EXPECT_EQ(back.Name, "a");

  SupportServerV2 v2;
  v2.SessionRecordingEnabled = true;
  EXPECT_EQ(Json(v2), R"({"SessionRecordingEnabled":true,"reverseTunnelEnableEndTimeMsecs":null})");

  ProxyServer proxy;
  proxy.Name = "p";
  proxy.Schemes = {"http"};
  EXPECT_EQ(Json(proxy), R"({"name":"p","schemes":["http"]})");
  // Port, password and services appear only once set. They land between name and schemes because
  // the output order is fixed and does not follow the order of assignment.
  proxy.Port = 3128;
  proxy.Password = "pw";
  proxy.Services = {ClusterConfigProto_ProxyServerConfig_Type::kData};
  EXPECT_EQ(Json(proxy), R"({"name":"p","port":3128,"password":"pw","services":["kData"],"schemes":["http"]})");
}

// Each planted value ends in "secret", so one search per text catches any of them; a new case
// needs the same ending. Both the format verbs and JSON with mask_secrets are covered. Plain
// ToJson still writes passwords, as the proxy case above shows.
TEST(InternalModelTest, SecretsAreMaskedInTextAndLogs) {
  SnmpUser user;
  user.UserName = "u";
  user.AuthPassword = "auth-secret";
  user.PrivPassword = "priv-secret";
  NodeAccess access;
  access.NodeAccessCode = "code-secret";
  access.NodeAccessToken = "token-secret";
  SupportServer server;
  server.ReverseTunnelKey = "key-secret";
  const std::string texts[] = {
      record::GoSprintf("%+v %v", {record::V(user), record::V(user)}),
      record::GoSprintf("%+v", {record::V(access)}),
      record::GoSprintf("%+v", {record::V(server)}),
      record::ToJsonString(user, record::EncodeOptions{.mask_secrets = true}),
      record::ToJsonString(access, record::EncodeOptions{.mask_secrets = true}),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

// Keys match in any letter case and unknown ones are skipped. SnmpVersion values are not folded in
// the same way: ksnmpv3 is refused in the Enumerations test.
TEST(InternalModelTest, KeysInOtherCaseAreRead) {
  DiskParams p;
  ASSERT_TRUE(record::FromJson(R"({"NodeIds":[1,2],"IDS":[3],"unknown":1})", &p));
  EXPECT_EQ(p.NodeIdList, (record::Slice<int64_t>{1, 2}));
  EXPECT_EQ(p.IdList, (record::Slice<int64_t>{3}));
  SnmpConfig c;
  ASSERT_TRUE(record::FromJson(R"({"Version":"kSnmpV3","readuser":{"USERTYPE":"kTrapUser"}})", &c));
  EXPECT_EQ(c.Version, SnmpVersion::kSnmpV3);
  ASSERT_TRUE(c.ReadUser);
  EXPECT_EQ(c.ReadUser->UserType, SnmpUserType::kTrapUser);
}

TEST(InternalModelTest, Enumerations) {
  // Writing side. Numbers outside the table are treated differently by type: SnmpVersion writes
  // the digits, Component an empty string, and UseCaseType fails. ProxyServerSchemes is a bit set
  // with http as 1 and https as 2, so 3 gives http,https; 5 contains the unlisted bit 4 and fails
  // as JSON, while String gives an empty text for 4.
  struct {
    const char* what;
    std::string got;
    const char* want;
  } cases[] = {
      {"snmp outside its table", Json(std::optional<SnmpVersion>(static_cast<SnmpVersion>(7))), R"("7")"},
      {"snmp on the value", Json(record::Map<SnmpV3AuthProtocol>{{"a", SnmpV3AuthProtocol::kAuthSHA}}),
       R"({"a":"kAuthSHA"})"},
      {"component outside", Json(std::optional<Component>(static_cast<Component>(9))), R"("")"},
      {"component", Json(std::optional<Component>(Component::kGorskAgent)), R"("kGorskAgent")"},
      {"use case", Json(std::optional<UseCaseType>(UseCaseType::objectRunsPage)), R"("objectRunsPage")"},
      {"use case outside", Json(std::optional<UseCaseType>(static_cast<UseCaseType>(1))),
       "error: json: error calling MarshalJSON for type *data.UseCaseType: Invalid UseCaseType 1"},
      {"schemes", Json(std::optional<ProxyServerSchemes>(static_cast<ProxyServerSchemes>(3))), R"("http,https")"},
      {"no scheme", Json(std::optional<ProxyServerSchemes>(static_cast<ProxyServerSchemes>(0))), R"("")"},
      {"scheme bit 4", Json(std::optional<ProxyServerSchemes>(static_cast<ProxyServerSchemes>(5))),
       "error: json: error calling MarshalJSON for type data.ProxyServerSchemes: Invalid proxy server scheme code: 5"},
      {"proxy type", Json(std::optional<ProxyServerType>(ProxyServerType::kCloudTiering)), R"("CloudTiering")"},
      {"operation text", String(SnmpOperationType::kOperationDisable), "kOperationDisable"},
      {"operation text outside", String(static_cast<SnmpOperationType>(9)), "9"},
      {"component text outside", String(static_cast<Component>(9)), ""},
      {"schemes text", String(static_cast<ProxyServerSchemes>(1)), "http"},
      {"schemes text, bad bit", String(static_cast<ProxyServerSchemes>(4)), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // Reading side. SnmpVersion refuses the digits it writes for an unnamed value, so 7 does not
  // survive a round trip. Schemes ignore letter case and order: HTTPS,http is 2 | 1 = 3. They are
  // split at commas without trimming, so the blank in "https, http" becomes part of the refused
  // name and the message has two spaces.
  struct {
    const char* what;
    std::string (*read)(std::string_view, int64_t*);
    const char* json;
    int64_t n;
    const char* err;
  } reads[] = {
      {"snmp", &ReadEnum<SnmpVersion>, R"("kSnmpV3")", 3, ""},
      {"snmp digits", &ReadEnum<SnmpVersion>, R"("7")", 0, "Undefined SnmpVersion: 7"},
      {"snmp other case", &ReadEnum<SnmpVersion>, R"("ksnmpv3")", 0, "Undefined SnmpVersion: ksnmpv3"},
      {"snmp null", &ReadEnum<SnmpVersion>, "null", -100, ""},
      {"component empty", &ReadEnum<Component>, R"("")", 0, "Undefined component: "},
      {"use case", &ReadEnum<UseCaseType>, R"("objectRunsPage")", 0, ""},
      {"schemes", &ReadEnum<ProxyServerSchemes>, R"("HTTPS,http")", 3, ""},
      {"schemes, blank", &ReadEnum<ProxyServerSchemes>, R"("https, http")", 0, "Invalid proxy server schemes:  http"},
      {"schemes, empty", &ReadEnum<ProxyServerSchemes>, R"("")", 0, "Invalid proxy server schemes: "},
      {"proxy type", &ReadEnum<ProxyServerType>, R"("cloudtiering")", 5, ""},
      {"proxy type with k", &ReadEnum<ProxyServerType>, R"("kCloudTiering")", 0,
       "Invalid proxy server type: kCloudTiering"},
  };
  for (const auto& r : reads) {
    int64_t n = 0;
    EXPECT_EQ(r.read(r.json, &n), r.err) << r.what;
    // The n of an error row is a filler; the number counts only when the read succeeded.
    if (!*r.err) { EXPECT_EQ(n, r.n) << r.what; }
  }
}

TEST(InternalModelTest, ProxyConverters) {
  std::string err;
  EXPECT_EQ(ConvertStringToProxyServerType("CLOUDtiering", &err), ProxyServerType::kCloudTiering);
  EXPECT_EQ(err, "");
  // Failure returns kAll, which is also a valid type, so err is what tells the two apart.
  EXPECT_EQ(ConvertStringToProxyServerType("Clou dTiering", &err), ProxyServerType::kAll);
  EXPECT_EQ(err, "Invalid proxy server type: Clou dTiering");
  EXPECT_EQ(ConvertStringToProxyServerType("lanthor", &err), ProxyServerType::kLanthor);
  EXPECT_EQ(ConvertProxyServerTypeToString(static_cast<ProxyServerType>(6), &err), "");
  EXPECT_EQ(err, "Invalid proxy server type code: 6");
  // err still holds the previous message here; the empty string checked next proves that a success
  // clears it.
  EXPECT_EQ(ConvertProxyServerTypeToString(ProxyServerType::kExternalTarget, &err), "ExternalTarget");
  EXPECT_EQ(err, "");
  EXPECT_EQ(KAllProxyServerTypeStrs(),
            (std::vector<std::string>{"All", "Management", "Data", "Lanthor", "ExternalTarget", "CloudTiering"}));
  bool found = true;
  // Letter case is corrected but blanks are not: the trailing one makes the lookup fail.
  EXPECT_EQ(SanitizeProxyTypeStr("data ", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(SanitizeProxyTypeStr("externalTARGET", &found), "ExternalTarget");
  EXPECT_TRUE(found);

  std::vector<std::string> texts;
  EXPECT_FALSE(ConvertProxyServerSchemesToStrings(static_cast<ProxyServerSchemes>(4), &texts, &err));
  EXPECT_EQ(err, "Invalid proxy server scheme code: 4");
  // One bad name voids the whole list: Http and https alone would give 3, yet the result is 0 and
  // the message names just ftp.
  EXPECT_EQ(ConvertStringsToProxyServerSchemes({"Http", "ftp", "https"}, &err), static_cast<ProxyServerSchemes>(0));
  EXPECT_EQ(err, "Invalid proxy server schemes: ftp");
}

}  // namespace
}  // namespace quelby::server::data
