#include <gtest/gtest.h>
#include <google/protobuf/service.h>

#include <memory>
#include <string>

#include "configs/node_config.pb.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::ControllerTestPeer;
using testing::TaskTestController;

struct Done : google::protobuf::Closure {
  void Run() override { ++runs; }
  int runs = 0;
};

constexpr int64_t kSession = 3;

// Calls one method of the controller as a ProtoRpc server would and runs
// the controller until it is idle; the answers so far. `done` must outlive
// the call's answer.
template <typename Arg, typename Result>
int Call(TaskTestController* t, void (Controller::*method)(google::protobuf::RpcController*, const Arg*, Result*,
                                                           google::protobuf::Closure*),
         net::ProtoRpc* rpc, const Arg& arg, Result* result, Done* done) {
  (t->controller()->*method)(rpc, &arg, result, done);
  t->RunUntilIdle();
  return done->runs;
}
template <typename Arg, typename Result>
int Call(TaskTestController* t, void (Controller::*method)(google::protobuf::RpcController*, const Arg*, Result*,
                                                           google::protobuf::Closure*),
         net::ProtoRpc* rpc, const Arg& arg, Result* result) {
  Done done;
  return Call(t, method, rpc, arg, result, &done);
}

template <typename Arg>
Arg WithSession(TaskTestController* t, int64_t session_id) {
  Arg arg;
  *arg.mutable_session_info() = t->MakeSessionInfo(session_id);
  return arg;
}

// Every task-served row builds its task: a request for a missing session is
// refused by the task's admission, answered once.
TEST(RpcEntryPointsTest, EveryRowQueuesItsTask) {
  TaskTestController t;
  auto check = [&t](auto method, auto arg, auto result, const char* name) {
    auto rpc = t.MakeRpc();
    EXPECT_EQ(Call(&t, method, rpc.get(), arg, &result), 1) << name;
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
  EXPECT_TRUE(update_result.has_value_at_server());
  t.store()->set_hold(false);
  t.store()->ReleaseAll();
  t.RunUntilIdle();
  EXPECT_EQ(update_done.runs, 1);
  EXPECT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
  EXPECT_EQ(update_result.value_at_server(), "");

  auto lookup = WithSession<stub::LookupKeyArg>(&t, kSession);
  lookup.set_key("k");
  stub::LookupKeyResult lookup_result;
  auto lookup_rpc = t.MakeRpc();
  EXPECT_EQ(Call(&t, &Controller::LookupKey, lookup_rpc.get(), lookup, &lookup_result), 1);
  EXPECT_EQ(lookup_rpc->response().AppError(), ErrorProto::kNoError);
  EXPECT_EQ(lookup_result.data(), "v1");
  EXPECT_EQ(lookup_result.current_version(), 0);
}

TEST(RpcEntryPointsTest, RegisterSessionKeepsTheHighestId) {
  TaskTestController t;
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

struct TransportCase {
  const char* name;
  bool in_memory;
  bool secure;        // view supports gRPC and the server uses secure gRPC
  bool plain_port;    // came in on the plaintext (zentor_port) port
  bool refused;
};

class TransportTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportTest, PlaintextRefusedWhileGrpcEnforced) {
  const TransportCase& c = GetParam();
  TaskTestController::Options options;
  options.in_memory = c.in_memory;
  TaskTestController t(options);
  auto node_config = std::make_shared<configs::NodeConfigProto>();
  node_config->set_zentor_port(9876);
  ControllerTestPeer::SetNodeConfig(t.controller(), node_config);
  ControllerTestPeer::SetSupportsGrpc(t.controller(), c.secure);
  t.controller()->set_using_secure_grpc_getter([&c] { return c.secure; });
  auto rpc = t.MakeRpc();
  net::Ip6Address loopback;
  rpc->set_connection(std::make_shared<net::TcpConnectionHandle>(
      1, std::make_shared<net::TcpEndpoint>(loopback, c.plain_port ? 9876 : 9877),
      std::make_shared<net::TcpEndpoint>(loopback, 40000)));
  auto lookup = WithSession<stub::LookupKeyArg>(&t, 99);
  lookup.set_key("k");
  stub::LookupKeyResult result;
  EXPECT_EQ(Call(&t, &Controller::LookupKey, rpc.get(), lookup, &result), 1);
  EXPECT_EQ(rpc->response().AppError(),
            c.refused ? ErrorProto::kEncryptionRequired : ErrorProto::kClientSessionNotFound);
  EXPECT_EQ(t.batches_done(), c.refused ? 0 : 1);
  if (c.refused) {
    EXPECT_EQ(rpc->response().ErrorDetail(), "Secure grpc transport must be used to communicate with Zentor Server.");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransportTest,
                         ::testing::Values(TransportCase{"PlainWhileEnforced", false, true, true, true},
                                           TransportCase{"GrpcPort", false, true, false, false},
                                           TransportCase{"NotEnforced", false, false, true, false},
                                           TransportCase{"InMemory", true, true, true, false}),
                         [](const ::testing::TestParamInfo<TransportCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarvex::zentor::server
