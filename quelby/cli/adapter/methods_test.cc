// The table's methods against the stand-in service: what goes on the wire,
// what each reply shape gives back, and what the verbose log shows.
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "pellix/base/pellix.pb.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/server/utils/login.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/goflag/goflag.h"
#include "util/record/text.h"

namespace quelby::cli::adapter {
namespace {

using fake_mgmt::Reply;

// Turns a C string into a std::string, so that == compares the text and not two pointers.
std::string S(const char* s) { return s; }

// Gives each test its own running service, client and QuelbyService. A test scripts replies by
// verb and path, calls a method, and then looks at the result or at the recorded request.
class MethodsTest : public ::testing::Test {
 protected:
  // The service starts first because its port is part of both root addresses. A failed start is
  // fatal, so the test body does not run against a service that is not there.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    client_ = std::make_unique<HttpClient>(server::utils::HttpClientOptions{});
    const std::string root = "https://127.0.0.1:" + std::to_string(server_.port());
    svc_ = std::make_unique<QuelbyService>(root + "/quelbyservices/api/v1", root + "/v2", client_.get());
  }
  // Runs in the reverse order of SetUp: svc_ was given a raw pointer to the client and goes before
  // it, and the service stops last.
  void TearDown() override {
    svc_.reset();
    client_.reset();
    server_.Stop();
  }
  // The last request the service saw.
  fake_mgmt::RecordedRequest Last() {
    // Works on a copy of the list. An ASSERT cannot be used in a function that returns a value, so
    // an empty list is reported with ADD_FAILURE and an empty record comes back; back() on an
    // empty list would be undefined.
    auto all = server_.Requests();
    if (all.empty()) {
      ADD_FAILURE() << "no request";
      return {};
    }
    return all.back();
  }
  fake_mgmt::FakeMgmtServer server_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<QuelbyService> svc_;
};

// Leaves the ID unset, so it is missing from the expected JSON; the UpdateNodeGroup case sets it
// to 7 and expects "id":7 at the end.
v2::NodeGroup Group() {
  v2::NodeGroup g;
  g.Name = "zone a";
  g.NodeIds = {1, 2};
  return g;
}

// The token is a parameter so that the log test can plant a different marker in each request. The
// outer optional has to be filled before the inner one can be reached.
v2::RemoteStorageInfo Storage(const std::string& token) {
  v2::RemoteStorageInfo info;
  info.CommonRemoteStorageInfo.Product = "FlashBlade";
  info.FlashbladeParams.emplace().RegistrationParams.emplace();
  info.FlashbladeParams->RegistrationParams->IP = "10.1.1.1";
  info.FlashbladeParams->RegistrationParams->APIToken = token;
  return info;
}

v2::CertificateRequestParams CertRequest() {
  v2::CertificateRequestParams p;
  p.CommonName = "node1";
  return p;
}

// One request per method: verb, target as sent (path and query), body and
// content type. Every reply is a success, so every method returns no error.
TEST_F(MethodsTest, EachMethodSendsItsRequest) {
  // Common prefix of the node agent's targets, made up of the version 1 root and the default base
  // address. The next test changes that base.
  const std::string agent = "/quelbyservices/api/v1/pellix";
  // The call returns just the error, because the methods have different result types and a single
  // function type has to hold them all; most lambdas therefore take .second. The defaults describe
  // a request without a body that is answered by an empty JSON object.
  struct Case {
    const char* name;
    std::function<MaybeError(QuelbyService&)> call;
    const char* verb;
    std::string target;
    std::string body = "";
    std::string reply = "{}";
    std::string path = "";  // the decoded path, when it differs
  };
  ops::GetActiveDirectoryParams ad_ids;
  ad_ids.Ids = {1, 2};
  ops::TriggerTrustedDomainsDiscoveryParams discover;
  // Holds an ampersand, an equals sign and a blank, which would split or end the value if sent as
  // they are. The target expects them as %26, %3D and + within the one domainName item.
  discover.DomainName = "corp.example.com&x=1 y";
  discover.Rediscover = false;
  ops::UpdateActiveDirectoryParams update_ad;
  // The ID goes into the path, and the Body alone becomes the JSON that is sent.
  update_ad.ID = 5;
  update_ad.Body.emplace().OverwriteMachineAccounts = true;
  ops::ListTrustedCasParams cas;
  cas.Ids = {"a", "b"};
  ops::UnregisterTrustedCaParams unregister;
  // The slash must arrive as %2F, or it would add a path segment. The service looks up scripts by
  // the decoded path, so this case gives its path separately.
  unregister.ID = "ca/1";
  ops::ValidateTrustedCaByIDParams validate;
  // A blank in a path becomes %20, while the blank in the audit search string below becomes +
  // because it sits in a query.
  validate.ID = "ca 1";
  ops::GetAuditLogsParams audit;
  // Filled in a different order from the one expected on the wire, where count comes first, then
  // searchString, then usernames. The two names share one item, joined by an escaped comma.
  audit.Usernames = {"a", "b"};
  audit.Count = 5;
  audit.SearchString = "x y";
  ops::DeleteVyxConnectorConfigParams vyx_delete;
  vyx_delete.ID = 3;
  ops::GetVyxConnectorConfigRawParams vyx_raw;
  // Here the ID becomes a query item, whereas the DELETE case puts the same number into the path.
  vyx_raw.FilterIndexConfig = true;
  vyx_raw.ID = 3;
  v2::MarkBaseosUpgradeInfo mark;
  mark.SetOperation = true;
  record::Slice<record::Ptr<nm::SysctlSetting>> sysctl{record::MakePtr(nm::SysctlSetting{"vm.swappiness", "10"})};
  // These records are filled by position, so the values must follow the order of the fields. The
  // expected bodies show the pairing, such as 7 as clusterId and "s1" as snapshotVersion.
  agent::ClusterCreateSnapshotReq create_snapshot{7, "s1"};
  agent::ClusterRestoreSnapshotReq restore_snapshot{7, "s1", true, "10.2.2.2", "tok"};
  agent::ClusterUpgradeChecksReq checks{1, 4, "7.1", "t1", "n1", true};
  agent::ClusterUpgradeChecksResultsReq results{4};
  agent::ServiceIdentityDisabledPortsReq ports;
  ports.DisabledPorts = {"8080"};
  ports.IsAdd = true;
  v2::CreateViewFailoverRequest failover;
  failover.Type = "Planned";
  pub::VerifyOtpCodeParams otp;
  otp.OtpCode = "123456";

  // Bodies are compared as text, so key order and spacing count as much as the values.
  const std::string group_json = R"({"name":"zone a","node-ids":[1,2]})";
  // The two unset lists are written as null, while other unset fields are left out; both habits
  // are part of what the case checks.
  const std::string storage_json =
      R"({"product":"FlashBlade","flashbladeParams":{"registrationParams":{"ip":"10.1.1.1","apiToken":"t"},)"
      R"("assignedDataVips":null,"availableDataVips":null}})";
  // Made with the same encoder the client uses, so the three cases that send it check which record
  // goes out, not how its JSON is spelled.
  const std::string cert_json = record::ToJsonString(CertRequest());
  // The lambdas capture the locals above by reference, which works because they are called before
  // this test returns. A method with optional parameters appears twice, once filled and once
  // empty, to show that an empty filter leaves no "?" behind.
  Case cases[] = {
      {"CreateNodeGroup", [](auto& s) { return s.CreateNodeGroup(Group()).second; }, "POST", "/v2/node-groups",
       group_json},
      {"DeleteNodeGroup", [](auto& s) { return s.DeleteNodeGroup("rack/1 a"); }, "DELETE",
       "/v2/node-groups/rack%2F1%20a", "", "", "/v2/node-groups/rack/1 a"},
      {"UpdateNodeGroup",
       [](auto& s) {
         auto g = Group();
         g.ID = 7;
         return s.UpdateNodeGroup(g).second;
       },
       "PUT", "/v2/node-groups", R"({"name":"zone a","node-ids":[1,2],"id":7})"},
      {"CreateViewFailover", [&](auto& s) { return s.CreateViewFailover(failover, 42).second; }, "POST",
       "/v2/data-protect/failover/views/42", R"({"type":"Planned"})"},
      {"CancelViewFailover", [](auto& s) { return s.CancelViewFailover(42); }, "POST",
       "/v2/data-protect/failover/views/42/cancel"},
      {"ListViewFailover", [](auto& s) { return s.ListViewFailover(42).second; }, "GET",
       "/v2/data-protect/failover/views/42"},
      {"AddRemoteStorage", [](auto& s) { return s.AddRemoteStorage(Storage("t")).second; }, "POST",
       "/v2/remote-storage", storage_json},
      {"GetRemoteStorages", [](auto& s) { return s.GetRemoteStorages().second; }, "GET", "/v2/remote-storage"},
      {"DeleteRemoteStorage", [](auto& s) { return s.DeleteRemoteStorage(9); }, "DELETE", "/v2/remote-storage/9"},
      {"UpdateRemoteStorage", [](auto& s) { return s.UpdateRemoteStorage(9, Storage("t")).second; }, "PATCH",
       "/v2/remote-storage/9", storage_json},
      {"V2ListActiveDirectories", [&](auto& s) { return s.V2ListActiveDirectories(ad_ids).second; }, "GET",
       "/v2/active-directories?ids=1%2C2"},
      {"V2ListActiveDirectories", [](auto& s) { return s.V2ListActiveDirectories({}).second; }, "GET",
       "/v2/active-directories"},
      {"TriggerTrustedDomainsDiscoveryForAD", [&](auto& s) { return s.TriggerTrustedDomainsDiscoveryForAD(discover); },
       "PUT", "/v2/trusted-domains?domainName=corp.example.com%26x%3D1+y&rediscover=true", "", ""},
      {"V2UpdateActiveDirectory", [&](auto& s) { return s.V2UpdateActiveDirectory(update_ad).second; }, "PUT",
       "/v2/active-directories/5", record::ToJsonString(*update_ad.Body)},
      {"ListTrustedCas", [&](auto& s) { return s.ListTrustedCas(cas).second; }, "GET", "/v2/trusted-cas?ids=a%2Cb"},
      {"ListTrustedCas", [](auto& s) { return s.ListTrustedCas({}).second; }, "GET", "/v2/trusted-cas"},
      {"RegisterTrustedCas", [](auto& s) { return s.RegisterTrustedCas({}).second; }, "POST", "/v2/trusted-cas",
       R"({"certificates":null})"},
      {"UnregisterTrustedCa", [&](auto& s) { return s.UnregisterTrustedCa(unregister); }, "DELETE",
       "/v2/trusted-cas/ca%2F1", "", "", "/v2/trusted-cas/ca/1"},
      {"ValidateTrustedCa", [&](auto& s) { return s.ValidateTrustedCa(validate).second; }, "POST",
       "/v2/trusted-cas/ca%201/validate", "", "{}", "/v2/trusted-cas/ca 1/validate"},
      {"UpdateSecurityConfig", [](auto& s) { return s.UpdateSecurityConfig({}).second; }, "PUT",
       "/v2/security-config", "{}"},
      {"ListSecurityConfig", [](auto& s) { return s.ListSecurityConfig().second; }, "GET", "/v2/security-config"},
      {"ListAuditLogs", [&](auto& s) { return s.ListAuditLogs(audit).second; }, "GET",
       "/v2/audit-logs?count=5&searchString=x+y&usernames=a%2Cb"},
      {"ListAuditLogs", [](auto& s) { return s.ListAuditLogs({}).second; }, "GET", "/v2/audit-logs"},
      {"VerifyOtpCode", [&](auto& s) { return s.VerifyOtpCode(otp).second; }, "POST",
       "/quelbyservices/api/v1/public/verify-otp", R"({"otpCode":"123456"})"},
      {"UpdateMfaConfig", [](auto& s) { return s.UpdateMfaConfig({}).second; }, "PUT", "/v2/mfa-config",
       R"({"authenticationTypes":null})"},
      {"ListMfaConfig", [](auto& s) { return s.ListMfaConfig().second; }, "GET", "/v2/mfa-config"},
      {"SendEmailOtp", [](auto& s) { return s.SendEmailOtp(); }, "POST", "/v2/send-email-otp"},
      {"UpdateLinuxSupportMfaConfig", [](auto& s) { return s.UpdateLinuxSupportMfaConfig({}).second; }, "PATCH",
       "/v2/support-user/mfa", "{}"},
      {"GetLinuxSupportMfaConfig", [](auto& s) { return s.GetLinuxSupportMfaConfig().second; }, "GET",
       "/v2/support-user/mfa"},
      {"CreateVYXConnectorConfig", [](auto& s) { return s.CreateVYXConnectorConfig({}); }, "POST",
       "/v2/vyx/connector-configs", R"({"uiTranslationConfig":null,"osSpecificConfig":null})"},
      {"UpdateVYXConnectorConfig", [](auto& s) { return s.UpdateVYXConnectorConfig({}); }, "PUT",
       "/v2/vyx/connector-configs", R"({"uiTranslationConfig":null,"osSpecificConfig":null})"},
      {"DeleteVYXConnectorConfig", [&](auto& s) { return s.DeleteVYXConnectorConfig(vyx_delete); }, "DELETE",
       "/v2/vyx/connector-configs/3"},
      {"GetVYXConnectorConfig", [&](auto& s) { return s.GetVYXConnectorConfig(vyx_raw).second; }, "GET",
       "/v2/vyx/connector-configs/raw?filterIndexConfig=true&id=3"},
      {"MarkBaseOSUpgrade", [&](auto& s) { return s.MarkBaseOSUpgrade(mark).second; }, "PUT",
       "/v2/clusters/baseos-upgrade", R"({"setOperation":true})"},
      {"GetNewCert", [](auto& s) { return s.GetNewCert(CertRequest()).second; }, "POST", "/v2/cert-manager/cert",
       cert_json},
      {"GetBinaryCert", [](auto& s) { return s.GetBinaryCert(CertRequest()).second; }, "POST",
       "/v2/cert-manager/binary-cert", cert_json, R"({"certificate":"Y2VydA==","encryptedPrivateKey":"a2V5"})"},
      {"GenerateCertSignRequest", [](auto& s) { return s.GenerateCertSignRequest(CertRequest()).second; }, "POST",
       "/v2/cert-manager/csr", cert_json},
      {"SignCertRequest", [](auto& s) { return s.SignCertRequest({}).second; }, "POST", "/v2/cert-manager/sign-csr",
       R"({"csrPem":null,"sanList":null})"},
      {"ListSysctlConfigs", [](auto& s) { return s.ListSysctlConfigs().second; }, "GET", agent + "/v2/sysctlSettings",
       "", "[]"},
      {"UpdateSysctlConfigs", [&](auto& s) { return s.UpdateSysctlConfigs(sysctl).second; }, "POST",
       agent + "/v2/sysctlSettings", R"([{"key":"vm.swappiness","value":"10"}])", "[]"},
      {"ResetSysctlConfigs", [](auto& s) { return s.ResetSysctlConfigs().second; }, "DELETE",
       agent + "/v2/sysctlSettings", "", R"({"errorCode":"KNoError","message":""})"},
      {"UpdateHardwareEncryption", [](auto& s) { return s.UpdateHardwareEncryption({true, false}).second; }, "POST",
       agent + "/cluster/update_hardware_encryption", R"({"enableHardwareEncryption":true,"onlyValidate":false})"},
      {"ClusterCreateSnapshot", [&](auto& s) { return s.ClusterCreateSnapshot(create_snapshot).second; }, "POST",
       agent + "/cluster/create_snapshot", R"({"clusterId":7,"snapshotVersion":"s1"})"},
      {"ClusterRestoreSnapshot", [&](auto& s) { return s.ClusterRestoreSnapshot(restore_snapshot).second; }, "POST",
       agent + "/cluster/restore_snapshot",
       R"({"clusterId":7,"snapshotVersion":"s1","restoreToNewCluster":true,"remoteStorageMgtIp":"10.2.2.2",)"
       R"("remoteStorageApiToken":"tok"})"},
      {"CreateSnapshotStatus", [](auto& s) { return s.CreateSnapshotStatus().second; }, "GET",
       agent + "/node/create_snapshot_status"},
      {"RestoreSnapshotStatus", [](auto& s) { return s.RestoreSnapshotStatus().second; }, "GET",
       agent + "/node/restore_snapshot_status"},
      {"ClusterUpgradeCheckRunTests", [&](auto& s) { return s.ClusterUpgradeCheckRunTests(checks).second; }, "POST",
       agent + "/cluster/upgarde_check_run_tests",
       R"({"request_type":1,"test_run_instance_id":4,"target_sw_version":"7.1","health_check_skip_test_ids":"t1",)"
       R"("health_check_skip_node_ids":"n1","force_validate_health_checks":true})"},
      {"ClusterUpgradeCheckShowResults", [&](auto& s) { return s.ClusterUpgradeCheckShowResults(results).second; },
       "POST", agent + "/cluster/upgarde_check_show_results", R"({"test_run_instance_id":4})"},
      {"ServiceIdentityEnable", [](auto& s) { return s.ServiceIdentityEnable({true}).second; }, "POST",
       agent + "/service_identity/global_enable", R"({"global_enable":true})"},
      {"ServiceIdentityDisabledPorts", [&](auto& s) { return s.ServiceIdentityDisabledPorts(ports).second; }, "POST",
       agent + "/service_identity/disabled_ports", R"({"disabled_ports":["8080"],"is_add":true})"},
      {"ServiceIdentityStatus", [](auto& s) { return s.ServiceIdentityStatus().second; }, "GET",
       agent + "/service_identity/status"},
      {"GetClusterStatus", [](auto& s) { return s.GetClusterStatus().second; }, "GET", agent + "/cluster/status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts the target at the query: "/v2/active-directories?ids=1%2C2" gives
    // "/v2/active-directories". Without a "?" find returns npos and substr keeps the whole target.
    // Targets with escapes in the path need their own path entry instead.
    std::string path = c.path.empty() ? c.target.substr(0, c.target.find('?')) : c.path;
    // Has to precede the call, since a request with no scripted reply is answered with 404.
    server_.Script(c.verb, path, {Reply::Json(200, c.reply)});
    MaybeError err = c.call(*svc_);
    EXPECT_FALSE(err) << err->Message;
    auto r = Last();
    EXPECT_EQ(r.method, c.verb);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, c.body);
    // POST carries the JSON type; the other verbs none, but for the one
    // PATCH that sets its own header.
    int types = 0;
    // Counts the headers instead of looking one up, so a content type sent twice fails too. Header
    // names are case-insensitive, hence strcasecmp.
    for (const auto& [k, v] : r.headers)
      if (strcasecmp(k.c_str(), "Content-Type") == 0) ++types;
    // The exception is picked by name, not by verb: the other PATCH, UpdateLinuxSupportMfaConfig,
    // is expected to send no content type.
    bool typed = S(c.verb) == "POST" || S(c.name) == "UpdateRemoteStorage";
    EXPECT_EQ(types, typed ? 1 : 0);
    if (typed) { EXPECT_EQ(r.Header("Content-Type"), "application/json"); }
  }
}

// Changes the addresses after the service object was built, which shows that they are read at the
// time of each call and not fixed in the constructor.
TEST_F(MethodsTest, NodeAgentPathsFollowTheirUris) {
  svc_->pellixUris->set_base_uri("/agent");
  svc_->pellixUris->set_api_version2("v9");
  svc_->pellixUris->set_service_identity_status_uri("/si/status");
  // Nothing is scripted here, so the call fails, but the request is recorded all the same and its
  // target can be checked.
  EXPECT_TRUE(svc_->ListSysctlConfigs().second);  // 404
  EXPECT_EQ(Last().target, "/quelbyservices/api/v1/agent/v9/sysctlSettings");
  // This address was not changed itself, so its default must appear below the new base, and
  // without the version, which belongs to the sysctl path.
  svc_->ClusterUpgradeCheckRunTests({});
  EXPECT_EQ(Last().target, "/quelbyservices/api/v1/agent/cluster/upgarde_check_run_tests");
  svc_->ServiceIdentityStatus();
  EXPECT_EQ(Last().target, "/quelbyservices/api/v1/agent/si/status");
}

// Code and status are compared for failures alone; a successful outcome needs just the flag.
struct Outcome {
  bool ok;
  ErrorCode code = ErrorCode::kAppError;
  int status = 0;
};

// The ASSERT leaves this helper before a missing error is dereferenced, but it does not stop the
// calling test.
void ExpectOutcome(const MaybeError& err, const Outcome& want) {
  if (want.ok) {
    EXPECT_FALSE(err) << err->Message;
    return;
  }
  ASSERT_TRUE(err);
  EXPECT_EQ(err->MessageCode, want.code);
  EXPECT_EQ(err->StatusCode, want.status);
}

// Per shape: an empty body, JSON null and text that does not decode.
TEST_F(MethodsTest, ReplyShapes) {
  // Both decode outcomes have the same code and differ in the status, 0 or 500, so the table also
  // pins down which methods report a reply they cannot decode as 500. An empty body is accepted by
  // ListSecurityConfig and is an error for the other three methods that read their reply.
  const Outcome ok{true}, decode{false, ErrorCode::kServerError, 0}, decode500{false, ErrorCode::kServerError, 500};
  struct Case {
    const char* reply;
    Outcome s, j, h, list;
  } cases[] = {
      {"", decode, ok, decode, decode},
      {"null", ok, ok, ok, ok},
      {"{\"name\":", decode, decode500, decode, decode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Every round scripts the paths anew, so all methods see the reply of the current row.
    server_.Script("POST", "/v2/node-groups", {Reply::Json(200, c.reply)});
    auto [group, e1] = svc_->CreateNodeGroup(Group());
    ExpectOutcome(e1, c.s);
    if (c.s.ok) {
      ASSERT_TRUE(group);  // a new record, left empty by null
      EXPECT_FALSE(group->Name);
    }
    server_.Script("GET", "/v2/security-config", {Reply::Json(200, c.reply)});
    auto [config, e2] = svc_->ListSecurityConfig();
    ExpectOutcome(e2, c.j);
    if (c.j.ok) { EXPECT_TRUE(config); }
    server_.Script("DELETE", "/v2/node-groups/g", {Reply::Json(200, c.reply)});
    EXPECT_FALSE(svc_->DeleteNodeGroup("g"));  // shape P never reads the reply
    server_.Script("PATCH", "/v2/remote-storage/9", {Reply::Json(200, c.reply)});
    auto [storage, e3] = svc_->UpdateRemoteStorage(9, Storage("t"));
    ExpectOutcome(e3, c.h);
    EXPECT_FALSE(storage);  // null gives no record
    server_.Script("GET", "/quelbyservices/api/v1/pellix/v2/sysctlSettings", {Reply::Json(200, c.reply)});
    auto [settings, e4] = svc_->ListSysctlConfigs();
    ExpectOutcome(e4, c.list);
    // Holds for all three replies: a failed decode must not hand out rows either.
    EXPECT_TRUE(settings.empty());
  }

  // Two replies for one path are used up in order, so the first call gets the empty list and the
  // second gets the single setting.
  server_.Script("GET", "/quelbyservices/api/v1/pellix/v2/sysctlSettings",
                 {Reply::Json(200, "[]"), Reply::Json(200, R"([{"key":"kernel.pid_max","value":"4194304"}])")});
  EXPECT_FALSE(svc_->ListSysctlConfigs().second);
  auto [settings, e5] = svc_->ListSysctlConfigs();
  ASSERT_FALSE(e5);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]->Value, "4194304");

  server_.Script("GET", "/v2/data-protect/failover/views/42",
                 {Reply::Json(200, "null"), Reply::Json(200, "{}"), Reply::Json(200, R"({"failovers":[{"id":"f1"}]})")});
  // The counts belong to the three scripted replies in order: null and an object without the key
  // both give an empty list and no error, and the last reply gives one entry.
  for (size_t want : {0u, 0u, 1u}) {
    auto [list, err] = svc_->ListViewFailover(42);
    EXPECT_FALSE(err);
    ASSERT_EQ(list.size(), want);
    if (want) { EXPECT_EQ(list[0]->ID, "f1"); }
  }

  // The counterpart of the null case above: a real object from the same method must give a record.
  server_.Script("PATCH", "/v2/remote-storage/9", {Reply::Json(200, R"({"id":9,"product":"FlashBlade"})")});
  auto [storage, e6] = svc_->UpdateRemoteStorage(9, Storage("t"));
  ASSERT_FALSE(e6);
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->CommonRemoteStorageInfo.ID, 9);
}

// The first reply names no error code and maps to kServerError; the second names one that maps to
// kClusterError. In both cases the HTTP status must reach the caller unchanged.
TEST_F(MethodsTest, RefusalsPassThroughUnchanged) {
  server_.Script("POST", "/v2/node-groups",
                 {Reply::Error(400, "Group exists."), Reply::Error(409, "Node joining.", "KNodeBeingAddedToCluster")});
  auto [g1, e1] = svc_->CreateNodeGroup(Group());
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->Message, "Group exists.");
  EXPECT_EQ(e1->MessageCode, ErrorCode::kServerError);
  EXPECT_EQ(e1->StatusCode, 400);
  auto [g2, e2] = svc_->CreateNodeGroup(Group());
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->MessageCode, ErrorCode::kClusterError);
  EXPECT_EQ(e2->StatusCode, 409);

  // A refused connection is kConnectionError for every shape.
  QuelbyService gone("https://127.0.0.1:1/quelbyservices/api/v1", "https://127.0.0.1:1/v2", client_.get());
  // One method for each way of handling the reply, all sent to a port where no service is expected
  // to listen. The object borrows the fixture's client.
  MaybeError errs[] = {gone.CreateNodeGroup(Group()).second, gone.DeleteNodeGroup("g"),
                       gone.ListSecurityConfig().second, gone.UpdateRemoteStorage(1, Storage("t")).second,
                       gone.ListSysctlConfigs().second};
  for (const auto& e : errs) {
    ASSERT_TRUE(e);
    EXPECT_EQ(e->MessageCode, ErrorCode::kConnectionError);
  }
}

// The node agent's answer is the result: a failing code is no CommandError.
TEST_F(MethodsTest, NodeAgentAnswers) {
  // The HTTP status is 200 although the operation failed, so the failure must show up in the
  // returned record and the error must stay empty.
  server_.Script("DELETE", "/quelbyservices/api/v1/pellix/v2/sysctlSettings",
                 {Reply::Json(200, R"({"errorCode":"KNodeNotReachable","message":"node 3 is down"})")});
  auto [op, e1] = svc_->ResetSysctlConfigs();
  ASSERT_FALSE(e1) << e1->Message;
  ASSERT_TRUE(op);
  EXPECT_EQ(op->Code, agent::OpErrorCode::KNodeNotReachable);
  EXPECT_EQ(op->Message, "node 3 is down");

  // Each status reads the other's spelling of the state key and prints its own.
  server_.Script("GET", "/quelbyservices/api/v1/pellix/node/create_snapshot_status",
                 {Reply::Json(200, R"({"request":"r1","State":"kBgOpCompleted"})")});
  server_.Script("GET", "/quelbyservices/api/v1/pellix/node/restore_snapshot_status",
                 {Reply::Json(200, R"({"currentOperation":"op","state":5})")});
  // This reply spells the key "State" and gives the value as a name; it has to be understood even
  // though the record itself prints "state".
  auto [created, e2] = svc_->CreateSnapshotStatus();
  ASSERT_FALSE(e2) << e2->Message;
  EXPECT_EQ(created->State, agent::CreateSnapshotRecord_State::kBgOpCompleted);
  // The name that was read is printed as the number 12, and the field missing from the reply
  // appears as an empty string.
  EXPECT_EQ(record::ToJsonString(*created), R"({"request":"r1","currentOperation":"","state":12})");
  auto [restored, e3] = svc_->RestoreSnapshotStatus();
  ASSERT_FALSE(e3) << e3->Message;
  // Sent as a bare number under the lower-case key, then printed as "State". The cast allows a
  // comparison with the number itself.
  EXPECT_EQ(static_cast<int>(restored->State), 5);
  EXPECT_EQ(record::ToJsonString(*restored), R"({"request":"","currentOperation":"op","State":5})");
}

// A servicer that serves nothing fails every method, also through its channels.
TEST(UnimplementedServicerTest, FailsEveryMethod) {
  // Needs no fixture, as nothing is sent: the base servicer answers by itself and puts the
  // method's name into the message.
  UnimplementedQuelbyServicer none;
  auto err = none.ClusterCreateSnapshot({}).second;
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "Not implemented: ClusterCreateSnapshot");
  EXPECT_TRUE(none.DeleteNodeGroup("g"));
  // ImportPatches hands back a pair of channels and no direct error, so its failure has to be
  // received from the second one.
  auto [details, errors] = none.ImportPatches(nullptr, MultipartBody());
  EXPECT_EQ(errors->Receive().Message, "Not implemented: ImportPatches");
}

// Adds real log files to the fixture, so that a test can read back what its calls logged.
class VerboseLogTest : public MethodsTest {
 protected:
  void SetUp() override {
    // Logging is set up before the base fixture, so even the first request runs under these
    // settings. The reset clears what an earlier test left, and the hook makes glog regard the
    // flags as parsed, which no main has done for it here.
    glog::testing::ResetForTest({});
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir_.path(), &err)) << err;
    // Keeps messages below FATAL off the standard error stream; the tests read them from the log
    // file.
    ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;
    ASSERT_TRUE(goflag::CommandLine().Set("v", "3", &err)) << err;
    MethodsTest::SetUp();
  }
  // The service goes down before logging is reset, so nothing logs while the state is being
  // cleared, and the parsed-flags hook is removed for the tests that follow.
  void TearDown() override {
    MethodsTest::TearDown();
    glog::testing::ResetForTest({});
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  std::string Log() {
    // Log lines are buffered, so without the flush the file could lack the latest ones and a
    // search for a secret would pass wrongly.
    glog::Flush();
    std::ifstream f(dir_.Path("prog.INFO"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // As a member it outlives TearDown, so the folder is still there when the last lines are
  // written.
  tarvex::testing::ScopedTempDir dir_;
};

// At verbosity 3 requests, replies and failures are logged, with no secret
// of any body: one-time codes, API tokens, TOTP keys, private keys, passwords.
TEST_F(VerboseLogTest, NoSecretReachesTheLog) {
  // Two replies for the same path: the first decodes, the second has text where a boolean belongs
  // and fails. That way the masking is checked on the failure path too. Each marker has its own
  // number, so a leak shows which field it came from.
  server_.Script("PATCH", "/v2/support-user/mfa",
                 {Reply::Json(200, R"({"totpSecretKey":"SEKRET-1","totpUri":"otpauth://SEKRET-2","enabled":true})"),
                  Reply::Json(200, R"({"totpUri":"otpauth://SEKRET-3","enabled":"yes"})")});
  server_.Script("GET", "/v2/support-user/mfa", {Reply::Json(200, R"({"mfaCode":"SEKRET-4"})")});
  server_.Script("POST", "/v2/remote-storage", {Reply::Json(200, "{}")});
  server_.Script("PATCH", "/v2/remote-storage/9", {Reply::Json(200, "{}")});
  server_.Script("POST", "/v2/cert-manager/cert", {Reply::Json(200, R"({"privateKey":"SEKRET-5"})")});
  // The key is sent as Base64 and must come back to the caller as SEKRET-6, so both spellings have
  // to be looked for in the log.
  server_.Script("POST", "/v2/cert-manager/binary-cert",
                 {Reply::Json(200, R"({"certificate":"Y2VydA==","encryptedPrivateKey":"U0VLUkVULTY="})")});
  server_.Script("POST", "/v2/cert-manager/csr", {Reply::Json(200, R"({"privateKey":"SEKRET-7","csrPem":"p"})")});
  server_.Script("POST", "/quelbyservices/api/v1/pellix/cluster/restore_snapshot", {Reply::Json(200, "{}")});
  server_.Script("PUT", "/v2/active-directories/5", {Reply::Json(200, "{}")});
  server_.Script("POST", "/quelbyservices/api/v1/public/verify-otp", {Reply::Json(200, "{}")});

  v2::SupportMfaConfigInfo mfa;
  mfa.MfaCode = "SEKRET-8";
  // Not a secret, and expected in the log: it proves that the body was logged at all.
  mfa.Email = "ops@example.com";
  auto [keys, e1] = svc_->UpdateLinuxSupportMfaConfig(mfa);
  ASSERT_FALSE(e1) << e1->Message;
  // The caller still gets the real key; masking concerns the logged text and not the record.
  EXPECT_EQ(keys->SupportTotpKeyInfo.TotpSecretKey, "SEKRET-1");
  EXPECT_TRUE(svc_->UpdateLinuxSupportMfaConfig(mfa).second);  // does not decode
  EXPECT_FALSE(svc_->GetLinuxSupportMfaConfig().second);
  EXPECT_FALSE(svc_->AddRemoteStorage(Storage("SEKRET-9")).second);
  EXPECT_FALSE(svc_->UpdateRemoteStorage(9, Storage("SEKRET-10")).second);
  EXPECT_FALSE(svc_->GetNewCert(CertRequest()).second);
  auto [cert, e2] = svc_->GetBinaryCert(CertRequest());
  ASSERT_FALSE(e2) << e2->Message;
  EXPECT_EQ(cert->encrypted_private_key(), "SEKRET-6");
  EXPECT_FALSE(svc_->GenerateCertSignRequest(CertRequest()).second);
  EXPECT_FALSE(svc_->ClusterRestoreSnapshot({1, "s", false, "10.0.0.1", "SEKRET-11"}).second);
  ops::UpdateActiveDirectoryParams ad;
  ad.ID = 5;
  ad.Body.emplace().ActiveDirectoryAdminParams.emplace().Password = "SEKRET-12";
  EXPECT_FALSE(svc_->V2UpdateActiveDirectory(ad).second);
  pub::VerifyOtpCodeParams otp;
  otp.OtpCode = "SEKRET-13";
  EXPECT_FALSE(svc_->VerifyOtpCode(otp).second);

  // The text forms of the records mask the same fields.
  std::string text = record::GoSprintf("%v %+v %+v", {record::V(*keys), record::V(*keys), record::V(mfa)});
  EXPECT_EQ(text.find("SEKRET"), std::string::npos) << text;

  // Read once, after all the calls, so a single search covers every request and reply of this
  // test.
  std::string log = Log();
  // The checks for text that must be present come first: an empty log would pass the search for
  // secrets without proving anything.
  EXPECT_NE(log.find("REST Call: PATCH"), std::string::npos) << log;
  EXPECT_NE(log.find("ops@example.com"), std::string::npos) << log;   // bodies are shown...
  EXPECT_NE(log.find("while unmarshalling server response"), std::string::npos) << log;
  EXPECT_EQ(log.find("SEKRET"), std::string::npos) << log;             // ...but none of their secrets
  // Leaves out the trailing "=", so the encoded key is found with or without its padding.
  EXPECT_EQ(log.find("U0VLUkVULTY"), std::string::npos) << log;        // nor the Base64 of one
}

// Rows with a failure line log every failure, whatever its cause.
TEST_F(VerboseLogTest, FailureLines) {
  // Both failures are refusals by the service, not decode errors, and still each must produce the
  // line of its method.
  server_.Script("DELETE", "/v2/remote-storage/4", {Reply::Error(404, "No such storage.")});
  server_.Script("POST", "/v2/cert-manager/cert", {Reply::Error(500, "CA offline.")});
  EXPECT_TRUE(svc_->DeleteRemoteStorage(4));
  EXPECT_TRUE(svc_->GetNewCert(CertRequest()).second);
  std::string log = Log();
  EXPECT_NE(log.find("Error:No such storage. while unmarshalling server response"), std::string::npos) << log;
  // The service's message follows "cert" with no separator; the check pins the exact text of the
  // line.
  EXPECT_NE(log.find("Error requesting new certCA offline."), std::string::npos) << log;
}

}  // namespace
}  // namespace quelby::cli::adapter
