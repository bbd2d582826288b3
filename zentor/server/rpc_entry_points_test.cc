/*
 * Calls the controller's service methods as a server would and checks the error, the number of
 * answers and the fate of each closure. Call hands over a counted closure, runs the test
 * controller until idle and returns the count, so 1 means answered and 0 means still held. The
 * tests go from refused sessions and held writes to calls dropped with the controller,
 * registration and the plaintext refusal. The last one works a level lower, sending framed bytes
 * through a ProtoRpc server to compare a re-sent request with a new one.
 */
#include <gtest/gtest.h>
#include <google/protobuf/service.h>

#include <memory>
#include <map>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "configs/node_config.pb.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/testing/counted_done.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/testing/task_test_controller.h"

DECLARE_int64(zentor_server_duplicate_request_window_msecs);

namespace tarvex::zentor::server {
namespace {

using testing::ControllerTestPeer;
using testing::TaskTestController;

using Done = net::testing::CountedDone;

// Tests that need admission to succeed add this session first; 99 is used for a session that was
// not added.
constexpr int64_t kSession = 3;

// Calls one method of the controller as a ProtoRpc server would and runs
// the controller until it is idle; the answers so far.
template <typename Arg, typename Result>
int Call(TaskTestController* t, void (Controller::*method)(google::protobuf::RpcController*, const Arg*, Result*,
                                                           google::protobuf::Closure*),
         net::ProtoRpc* rpc, const Arg& arg, Result* result, Done* done) {
  (t->controller()->*method)(rpc, &arg, result, done->Take());
  // A table method only queues its task, so an answer from that task can be counted only after the
  // runner has drained.
  t->RunUntilIdle();
  return done->runs();
}
// For calls answered before the runner goes idle. The counter ends with this function, so a call
// meant to stay held needs the overload above.
template <typename Arg, typename Result>
int Call(TaskTestController* t, void (Controller::*method)(google::protobuf::RpcController*, const Arg*, Result*,
                                                           google::protobuf::Closure*),
         net::ProtoRpc* rpc, const Arg& arg, Result* result) {
  Done done;
  return Call(t, method, rpc, arg, result, &done);
}

template <typename Arg>
Arg WithSession(TaskTestController* t, int64_t session_id) {
  // Only the session info is filled in; each test sets the request fields its method needs.
  Arg arg;
  *arg.mutable_session_info() = t->MakeSessionInfo(session_id);
  return arg;
}

// Every task-served row builds its task: a request for a missing session is
// refused by the task's admission, answered once.
TEST(RpcEntryPointsTest, EveryRowQueuesItsTask) {
  TaskTestController t;
  // The method pointer fixes the Arg and Result types. Each check gets its own rpc, so an error
  // left by one method cannot satisfy the check of the next.
  auto check = [&t](auto method, auto arg, auto result, const char* name) {
    auto rpc = t.MakeRpc();
    EXPECT_EQ(Call(&t, method, rpc.get(), arg, &result), 1) << name;
    // This error comes from admission, so it also shows that the call passed the transport check
    // and that its task ran.
    EXPECT_EQ(rpc->response().AppError(), ErrorProto::kClientSessionNotFound) << name;
  };
  auto update = WithSession<stub::UpdateKeyArg>(&t, 99);
  update.set_key("k");
  update.set_data("v");
  update.set_expected_version(0);
  check(&Controller::UpdateKey, update, stub::UpdateKeyResult(), "UpdateKey");
  auto del = WithSession<stub::DeleteKeyArg>(&t, 99);
  del.set_key("k");
  del.set_expected_version(1);
  check(&Controller::DeleteKey, del, stub::DeleteKeyResult(), "DeleteKey");
  auto lookup = WithSession<stub::LookupKeyArg>(&t, 99);
  lookup.set_key("k");
  check(&Controller::LookupKey, lookup, stub::LookupKeyResult(), "LookupKey");
  auto watch = WithSession<stub::WatchKeyArg>(&t, 99);
  watch.set_key("k");
  watch.set_request_id(1);
  check(&Controller::WatchKey, watch, stub::WatchKeyResult(), "WatchKey");
  auto cancel = WithSession<stub::CancelWatchKeyArg>(&t, 99);
  cancel.set_key("k");
  cancel.set_request_id(1);
  check(&Controller::CancelWatchKey, cancel, stub::CancelWatchKeyResult(), "CancelWatchKey");
  auto increment = WithSession<stub::AtomicIncrementArg>(&t, 99);
  increment.set_key("k");
  check(&Controller::AtomicIncrement, increment, stub::AtomicIncrementResult(), "AtomicIncrement");
  auto transform = WithSession<stub::TransformKeyArg>(&t, 99);
  transform.set_key("k");
  check(&Controller::TransformKey, transform, stub::TransformKeyResult(), "TransformKey");
}

TEST(RpcEntryPointsTest, UpdateThenLookupAnsweredAfterTheWrite) {
  TaskTestController t;
  t.AddSession(kSession);
  // Holding the store separates running the task from finishing its write, which lets the test
  // look at the call in between.
  t.store()->set_hold(true);
  auto update = WithSession<stub::UpdateKeyArg>(&t, kSession);
  update.set_key("k");
  update.set_data("v1");
  update.set_expected_version(-1);  // a new key
  stub::UpdateKeyResult update_result;
  auto rpc = t.MakeRpc();
  // Held: not answered yet; the answer carries value_at_server (empty).
  Done update_done;
  EXPECT_EQ(Call(&t, &Controller::UpdateKey, rpc.get(), update, &update_result, &update_done), 0);
  // Already set while the write is held, because the UPDATE row calls mutable_value_at_server()
  // when it builds the task.
  EXPECT_TRUE(update_result.has_value_at_server());
  t.store()->set_hold(false);
  t.store()->ReleaseAll();
  t.RunUntilIdle();
  EXPECT_EQ(update_done.runs(), 1);
  EXPECT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
  EXPECT_EQ(update_result.value_at_server(), "");

  auto lookup = WithSession<stub::LookupKeyArg>(&t, kSession);
  lookup.set_key("k");
  stub::LookupKeyResult lookup_result;
  auto lookup_rpc = t.MakeRpc();
  EXPECT_EQ(Call(&t, &Controller::LookupKey, lookup_rpc.get(), lookup, &lookup_result), 1);
  EXPECT_EQ(lookup_rpc->response().AppError(), ErrorProto::kNoError);
  EXPECT_EQ(lookup_result.data(), "v1");
  // A create with expected version -1 gives the key version 0, not 1.
  EXPECT_EQ(lookup_result.current_version(), 0);
}

// A call the controller still holds when it goes (its write not yet
// durable, or its task not yet run) is never answered, and its closure is
// freed with it.
TEST(RpcEntryPointsTest, CallsDroppedWithTheControllerAreFreedUnanswered) {
  // Read after the controller's scope has ended, so the counters are declared outside it.
  Done held, queued;
  // Outlive the controller, as a server's calls do.
  net::ProtoRpc::Ptr update_rpc, lookup_rpc;
  // The tasks keep pointers to these messages, so they too are declared outside the controller's
  // scope.
  stub::UpdateKeyArg update;
  stub::UpdateKeyResult update_result;
  stub::LookupKeyArg lookup;
  stub::LookupKeyResult lookup_result;
  {
    TaskTestController t;
    t.AddSession(kSession);
    // Never lifted in this test, so the update is still waiting for its write when the controller
    // goes.
    t.store()->set_hold(true);
    update = WithSession<stub::UpdateKeyArg>(&t, kSession);
    update.set_key("k");
    update.set_data("v1");
    update.set_expected_version(-1);
    update_rpc = t.MakeRpc();
    EXPECT_EQ(Call(&t, &Controller::UpdateKey, update_rpc.get(), update, &update_result, &held), 0);
    lookup = WithSession<stub::LookupKeyArg>(&t, kSession);
    lookup.set_key("k");
    lookup_rpc = t.MakeRpc();
    // Called directly rather than through Call, which would run the controller until idle; this
    // way the lookup's task is still queued at the end of the scope.
    t.controller()->LookupKey(lookup_rpc.get(), &lookup, &lookup_result, queued.Take());
    // Nothing is freed yet, so the frees counted below come from the controller's destruction.
    EXPECT_EQ(held.freed() + queued.freed(), 0);
  }
  // Each closure must be freed exactly once and never run: a run would answer a dropped call, and
  // no free would leak the closure.
  for (Done* done : {&held, &queued}) {
    EXPECT_EQ(done->runs(), 0);
    EXPECT_EQ(done->freed(), 1);
  }
}

TEST(RpcEntryPointsTest, RegisterSessionKeepsTheHighestId) {
  TaskTestController t;
  // The rounds share one controller, so the id carries over: 7 is stored, 5 leaves 7 in place, 9
  // replaces it.
  for (const auto& [id, expected] : {std::pair{7, 7}, std::pair{5, 7}, std::pair{9, 9}}) {
    stub::RegisterSessionArg arg;
    arg.set_exec_name("prog");
    arg.set_session_id(id);
    stub::RegisterSessionResult result;
    auto rpc = t.MakeRpc();
    // Called off the serial runner: it moves itself there.
    EXPECT_EQ(Call(&t, &Controller::RegisterSession, rpc.get(), arg, &result), 1);
    EXPECT_EQ(t.controller()->registered_session_ids().at("prog"), expected);
  }
}

// One transport setup and its expected outcome; in the cases below refused holds just when the
// controller is not in memory, secure is set and the call came in on the plaintext port.
struct TransportCase {
  const char* name;
  bool in_memory;
  bool secure;        // view supports gRPC and the server uses secure gRPC
  bool plain_port;    // came in on the plaintext (zentor_port) port
  bool refused;
};

class TransportTest : public ::testing::TestWithParam<TransportCase> {};

// Session 99 does not exist, so a call that passes the transport check fails as well, but at
// admission. The two errors tell how far the call got.
TEST_P(TransportTest, PlaintextRefusedWhileGrpcEnforced) {
  const TransportCase& c = GetParam();
  TaskTestController::Options options;
  options.in_memory = c.in_memory;
  TaskTestController t(options);
  auto node_config = std::make_shared<configs::NodeConfigProto>();
  node_config->set_zentor_port(9876);
  // FailInsecureRpc CHECKs for a node config once gRPC is enforced and takes the plaintext port
  // from it.
  ControllerTestPeer::SetNodeConfig(t.controller(), node_config);
  ControllerTestPeer::SetSupportsGrpc(t.controller(), c.secure);
  // EnforceGrpc needs both the supports flag and this getter to be true, so one case field drives
  // both.
  t.controller()->set_using_secure_grpc_getter([&c] { return c.secure; });
  auto rpc = t.MakeRpc();
  net::Ip6Address loopback;
  // Enforcement also requires a connection. The local port decides: 9876 equals zentor_port and
  // 9877 does not; the remote endpoint is only logged.
  rpc->set_connection(std::make_shared<net::TcpConnectionHandle>(
      1, std::make_shared<net::TcpEndpoint>(loopback, c.plain_port ? 9876 : 9877),
      std::make_shared<net::TcpEndpoint>(loopback, 40000)));
  auto lookup = WithSession<stub::LookupKeyArg>(&t, 99);
  lookup.set_key("k");
  stub::LookupKeyResult result;
  EXPECT_EQ(Call(&t, &Controller::LookupKey, rpc.get(), lookup, &result), 1);
  EXPECT_EQ(rpc->response().AppError(),
            c.refused ? ErrorProto::kEncryptionRequired : ErrorProto::kClientSessionNotFound);
  // No batch for a refused call shows that it was answered without queuing a task.
  EXPECT_EQ(t.batches_done(), c.refused ? 0 : 1);
  if (c.refused) {
    EXPECT_EQ(rpc->response().ErrorDetail(), "Secure grpc transport must be used to communicate with Zentor Server.");
  }
}

// The first case meets every condition for a refusal; each of the others changes one of them, and
// that alone must let the call through.
INSTANTIATE_TEST_SUITE_P(Cases, TransportTest,
                         ::testing::Values(TransportCase{"PlainWhileEnforced", false, true, true, true},
                                           TransportCase{"GrpcPort", false, true, false, false},
                                           TransportCase{"NotEnforced", false, false, true, false},
                                           TransportCase{"InMemory", true, true, true, false}),
                         [](const ::testing::TestParamInfo<TransportCase>& info) {
                           // Becomes part of the test's name, so case names must be unique and use
                           // only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Feeds request frames to the ProtoRpc server as a connection would and
// keeps every answer per delivery.
class FrameTransport : public net::ProtoRpcServer::Transport {
 public:
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return 0; }
  // Send calls this handler directly, so a server must have registered it before the first frame
  // is sent.
  void RegisterRequestHandler(net::ProtoRpcServer::RequestHandler handler) override { handler_ = std::move(handler); }

  // The reply callback carries the delivery number, so an answer that comes after Send has
  // returned is still filed under the frame that asked for it.
  void Send(int delivery, const std::string& frame) {
    handler_(ZeroCopyBuffer::FromString(frame), nullptr,
             [this, delivery](ZeroCopyBuffer::Ptr response, std::function<void()> written) {
               answers_[delivery].push_back(response->ToString());
               // Reports the response as written; the server may pass no callback here.
               if (written) written();
             },
             nullptr);
  }
  // A delivery without an answer gives an empty list, since operator[] creates the entry; this is
  // also why the method is not const.
  const std::vector<std::string>& answers(int delivery) { return answers_[delivery]; }

 private:
  net::ProtoRpcServer::RequestHandler handler_;
  std::map<int, std::vector<std::string>> answers_;
};

// Builds the header frame followed by the serialized argument. The incarnation id is fixed at 5,
// so request_id alone decides whether two frames carry the same call id.
std::string UpdateKeyFrame(int64_t request_id, const stub::UpdateKeyArg& arg) {
  net::ProtoRpcRequestHeader header;
  header.set_service_name(stub::RpcService::descriptor()->full_name());
  header.set_method_name("UpdateKey");
  header.mutable_protorpc_id()->set_incarnation_id(5);
  header.mutable_protorpc_id()->set_request_id(request_id);
  header.set_client_send_time_usecs(1);
  header.set_timeout_msecs(10000);
  // Must match the length of the argument bytes appended below, as it tells the receiver how much
  // follows the header.
  header.set_arg_proto_size(arg.ByteSizeLong());
  return net::ProtoRpc::MakeFrame(header)->ToString() + arg.SerializeAsString();
}

// The application error of an answer frame.
int32_t AppErrorOf(const std::string& answer) {
  ZeroCopyBuffer buffer(0);
  buffer.Append(answer);
  net::ProtoRpcResponseHeader header;
  // An unreadable frame gives -1 instead of a field from a half-parsed header.
  if (net::ProtoRpc::ParseFrameHeader(&buffer, &header) != 0) return -1;
  return header.app_error();
}

// A create (expected version -1) re-sent with its call id after its answer
// gets that answer again and is not run again (which would answer kStale);
// the same create under a new call id runs and is refused kStale.
TEST(RpcEntryPointsTest, ResentRequestGetsTheFirstAnswer) {
  TaskTestController t;
  t.AddSession(kSession);
  auto transport = std::make_shared<FrameTransport>();
  net::ProtoRpcServer server(transport);
  // The re-send below relies on this window to be recognized as a duplicate.
  server.set_duplicate_request_window_msecs(FLAGS_zentor_server_duplicate_request_window_msecs);
  thread::CallbackMuter muter;
  // The deleter does nothing because the test controller t keeps ownership; the default one would
  // delete the controller a second time.
  server.ExportService(std::shared_ptr<Controller>(t.controller(), [](Controller*) {}), &muter);

  auto update = WithSession<stub::UpdateKeyArg>(&t, kSession);
  update.set_key("once");
  update.set_data("v");
  update.set_expected_version(-1);
  // One string serves for both sends, so the re-send is identical down to its call id.
  const std::string frame = UpdateKeyFrame(1, update);
  transport->Send(0, frame);
  t.RunUntilIdle();
  ASSERT_EQ(transport->answers(0).size(), 1u);
  EXPECT_EQ(AppErrorOf(transport->answers(0)[0]), ErrorProto::kNoError);

  transport->Send(1, frame);
  t.RunUntilIdle();
  // Compares whole frames, so the repeated answer must match in its header as well as its result.
  EXPECT_EQ(transport->answers(1), transport->answers(0));
  EXPECT_EQ(t.Lookup("Key:once")->key_record().version(), 0);

  // Same create under request id 2: the key now has version 0, which does not match the expected
  // -1, so the task runs and is refused.
  transport->Send(2, UpdateKeyFrame(2, update));
  t.RunUntilIdle();
  ASSERT_EQ(transport->answers(2).size(), 1u);
  EXPECT_EQ(AppErrorOf(transport->answers(2)[0]), ErrorProto::kStale);
  // The controller was exported with this muter, so it is muted before the server and the
  // controller are torn down.
  muter.MuteCallbacks();
}

}  // namespace
}  // namespace tarvex::zentor::server
