/*
 * Checks how QuelbyService turns its two base addresses into request URLs, and how its calls turn
 * replies into records or failures. The URL tests pass a null client, since they build strings and
 * send nothing. The fixture tests run a FakeMgmtServer on the loopback address and reach it
 * through a real HttpClient. There a test scripts replies or adds an account, makes calls through
 * svc_, and may then read back the requests the server recorded. Scripted replies for one path are
 * used up in turn, so the order of the calls matters.
 */
#include "quelby/cli/adapter/quelby_service.h"

#include "pellix/base/pellix.pb.h"

#include <gtest/gtest.h>

#include "quelby/restApi/v2/urlparams/operations/active_directory/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/audit_log/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/baseos_patch_management/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/node_group/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/patch_management/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/security/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/view/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/vyx_connector_config/url_builders.h"
#include "quelby/server/utils/login.h"
#include "testing/fake_mgmt/fake_mgmt.h"

namespace quelby::cli::adapter {
namespace {

using fake_mgmt::Reply;

TEST(UrlFormsTest, SixForms) {
  QuelbyService s("https://10.2.3.4:443/quelbyservices/api/v1", "https://10.2.3.4:443/v2", nullptr);
  EXPECT_EQ(s.QuelbyUrl, "https://10.2.3.4:443");
  EXPECT_EQ(s.V1("nodes"), "https://10.2.3.4:443/quelbyservices/api/v1/nodes");
  EXPECT_EQ(s.V1("public/vlans"), s.V1Public("vlans"));
  EXPECT_EQ(s.V2("storage-domains"), "https://10.2.3.4:443/v2/storage-domains");
  EXPECT_EQ(s.buildUrlWithPellixUri("/cluster/status"),
            "https://10.2.3.4:443/quelbyservices/api/v1/pellix/cluster/status");
  EXPECT_EQ(s.buildUrlWithPellixUriV2("/x"), "https://10.2.3.4:443/quelbyservices/api/v1/pellix/v2/x");
  EXPECT_EQ(s.buildUrlForZentor("listMasters"), "https://10.2.3.4:443/quelbyservices/api/v1/zentor/listMasters");
  // The agent prefix is read from pellixUris when a URL is built, not fixed at construction.
  // Changing it here turns the "/pellix" segment into "/agent" for the next call.
  s.pellixUris->set_base_uri("/agent");
  EXPECT_EQ(s.buildUrlWithPellixUri("/y"), "https://10.2.3.4:443/quelbyservices/api/v1/agent/y");
  QuelbyService t("b", "https://h:1/other", nullptr);
  EXPECT_EQ(t.QuelbyUrl, "https://h:1/other");
}

// Each v2 operation's URL from its builder: the server root and the
// builder's text, or the text below the v2 base; both are one URL.
TEST(UrlFormsTest, V2OperationsFromTheirURLBuilders) {
  namespace ops = ::quelby::restApi::v2::urlparams::operations;
  QuelbyService s("https://10.2.3.4:443/quelbyservices/api/v1", "https://10.2.3.4:443/v2", nullptr);
  const std::string root = "https://10.2.3.4:443/v2/";
  // Compares both ways of building the URL before handing one back, so the table below has to
  // check just one string per operation.
  auto url = [&](const auto& b) {
    std::string built = s.V2Built(b);
    EXPECT_EQ(s.V2BelowBase(b.String()), built);
    return built;
  };
  ops::active_directory::GetActiveDirectoryURL ad;
  // A list becomes one parameter whose comma is escaped: {7, 8} gives ids=7%2C8, not two ids
  // parameters.
  ad.Ids = {7, 8};
  ops::audit_log::GetAuditLogsURL audit;
  // In a query a space is written as a plus sign, so the second name becomes ops+team. The
  // expected URL has count ahead of usernames although Count is set later, so the order of
  // assignment does not matter.
  audit.Usernames = {"backup", "ops team"};
  audit.Count = 50;
  ops::baseos_patch_management::GetBaseosPatchLogURL patchLog;
  patchLog.PatchName = "p 1";
  ops::node_group::GetNodeGroupsURL groups;
  groups.GroupType = 1;
  ops::patch_management::GetAppliedPatchesURL applied;
  applied.Service = "zorrel";
  ops::patch_management::GetAvailablePatchesURL available;
  available.IncludeDetails = true;
  ops::patch_management::GetPatchOperationStatusURL opStatus;
  // A false that was set explicitly is still sent as includeDetails=false, not dropped as if the
  // field were unset.
  opStatus.IncludeDetails = false;
  ops::patch_management::GetPatchesHistoryURL history;
  // The ampersand must come out as %26; left bare, it would end the service value and start a new
  // parameter.
  history.Service = "a&b";
  ops::security::ListTrustedCasURL cas;
  cas.Names = {"root"};
  ops::view::GetViewsURL views;
  views.ViewNames = {"v1"};
  ops::vyx_connector_config::GetVyxConnectorConfigRawURL raw;
  raw.ID = 3;
  // Filling this table already runs the comparison inside url, so a mismatch between the two ways
  // is reported before the loop starts.
  struct Case {
    std::string got, want;
  } cases[] = {
      {url(ad), "active-directories?ids=7%2C8"},
      {url(audit), "audit-logs?count=50&usernames=backup%2Cops+team"},
      {url(ops::baseos_patch_management::ApplyBaseosPatchURL()), "patch-management/baseos-patch-apply"},
      {url(ops::baseos_patch_management::DownloadBaseosPatchURL()), "patch-management/baseos-patch-download"},
      {url(ops::baseos_patch_management::GetBaseosPatchListURL()), "patch-management/baseos-patch-list"},
      {url(patchLog), "patch-management/baseos-patch-log?patchName=p+1"},
      {url(ops::baseos_patch_management::RemoveBaseosPatchURL()), "patch-management/baseos-patch-remove"},
      {url(groups), "node-groups?groupType=1"},
      {url(ops::patch_management::ApplyPatchesURL()), "patch-management/available-patches"},
      {url(applied), "patch-management/applied-patches?service=zorrel"},
      {url(available), "patch-management/available-patches?includeDetails=true"},
      {url(opStatus), "patch-management/operation-status?includeDetails=false"},
      {url(history), "patch-management/patches-history?service=a%26b"},
      {url(ops::patch_management::ImportPatchesURL()), "patch-management/available-patches"},
      {url(ops::patch_management::RevertPatchesURL()), "patch-management/applied-patches"},
      {url(cas), "trusted-cas?names=root"},
      {url(views), "file-services/views?viewNames=v1"},
      {url(raw), "vyx/connector-configs/raw?id=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, root + c.want);
  // A text that does not begin with "/v2/" goes below the base as it is.
  EXPECT_EQ(s.V2BelowBase("nodes"), root + "nodes");
}

// A value placed in a path must stay one segment, so its slash becomes %2F. A value that is
// exactly "." or ".." has its dots escaped too, because URL handling would otherwise resolve it as
// a step in the path; dots within a longer value stay as they are. A space is %20 here, not the
// plus sign used in queries.
TEST(UrlFormsTest, PathValuesCannotLeaveTheirSegment) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {{"role1", "u/role1"}, {"a/../b", "u/a%2F..%2Fb"}, {"..", "u/%2E%2E"}, {".", "u/%2E"},
               {"x y?z#w", "u/x%20y%3Fz%23w"}};
  for (auto& c : cases) EXPECT_EQ(JoinPathValue("u", c.value), c.want);
  pub::UserQueryParameters q;
  // Parameters left at their defaults add nothing, yet the question mark stays.
  EXPECT_EQ(WithQuery("u", record::BuildQueryParams(q)), "u?");
}

// Members are destroyed in reverse order of declaration: first the service, which holds a plain
// pointer to client_, then the client with its connections, and the server last. Keep that order
// when adding members.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    // The port is read once the server has started, which is why the service is created here and
    // held by pointer.
    std::string port = std::to_string(server_.port());
    svc_ = std::make_unique<QuelbyService>(server::utils::BuildBaseUrl(true, "127.0.0.1", port, "v1"),
                                           server::utils::BuildV2BaseUrl(true, "127.0.0.1", port), &client_);
  }
  fake_mgmt::FakeMgmtServer server_;
  HttpClient client_{server::utils::HttpClientOptions{}};
  std::unique_ptr<QuelbyService> svc_;
};

TEST_F(ServiceTest, ShapesDecodeAndFail) {
  const std::string url = svc_->V1Public("users");
  // Four replies for one path, taken one per call below: a record with a null list, a JSON null,
  // an empty body and a 404.
  server_.Script("GET", "/quelbyservices/api/v1/public/users",
                 {Reply::Json(200, R"({"username":"a","roles":null})"), Reply::Json(200, "null"),
                  Reply::Json(200, ""), Reply::Error(404, "Not found", "KNotFound")});
  auto [u1, e1] = svc_->CallAndDecode<pub::User>(url, "GET");
  ASSERT_FALSE(e1);
  EXPECT_EQ(u1->UserParameters.Username, "a");
  auto [u2, e2] = svc_->CallAndDecode<pub::User>(url, "GET");
  EXPECT_FALSE(e2);
  EXPECT_FALSE(u2);  // null: no record, no error
  auto [u3, e3] = svc_->CallAndDecode<pub::User>(url, "GET");
  ASSERT_TRUE(e3);  // an empty body is a decoding failure for shape D
  EXPECT_EQ(e3->MessageCode, ErrorCode::kServerError);
  // The reply's own status was 200, but a decoding failure carries 0, which sets it apart from a
  // refusal such as the 404 below.
  EXPECT_EQ(e3->StatusCode, 0);
  auto [u4, e4] = svc_->CallAndDecode<pub::User>(url, "GET");
  ASSERT_TRUE(e4);
  EXPECT_EQ(e4->Message, "Not found");
  EXPECT_EQ(e4->StatusCode, 404);
  EXPECT_FALSE(u4);
}

TEST_F(ServiceTest, OtpAndPasswordChangeRequests) {
  // The account's name is left at its default, which the login and PasswordOf below take to be
  // "admin".
  fake_mgmt::Account a;
  a.password = "old-password";
  a.totp_code = "123456";
  a.email_code = "654321";
  server_.AddAccount(a);
  // Logging in through client_, the same client svc_ uses, lets the calls that follow run in the
  // session it opens.
  ASSERT_TRUE(server::utils::Login(&client_, "admin", "", "old-password", "127.0.0.1",
                                   std::to_string(server_.port()), true).ok);
  pub::VerifyOtpCodeParams p;
  p.OtpCode = "000000";
  p.OtpType = pub::OtpCodeType::Totp;
  auto [s1, e1] = svc_->VerifyOtpCode(p);
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->Message, "Invalid OTP code.");
  p.OtpCode = "123456";
  auto [s2, e2] = svc_->VerifyOtpCode(p);
  ASSERT_FALSE(e2) << e2->Message;
  ASSERT_TRUE(s2 && s2->User);
  // Pins the exact body: the field names, their order and the OTP type sent by name, not as a
  // number.
  EXPECT_EQ(server_.Requests().back().body, R"({"otpCode":"123456","otpType":"Totp"})");

  EXPECT_FALSE(svc_->SendEmailOtp());
  auto last = server_.Requests().back();
  EXPECT_EQ(last.path, "/v2/send-email-otp");
  EXPECT_EQ(last.body, "");

  // A null user comes back as a kAppError and is not dereferenced.
  auto [n0, e0] = svc_->UpdateUser(nullptr);
  ASSERT_TRUE(e0);
  EXPECT_EQ(e0->Message, "Invalid request.");
  EXPECT_EQ(e0->MessageCode, ErrorCode::kAppError);
  // Starts from the user returned by the OTP check, so the update goes out for the account that
  // logged in. The change sends the current password along with the new one.
  pub::User u = *s2->User;
  u.UserParameters.Password = "new-password";
  u.CurrentPassword = "old-password";
  auto [n1, e3] = svc_->UpdateUser(&u);
  ASSERT_FALSE(e3) << e3->Message;
  // Looks at the password the server now holds, since a reply without an error would not prove
  // that the change was made.
  EXPECT_EQ(server_.PasswordOf("admin"), "new-password");
  last = server_.Requests().back();
  EXPECT_EQ(last.method, "PUT");
  EXPECT_FALSE(last.HasHeader("Content-Type"));
}

}  // namespace
}  // namespace quelby::cli::adapter
