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
#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/goflag/goflag.h"

namespace quelby::cli::adapter {
namespace {

using fake_mgmt::Reply;

const std::string kV1 = "/quelbyservices/api/v1";
const std::string kAgent = kV1 + "/pellix";

class ClientOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest({});
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir_.path(), &err)) << err;
    ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    client_ = std::make_unique<HttpClient>(server::utils::HttpClientOptions{});
    const std::string root = "https://127.0.0.1:" + std::to_string(server_.port());
    svc_ = std::make_unique<QuelbyService>(root + kV1, root + "/v2", client_.get());
  }
  void TearDown() override {
    svc_.reset();
    client_.reset();
    server_.Stop();
    glog::testing::ResetForTest({});
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  // Every line logged so far.
  std::string Log() {
    glog::Flush();
    std::ifstream f(dir_.Path("prog.INFO"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::vector<fake_mgmt::RecordedRequest> Sent() { return server_.Requests(); }
  tarvex::testing::ScopedTempDir dir_;
  fake_mgmt::FakeMgmtServer server_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<QuelbyService> svc_;
};

// A request as the service saw it, and the reply it answered.
struct Wire {
  const char* name;
  std::function<MaybeError(QuelbyService&)> call;
  const char* verb;
  std::string target;
  std::string body = "";
  std::string reply = "{}";
  std::string path = "";  // the decoded path, when it differs from the target's
};

void RunWire(fake_mgmt::FakeMgmtServer& server, QuelbyService& svc, const std::vector<Wire>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    const std::string path = c.path.empty() ? c.target.substr(0, c.target.find('?')) : c.path;
    server.Script(c.verb, path, {Reply::Json(200, c.reply)});
    MaybeError err = c.call(svc);
    EXPECT_FALSE(err) << err->Message;
    auto sent = server.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.verb);
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, c.body);
  }
}

template <class R>
MaybeError E(R&& r) {
  return std::move(r.second);
}

TEST_F(ClientOperationsTest, NodesDisksAndClusterSettingsOnTheWire) {
  pub::Node node;
  node.Id = 4;
  pub::MarkNodeDeleteRequest mark;
  mark.Id = 4;
  data::DiskParams disks;
  disks.IdList = {3, 5};
  pub::ViewBox box;
  box.Id = 7;
  pub::QueryViewBoxParams boxes;
  boxes.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"t1", "t2"};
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
  RunWire(server_, *svc_, cases);
}

TEST_F(ClientOperationsTest, NetworkAndIdentityOnTheWire) {
  data::ProxyServer proxy;
  proxy.Name = "proxy-1";
  pub::Vlan vlan;
  vlan.Id = 12;
  pub::TrevanConfig trevan;
  trevan.IfaceGroupName = "ig 1";
  pub::Role role;
  role.Name = "ops/admin";
  ops::DeleteSessionParams session;
  session.Sid = "S-1&all=true";
  pub::UserQueryParameters users;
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
    std::string message;
    ErrorCode code;
  };
  data::ProxyServer proxy;
  proxy.Name = "corp proxy";
  pub::ViewBox no_id;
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
  EXPECT_TRUE(Sent().empty());
}

// Each way a reply that does not decode is reported.
TEST_F(ClientOperationsTest, DecodeVariants) {
  struct Case {
    const char* name;
    const char* verb;
    std::string path;
    std::function<MaybeError(QuelbyService&)> call;
    std::string prefix, suffix;
    std::string log;  // the error line's start; empty: no line
  };
  pub::Node node;
  node.Id = 1;
  const Case cases[] = {
      {"plain D", "GET", kV1 + "/public/cluster", [](auto& s) { return E(s.GetClusterInfo()); }, "", "",
       "Error:"},
      {"D2", "GET", kV1 + "/proxyServers", [](auto& s) { return E(s.GetClusterProxyServers()); }, "", "", "Error:"},
      {"Incorrect API response", "GET", kV1 + "/nodes", [](auto& s) { return E(s.ListNodes({})); },
       "Incorrect API response=", "", ""},
      {"Incorrect API response with a line feed", "PUT", kV1 + "/nodes/1",
       [&](auto& s) { return E(s.UpdateNode(node)); }, "Incorrect API response=", "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Script(c.verb, c.path, {Reply::Json(200, "{\"x\":")});
    const size_t before = Log().size();
    MaybeError err = c.call(*svc_);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->MessageCode, ErrorCode::kServerError);
    EXPECT_EQ(err->Message.rfind(c.prefix, 0), 0u) << err->Message;
    EXPECT_GT(err->Message.size(), c.prefix.size() + c.suffix.size());
    if (!c.suffix.empty()) EXPECT_EQ(err->Message.back(), '\n');
    const std::string lines = Log().substr(before);
    if (c.log.empty())
      EXPECT_EQ(lines.find("unmarshalling"), std::string::npos) << lines;
    else
      EXPECT_NE(lines.find(c.log + err->Message), std::string::npos) << lines;
  }
}

TEST_F(ClientOperationsTest, SyncNtpReturnsTheText) {
  server_.Script("POST", kAgent + "/cluster/ntp_sync", {Reply::Json(200, R"("done")"), Reply::Json(200, "{}")});
  auto [text, err] = svc_->SyncClusterNTPServers();
  ASSERT_FALSE(err) << err->Message;
  EXPECT_EQ(text, "done");
  auto [none, e2] = svc_->SyncClusterNTPServers();
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->MessageCode, ErrorCode::kServerError);
  EXPECT_EQ(e2->StatusCode, 500);
}

// The gateway is enabled, the tenants listed, and only listed tenants whose
// gateway is off are updated; the first failure ends the method.
TEST_F(ClientOperationsTest, EnableTenantInternalTrevan) {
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
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method + " " + sent[0].target, "POST " + kV1 + "/public/trevan/vlans/enable/tenant");
  EXPECT_EQ(sent[0].body, R"({"tenantIds":["t1","t2"]})");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[2].method, "PUT");
  EXPECT_EQ(sent[2].body, R"({"tenantId":"t2","name":"two","active":true,"trevanEnabled":true,"clusterIps":["1.1.1.1"]})");

  // A failing first call stops before the list.
  server_.ClearRequests();
  server_.Script("POST", kV1 + "/public/trevan/vlans/enable/tenant", {Reply::Error(500, "no gateway")});
  MaybeError err = svc_->EnableTenantInternalTrevan(req);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "no gateway");
  EXPECT_EQ(Sent().size(), 1u);

  // A failing update stops the loop.
  server_.ClearRequests();
  req.TenantIds = {"t2", "t3"};
  server_.Script("POST", kV1 + "/public/trevan/vlans/enable/tenant", {Reply::Json(200, "{}")});
  server_.Script("GET", kV1 + "/public/tenants", {Reply::Json(200, tenants)});
  server_.Script("PUT", kV1 + "/public/tenants", {Reply::Error(400, "refused")});
  err = svc_->EnableTenantInternalTrevan(req);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "refused");
  EXPECT_EQ(Sent().size(), 3u);
}

}  // namespace
}  // namespace quelby::cli::adapter
