/*
 * Exercises the node-management REST client against a fake sender that records calls and hands
 * back scripted answers. A test pushes one answer or sets a standing one, calls an operation on an
 * area such as Cluster, Node or Disk, and then checks the recorded request or the returned
 * outcome. An outcome carries either a success record in value or an error in err, and the error
 * may be the operation's typed Default or a plain read or transport failure. The sweep applies one
 * rule to the whole list from SweepCases, and the last test covers how the root and its areas
 * share a transport.
 */
#include "qa/lib/pellixConnector/client/client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/openapi/testing/fake_sender.h"
#include "util/openapi/testing/sweep.h"

namespace qa::lib::pellixConnector::client {

// Has to stay outside the unnamed namespace below. Inside it the function would have internal
// linkage and could not refer to a definition in another source file.
std::vector<openapi::testing::SweepCase<PellixInternalREST>> SweepCases();

namespace {

using openapi::testing::FakeAnswer;
using openapi::testing::FakeSender;

// Gives each test a new client and sender, so recorded calls and scripted answers do not carry
// over from one test to another.
class PellixClientTest : public ::testing::Test {
 protected:
  PellixClientTest()
      : cli_(New(openapi::testing::FakeRuntime(&fake_, kDefaultHost, kDefaultBasePath, {kDefaultScheme}),
                 openapi::DefaultFormats())) {}
  // Declared before cli_ because the runtime inside the client is given its address: members are
  // destroyed in reverse order, so the sender outlives the client.
  FakeSender fake_;
  std::unique_ptr<PellixInternalREST> cli_;
};

TEST_F(PellixClientTest, NoParamsSendsAnEmptyBodyOrNoneWithTheDefaultTimeout) {
  // Only the request matters in this test, so the failing answer is ignored.
  fake_.SetDefault({500, ""});
  cli_->Cluster->ClusterDestroyHandler();
  openapi::HttpCall c = fake_.last();
  EXPECT_EQ(c.method, "POST");
  EXPECT_EQ(c.url, "http://localhost/pellix/v1/cluster/destroy");
  ASSERT_TRUE(c.body);
  // The absent record is sent as an empty JSON object, and the encoder ends the body with a
  // newline.
  EXPECT_EQ(*c.body, "{}\n");
  EXPECT_EQ(c.timeout, std::chrono::seconds(30));

  cli_->Cluster->ClusterStatusHandler();
  EXPECT_FALSE(fake_.last().body);
  cli_->Node->NodePackageUploadSyncHandler();
  EXPECT_FALSE(fake_.last().body) << "a POST of no body sends none";
}

// The call writes the record it created into the caller's params. Params reused for a second call
// therefore already have a body, even though the caller set none.
TEST_F(PellixClientTest, AnAbsentBodyIsStoredBackIntoTheParams) {
  fake_.SetDefault({202, "{}"});
  auto p = cluster::NewClusterDestroyHandlerParams();
  ASSERT_FALSE(p->Body);
  ASSERT_FALSE(cli_->Cluster->ClusterDestroyHandler(p.get()).err);
  EXPECT_TRUE(p->Body) << "the empty record that was sent";
}

// This operation takes the same settings in its body and in its query, and the two are bound
// separately: a body with NodeID 5 still gives an empty query. In the query a set zero or false is
// sent, an empty text is dropped, keys come out sorted and a space becomes a plus sign, so "6.8 b"
// is sent as "6.8+b".
TEST_F(PellixClientTest, NodeUpgradeQueryParameters) {
  struct Case {
    const char* name;
    std::function<void(node::NodeUpgradeHandlerParams&)> set;
    const char* query;
  } cases[] = {
      {"none set, whatever the body", [](auto& p) { p.WithBody(record::MakePtr(models::NodeUpgradeReq{})); }, ""},
      {"the body's values stay in the body", [](auto& p) {
         models::NodeUpgradeReq body;
         body.IgnoreSwIncompatibility = true;
         body.NodeID = 5;
         body.TargetSwVersion = "6.8";
         p.WithBody(record::MakePtr(body));
       }, ""},
      {"zero id is sent", [](auto& p) { p.WithNodeID(0); }, "nodeId=0"},
      {"negative id", [](auto& p) { p.WithNodeID(-12); }, "nodeId=-12"},
      {"empty version is not sent", [](auto& p) { p.WithTargetSwVersion(""); }, ""},
      {"false is sent", [](auto& p) { p.WithIgnoreSwIncompatibility(false); }, "ignoreSwIncompatibility=false"},
      {"all three, sorted",
       [](auto& p) { p.WithTargetSwVersion("6.8 b").WithNodeID(4).WithIgnoreSwIncompatibility(true); },
       "ignoreSwIncompatibility=true&nodeId=4&targetSwVersion=6.8+b"},
  };
  fake_.SetDefault({202, "{}"});
  for (auto& c : cases) {
    // New params for each case, otherwise a value set by one case would show up in the next query.
    auto p = node::NewNodeUpgradeHandlerParams();
    c.set(*p);
    ASSERT_FALSE(cli_->Node->NodeUpgradeHandler(p.get()).err) << c.name;
    EXPECT_EQ(fake_.last().query, c.query) << c.name;
  }
}

// What one answer turns into: the success record's text or the error's, and
// the Default's code (0 when the error is no Default).
struct Got {
  bool ok = false;
  std::string text;
  int code = 0;
};

// Looks at err first, because value is null when a call fails. Error() on a success record is its
// printable text and does not signal a failure.
template <class R>
Got Take(const R& o) {
  Got g;
  g.ok = !o.err;
  g.text = o.err ? o.err.Text() : o.value->Error();
  return g;
}

// Shows how status and body together decide the outcome. The operation's own success status yields
// its record; another status yields the Default, which reads the body as an error record. So 202
// with {"errorCode":1} on restart gives ErrorCode:1, while 200 with {"clusterId":9} on bring-up
// gives ErrorCode:0, as that key matches no member. A body that is not JSON replaces either result
// with the parse error, except for the upload operations, whose success bodies are not read.
TEST_F(PellixClientTest, Dispatch) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::function<Got(PellixInternalREST&)> call;
    bool ok;
    std::string text;
  } cases[] = {
      {"status with payload", {200, R"({"clusterId":5,"clusterName":"c1"})"},
       [](auto& c) { return Take(c.Cluster->ClusterStatusHandler()); }, true,
       "[GET /cluster/status][200] clusterStatusHandlerOK  &{BulletinState:<nil> ClusterConfig:<nil> ClusterID:5 "
       "ClusterName:c1 CurrentRestartTicketHolder:0 CurrentUpgradeTicketHolder:0 IncarnationID:0 "
       "IsServiceStateSynced:false Message: NodeStatus:[]}"},
      {"empty body: an empty payload, not an absent one", {200, ""},
       [](auto& c) { return Take(c.Disk->DiskForgetHandler()); }, true,
       "[POST /disk/forget][200] diskForgetHandlerOK  &{Message:}"},
      {"success status with a non-JSON body", {200, "<html>"},
       [](auto& c) { return Take(c.Cluster->ClusterStatusHandler()); }, false,
       "invalid character '<' looking for beginning of value"},
      {"200 where 202 is the success", {200, "{}"},
       [](auto& c) { return Take(c.Cluster->ClusterStopHandler()); }, false,
       "[POST /cluster/stop][200] ClusterStopHandler default  &{ErrorCode:0 Message:}"},
      {"202 where 200 is the success", {202, R"({"errorCode":1})"},
       [](auto& c) { return Take(c.Cluster->ClusterRestartHandler()); }, false,
       "[POST /cluster/restart][202] ClusterRestartHandler default  &{ErrorCode:1 Message:}"},
      {"expand reads the bring-up answer", {202, R"({"clusterId":9})"},
       [](auto& c) { return Take(c.Cluster->ClusterExpandHandler()); }, true,
       "[POST /cluster/expand][202] clusterExpandHandlerAccepted  &{ClusterID:9 ClusterName: ClusterSwVersion: "
       "IncarnationID:0 Message: NodeStatus:[]}"},
      {"500 with the agent's error", {500, R"({"errorCode":3,"message":"busy"})"},
       [](auto& c) { return Take(c.Cluster->ClusterSSHKeyUpgradeHandler()); }, false,
       "[GET /cluster/ssh_key_upgrade][500] ClusterSshKeyUpgradeHandler default  &{ErrorCode:3 Message:busy}"},
      {"500 with an empty body", {500, ""},
       [](auto& c) { return Take(c.Cluster->ClusterStatusHandler()); }, false,
       "[GET /cluster/status][500] ClusterStatusHandler default  &{ErrorCode:0 Message:}"},
      {"500 with a non-JSON body", {500, "oops"},
       [](auto& c) { return Take(c.Cluster->ClusterStatusHandler()); }, false,
       "invalid character 'o' looking for beginning of value"},
      {"free-form payload absent on an empty body", {200, ""},
       [](auto& c) { return Take(c.Node->NodeStopHandler()); }, true, "[GET /node/stop][200] nodeStopHandlerOK  <nil>"},
      {"free-form payload keeps its numbers as sent", {200, R"([1.50, {"b":10000000000000000001}])"},
       [](auto& c) { return Take(c.Cluster->ClusterAckNewPackagesHandler()); }, true,
       R"([GET /cluster/ack_new_packages][200] clusterAckNewPackagesHandlerOK  [1.50, {"b":10000000000000000001}])"},
      {"204 is not read, whatever the body", {204, "not json"},
       [](auto& c) { return Take(c.Node->NodePackageUploadSyncHandler()); }, true,
       "[POST /node/sync_upload_package][204] nodePackageUploadSyncHandlerNoContent "},
      {"the 200 upload is not read either", {200, "not json"},
       [](auto& c) { return Take(c.Node->NodePackageUploadAsyncHandler()); }, true,
       "[POST /node/upload_package][200] nodePackageUploadAsyncHandlerOK "},
      {"200 where the bring-up's 202 is the success", {200, R"({"clusterId":9})"},
       [](auto& c) { return Take(c.Node->NodeBringupHandler()); }, false,
       "[POST /node/bringup][200] NodeBringupHandler default  &{ErrorCode:0 Message:}"},
      {"free-form payload: an object as sent", {200, R"({"state":"stopping"})"},
       [](auto& c) { return Take(c.Node->NodeStopHandler()); }, true,
       R"([GET /node/stop][200] nodeStopHandlerOK  {"state":"stopping"})"},
      {"200 where 204 is the success", {200, ""},
       [](auto& c) { return Take(c.Node->NodePackageUploadSyncHandler()); }, false,
       "[POST /node/sync_upload_package][200] NodePackageUploadSyncHandler default  &{ErrorCode:0 Message:}"},
  };
  for (auto& c : cases) {
    // One answer is pushed for one call, which keeps answers and cases in step.
    fake_.Push(c.answer);
    Got g = c.call(*cli_);
    EXPECT_EQ(g.ok, c.ok) << c.name;
    // The whole text is compared, so the order of the printed fields and the nil and empty forms
    // are fixed too.
    EXPECT_EQ(g.text, c.text) << c.name;
  }
}

// The disk area succeeds on 200 only; other 2xx answers are its Default.
TEST_F(PellixClientTest, DiskAreaOtherSuccessCodesGiveTheDefault) {
  for (int code : {201, 202, 204}) {
    fake_.Push({code, "{}"});
    auto o = cli_->Disk->DiskAssimilateHandler();
    // As gives the typed error, or null if the failure was of another kind, such as a body that
    // could not be read. The assertion below must stop the test in that case, because d is
    // dereferenced next.
    auto d = o.err.As<disk::DiskAssimilateHandlerDefault>();
    ASSERT_TRUE(d) << code;
    EXPECT_EQ(d->Code(), code);
    EXPECT_EQ(o.err.Text(), "[POST /disk/assimilate][" + std::to_string(code) +
                                "] DiskAssimilateHandler default  &{ErrorCode:0 Message:}");
  }
  fake_.Push({200, ""});
  auto ok = cli_->Disk->DiskMarkOfflineHandler();
  ASSERT_FALSE(ok.err) << ok.err.Text();
  // An empty 200 body still produces a payload object with empty members, so a caller can read
  // Message without a null check after a success.
  ASSERT_TRUE(ok.value->Payload);
  EXPECT_EQ(ok.value->Payload->Message, "");

  fake_.SetDefault({200, "{}"});
  struct Case {
    bool offline;
    const char* body;
  } cases[] = {{false, "{\"clusterId\":3,\"diskId\":8}\n"},
               {true, "{\"clusterId\":3,\"diskId\":8,\"offline\":true}\n"}};
  // A false Offline is left out of the body and a true one is written, so the receiver sees an
  // absent key for false. Both ids are non-zero and appear either way.
  for (const Case& c : cases) {
    models::DiskMarkOfflineReq req;
    req.ClusterID = 3;
    req.DiskID = 8;
    req.Offline = c.offline;
    auto p = disk::NewDiskMarkOfflineHandlerParams();
    p->WithBody(record::MakePtr(req));
    ASSERT_FALSE(cli_->Disk->DiskMarkOfflineHandler(p.get()).err);
    ASSERT_TRUE(fake_.last().body);
    EXPECT_EQ(*fake_.last().body, c.body) << c.offline;
  }
}

TEST_F(PellixClientTest, DefaultCarriesCodeAndPayload) {
  fake_.Push({503, R"({"errorCode":7,"message":"later"})"});
  auto o = cli_->Disk->DiskMarkOfflineHandler();
  auto d = o.err.As<disk::DiskMarkOfflineHandlerDefault>();
  ASSERT_TRUE(d) << o.err.Text();
  EXPECT_EQ(d->Code(), 503);
  EXPECT_EQ(d->Payload->ErrorCode, 7);
  EXPECT_EQ(d->Payload->Message, "later");
  // An error leaves value null; a caller must test err before touching value.
  EXPECT_FALSE(o.value);
}

// The password sits four records down, so masking has to follow nested records. Finding the user
// name beside it shows that the text really printed that record, rather than lacking the password
// because it stopped earlier. The payload itself is left unmasked.
TEST_F(PellixClientTest, TextsHideSecretsAtDepthWhileThePayloadKeepsThem) {
  fake_.Push({200, R"({"clusterConfig":{"proto":{"snmpConfig":{"readUser":{"authPassword":"s3cr3t","username":"u"}}}}})"});
  auto o = cli_->Cluster->ClusterStatusHandler();
  ASSERT_FALSE(o.err) << o.err.Text();
  std::string text = o.value->Error();
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  EXPECT_NE(text.find("Username:u"), std::string::npos) << text;
  EXPECT_EQ(o.value->Payload->ClusterConfig->Proto->SnmpConfig->ReadUser->AuthPassword, "s3cr3t");
}

TEST_F(PellixClientTest, TransportFailureComesBackUnchanged) {
  // Status 0 with a message stands for a call that got no answer at all. The message must come
  // back without the "[GET /node/info]" head that the records' texts carry, and its kind tells
  // callers it was a transport failure.
  fake_.Push({0, "", "Get \"http://localhost/pellix/v1/node/info\": dial tcp: connection refused"});
  auto o = cli_->Node->NodeInfoHandler();
  EXPECT_EQ(o.err.Text(), "Get \"http://localhost/pellix/v1/node/info\": dial tcp: connection refused");
  EXPECT_EQ(openapi::KindOf(o.err), openapi::RuntimeError::kTransport);
}

TEST_F(PellixClientTest, SweepEveryOperationAnswered500GivesItsDefault) {
  fake_.SetDefault({500, ""});
  auto all = SweepCases();
  // Pins the number of operations, so one dropped from the list is noticed. Adding an operation
  // means changing this number.
  EXPECT_EQ(all.size(), 43u);
  for (auto& c : all) {
    auto [code, text] = c.call(*cli_);
    EXPECT_EQ(code, 500) << c.name << ": " << text;
    std::string head = std::string("[") + c.method + " " + c.path + "][500] ";
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind(head, 0), 0u) << c.name << ": " << text;
    EXPECT_EQ(fake_.last().method, c.method) << c.name;
    // The path in the text lacks the base path, while the path actually sent includes it.
    EXPECT_EQ(fake_.last().path, std::string(kDefaultBasePath) + c.path) << c.name;
  }
}

// The root and each area hold a transport of their own. Setting it on the root replaces it in the
// areas too, whereas setting it on one area leaves the root and the other areas as they were.
TEST(PellixRootTest, SetTransportOnTheRootAndOnOneArea) {
  auto cli = NewHTTPClient();
  EXPECT_EQ(cli->Transport, cli->Cluster->transport());
  EXPECT_EQ(cli->Transport, cli->Node->transport());
  EXPECT_EQ(cli->Cluster->formats(), openapi::DefaultFormats());
  // The root holds the transport through its interface, so a cast is needed to read host, base
  // path and schemes.
  auto rt = std::dynamic_pointer_cast<openapi::Runtime>(cli->Transport);
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->host(), "localhost");
  EXPECT_EQ(rt->base_path(), "/pellix/v1");
  EXPECT_EQ(rt->schemes(), std::vector<std::string>{"http"});

  FakeSender a, b;
  auto ta = openapi::testing::FakeRuntime(&a, "localhost", "/pellix/v1", {"http"});
  auto tb = openapi::testing::FakeRuntime(&b, "localhost", "/pellix/v1", {"http"});
  cli->SetTransport(ta);
  EXPECT_EQ(cli->Disk->transport(), ta);
  cli->Node->SetTransport(tb);
  EXPECT_EQ(cli->Transport, ta);
  // Node was moved to the second transport and Disk still uses the first, so after these two calls
  // each sender has counted exactly one.
  cli->Node->NodeInfoHandler();
  cli->Disk->DiskForgetHandler();
  EXPECT_EQ(b.count(), 1u);
  EXPECT_EQ(a.count(), 1u);
  // Comparing addresses shows that repeated calls return one shared client.
  EXPECT_EQ(&Default(), &Default());
}

}  // namespace
}  // namespace qa::lib::pellixConnector::client
