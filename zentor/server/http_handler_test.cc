#include "zentor/server/http_handler.h"

#include <gflags/gflags.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/http_server.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/event_driver.h"
#include "open_util/net/testing/http_test_util.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/memory_record_store.h"
#include "zentor/server/testing/task_test_controller.h"

DECLARE_bool(http_server_enable_state_changing_pages);

namespace tarvex::zentor::server {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using net::HttpRpc;
using testing::ControllerTestPeer;
using HttpHandler = Controller::HttpHandler;

// The in-server client as the pages see it: a known endpoint or a scripted
// GetMaster answer.
class FakeMasterClient : public HttpHandler::MasterClient {
 public:
  std::shared_ptr<const stub::GetMasterResult> GetMasterHttpEndpoint() override { return endpoint; }
  int64_t last_master_incarnation_id() const override { return 41; }
  void GetMaster(const stub::GetMasterArg& arg, GetMasterDone done) override {
    asked.push_back(arg.previous_incarnation_id());
    if (defer) {
      deferred = std::move(done);
      return;
    }
    done(answer, answer_error, std::make_shared<const std::string>(answer_detail));
  }
  void CloseSession(int64_t session_id) override { closed.push_back(session_id); }

  std::shared_ptr<const stub::GetMasterResult> endpoint;
  std::shared_ptr<const stub::GetMasterResult> answer;
  ErrorProto::Type answer_error = ErrorProto::kRetry;
  std::string answer_detail = "no master yet";
  std::vector<int64_t> asked;
  std::vector<int64_t> closed;
  // Keeps GetMaster's callback instead of answering.
  bool defer = false;
  GetMasterDone deferred;
};

std::shared_ptr<const stub::GetMasterResult> MasterAt(const std::string& ip, int32_t port) {
  auto result = std::make_shared<stub::GetMasterResult>();
  result->set_incarnation_id(9);
  result->set_ip_address(ip);
  result->set_port(port);
  return result;
}

struct Answer {
  int32_t status = 0;
  std::string body;
  bool sent = false;
};

// A server-side exchange from `peer` whose answer lands in `answer`.
HttpRpc::Ptr MakeRpc(const std::string& uri, Answer* answer, HttpRpc::Type type = HttpRpc::kGet,
                     const std::string& peer = "127.0.0.1", const std::string& body = "") {
  HttpRpc::Ptr rpc = HttpRpc::CreatePtr(true, 1);
  rpc->request()->uri = uri;
  rpc->set_type(type);
  if (!body.empty()) rpc->request()->body = ZeroCopyBuffer::FromString(body);
  rpc->set_connection_handle(std::make_shared<net::TcpConnectionHandle>(1, net::TcpEndpoint::Create("127.0.0.1:1"),
                                                                          net::TcpEndpoint::Create(
                                                                              peer.find(':') == std::string::npos
                                                                                  ? peer + ":5000"
                                                                                  : "[" + peer + "]:5000")));
  rpc->response()->send_func_ = [answer](HttpRpc::Ptr r) {
    answer->status = r->response()->status_code;
    answer->body = r->response()->body ? r->response()->body->ToString() : "";
    answer->sent = true;
  };
  return rpc;
}

// A controller outside the in-memory mode, with a database, an HTTP server
// on loopback and the handler, all on a fake runner.
class HttpHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_ = std::make_shared<misc::testing::FakeRunner>();
    store_ = std::make_shared<testing::MemoryRecordStore>();
    wal_ = std::make_shared<storage::WriteAheadLog>(store_, storage::WriteAheadLog::Params());
    Controller::CoreParams params;
    params.serial_runner = runner_;
    params.wal = wal_;
    params.is_in_memory = false;
    controller_ = std::make_unique<Controller>(std::move(params));
    bool recovered = false;
    db_ = std::make_shared<Db>(nullptr, runner_, wal_, [&recovered](std::vector<SessionRecord>) { recovered = true; });
    runner_->RunReady();
    ASSERT_TRUE(recovered);
    ControllerTestPeer::SetDb(controller_.get(), db_);
    ControllerTestPeer::SetNodeId(controller_.get(), 3);
    SetMaster(true);

    ed_ = std::make_shared<thread::EventDriver>(1, "http_handler_test");
    net::HttpServer::Params server_params;
    server_params.listen_on_any_port = true;
    server_ = std::make_shared<net::HttpServer>(ed_, 0, 1, server_params);
    client_ = std::make_shared<FakeMasterClient>();
    handler_ = std::make_unique<HttpHandler>(controller_.get(), server_.get(), client_);
  }
  void TearDown() override {
    server_.reset();
    ed_->Shutdown();
    handler_.reset();
    controller_.reset();
    db_.reset();
  }

  void SetMaster(bool master) { ControllerTestPeer::SetMasterIncarnationId(controller_.get(), master ? 12 : -1); }

  // Writes values without the invariant checks: the pages read any record.
  void Put(const std::string& key, const DbValue& value) {
    ZentorWALRecord record;
    record.add_updated_keys(key);
    *record.add_updated_values() = value;
    db_->ApplyWALRecord(record, false);
  }

  Answer StatusPage(const std::string& uri, std::shared_ptr<const stub::GetMasterResult> master,
                    ErrorProto::Type error = ErrorProto::kNoError, const char* detail = nullptr) {
    Answer answer;
    handler_->DefaultHandlerAfterMasterLocated(MakeRpc(uri, &answer), std::move(master), error,
                                               detail ? std::make_shared<const std::string>(detail) : nullptr);
    EXPECT_TRUE(answer.sent);
    return answer;
  }

  // Counts the summary rows (label cells) of a status page.
  static int SummaryRows(const std::string& html) {
    int rows = 0;
    for (const char* label : {"Process Id", "Constituent Uptime", "Tracez page", "Flagz page", "Mastership",
                              "Master Location", "Master Incarnation Id", "Total Records", "Session Records",
                              "Lock Records", "Key Records", "Namespace Records", "Opclock Records",
                              "Opclock Cache Records", "Paxos View"}) {
      if (html.find("<td align='right'>" + std::string(label) + "</td>\n") != std::string::npos) ++rows;
    }
    return rows;
  }

  std::shared_ptr<misc::testing::FakeRunner> runner_;
  std::shared_ptr<testing::MemoryRecordStore> store_;
  std::shared_ptr<storage::WriteAheadLog> wal_;
  std::unique_ptr<Controller> controller_;
  std::shared_ptr<Db> db_;
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<net::HttpServer> server_;
  std::shared_ptr<FakeMasterClient> client_;
  std::unique_ptr<HttpHandler> handler_;
};

TEST_F(HttpHandlerTest, NonMasterSummaryPointsAtTheMaster) {
  SetMaster(false);
  Answer located = StatusPage("/?locks=1", MasterAt("10.0.0.7", 2020));
  EXPECT_EQ(located.status, 200);
  EXPECT_THAT(located.body, HasSubstr("<font size=\"+3\">Zentor Node Id: 3</font>"));
  EXPECT_EQ(SummaryRows(located.body), 6);
  EXPECT_THAT(located.body,
              HasSubstr("<td align='right'>Master Location</td>\n<td align='left'><a href=http://10.0.0.7:2020>10.0.0.7:2020</a></td>\n"));
  EXPECT_THAT(located.body, HasSubstr("<td align='right'>Mastership</td>\n<td align='left'>No</td>\n"));
  EXPECT_THAT(located.body, Not(HasSubstr("Lock Records")));
  EXPECT_THAT(located.body, Not(HasSubstr("Zentor Master")));

  Answer failed = StatusPage("/", nullptr, ErrorProto::kRetry, "no master yet");
  EXPECT_EQ(SummaryRows(failed.body), 6);
  EXPECT_THAT(failed.body, HasSubstr("<td align='right'>Master Location</td>\n<td align='left'>kRetry, Detail: no master yet</td>\n"));
}

TEST_F(HttpHandlerTest, MasterPageAddsTablesInFixedOrder) {
  DbValue session;
  session.mutable_session_record()->set_session_id(1);
  session.mutable_session_record()->set_expiration_time_msec(0);
  session.mutable_session_record()->set_highest_notification_id(0);
  Put("Session:1", session);
  DbValue key;
  key.mutable_key_record()->set_key("k");
  key.mutable_key_record()->set_version(1);
  Put("Key:k", key);

  Answer answer = StatusPage("/?keys=1&sessions=1&key_name=k", nullptr, ErrorProto::kRetry);
  EXPECT_EQ(answer.status, 200);
  const std::string& html = answer.body;
  EXPECT_THAT(html, HasSubstr("<font size=\"+3\">Zentor Master</font>"));
  EXPECT_THAT(html, HasSubstr("<td align='right'>Master Incarnation Id</td>\n<td align='left'>12</td>\n"));
  EXPECT_THAT(html, HasSubstr("<td align='right'>Total Records</td>\n<td align='left'>2</td>\n"));
  EXPECT_THAT(html, ::testing::ContainsRegex("<td align='right'>Session Records</td>\n<td align='left'><a href=http://[^>]+\\?sessions=1>1</a>"));
  EXPECT_THAT(html, Not(HasSubstr("Master Location")));
  const size_t sessions = html.find("Session Records : 1");
  const size_t keys = html.find("Key Records : 1");
  const size_t one_key = html.find("Key=k, version=1, watchers=0");
  ASSERT_NE(sessions, std::string::npos);
  ASSERT_NE(keys, std::string::npos);
  ASSERT_NE(one_key, std::string::npos);
  EXPECT_LT(sessions, keys);
  EXPECT_LT(keys, one_key);
  EXPECT_THAT(html, ::testing::ContainsRegex("<a href=http://[^>]+\\?key_name=k>k</a>"));
}

TEST_F(HttpHandlerTest, SummaryIsOnePlainUnsortedPage) {
  const std::string html = StatusPage("/", nullptr).body;
  // No head row of its own: a placeholder of two empty titles, and the empty
  // row 0 opens the body.
  EXPECT_THAT(html, HasSubstr("'bSort': false,\n'bFilter': false,\n'bPaginate': false,\n"));
  EXPECT_THAT(html, HasSubstr("<thead><tr>\n<th> </th>\n<th> </th>\n</tr>\n</thead> <tbody>\n"
                              "<tr>\n<td></td>\n<td></td>\n</tr>\n"
                              "<tr>\n<td align='right'>Process Id</td>\n<td align='left'>"));
}

TEST_F(HttpHandlerTest, MasterLookupAnswersEmptyOnFailure) {
  Answer found;
  handler_->GetZentorMasterDetailsHandler(MakeRpc("/lookup_master", &found), MasterAt("10.0.0.7", 2020),
                                          ErrorProto::kNoError, nullptr);
  stub::ZentorMasterInfo info;
  ASSERT_TRUE(info.ParseFromString(found.body));
  EXPECT_EQ(info.ip_address(), "10.0.0.7");
  EXPECT_EQ(info.port(), 2020);

  Answer failed;
  handler_->GetZentorMasterDetailsHandler(MakeRpc("/lookup_master", &failed), nullptr, ErrorProto::kRetry, nullptr);
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body, "");
}

TEST_F(HttpHandlerTest, LocatingTheMaster) {
  std::vector<std::string> seen;
  auto record = [&seen](HttpRpc::Ptr, std::shared_ptr<const stub::GetMasterResult> master, ErrorProto::Type error,
                        std::shared_ptr<const std::string> detail) {
    seen.push_back(master ? master->ip_address() : ErrorProto::Type_Name(error) + " " + (detail ? *detail : ""));
  };
  Answer unused;
  // Unknown to the client: GetMaster with its last incarnation id, the
  // answer re-posted to the serial runner.
  handler_->InvokeHttpHandlerAfterLocatingMaster(MakeRpc("/", &unused), record);
  EXPECT_EQ(client_->asked, std::vector<int64_t>{41});
  EXPECT_TRUE(seen.empty());
  runner_->RunReady();
  EXPECT_EQ(seen, std::vector<std::string>{"kRetry no master yet"});

  client_->endpoint = MasterAt("10.0.0.8", 1);
  handler_->InvokeHttpHandlerAfterLocatingMaster(MakeRpc("/", &unused), record);
  EXPECT_EQ(seen.back(), "10.0.0.8");
  EXPECT_EQ(client_->asked.size(), 1u);
}

// A lookup answered after shutdown began, or answered and not yet run when
// it began, reaches no page.
class HttpHandlerShutdownTest : public HttpHandlerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HttpHandlerShutdownTest, LookupInFlightAnswersNothing) {
  const bool answered_before_shutdown = GetParam();
  client_->defer = true;
  Answer answer;
  bool handled = false;
  handler_->InvokeHttpHandlerAfterLocatingMaster(
      MakeRpc("/", &answer), [&handled](HttpRpc::Ptr, auto, ErrorProto::Type, auto) { handled = true; });
  ASSERT_TRUE(client_->deferred);
  if (answered_before_shutdown) client_->deferred(MasterAt("10.0.0.9", 1), ErrorProto::kNoError, nullptr);
  handler_.reset();
  controller_.reset();
  if (!answered_before_shutdown) client_->deferred(MasterAt("10.0.0.9", 1), ErrorProto::kNoError, nullptr);
  runner_->RunReady();
  EXPECT_FALSE(handled);
  EXPECT_FALSE(answer.sent);
}

INSTANTIATE_TEST_SUITE_P(BeforeAndAfter, HttpHandlerShutdownTest, ::testing::Bool());

TEST_F(HttpHandlerTest, LockQuery) {
  DbValue lock;
  lock.mutable_lock_record()->set_lock_name("L");
  lock.mutable_lock_record()->set_sequencer(1);
  LockRecord::LockRequester* holder = lock.mutable_lock_record()->add_requesters();
  holder->set_session_id(1);
  holder->set_is_held(true);
  Put(DbUtils::GetDbKeyForLockRecord("L"), lock);
  DbValue session;
  session.mutable_session_record()->set_session_id(1);
  session.mutable_session_record()->set_client_name("holder");
  Put("Session:1", session);

  stub::ZentorLockInfoReq request;
  for (const char* name : {"L", "L", "other"}) request.add_lock_names(name);
  Answer answer;
  handler_->GetLockDetailsHttpHandler(MakeRpc("/master/locks", &answer, HttpRpc::kPost, "127.0.0.1",
                                              request.SerializeAsString()),
                                      nullptr, ErrorProto::kRetry, nullptr);
  EXPECT_EQ(answer.status, 200);
  stub::ZentorLockInfoResp response;
  ASSERT_TRUE(response.ParseFromString(answer.body));
  ASSERT_EQ(response.lock_info_vec_size(), 3);
  EXPECT_EQ(response.lock_info_vec(0).lock_name(), "L");
  EXPECT_EQ(response.lock_info_vec(1).lock_holders(0).client_name(), "holder");
  EXPECT_EQ(response.lock_info_vec(2).lock_name(), "other");
  EXPECT_EQ(response.lock_info_vec(2).lock_holders_size(), 0);

  SetMaster(false);
  Answer refused;
  handler_->GetLockDetailsHttpHandler(MakeRpc("/master/locks", &refused), nullptr, ErrorProto::kNoError, nullptr);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Current Node is not Zentor master");
}

TEST_F(HttpHandlerTest, CloseSessionNeedsPostFromLoopbackWithTheSetting) {
  gflags::FlagSaver saver;
  struct Row {
    bool setting;
    HttpRpc::Type type;
    const char* peer;
    const char* uri;
    int32_t status;
    const char* text;
  } rows[] = {
      {false, HttpRpc::kPost, "127.0.0.1", "/close_session?program_name=p", 403, "This page changes the process"},
      {true, HttpRpc::kGet, "127.0.0.1", "/close_session?program_name=p", 405, "Use POST for this page."},
      {true, HttpRpc::kPost, "10.1.2.3", "/close_session?program_name=p", 403,
       "Only a local peer may close a session."},
      {true, HttpRpc::kPost, "::1", "/close_session", 400, "Url parameter program_name not provided."},
      {true, HttpRpc::kPost, "127.0.0.1", "/close_session?program_name=p", 404,
       "Cannot find zentor client session for p. Might have been already closed."},
  };
  for (const Row& row : rows) {
    FLAGS_http_server_enable_state_changing_pages = row.setting;
    Answer answer;
    handler_->CloseSessionHttpHandler(MakeRpc(row.uri, &answer, row.type, row.peer));
    EXPECT_EQ(answer.status, row.status) << row.uri << " from " << row.peer;
    EXPECT_THAT(answer.body, HasSubstr(row.text));
  }
  EXPECT_TRUE(client_->closed.empty());

  // A registered program: "ok" at once, and again for the same session.
  FLAGS_http_server_enable_state_changing_pages = true;
  ControllerTestPeer::RegisteredSessionIds(controller_.get())["p"] = 77;
  for (int i = 0; i < 2; ++i) {
    Answer answer;
    handler_->CloseSessionHttpHandler(MakeRpc("/close_session?program_name=p", &answer, HttpRpc::kPost));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
  }
  EXPECT_EQ(client_->closed, (std::vector<int64_t>{77, 77}));
}

TEST_F(HttpHandlerTest, LinksUseTheNodesPort) {
  auto node_config = std::make_shared<configs::NodeConfigProto>();
  node_config->set_zentor_port(9876);
  ControllerTestPeer::SetNodeConfig(controller_.get(), node_config);
  EXPECT_THAT(handler_->LocalEndpointText(), ::testing::EndsWith(":9876"));
  Answer answer = StatusPage("/", nullptr);
  EXPECT_THAT(answer.body, ::testing::ContainsRegex("<a href=http://[^>]+:9876/tracez>[^<]+:9876/tracez</a>"));
}

std::string Curl(const std::string& args) {
  return net::testing::RunCommand("curl -s --max-time 10 " + args + " 2>&1");
}

TEST_F(HttpHandlerTest, PagesOverHttp) {
  server_->StartListening();
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
  client_->endpoint = MasterAt("127.0.0.1", server_->port());
  // curl waits on its own thread; the pages run when the test drives the
  // controller's runner.
  auto fetch = [&](const std::string& args) {
    auto done = std::async(std::launch::async, Curl, args);
    EXPECT_TRUE(runner_->RunUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, [] { return true; }));
    return done.get();
  };
  EXPECT_THAT(fetch("'" + base + "/'"), HasSubstr("<font size=\"+3\">Zentor Node Id: 3</font>"));
  stub::ZentorMasterInfo info;
  ASSERT_TRUE(info.ParseFromString(fetch("'" + base + "/lookup_master'")));
  EXPECT_EQ(info.port(), server_->port());
  EXPECT_EQ(fetch("-w '%{http_code}' '" + base + "/close_session?program_name=p'"),
            "This page changes the process and is disabled; set --http_server_enable_state_changing_pages to "
            "serve it.403");
  server_->StopListening();
}

}  // namespace
}  // namespace tarvex::zentor::server
