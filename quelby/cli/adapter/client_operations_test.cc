// The client's operations against the stand-in service, one row per distinct
// behaviour: the request on the wire, checks that send nothing, the decode
// and failure variants, and the methods that make several calls.
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/record/json.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/goflag/goflag.h"

namespace quelby::cli::adapter {
namespace {

using fake_mgmt::Reply;

const std::string kV1 = "/quelbyservices/api/v1";
// The node agent's operations share the v1 base address. Their own /v2 paths lie below this prefix
// and are not the service's /v2 at the root.
const std::string kAgent = kV1 + "/pellix";

// Gives each test a running fake service, a client talking to it over HTTPS on the local machine,
// and a log directory of its own. Tests script the replies first, call svc_, then look at Sent()
// for what went out and at Log() for what was logged.
class ClientOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logger and the flags belong to the whole process, so the logger is reset before its
    // directory is chosen and again when the test ends.
    glog::testing::ResetForTest({});
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    // Puts the log file into the temporary directory, where Log() reads it.
    ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir_.path(), &err)) << err;
    // Many tests provoke errors on purpose; with this threshold their lines go to the file without
    // filling stderr.
    ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    client_ = std::make_unique<HttpClient>(server::utils::HttpClientOptions{});
    // The port is known only once the server has started, so the addresses cannot be built
    // earlier. The service gets two of them, one for the v1 operations and one for the v2
    // operations.
    const std::string root = "https://127.0.0.1:" + std::to_string(server_.port());
    svc_ = std::make_unique<QuelbyService>(root + kV1, root + "/v2", client_.get());
  }
  void TearDown() override {
    // The service was given a plain pointer to the client, so it goes first; the server stops
    // after both are gone.
    svc_.reset();
    client_.reset();
    server_.Stop();
    glog::testing::ResetForTest({});
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  // Every line logged so far.
  std::string Log() {
    // Lines may still be buffered, so they are flushed before the file is read. The result is the
    // whole file again on each call; a test that wants the lines of one step remembers the size
    // beforehand.
    glog::Flush();
    std::ifstream f(dir_.Path("prog.INFO"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::vector<fake_mgmt::RecordedRequest> Sent() { return server_.Requests(); }
  // Declared first and therefore destroyed last, after the server, the client and the service.
  tarvex::testing::ScopedTempDir dir_;
  fake_mgmt::FakeMgmtServer server_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<QuelbyService> svc_;
};

// A request as the service saw it, and the reply it answered.
struct Wire {
  const char* name;
  // The callable returns just the error, so methods that also return a value are wrapped in E().
  std::function<MaybeError(QuelbyService&)> call;
  const char* verb;
  // The path and query exactly as sent, still escaped. It is the expectation, and unless path is
  // given it also supplies the path to script.
  std::string target;
  // Compared as exact text, so key order counts; the empty default asserts that the request
  // carries no body.
  std::string body = "";
  std::string reply = "{}";
  std::string path = "";  // the decoded path, when it differs from the target's
};

// Runs the cases one after another against the same server: forget the earlier requests, script
// one reply with status 200, make the call, then compare the single request with the row.
void RunWire(fake_mgmt::FakeMgmtServer& server, QuelbyService& svc, const std::vector<Wire>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the count of one below would include the requests of the earlier rows.
    server.ClearRequests();
    // Replies are scripted under the decoded path without the query. "/v2/csr?ids=a,b" is scripted
    // as "/v2/csr"; a target without a question mark is taken whole, since find then returns npos.
    const std::string path = c.path.empty() ? c.target.substr(0, c.target.find('?')) : c.path;
    server.Script(c.verb, path, {Reply::Json(200, c.reply)});
    MaybeError err = c.call(svc);
    // The message is read only when the expectation fails, which is when there is an error to read
    // it from.
    EXPECT_FALSE(err) << err->Message;
    auto sent = server.Requests();
    // Ends the whole table and not just this row, because sent[0] must not be read when nothing
    // was sent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.verb);
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, c.body);
  }
}

// Drops the value of a result pair and keeps its error, so that methods with different result
// types fit one table.
template <class R>
MaybeError E(R&& r) {
  return std::move(r.second);
}

TEST_F(ClientOperationsTest, NodesDisksAndClusterSettingsOnTheWire) {
  // The id is used twice: it ends the path and also stays in the body. The body has "stats":null
  // as well, a field that is written even when it is unset.
  pub::Node node;
  node.Id = 4;
  pub::MarkNodeDeleteRequest mark;
  mark.Id = 4;
  data::DiskParams disks;
  // A list becomes one repeated item per element, ids=3&ids=5, with the items in alphabetical
  // order of their keys.
  disks.IdList = {3, 5};
  pub::ViewBox box;
  box.Id = 7;
  pub::QueryViewBoxParams boxes;
  // The tenant filter lies two records deep, yet its items appear flat beside the others in the
  // query.
  boxes.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"t1", "t2"};
  // Unset flags are still sent as false in the list queries. The view box rows differ in more than
  // the verb: the update goes to the public path, the delete to the plain one, with the box as its
  // body and a reply that is not JSON and must not be decoded. A slice made with length 1 holds
  // one empty subnet, hence [{}].
  std::vector<Wire> cases = {
      {"ListNodes empty", [](auto& s) { return E(s.ListNodes({})); }, "GET",
       kV1 + "/nodes?fetchStats=false&includeMarkedForRemoval=false&includeOnlyUnassignedNodes=false"
             "&showSystemDisks=false",
       "", "[]"},
      {"UpdateNode", [&](auto& s) { return E(s.UpdateNode(node)); }, "PUT", kV1 + "/nodes/4", R"({"id":4,"stats":null})"},
      {"MarkNodeToDelete", [&](auto& s) { return E(s.MarkNodeToDelete(&mark)); }, "POST", kV1 + "/nodes/4",
       R"({"id":4})"},
      {"ListDisks ids repeated", [&](auto& s) { return E(s.ListDisks(disks)); }, "GET",
       kV1 + "/disks?fetchStats=false&ids=3&ids=5&includeMarkedForRemoval=false&onlyReadyForRemoval=false", "",
       "[]"},
      {"UpdateZorrelDiskReservation", [](auto& s) { return E(s.UpdateZorrelDiskReservation(1)); }, "PUT",
       kV1 + "/updateZorrelDiskReservation", R"({"zorrelDiskReservationBytes":1})", "[]"},
      {"ListViewBoxes", [&](auto& s) { return E(s.ListViewBoxes(boxes)); }, "GET",
       kV1 + "/public/viewBoxes?fetchStats=false&includeHidden=false&includeMarkedForRemoval=false"
             "&tenantIds=t1&tenantIds=t2",
       "", "[]"},
      {"UpdateViewBox public path", [&](auto& s) { return E(s.UpdateViewBox(&box)); }, "PUT",
       kV1 + "/public/viewBoxes/7", record::ToJsonString(box)},
      {"MarkViewBoxToDelete plain path", [&](auto& s) { return E(s.MarkViewBoxToDelete(&box)); }, "DELETE",
       kV1 + "/viewBoxes/7", record::ToJsonString(box), "not read"},
      {"GetClusterInfoWithStats", [](auto& s) { return E(s.GetClusterInfoWithStats(true, {}, {})); }, "GET",
       kV1 + "/public/cluster?fetchStats=true"},
      {"UpdateClusterSubnets array", [](auto& s) { return E(s.UpdateClusterSubnets(record::Slice<pub::Subnet>(1))); },
       "PUT", kV1 + "/clusterSubnets", "[{}]", "[]"},
      {"SyncClusterNTPServers posts an empty text", [](auto& s) { return E(s.SyncClusterNTPServers()); }, "POST",
       kAgent + "/cluster/ntp_sync", R"("")", R"("synced")"},
      {"GetClusterSnmpConfig", [](auto& s) { return E(s.GetClusterSnmpConfig()); }, "GET", kV1 + "/snmp/config"},
  };
  // All rows share the server, so a row must not depend on replies left over from another one.
  RunWire(server_, *svc_, cases);
}

TEST_F(ClientOperationsTest, NetworkAndIdentityOnTheWire) {
  data::ProxyServer proxy;
  proxy.Name = "proxy-1";
  pub::Vlan vlan;
  vlan.Id = 12;
  pub::TrevanConfig trevan;
  // The blank becomes %20 in the path but stays a blank in the JSON body.
  trevan.IfaceGroupName = "ig 1";
  pub::Role role;
  // The slash has to be sent as %2F, otherwise the name would turn into two path segments; the
  // service sees it decoded again.
  role.Name = "ops/admin";
  ops::DeleteSessionParams session;
  // The & and the = in the sid are escaped, so the query remains a single item and no item named
  // all appears.
  session.Sid = "S-1&all=true";
  // Left empty to show that ListUsers keeps the question mark even when no item follows it.
  // DeleteUserSessions without a sid sends none.
  pub::UserQueryParameters users;
  // The proxy row escapes its blank as "+", the query style. A plus in a path is not turned back
  // into a blank, so that row scripts its path with the plus still in it.
  std::vector<Wire> cases = {
      {"RemoveClusterProxyServer escapes as a query part", [](auto& s) { return s.RemoveClusterProxyServer("corp proxy"); },
       "DELETE", kV1 + "/proxyServers/corp+proxy", "", "", kV1 + "/proxyServers/corp+proxy"},
      {"UpdateClusterProxyServer", [&](auto& s) { return E(s.UpdateClusterProxyServer(proxy)); }, "PUT",
       kV1 + "/proxyServers/proxy-1", R"({"name":"proxy-1"})"},
      {"UpdateClusterVlan", [&](auto& s) { return E(s.UpdateClusterVlan(vlan)); }, "PUT", kV1 + "/public/vlans/12",
       R"({"id":12})"},
      {"RemoveTrevanVlan name encoded", [&](auto& s) { return s.RemoveTrevanVlan(trevan); }, "DELETE",
       kV1 + "/public/trevan/vlans/ig%201", R"({"ifaceGroupName":"ig 1"})", "", kV1 + "/public/trevan/vlans/ig 1"},
      {"EnableClusterInternalTrevan", [](auto& s) { return s.EnableClusterInternalTrevan(); }, "POST",
       kV1 + "/public/trevan/vlans/enable/cluster"},
      {"ListUsers bare query", [&](auto& s) { return E(s.ListUsers(users)); }, "GET", kV1 + "/public/users?", "",
       "[]"},
      {"UpdateRole name encoded", [&](auto& s) { return E(s.UpdateRole(role)); }, "PUT",
       kV1 + "/public/roles/ops%2Fadmin", R"({"name":"ops/admin"})", "{}", kV1 + "/public/roles/ops/admin"},
      {"DeleteUserSessions sid escaped", [&](auto& s) { return s.DeleteUserSessions(session); }, "DELETE",
       "/v2/users/sessions?sid=S-1%26all%3Dtrue"},
      {"DeleteUserSessions without sid", [](auto& s) { return s.DeleteUserSessions({}); }, "DELETE",
       "/v2/users/sessions"},
  };
  RunWire(server_, *svc_, cases);
}

// Checks that refuse a call before anything is sent.
TEST_F(ClientOperationsTest, ChecksSendNothing) {
  struct Case {
    const char* name;
    std::function<MaybeError(QuelbyService&)> call;
    // Compared in full, so the wording, down to the final period, is part of what the method
    // promises.
    std::string message;
    ErrorCode code;
  };
  data::ProxyServer proxy;
  // The update refuses a name with a blank. The same name goes out as corp+proxy when
  // RemoveClusterProxyServer is called with it.
  proxy.Name = "corp proxy";
  // The record is there but its id is not set, so the refusal comes from the id and not from a
  // null pointer.
  pub::ViewBox no_id;
  // The error codes are not uniform: the proxy server and IfaceGroupName checks answer with
  // kServerError, the other rows with kAppError. Callers that tell the two apart depend on this.
  const Case cases[] = {
      {"UpdateNode without Id", [](auto& s) { return E(s.UpdateNode({})); }, "Input node Id cannot be null.",
       ErrorCode::kAppError},
      {"MarkNodeToDelete without request", [](auto& s) { return E(s.MarkNodeToDelete(nullptr)); },
       "Input node data cannot be null.", ErrorCode::kAppError},
      {"UpdateZorrelDiskReservation 0", [](auto& s) { return E(s.UpdateZorrelDiskReservation(0)); },
       "Input Zorrel Disk reservation is invalid.", ErrorCode::kAppError},
      {"UpdateZorrelDiskReservation negative", [](auto& s) { return E(s.UpdateZorrelDiskReservation(-5)); },
       "Input Zorrel Disk reservation is invalid.", ErrorCode::kAppError},
      {"MarkViewBoxToDelete without id", [&](auto& s) { return E(s.MarkViewBoxToDelete(&no_id)); },
       "Invalid request.", ErrorCode::kAppError},
      {"UpdateClusterProxyServer with a blank", [&](auto& s) { return E(s.UpdateClusterProxyServer(proxy)); },
       "Invalid proxy server name: corp proxy", ErrorCode::kServerError},
      {"GetTrevanVlanByIfaceGroupName without name", [](auto& s) { return E(s.GetTrevanVlanByIfaceGroupName({})); },
       "Invalid Input. IfaceGroupName not provided", ErrorCode::kServerError},
      {"UpdateRole without name", [](auto& s) { return E(s.UpdateRole({})); }, "Invalid request.",
       ErrorCode::kAppError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaybeError err = c.call(*svc_);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Message, c.message);
    EXPECT_EQ(err->MessageCode, c.code);
  }
  // No reply was scripted and nothing was cleared in between, so this one line covers the rows
  // together.
  EXPECT_TRUE(Sent().empty());
}

// Each way a reply that does not decode is reported.
TEST_F(ClientOperationsTest, DecodeVariants) {
  struct Case {
    const char* name;
    const char* verb;
    std::string path;
    std::function<MaybeError(QuelbyService&)> call;
    // The fixed text expected before and after the decoder's own message; empty when the message
    // is passed on as it is.
    std::string prefix, suffix;
    std::string log;  // the error line's start; empty: no line
  };
  pub::Node node;
  // With an id set, the call gets past the check for a null id and reaches the decoding step.
  node.Id = 1;
  // The rows pair one operation with each style of reporting. The styles differ in whether the
  // prefix goes into the returned message, as for ListNodes, into the log line only, as for
  // LinuxCommandList, or nowhere.
  const Case cases[] = {
      {"plain D", "GET", kV1 + "/public/cluster", [](auto& s) { return E(s.GetClusterInfo()); }, "", "",
       "Error:"},
      {"D2", "GET", kV1 + "/proxyServers", [](auto& s) { return E(s.GetClusterProxyServers()); }, "", "", "Error:"},
      {"Incorrect API response", "GET", kV1 + "/nodes", [](auto& s) { return E(s.ListNodes({})); },
       "Incorrect API response=", "", ""},
      {"Incorrect API response with a line feed", "PUT", kV1 + "/nodes/1",
       [&](auto& s) { return E(s.UpdateNode(node)); }, "Incorrect API response=", "\n", ""},
      {"DC", "GET", kV1 + "/public/cluster/appSettings", [](auto& s) { return E(s.GetAppsSettings()); }, "", "",
       "Error while unmarshalling server response: "},
      {"DI", "GET", kV1 + "/linuxCommand/list", [](auto& s) { return E(s.LinuxCommandList({})); }, "", "",
       "Incorrect API response="},
      {"D0 without a line", "GET", kV1 + "/public/viewUserQuotas", [](auto& s) { return E(s.GetViewUserQuota({})); },
       "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The object breaks off after the colon, so it fails both for methods that expect a record and
    // for those that expect a list.
    server_.Script(c.verb, c.path, {Reply::Json(200, "{\"x\":")});
    // Log() returns everything since the test began. Remembering its size lets the lines of this
    // one call be cut out below.
    const size_t before = Log().size();
    MaybeError err = c.call(*svc_);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->MessageCode, ErrorCode::kServerError);
    // rfind with position 0 tests whether the message starts with the prefix; an empty prefix
    // always fits.
    EXPECT_EQ(err->Message.rfind(c.prefix, 0), 0u) << err->Message;
    // Something must stand between prefix and suffix, namely the decoder's own description.
    EXPECT_GT(err->Message.size(), c.prefix.size() + c.suffix.size());
    if (!c.suffix.empty()) { EXPECT_EQ(err->Message.back(), '\n'); }
    const std::string lines = Log().substr(before);
    // Where no line is expected, only the word "unmarshalling" is ruled out. Otherwise the
    // expected start has to be followed directly by the returned message, which ties the log line
    // to the error the caller sees.
    if (c.log.empty())
      EXPECT_EQ(lines.find("unmarshalling"), std::string::npos) << lines;
    else
      EXPECT_NE(lines.find(c.log + err->Message), std::string::npos) << lines;
  }
}

// ListUsersEach sends what ListUsers sends and hands over, one at a time,
// the users ListUsers decodes, or fails as ListUsers fails.
TEST_F(ClientOperationsTest, ListUsersEachAsListUsers) {
  const std::string path = kV1 + "/public/users";
  // In order: a list with a null element, a null instead of a list, two elements whose sid has the
  // wrong type, a record instead of a list, a list that breaks off, and a failed request.
  const Reply replies[] = {
      Reply::Json(200, R"([{"sid":"S-1","username":"a","roles":["r"]},null,{"sid":"S-3","isAccountLocked":true}])"),
      Reply::Json(200, "null"),
      Reply::Json(200, R"([{"sid":"S-1"},{"sid":2},{"sid":3}])"),
      Reply::Json(200, R"({"sid":"S-1"})"),
      Reply::Json(200, R"([{"sid":"S-1"},)"),
      Reply::Error(500, "down"),
  };
  pub::UserQueryParameters q;
  q.Domain = "LOCAL";
  for (const Reply& reply : replies) {
    SCOPED_TRACE(reply.body);
    // The reply is scripted twice, once for each of the two methods.
    server_.Script("GET", path, {reply, reply});
    auto [whole, want] = svc_->ListUsers(q);
    std::vector<std::string> got;
    size_t listed = 0;
    // The number of users is already known inside the callback, before the first one has been
    // taken.
    MaybeError err = svc_->ListUsersEach(q, [&](record::JsonListReader& users) {
      listed = users.size();
      while (const void* u = users.Next()) got.push_back(record::ToJsonString(*static_cast<const pub::User*>(u)));
    });
    // Both must fail or both must succeed. After a failure just the messages are compared; whether
    // some users had been handed over by then is left open.
    ASSERT_EQ(err.has_value(), want.has_value());
    if (want) {
      EXPECT_EQ(err->Message, want->Message);
      continue;
    }
    EXPECT_EQ(listed, whole.size());
    // A null pointer ends the loop above, so the null element of the first reply has to arrive as
    // a user of its own if ListUsers counts it. Otherwise the loop would stop early and the counts
    // would differ.
    ASSERT_EQ(got.size(), whole.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], record::ToJsonString(whole[i])) << i;
  }
  const auto sent = Sent();
  // Two requests per reply, the failing ones included, so neither method tries again after an
  // error.
  ASSERT_EQ(sent.size(), 2 * std::size(replies));
  for (size_t i = 0; i < sent.size(); i += 2) EXPECT_EQ(sent[i].target, sent[i + 1].target);
  EXPECT_EQ(sent[0].target, path + "?domain=LOCAL");
}

TEST_F(ClientOperationsTest, SyncNtpReturnsTheText) {
  // Scripted replies are used up in order, so the second call gets a record where a text is
  // expected.
  server_.Script("POST", kAgent + "/cluster/ntp_sync", {Reply::Json(200, R"("done")"), Reply::Json(200, "{}")});
  auto [text, err] = svc_->SyncClusterNTPServers();
  ASSERT_FALSE(err) << err->Message;
  EXPECT_EQ(text, "done");
  auto [none, e2] = svc_->SyncClusterNTPServers();
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->MessageCode, ErrorCode::kServerError);
  // The service answered with status 200. The 500 belongs to the error made for a reply that could
  // not be decoded.
  EXPECT_EQ(e2->StatusCode, 500);
}

// The gateway is enabled, the tenants listed, and only listed tenants whose
// gateway is off are updated; the first failure ends the method.
TEST_F(ClientOperationsTest, EnableTenantInternalTrevan) {
  // The tenants stand for the possible cases: t1 already has the gateway, t2 does not, t3 is off
  // but not asked for in the first call, and the last one has no id to match.
  const std::string tenants =
      R"([{"tenantId":"t1","name":"one","trevanEnabled":true},{"tenantId":"t2","name":"two","clusterIps":["1.1.1.1"]},)"
      R"({"tenantId":"t3"},{"name":"no id"}])";
  server_.Script("POST", kV1 + "/public/trevan/vlans/enable/tenant", {Reply::Json(200, "{}")});
  server_.Script("GET", kV1 + "/public/tenants", {Reply::Json(200, tenants)});
  server_.Script("PUT", kV1 + "/public/tenants", {Reply::Json(200, "{}")});
  pub::EnableTenantInternalTrevanRequest req;
  req.TenantIds = {"t1", "t2"};
  ASSERT_FALSE(svc_->EnableTenantInternalTrevan(req));
  auto sent = Sent();
  // One call to enable, one to list and one update. Both t1 and t2 were asked for, but t1 is
  // already on.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method + " " + sent[0].target, "POST " + kV1 + "/public/trevan/vlans/enable/tenant");
  EXPECT_EQ(sent[0].body, R"({"tenantIds":["t1","t2"]})");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[2].method, "PUT");
  // The update sends the tenant as it was listed, name and clusterIps included, with trevanEnabled
  // switched on. "active":true was not in the listing and is added on the way.
  EXPECT_EQ(sent[2].body, R"({"tenantId":"t2","name":"two","active":true,"trevanEnabled":true,"clusterIps":["1.1.1.1"]})");

  // A failing first call stops before the list.
  server_.ClearRequests();
  server_.Script("POST", kV1 + "/public/trevan/vlans/enable/tenant", {Reply::Error(500, "no gateway")});
  MaybeError err = svc_->EnableTenantInternalTrevan(req);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "no gateway");
  // The count is exact because the earlier requests were cleared: no listing and no update follow
  // the refusal.
  EXPECT_EQ(Sent().size(), 1u);

  // A failing update stops the loop.
  server_.ClearRequests();
  // Now both tenants have the gateway off, so without a stop there would be two updates and four
  // requests in all.
  req.TenantIds = {"t2", "t3"};
  server_.Script("POST", kV1 + "/public/trevan/vlans/enable/tenant", {Reply::Json(200, "{}")});
  server_.Script("GET", kV1 + "/public/tenants", {Reply::Json(200, tenants)});
  server_.Script("PUT", kV1 + "/public/tenants", {Reply::Error(400, "refused")});
  err = svc_->EnableTenantInternalTrevan(req);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "refused");
  // Enable, list and the refused update of t2; t3 is not tried.
  EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(ClientOperationsTest, FileServicesDirectoryAndSettingsOnTheWire) {
  views::GetViewsURL by_name;
  by_name.ViewNames = {"v1"};
  pub::Vault vault;
  data::ListQoSPrincipalsRequest qos;
  qos.IncludeInternal = true;
  pub::KmsDeleteParams kms;
  // The id ends up in the path alone; this delete is expected to send no body.
  kms.Id = 42;
  pub::KmsListQueryParameters kms_list;
  kms_list.Id = 7;
  pub::UpdateLdapBindCredentialsForAd clear;
  // Clearing needs no user name or password. With the flag false, both have to be given, which the
  // next table of checks covers.
  clear.ClearBindCredentials = true;
  pub::CancelProtectionJobRunParam cancel;
  cancel.JobId = 5;
  data::LinuxCommandListReq all_nodes;
  // An explicit false differs from an unset flag: it is sent as allNodes=false, while the unset
  // one leaves a bare question mark.
  all_nodes.AllNodes = false;
  ops::GetCsrListParams csrs;
  // The ids are joined into one item with a plain comma, ids=a,b, unlike the disk ids, which
  // repeat their key.
  csrs.Ids = {"a", "b"};
  ops::DeleteCsrParams csr;
  // The slash is escaped in the path. The body uses the field names themselves as keys and
  // includes the unset RegionID as null.
  csr.ID = "c/1";
  csr.AccessClusterID = 3;
  record::Slice<pub::PreferredDomainController> controllers;
  // An empty list that is not nil is a valid request and is sent as []. A null pointer in its
  // place is refused before sending.
  controllers.MakeNonNil();
  // Some rows reply with text that is not JSON on purpose: RegisterSwift and DeleteKmsConfig have
  // to succeed on the status alone, without decoding the body.
  std::vector<Wire> cases = {
      {"ListViews from the builder", [&](auto& s) { return E(s.ListViews(by_name)); }, "GET",
       "/v2/file-services/views?viewNames=v1"},
      {"AllowMountOnWindows plain path, name encoded",
       [](auto& s) { return E(s.AllowMountOnWindows(std::string("my view"), data::MountOnWindowsRequest{})); }, "POST",
       kV1 + "/views/allowMountOnWindows/my%20view", "{}", "{}", kV1 + "/views/allowMountOnWindows/my view"},
      {"DeleteViewAlias escaped as one path segment", [](auto& s) { return s.DeleteViewAlias("grp 1/a"); }, "DELETE",
       kV1 + "/public/viewAliases/grp%201%2Fa", "", "", kV1 + "/public/viewAliases/grp 1/a"},
      {"ClusterListMasterNodes", [](auto& s) { return E(s.ClusterListMasterNodes()); }, "GET",
       kV1 + "/zentor/listMasters"},
      {"ListQoSPrincipals includeExternal", [&](auto& s) { return E(s.ListQoSPrincipals(qos)); }, "GET",
       kV1 + "/qosPrincipals?includeExternal=true", "", "[]"},
      {"DeleteQoSPrincipal", [](auto& s) { return s.DeleteQoSPrincipal(9); }, "DELETE", kV1 + "/qosPrincipals/9"},
      {"ListActiveDirectory without a query record", [](auto& s) { return E(s.ListActiveDirectory(nullptr)); },
       "GET", kV1 + "/public/activeDirectory?", "", "[]"},
      {"UpdateLdapBindCredentialsForAD clearing", [&](auto& s) {
         // The domain goes into the path and does not appear in the body.
         return s.UpdateLdapBindCredentialsForAD(&clear, std::string("CORP")); },
       "POST", kV1 + "/activeDirectory/ldapBindCredentials/CORP", R"({"clearBindCredentials":true})"},
      {"UpdatePreferredDomainControllersForAD empty list",
       [&](auto& s) { return E(s.UpdatePreferredDomainControllersForAD(&controllers, std::string("CORP"))); }, "PUT",
       kV1 + "/public/activeDirectory/CORP/preferredDomainControllers", "[]"},
      {"UpdateIdMappingInfo", [](auto& s) { return E(s.UpdateIdMappingInfo(std::string("CORP"), {})); }, "PUT",
       kV1 + "/public/activeDirectory/CORP/idMappingInfo", "{}"},
      {"GetKmsConfig by id", [&](auto& s) { return E(s.GetKmsConfig(kms_list)); }, "GET",
       kV1 + "/public/kmsConfig?id=7", "", "[]"},
      {"DeleteKmsConfig no body", [&](auto& s) { return s.DeleteKmsConfig(&kms); }, "DELETE",
       kV1 + "/public/kmsConfig/42", "", "not JSON"},
      {"CancelProtectionJobRun", [&](auto& s) { return E(s.CancelProtectionJobRun(&cancel)); }, "POST",
       kV1 + "/public/protectionRuns/cancel/5", R"({"jobId":5})", "true"},
      {"LinuxCommandList flag false", [&](auto& s) { return E(s.LinuxCommandList(all_nodes)); }, "GET",
       kV1 + "/linuxCommand/list?allNodes=false"},
      {"LinuxCommandList no flag", [](auto& s) { return E(s.LinuxCommandList({})); }, "GET",
       kV1 + "/linuxCommand/list?"},
      {"RegisterSwift any success", [](auto& s) { return s.RegisterSwift({}); }, "POST", "/v2/tenants/swift/register",
       record::ToJsonString(v2::RegisterSwiftParams{}), "not JSON"},
      {"ClearOstrelCache empty object", [](auto& s) { return s.ClearOstrelCache({}); }, "POST",
       kV1 + "/cluster/ostrelCache/clear", "{}"},
      {"UpdateVault", [&](auto& s) {
         // The record lives inside the callable, so its address is valid for the length of the
         // call. Its id goes into both the path and the body, and an unset desiredWalLocation is
         // written as null.
         pub::Vault v;
         v.Id = 3;
         return E(s.UpdateVault(&v)); },
       "PUT", kV1 + "/public/vaults/3", R"({"id":3,"desiredWalLocation":null})"},
      {"ListCsrs no filter", [](auto& s) { return E(s.ListCsrs({})); }, "GET", "/v2/csr", "", "[]"},
      {"ListCsrs ids", [&](auto& s) { return E(s.ListCsrs(csrs)); }, "GET", "/v2/csr?ids=a,b", "", "[]"},
      {"ListObjectStoreCiphers", [](auto& s) { return E(s.ListObjectStoreCiphers()); }, "GET",
       "/v2/security/object-store-ciphers"},
      {"ListNfsConnections filter", [&](auto& s) {
         // A protobuf message serves as the filter here. Its fields become camel case query items
         // in alphabetical order, whatever order they were set in, and the blank in "v 1" becomes
         // a plus.
         tarvex::quelby::proxy::GetConnectionsArg arg;
         arg.add_view_name_vec("v 1");
         arg.add_view_id_vec(4);
         arg.set_max_results(10);
         return E(s.ListNfsConnections(arg)); },
       "GET", kV1 + "/nfsConnections?maxResults=10&viewIdVec=4&viewNameVec=v+1", "", R"({"status":{"error":0}})"},
      {"DeleteCsr field names as keys", [&](auto& s) { return s.DeleteCsr(csr); }, "DELETE", "/v2/csr/c%2F1",
       R"({"AccessClusterID":3,"ID":"c/1","RegionID":null})", "", "/v2/csr/c/1"},
  };
  RunWire(server_, *svc_, cases);
}

TEST_F(ClientOperationsTest, MoreChecksSendNothing) {
  struct Case {
    const char* name;
    std::function<MaybeError(QuelbyService&)> call;
    std::string message;
    ErrorCode code;
  };
  pub::UpdateLdapBindCredentialsForAd half;
  half.ClearBindCredentials = false;
  // A user name without a password. As the flag is false, the call must neither clear the
  // credentials nor store half of them.
  half.AdminInfo.UserName = "admin";
  pub::Vault no_id;
  // Passed by address with its id unset, so the refusal "request is empty" also covers a record
  // that exists.
  pub::KmsDeleteParams kms;
  // The messages are near copies of each other but not equal: UpdateVault's has no final period,
  // where several others do.
  const Case cases[] = {
      {"UpdateVault without id", [&](auto& s) { return E(s.UpdateVault(&no_id)); }, "Invalid request",
       ErrorCode::kAppError},
      {"DeleteKmsConfig without id", [&](auto& s) { return s.DeleteKmsConfig(&kms); },
       "Invalid input: request is empty.", ErrorCode::kServerError},
      {"DeleteViewUserQuota without record", [](auto& s) { return s.DeleteViewUserQuota(nullptr); },
       "Request cannot be null.", ErrorCode::kAppError},
      {"UpdateLdapBindCredentialsForAD half the credentials",
       [&](auto& s) { return s.UpdateLdapBindCredentialsForAD(&half, std::string("CORP")); },
       "username and password has to be provided", ErrorCode::kAppError},
      {"UpdatePreferredDomainControllersForAD without list",
       [](auto& s) { return E(s.UpdatePreferredDomainControllersForAD(nullptr, std::string("CORP"))); },
       "Nil request", ErrorCode::kAppError},
      {"UpdateIdMappingInfo without domain", [](auto& s) { return E(s.UpdateIdMappingInfo({}, {})); },
       "Invalid request.", ErrorCode::kAppError},
      {"ListProtectionJobs without query", [](auto& s) { return E(s.ListProtectionJobs(nullptr)); },
       "Invalid request.", ErrorCode::kAppError},
      {"RenameView without a name", [](auto& s) { return E(s.RenameView({}, {})); }, "Invalid request.",
       ErrorCode::kAppError},
      {"ClusterUpdateGflagNowForService without request",
       [](auto& s) { return E(s.ClusterUpdateGflagNowForService(nullptr)); }, "Invalid request.",
       ErrorCode::kAppError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaybeError err = c.call(*svc_);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Message, c.message);
    EXPECT_EQ(err->MessageCode, c.code);
  }
  // Holds for the whole table, as in the first set of checks.
  EXPECT_TRUE(Sent().empty());
}

// The alerts query: items in their order, each ending in "&", enumeration
// values by their quoted names, the quotes as they are; an id goes verbatim
// but for the bytes that would add items or not reach the service.
TEST_F(ClientOperationsTest, ListAlertsQuery) {
  server_.Script("GET", kV1 + "/public/alerts", {Reply::Json(200, "[]"), Reply::Json(200, "[]")});
  pub::AlertParams p;
  // An ordinary id, one with a blank, one that tries to add a second maxAlerts item and cut the
  // query off with #, and one whose colon, slash and quotes stay as they are. In the third, &, =
  // and # are escaped.
  p.AlertIdList = {"a1", "a 2", "x&maxAlerts=9#", "id:7/\"q\""};
  p.MaxAlerts = 5;
  // 77 is no value of the enumeration. It is left out of the query with a log line, and the call
  // still succeeds.
  p.AlertStateList = {pub::AlertState::kOpen, static_cast<pub::AlertState>(77)};
  // Set to show that this field has no part in the query.
  p.AlertName = "ignored";
  ASSERT_FALSE(svc_->ListAlerts(p).second);
  ASSERT_FALSE(svc_->ListAlerts({}).second);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, kV1 + "/public/alerts?alertIdList=a1&alertIdList=a%202&alertIdList=x%26maxAlerts%3D9%23&"
                           "alertIdList=id:7/\"q\"&maxAlerts=5&alertStateList=\"kOpen\"&");
  // Even an empty filter leaves the question mark.
  EXPECT_EQ(sent[1].target, kV1 + "/public/alerts?");
  EXPECT_NE(Log().find("while unmarshalling alert state"), std::string::npos) << sent[0].target;
}

// Rename and delete act only on a returned view the lookup asked for.
TEST_F(ClientOperationsTest, RenameAndDeleteViewLookups) {
  const std::string views = "/v2/file-services/views";
  views::GetViewsURL lookup;
  // The lookup is by name. The views in the replies decide which id is then acted on.
  lookup.ViewNames = {"b"};
  // Five replies for five lookups, in this order: two renames, then three deletes.
  server_.Script("GET", views,
                 {Reply::Json(200, R"({"views":[{"viewId":1,"name":"a"},{"viewId":2,"name":"b"}],"count":2})"),
                  Reply::Json(200, R"({"views":[{"viewId":1,"name":"a"}],"count":1})"),
                  Reply::Json(200, R"({"count":3})"), Reply::Json(200, R"({"views":[],"count":0})"),
                  Reply::Json(200, R"({"views":[{"viewId":2,"name":"b"}],"count":1})")});
  server_.Script("PUT", views + "/2", {Reply::Json(200, R"({"viewId":2,"name":"c"})")});
  // An empty reply body counts as a successful delete.
  server_.Script("DELETE", views + "/2", {Reply::Json(200, "")});

  auto [renamed, e1] = svc_->RenameView(lookup, std::string("c"));
  ASSERT_FALSE(e1) << e1->Message;
  EXPECT_EQ(*renamed->UpdateViewParam.Name, "c");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, views + "?viewNames=b");
  // The id is 2, that of the view named b. The first view returned has id 1 and another name, so
  // taking the first one would rename the wrong view.
  EXPECT_EQ(sent[1].method + " " + sent[1].target, "PUT " + views + "/2");
  EXPECT_NE(sent[1].body.find(R"("name":"c")"), std::string::npos) << sent[1].body;

  // Only another view returned, a count without views, nothing found.
  auto [r2, e2] = svc_->RenameView(lookup, std::string("c"));
  // The reply holds a view, but it is named a, so the rename ends without a PUT.
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Message, "View Id not found");
  EXPECT_EQ(e2->MessageCode, ErrorCode::kServerError);
  // This reply has a count of 3 but no views. The views themselves decide, not the count.
  MaybeError e3 = svc_->DeleteView(lookup);
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3->Message, "View with name b not found.");
  MaybeError e4 = svc_->DeleteView(lookup);
  ASSERT_TRUE(e4);
  EXPECT_EQ(e4->Message, "View with name b not found.");
  // Two requests from the rename that worked plus three lookups, so none of the failed calls
  // changed anything.
  EXPECT_EQ(Sent().size(), 5u);  // lookups only
  // The fifth lookup finds b again, and the DELETE goes to the id from that reply.
  EXPECT_FALSE(svc_->DeleteView(lookup));
  EXPECT_EQ(Sent().back().method + " " + Sent().back().target, "DELETE " + views + "/2");
}

TEST(FlagNowRequestTest, FirstFlagOnly) {
  struct Case {
    const char* name;
    record::Slice<pub::Gflag> flags;
    std::optional<std::string> reason;
    std::string want;
  };
  // This flag has a reason and a product model of its own, so the rows can show that its reason is
  // taken before that of the request.
  pub::Gflag a{"a", "1", std::string("flag reason"), {}, "pm1"};
  pub::Gflag b{"b", "2", {}, {}, ""};
  // An empty value is turned into "clear":true, and flagValue is left out.
  pub::Gflag cleared{"c", "", {}, {}, ""};
  // In the first row nothing of b is left in the result. In the last row no flag is given, which
  // yields a clear without a flag name.
  const Case cases[] = {
      {"two flags", {a, b}, std::string("req reason"),
       R"({"serviceName":"hollin","flagName":"a","flagValue":"1","productModel":"pm1","reason":"flag reason"})"},
      {"empty value clears", {cleared}, std::string("r"),
       R"({"serviceName":"hollin","flagName":"c","clear":true,"reason":"r"})"},
      {"no flags", {}, {}, R"({"serviceName":"hollin","clear":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pub::UpdateGflagParameters p;
    p.ServiceName = pub::ClusterServiceName::kHollin;
    p.Gflags = c.flags;
    p.Reason = c.reason;
    EXPECT_EQ(record::ToJsonString(getUpdateGflagNowReqFromPellixReq(p)), c.want);
  }
}

// The flags are set, then made effective; the first failure ends it.
TEST_F(ClientOperationsTest, GflagNowCallPair) {
  pub::UpdateGflagParameters p;
  p.ServiceName = pub::ClusterServiceName::kHollin;
  p.Gflags = {pub::Gflag{"a", "1", {}, {}, ""}};
  const std::string listed = R"([{"serviceName":"kHollin","gflags":[{"name":"a","value":"1"}]}])";
  // There are three replies here but two for the second step below, because the first call never
  // gets that far.
  server_.Script("PUT", kV1 + "/clusters/gflag", {Reply::Error(400, "bad flag"), Reply::Json(200, listed),
                                                  Reply::Json(200, listed)});
  server_.Script("POST", kV1 + "/flagz", {Reply::Error(500, "flagz down"), Reply::Json(200, "ignored")});
  auto [l1, e1] = svc_->ClusterUpdateGflagNowForService(&p);
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->Message, "bad flag");
  EXPECT_EQ(Sent().size(), 1u);  // nothing to flagz
  auto [l2, e2] = svc_->ClusterUpdateGflagNowForService(&p);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Message, "flagz down");
  // The list returned by the first step is held back when the second one fails, so a caller never
  // sees a result beside the error.
  EXPECT_TRUE(l2.empty());
  auto [l3, e3] = svc_->ClusterUpdateGflagNowForService(&p);
  ASSERT_FALSE(e3) << e3->Message;
  ASSERT_EQ(l3.size(), 1u);
  auto sent = Sent();
  // One request from the first call and two from each of the others. After "flagz down" no request
  // is sent to take the flags back, so they stay set although the call failed.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[4].target, kV1 + "/flagz");
  // The body comes from the same conversion that FlagNowRequestTest checks, applied to the one
  // flag of this request. The reply "ignored" is not JSON and does no harm.
  EXPECT_EQ(sent[4].body, R"({"serviceName":"hollin","flagName":"a","flagValue":"1"})");
}

// The public relay path first; after its failure the plain one, whose
// error alone reaches the caller.
TEST_F(ClientOperationsTest, RemoteViewBoxesFallBack) {
  const std::string relay = "/remoteClusterApi/8/public/viewBoxes";
  const std::string query = "?fetchStats=false&includeHidden=false&includeMarkedForRemoval=false";
  // The relay path fails both times, so the outcome depends on the plain path: a list first, then
  // an error.
  server_.Script("GET", kV1 + "/public" + relay, {Reply::Error(502, "relay down"), Reply::Error(502, "relay down")});
  server_.Script("GET", kV1 + relay, {Reply::Json(200, R"([{"id":4}])"), Reply::Error(404, "no cluster")});
  auto [boxes, e1] = svc_->ListRemoteViewBoxes({}, 8);
  // The failure of the relay path leaves no trace in the result once the plain path has answered.
  ASSERT_FALSE(e1) << e1->Message;
  ASSERT_EQ(boxes.size(), 1u);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, kV1 + "/public" + relay + query);
  // The second attempt repeats the same query, so the filter is not lost on the way.
  EXPECT_EQ(sent[1].target, kV1 + relay + query);
  auto [none, e2] = svc_->ListRemoteViewBoxes({}, 8);
  ASSERT_TRUE(e2);
  // The caller gets the plain path's error and not "relay down".
  EXPECT_EQ(e2->Message, "no cluster");
}

TEST_F(ClientOperationsTest, ImportClusterConfig) {
  tarvex::testing::ScopedTempDir dir;
  const std::string file = dir.Path("conf.bin");
  {
    // The stream is a temporary and is closed at the end of this statement, so the bytes are on
    // disk before the import reads the file. Three bytes give YWJj, and the one left over gives
    // ZA==.
    std::ofstream(file) << "abcd";  // four bytes: padded Base64
  }
  server_.Script("PUT", kV1 + "/public/import/config", {Reply::Json(200, "{}"), Reply::Error(400, "bad archive")});
  pub::ImportConfigurations conf;
  // Whatever the caller left in the field is replaced by the encoded content of the file.
  conf.File = "old";
  ASSERT_FALSE(svc_->ImportClusterConfig(file, &conf));
  EXPECT_EQ(conf.File, "YWJjZA==");
  EXPECT_NE(Sent().back().body.find(R"("YWJjZA==")"), std::string::npos) << Sent().back().body;
  MaybeError failed = svc_->ImportClusterConfig(file, &conf);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message, "bad archive");
  // The service did answer, with status 400, yet the import reports a connection error, the same
  // code as for a file that cannot be read.
  EXPECT_EQ(failed->MessageCode, ErrorCode::kConnectionError);
  server_.ClearRequests();
  MaybeError missing = svc_->ImportClusterConfig(dir.Path("none"), &conf);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->MessageCode, ErrorCode::kConnectionError);
  // Cleared just before, so this shows that the file is read before a request goes out.
  EXPECT_TRUE(Sent().empty());
}

// The export keeps the last path component of the named file and writes
// inside the folder; names that could leave it or mislead, a failed reply
// and a missing header write nothing.
TEST_F(ClientOperationsTest, ExportClusterConfigDispositions) {
  struct Case {
    const char* name;
    int status;
    std::string disposition;  // empty: no header
    std::string file;         // written, empty: nothing
    bool error;
  };
  // The quoted row keeps conf2.tgz and drops the directories before it, so the file lands in the
  // folder. With two filename entries the second one counts. A reply without the header is a
  // success that writes nothing.
  const Case cases[] = {
      {"plain name", 200, "attachment; filename=conf.tgz", "conf.tgz", false},
      {"quoted with a directory", 200, "attachment; filename=\"../../etc/conf2.tgz\"", "conf2.tgz", false},
      {"last filename wins", 200, "filename=a.tgz; filename=b.tgz", "b.tgz", false},
      {"no header", 200, "", "", false},
      {"dot dot", 200, "attachment; filename=..", "", true},
      {"backslash", 200, "attachment; filename=a\\b.tgz", "", true},
      {"error status", 500, "attachment; filename=err.tgz", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so that a file left by an earlier row cannot be mistaken for this
    // one's.
    tarvex::testing::ScopedTempDir dir;
    Reply r = Reply::Json(c.status, "GZDATA");
    // The helper builds a JSON reply, so its type is replaced by that of the archive before it is
    // scripted.
    r.content_type = "application/gzip";
    if (!c.disposition.empty()) r.headers.push_back({"Content-Disposition", c.disposition});
    server_.Script("POST", kV1 + "/public/export/config", {r});
    MaybeError err = svc_->ExportClusterConfig(dir.path());
    EXPECT_EQ(bool(err), c.error);
    if (!c.file.empty()) {
      std::ifstream f(dir.Path(c.file));
      std::stringstream got;
      got << f.rdbuf();
      // A file that was not written reads as empty text, and the comparison fails.
      EXPECT_EQ(got.str(), "GZDATA");
    }
    auto sent = Sent().back();
    // The request names the archive type although its own body is empty.
    EXPECT_EQ(sent.Header("Content-Type"), "application/gzip");
    EXPECT_EQ(sent.body, "");
  }
}

TEST_F(ClientOperationsTest, HardwareNetworkingAndPatchesOnTheWire) {
  // Left with an empty address, which is still sent as "nodeIp=" and not dropped.
  pub::ShowSystemLedInfoParameters led;
  groups::GetNodeGroupsURL named;
  // The empty name is skipped and the others are joined into a single item. Its comma is escaped,
  // giving a%2Cb, where the CSR ids keep a plain comma.
  named.GroupNames = {"a", "", "b"};
  named.GroupType = 2;
  pub::DeleteInterfaceGroupRequest group;
  // The blank becomes a plus and the slash %2F, so the name stays one path segment. The service
  // decodes the slash but leaves the plus, hence the separate decoded path in that row.
  group.Name = "grp 1/a";
  patches::GetAvailablePatchesURL available;
  patches::GetAvailablePatchesURL no_details;
  // As with the other optional flags, a set false is sent, while the unset record above yields no
  // query at all.
  no_details.IncludeDetails = false;
  baseos::GetBaseosPatchLogURL log_url;
  // A name that is set but empty has the same effect as none: no query item.
  log_url.PatchName = "";
  std::vector<Wire> cases = {
      {"ShowSystemLedInfo empty address", [&](auto& s) { return E(s.ShowSystemLedInfo(led)); }, "GET",
       kV1 + "/public/ipmi/ledInfo?nodeIp="},
      {"GetChassisByID", [](auto& s) { return E(s.GetChassisByID(3)); }, "GET", "/v2/chassis/3"},
      {"ListNodeGroups names and type", [&](auto& s) { return E(s.ListNodeGroups(named)); }, "GET",
       "/v2/node-groups?groupNames=a%2Cb&groupType=2"},
      {"ListNodeGroups no filter", [](auto& s) { return E(s.ListNodeGroups({})); }, "GET", "/v2/node-groups"},
      {"DeleteInterfaceGroup escaped", [&](auto& s) { return s.DeleteInterfaceGroup(group); }, "DELETE",
       kV1 + "/public/interfaceGroups/grp+1%2Fa", "", "", kV1 + "/public/interfaceGroups/grp+1/a"},
      {"ConfigureIp any success", [](auto& s) { return s.ConfigureIp({}); }, "PUT", kV1 + "/public/ip", "{}",
       "not JSON"},
      {"SendSnmpTestTrap empty body", [](auto& s) { return E(s.SendSnmpTestTrap()); }, "POST",
       kV1 + "/public/snmp/testtrap"},
      {"ListAvailablePatches unset", [&](auto& s) { return E(s.ListAvailablePatches(available)); }, "GET",
       "/v2/patch-management/available-patches", "", "[]"},
      {"ListAvailablePatches details false", [&](auto& s) { return E(s.ListAvailablePatches(no_details)); }, "GET",
       "/v2/patch-management/available-patches?includeDetails=false", "", "[]"},
      {"ApplyPatches", [](auto& s) { return E(s.ApplyPatches({})); }, "POST", "/v2/patch-management/available-patches",
       record::ToJsonString(v2::ApplyPatchesRequest{}), "[]"},
      {"GetBaseosPatchLog empty name", [&](auto& s) { return E(s.GetBaseosPatchLog(log_url)); }, "GET",
       "/v2/patch-management/baseos-patch-log"},
      {"RemoveBaseosPatch", [](auto& s) { return s.RemoveBaseosPatch({}); }, "POST",
       "/v2/patch-management/baseos-patch-remove", record::ToJsonString(v2::RemoveBaseosPatchRequest{})},
      {"UpdateSupportToken", [](auto& s) {
         // The method takes a pointer, so the record is made inside the callable and lives until
         // the call returns.
         data::NodeAccess a;
         return E(s.UpdateSupportToken(&a)); },
       "PUT", kV1 + "/nodeAccessToken", record::ToJsonString(data::NodeAccess{})},
      {"UpdateNodeAccess", [](auto& s) {
         data::NodeAccess a;
         return E(s.UpdateNodeAccess(&a)); },
       "PUT", kV1 + "/nodeAccess", record::ToJsonString(data::NodeAccess{})},
  };
  RunWire(server_, *svc_, cases);

  // The two PATCH updates carry one JSON Content-Type.
  server_.Script("PATCH", "/v2/racks/4", {Reply::Json(200, "{}")});
  // Tested on its own because the rows of the table do not look at headers.
  ASSERT_FALSE(svc_->UpdateRackByID(4, {}).second);
  auto sent = Sent().back();
  EXPECT_EQ(sent.method, "PATCH");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
}

// A copy comes back also beside an error: empty after a failed call.
TEST_F(ClientOperationsTest, SupportRecordsByValue) {
  server_.Script("GET", kV1 + "/nodeAccess", {Reply::Error(500, "down"), Reply::Json(200, R"({"force":true})")});
  auto [failed, e1] = svc_->ListNodeAccess();
  ASSERT_TRUE(e1);
  // The two records are compared through their JSON, so the failed call must return one that
  // prints like a new record.
  EXPECT_EQ(record::ToJsonString(failed), record::ToJsonString(data::NodeAccess{}));
  auto [got, e2] = svc_->ListNodeAccess();
  ASSERT_FALSE(e2) << e2->Message;
  // Force is optional, so its presence is tested before its value is read.
  EXPECT_TRUE(got.Force && *got.Force);
  // A null record is refused with a message of its own; no reply is scripted for it.
  MaybeError none = svc_->UpdateSupportServer(nullptr).second;
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Message, "Invalid request.");
}

// The audit-tag update logs its record on success and the URL on failure.
TEST_F(ClientOperationsTest, SyslogAuditTagLogLines) {
  server_.Script("POST", "/v2/syslog/audit-tags",
                 {Reply::Json(200, R"({"clusterAudit":"t1"})"), Reply::Error(400, "bad tag")});
  ASSERT_FALSE(svc_->UpdateSyslogAuditTags({}).second);
  // Just the start of the printed record is looked for, so new fields in it do not break the test.
  EXPECT_NE(Log().find("Response: &{"), std::string::npos) << Log();
  ASSERT_TRUE(svc_->UpdateSyslogAuditTags({}).second);
  // The log still holds the lines of the first call, but the error text can come from the second
  // one only. The port is part of the address and changes from run to run, so the expectation is
  // built with it.
  EXPECT_NE(Log().find("Request on url https://127.0.0.1:" + std::to_string(server_.port()) +
                       "/v2/syslog/audit-tags Failed with error bad tag"),
            std::string::npos)
      << Log();
}

TEST_F(ClientOperationsTest, NodeAgentOnTheWire) {
  agent::IpmiReqParams ipmi;
  ipmi.NodeIp = "10.0.0.5";
  agent::CustomPackageReq pkg;
  pkg.Package = "p1";
  agent::UpdatePackageReq update;
  update.Package = "p2";
  agent::UploadPackageReq upload;
  upload.SwVersion = "7.1";
  // The expected bodies come from the same serializer the client's records use. The rows therefore
  // check that the given record is sent to the right place, not how its JSON looks.
  const std::string pkg_json = record::ToJsonString(pkg);
  const std::string update_json = record::ToJsonString(update);
  // The verbs do not follow from the names: RotateClusterSshKeys and AckNewPackagesOnCluster go
  // out as GET, and ListDiskInventory as POST with a body. The IPMI query writes its keys even
  // when they are empty or false.
  std::vector<Wire> cases = {
      {"MarkDiskAsOffline", [](auto& s) { return E(s.MarkDiskAsOffline({})); }, "POST", kAgent + "/disk/mark_offline",
       record::ToJsonString(agent::DiskMarkOfflineReq{})},
      {"ListDiskInventory", [](auto& s) { return E(s.ListDiskInventory({})); }, "POST",
       kAgent + "/disk/node_disk_inventory", record::ToJsonString(agent::DiskInventoryReq{})},
      {"CustomPackageAdd", [&](auto& s) { return E(s.CustomPackageAdd(pkg)); }, "POST",
       kAgent + "/cluster/package_mgmt/custom_packages/add", pkg_json},
      {"CustomPackageRemove same body", [&](auto& s) { return E(s.CustomPackageRemove(pkg)); }, "POST",
       kAgent + "/cluster/package_mgmt/custom_packages/remove", pkg_json},
      {"PackageUpdateAdd", [&](auto& s) { return E(s.PackageUpdateAdd(update)); }, "POST",
       kAgent + "/cluster/package_mgmt/update/enable", update_json},
      {"PackageUpdateRemove", [&](auto& s) { return E(s.PackageUpdateRemove(update)); }, "POST",
       kAgent + "/cluster/package_mgmt/update/disable", update_json},
      {"CustomBaseOSDisable no body", [](auto& s) { return E(s.CustomBaseOSDisable()); }, "POST",
       kAgent + "/cluster/package_mgmt/custombaseos/disable"},
      {"CustomerManagedBaseOSStatus", [](auto& s) { return E(s.CustomerManagedBaseOSStatus()); }, "GET",
       kAgent + "/cluster/package_mgmt/customer_managed_baseos/status"},
      {"CreateVirtualRoboCluster", [](auto& s) { return E(s.CreateVirtualRoboCluster({})); }, "POST",
       kAgent + "/cluster/virtual_robo_create", record::ToJsonString(agent::ClusterBringupReq{})},
      {"RotateClusterSshKeys a GET", [](auto& s) { return E(s.RotateClusterSshKeys()); }, "GET",
       kAgent + "/cluster/ssh_key_upgrade"},
      {"UploadClusterHostsFile", [](auto& s) { return E(s.UploadClusterHostsFile({})); }, "PUT",
       kAgent + "/cluster/upload_hosts_file", record::ToJsonString(agent::ClusterUploadHostsFileReq{})},
      {"UploadPackageToNode", [&](auto& s) { return E(s.UploadPackageToNode(&upload)); }, "POST",
       kAgent + "/node/upload_package", record::ToJsonString(upload)},
      {"AckNewPackagesOnCluster", [](auto& s) { return E(s.AckNewPackagesOnCluster()); }, "GET",
       kAgent + "/cluster/ack_new_packages"},
      {"ListLocateFru at the root", [](auto& s) { return E(s.ListLocateFru()); }, "GET", kAgent + "/list_locate_fru"},
      {"ListIpmiUsers query, every key", [&](auto& s) { return E(s.ListIpmiUsers(ipmi)); }, "GET",
       kAgent + "/ipmi/list_users?nodeId=&nodeIp=10.0.0.5&verbose=false"},
      {"UpdateQos", [](auto& s) { return E(s.UpdateQos({})); }, "PUT", kAgent + "/qos/update",
       record::ToJsonString(agent::QosUpdateReq{})},
      {"DeleteBond", [](auto& s) { return E(s.DeleteBond({})); }, "POST", kAgent + "/bond/delete_bond",
       record::ToJsonString(agent::BondDeleteReq{})},
  };
  RunWire(server_, *svc_, cases);
}

TEST_F(ClientOperationsTest, NodeAgentResultsAndChecks) {
  // An empty reply is an empty record; the truth-value methods say true.
  server_.Script("GET", kAgent + "/node/status", {Reply::Json(200, "")});
  // The reply has no body at all. The call still gives a record to look into and no error.
  auto [status, e1] = svc_->GetNodeStatus();
  ASSERT_FALSE(e1) << e1->Message;
  ASSERT_TRUE(status);
  server_.Script("GET", kAgent + "/cluster/ack_new_packages", {Reply::Json(200, "{}"), Reply::Error(500, "no")});
  auto [ok, e0] = svc_->AckNewPackagesOnCluster();
  EXPECT_TRUE(ok);
  EXPECT_FALSE(e0);
  // With an error the truth value is false, so a caller that looks at the value alone does not
  // take the failure for an acknowledgement.
  auto [acked, e2] = svc_->AckNewPackagesOnCluster();
  EXPECT_FALSE(acked);
  ASSERT_TRUE(e2);
  // Forgets the three calls above, so that the last line of the test speaks about the null checks.
  server_.ClearRequests();
  struct Case {
    const char* name;
    std::function<MaybeError(QuelbyService&)> call;
    ErrorCode code;
  };
  // The message is the same for these three, but UploadPackageToNode has a different code.
  const Case cases[] = {
      {"UploadPackageToNode", [](auto& s) { return E(s.UploadPackageToNode(nullptr)); }, ErrorCode::kAppError},
      {"UpdateSecureShell", [](auto& s) { return E(s.UpdateSecureShell(nullptr)); }, ErrorCode::kServerError},
      {"GenerateSplitKeyToken", [](auto& s) { return E(s.GenerateSplitKeyToken(nullptr)); }, ErrorCode::kServerError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaybeError err = c.call(*svc_);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Message, "Invalid request.");
    EXPECT_EQ(err->MessageCode, c.code);
  }
  EXPECT_TRUE(Sent().empty());
}

// The node agent's OpError: a failing code is an error with its message.
TEST_F(ClientOperationsTest, ResetStateAndSyslogServers) {
  // The node agent's own v2 paths, below its prefix.
  const std::string v2 = kAgent + "/v2";
  server_.Script("POST", v2 + "/clusters/reset_state",
                 {Reply::Json(200, R"({"errorCode":"KNoError","message":"reset started"})"),
                  Reply::Json(200, R"({"errorCode":"KNotClusterError","message":"not a cluster"})")});
  nm::UpdateResetState state;
  state.Operation = "network-reset";
  auto [text, e1] = svc_->SetNetworkingResetStates(state);
  // Both replies have status 200. The errorCode inside decides: the message is the result for
  // KNoError and becomes the error's text otherwise.
  ASSERT_FALSE(e1) << e1->Message;
  EXPECT_EQ(text, "reset started");
  EXPECT_EQ(Sent().back().body, R"({"operation":"network-reset"})");
  auto [none, e2] = svc_->SetNetworkingResetStates(state);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Message, "not a cluster");
  EXPECT_EQ(e2->MessageCode, ErrorCode::kServerError);
  // The text is empty after an error, so the agent's message is found in one place only.
  EXPECT_EQ(none, "");

  server_.Script("DELETE", v2 + "/syslogs/3",
                 {Reply::Json(200, R"({"errorCode":"KNoError"})"),
                  Reply::Json(200, R"({"errorCode":"KNotClusterError","message":"no such server"})")});
  auto [op, e3] = svc_->DeleteSyslogServerByID(3);
  ASSERT_FALSE(e3) << e3->Message;
  ASSERT_TRUE(op);
  auto [op2, e4] = svc_->DeleteSyslogServerByID(3);
  // No record is returned beside the error, whereas the successful reply above yields one even
  // without a message.
  EXPECT_FALSE(op2);
  ASSERT_TRUE(e4);
  EXPECT_EQ(e4->Message, "no such server");

  // The ids as a JSON array with one JSON Content-Type; null when absent.
  server_.Script("POST", v2 + "/syslogs/status", {Reply::Json(200, "[]"), Reply::Json(200, "[]")});
  // The list itself is the body, with no record around it, so {1, 2} is sent as [1,2].
  record::Slice<int32_t> ids{1, 2};
  ASSERT_FALSE(svc_->GetSyslogServersStatus(&ids).second);
  auto sent = Sent().back();
  EXPECT_EQ(sent.body, "[1,2]");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  ASSERT_FALSE(svc_->GetSyslogServersStatus(nullptr).second);
  EXPECT_EQ(Sent().back().body, "null");

  server_.Script("PUT", v2 + "/syslogs/4", {Reply::Json(200, "{}")});
  ASSERT_FALSE(svc_->UpdateSyslogServerByID(4, {}).second);
  EXPECT_EQ(Sent().back().Header("Content-Type"), "application/json");
}

// The node selection travels as the GET's body: the ids as a JSON array, []
// asking for every node.
TEST_F(ClientOperationsTest, ResetStatesOfTheGivenNodes) {
  // The same path as the POST that starts the reset; the verb alone tells them apart.
  const std::string path = kAgent + "/v2/clusters/reset_state";
  server_.Script("GET", path,
                 {Reply::Json(200, R"([{"nodeId":3,"nodeIp":"10.0.0.3","state":"kResetDone"}])"),
                  Reply::Json(200, "[]")});
  auto [states, e1] = svc_->GetNetworkingResetStates({1, 3});
  ASSERT_FALSE(e1) << e1->Message;
  ASSERT_EQ(states.size(), 1u);
  // value_or turns an absent address into an empty text, so the comparison fails without reading
  // an empty optional.
  EXPECT_EQ(states[0].NodeIP.value_or(""), "10.0.0.3");
  const auto sent = Sent().back();
  // Method, path and body are joined into one text, so a single comparison shows all three when it
  // fails.
  EXPECT_EQ(sent.method + " " + sent.path + " " + sent.body, "GET " + path + " [1,3]");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  ASSERT_FALSE(svc_->GetNetworkingResetStates({}).second);
  EXPECT_EQ(Sent().back().method + " " + Sent().back().body, "GET []");
}

// The bundle reply is decoded, not printed (it goes to the log).
TEST_F(ClientOperationsTest, SupportBundleDoesNotPrintTheReply) {
  server_.Script("GET", kV1 + "/lanthorAgent/support/bundle",
                 {Reply::Json(200, R"([{"nodeIp":"10.0.0.1"}])"), Reply::Json(200, "not a list")});
  ::testing::internal::CaptureStdout();
  auto [ok, e1] = svc_->CreateSupportBundle({});
  // The reply here is not JSON, so the failing branch is also run while stdout is captured.
  auto [bad, e2] = svc_->CreateSupportBundle({});
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The expectations wait until the capture has ended, so that their own failure messages are
  // printed and do not land in the captured text.
  EXPECT_FALSE(e1);
  EXPECT_EQ(ok.size(), 1u);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->MessageCode, ErrorCode::kServerError);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Sent().front().target.rfind(kV1 + "/lanthorAgent/support/bundle?", 0), 0u);
}

// The new key alone comes back; a reply without one is no key and no error.
TEST_F(ClientOperationsTest, ResetS3SecretKeyReturnsTheKeyOnly) {
  server_.Script("POST", kV1 + "/public/users/s3SecretKey",
                 {Reply::Json(200, R"({"newKey":"K-1"})"), Reply::Json(200, "{}")});
  pub::ResetS3SecretKeyParameters params;
  params.Username = "u1";
  auto [key, e1] = svc_->ResetS3SecretKey(params);
  ASSERT_FALSE(e1) << e1->Message;
  EXPECT_EQ(key, std::optional<std::string>("K-1"));
  // The request is compared with the record's own JSON, which does contain the user name that was
  // set.
  EXPECT_EQ(Sent().back().body, record::ToJsonString(params));
  auto [none, e2] = svc_->ResetS3SecretKey(params);
  EXPECT_FALSE(e2);
  // No value and no error: a caller has to test the optional before using the key.
  EXPECT_FALSE(none);
}

// At verbosity 3 the secrets these operations carry stay out of the log.
TEST_F(ClientOperationsTest, NoSecretAtVerbosityThree) {
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("v", "3", &err)) << err;
  // The first three secrets come back in replies and the last three go out in requests, so both
  // directions of logging are covered. They share one marker, which lets a single search find any
  // of them.
  server_.Script("POST", kV1 + "/public/users/s3SecretKey", {Reply::Json(200, R"({"newKey":"SEKRET-1"})")});
  server_.Script("PUT", kV1 + "/public/users/linuxSupportUserBashShellAccess",
                 {Reply::Json(200, R"({"supportUserToken":"SEKRET-2"})")});
  server_.Script("PUT", kAgent + "/ipmi/cluster_update_users", {Reply::Json(200, "{}")});
  server_.Script("PUT", kV1 + "/nodeAccess", {Reply::Json(200, R"({"nodeAccessToken":"SEKRET-3"})")});
  server_.Script("POST", kV1 + "/public/remoteClusters", {Reply::Json(200, "{}")});
  auto [key, e1] = svc_->ResetS3SecretKey({});
  ASSERT_FALSE(e1) << e1->Message;
  // Keeping the key out of the log must not keep it from the caller.
  EXPECT_EQ(*key, "SEKRET-1");
  EXPECT_FALSE(svc_->LinuxSupportUserBashShellAccess({}).second);
  agent::ClusterUpdateIpmiUsersReq ipmi;
  ipmi.ClusterIpmiPassword = "SEKRET-4";
  EXPECT_FALSE(svc_->ClusterUpdateIpmiUsers(ipmi).second);
  data::NodeAccess access;
  access.NodeAccessCode = "SEKRET-5";
  EXPECT_FALSE(svc_->UpdateNodeAccess(&access).second);
  pub::RegisterRemoteCluster remote;
  remote.Password = "SEKRET-6";
  EXPECT_FALSE(svc_->CreateRemoteCluster(remote).second);
  // The flag belongs to the process and SetUp does not touch it, so it is put back for the tests
  // that follow.
  ASSERT_TRUE(goflag::CommandLine().Set("v", "0", &err)) << err;
  const std::string log = Log();
  // Shows that the verbose lines were written at all. With an empty log, the search for secrets
  // below would pass without proving anything.
  EXPECT_NE(log.find("REST Call"), std::string::npos);
  EXPECT_EQ(log.find("SEKRET"), std::string::npos) << log;
}

}  // namespace
}  // namespace quelby::cli::adapter
