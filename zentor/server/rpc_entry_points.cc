// The controller's service methods: each request becomes one task on the
// task executor, built as its row of ZENTOR_CONTROLLER_RPCS says.
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/service.h>

#include <memory>
#include <string>
#include <utility>

#include "open_util/net/function_closure.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "configs/node_config.pb.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/keep_alive_rpc_context.h"
#include "zentor/server/tasks/expire_session_task.h"
#include "zentor/server/tasks/keep_alive_tasks.h"
#include "zentor/server/tasks/key_tasks.h"
#include "zentor/server/tasks/liveness_tasks.h"
#include "zentor/server/tasks/lock_tasks.h"
#include "zentor/server/tasks/op_clock_tasks.h"
#include "zentor/server/tasks/session_establishment_tasks.h"
#include "zentor/server/tasks/task_executor.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server {

// Turns each request to the controller into work on its own threads of control. Methods expanded
// from ZENTOR_CONTROLLER_RPCS go through QueueRpcTask, which logs the call, stops it if the
// transport check refuses it, and otherwise queues the task built by the row's lambda. KeepAlive
// repeats those steps by hand to bundle its call in a shared context, and RegisterSession uses no
// task but updates a map on the component's worker thread. A refusal has already run the closure,
// so the transport check must come before SharedDone wraps it and before anything is queued.
template <typename MakeTask>
void Controller::QueueRpcTask(const char* name, google::protobuf::RpcController* rpc,
                              google::protobuf::Closure* done, MakeTask&& make_task) {
  // Another kind of RpcController makes the cast yield null, and the CHECK then stops the process
  // before a task can hold a null rpc.
  auto* protorpc = dynamic_cast<net::ProtoRpc*>(rpc);
  CHECK(protorpc) << "protorpc ";
  CHECK(done);
  LogRpc(name, protorpc);
  if (FailInsecureRpc(protorpc, done)) return;
  // The task needs a copyable callback rather than a raw closure; when a task is dropped unrun,
  // the closure is freed with it instead of being run.
  std::function<void()> done_cb = net::SharedDone(done);
  task_executor_->QueueTask(make_task(task_executor_.get(), protorpc, std::move(done_cb)));
}

// How each kind of row builds its task.
#define ZENTOR_RPC_TASK_ARG_RESULT(method, task, field) \
  std::make_shared<task>(executor, protorpc, arg, result, std::move(done_cb))
#define ZENTOR_RPC_TASK_ARG(method, task, field) std::make_shared<task>(executor, protorpc, arg, std::move(done_cb))
// The session info is a pointer into arg, so arg must stay alive until the task has answered.
#define ZENTOR_RPC_TASK_HEADER_ARG_RESULT(method, task, field) \
  std::make_shared<task>(executor, protorpc, &arg->session_info(), arg, result, std::move(done_cb))
#define ZENTOR_RPC_TASK_CLOSE(method, task, field) \
  std::make_shared<task>(executor, protorpc, &arg->session_info(), arg->session_id_to_expire(), std::move(done_cb))
// The only kind that uses the field column: with key there, arg->field() becomes arg->key().
#define ZENTOR_RPC_TASK_CANCEL(method, task, field)                                                          \
  std::make_shared<task>(executor, arg->field(), arg->request_id(), arg->session_info().session_id(), protorpc, \
                         &arg->session_info(), std::move(done_cb))
// An update's answer always carries value_at_server (empty unless the
// task writes the server's value into it).
#define ZENTOR_RPC_TASK_UPDATE(method, task, field)                                                              \
  std::make_shared<task>(executor, protorpc, &arg->session_info(), arg->key(), &arg->data(), arg->expected_version(), \
                         /*is_delete=*/false, result->mutable_value_at_server(), std::move(done_cb))
// Same constructor shape as an update, with null for both the data and the place for the server's
// value.
#define ZENTOR_RPC_TASK_DELETE(method, task, field)                                                            \
  std::make_shared<task>(executor, protorpc, &arg->session_info(), arg->key(), nullptr, arg->expected_version(), \
                         /*is_delete=*/true, nullptr, std::move(done_cb))

// Pastes the kind onto the macro name, so an UPDATE row reaches ZENTOR_RPC_DEFINE_UPDATE; a kind
// with no such macro does not compile.
#define ZENTOR_RPC_DEFINE(kind, method, task, field) ZENTOR_RPC_DEFINE_##kind(kind, method, task, field)
// LOCAL and KEEPALIVE rows expand to nothing, so their methods need bodies written by hand.
#define ZENTOR_RPC_DEFINE_LOCAL(kind, method, task, field)
#define ZENTOR_RPC_DEFINE_KEEPALIVE(kind, method, task, field)
// For UpdateKey this defines Controller::UpdateKey over UpdateKeyArg and UpdateKeyResult. The
// lambda may capture by reference because QueueRpcTask calls it before returning.
#define ZENTOR_RPC_DEFINE_TASK(kind, method, task, field)                                                      \
  void Controller::method(google::protobuf::RpcController* rpc, const stub::method##Arg* arg,                  \
                          stub::method##Result* result, google::protobuf::Closure* done) {                     \
    QueueRpcTask(#method, rpc, done,                                                                           \
                 [&](TaskExecutor* executor, net::ProtoRpc* protorpc,                                          \
                     std::function<void()> done_cb) -> std::shared_ptr<TaskInterface> {                        \
                   (void)result;                                                                               \
                   return ZENTOR_RPC_TASK_##kind(method, task, field);                                         \
                 });                                                                                           \
  }
// A new task kind needs two entries: an alias here and a ZENTOR_RPC_TASK_ macro of the same
// suffix, which the forwarded kind selects.
#define ZENTOR_RPC_DEFINE_ARG_RESULT ZENTOR_RPC_DEFINE_TASK
#define ZENTOR_RPC_DEFINE_ARG ZENTOR_RPC_DEFINE_TASK
#define ZENTOR_RPC_DEFINE_CANCEL ZENTOR_RPC_DEFINE_TASK
#define ZENTOR_RPC_DEFINE_UPDATE ZENTOR_RPC_DEFINE_TASK
#define ZENTOR_RPC_DEFINE_DELETE ZENTOR_RPC_DEFINE_TASK
#define ZENTOR_RPC_DEFINE_HEADER_ARG_RESULT ZENTOR_RPC_DEFINE_TASK
#define ZENTOR_RPC_DEFINE_CLOSE ZENTOR_RPC_DEFINE_TASK

// The rows expand at this point, so the helper macros have to be defined above it.
ZENTOR_CONTROLLER_RPCS(ZENTOR_RPC_DEFINE)

// The keep-alive task and the session tracker decide when the reply goes:
// at once with pending notifications, else when some arrive or the hold
// time ends.
void Controller::KeepAlive(google::protobuf::RpcController* rpc, const stub::KeepAliveArg* arg,
                           stub::KeepAliveResult* result, google::protobuf::Closure* done) {
  auto* protorpc = dynamic_cast<net::ProtoRpc*>(rpc);
  CHECK(protorpc) << "protorpc ";
  CHECK(done);
  LogRpc("KeepAlive", protorpc);
  if (FailInsecureRpc(protorpc, done)) return;
  // Shared because the session tracker may hold the call long after the task has run.
  auto context = std::make_shared<KeepAliveRpcContext>();
  context->protorpc = protorpc;
  context->arg = arg;
  context->result = result;
  // The log reads arg and result before done() runs, since the server may release both messages
  // once the call is answered.
  context->done_cb = [arg, result, done = net::SharedDone(done)] {
    VLOG(1) << "Calling done cb of keepalive to session " << arg->session_info().session_id()
            << " notifications: " << DbUtils::LogText(*result);
    done();
  };
  task_executor_->QueueTask(std::make_shared<KeepAliveTask>(task_executor_.get(), std::move(context)));
}

void Controller::RegisterSession(google::protobuf::RpcController* rpc, const stub::RegisterSessionArg* arg,
                                 stub::RegisterSessionResult* result, google::protobuf::Closure* done) {
  auto* protorpc = dynamic_cast<net::ProtoRpc*>(rpc);
  CHECK(protorpc) << "protorpc ";
  LogRpc("RegisterSession", protorpc);
  if (FailInsecureRpc(protorpc, done)) return;
  (void)result;
  // Holding the bare arg pointer works because the request stays unanswered until done() at the
  // end.
  std::function<void()> record = [this, arg, done = net::SharedDone(done)] {
    LOG(INFO) << arg->exec_name() << " on the local node registered its session " << arg->session_id();
    // emplace adds 0 only for a new name, so ids 7, 5, 9 leave 7, 7, 9.
    int64_t& registered = registered_session_ids_.emplace(arg->exec_name(), 0).first->second;
    if (registered < arg->session_id()) registered = arg->session_id();
    done();
  };
  // The map is changed on the worker thread: a caller already there is answered before this
  // returns, others have the change posted.
  if (encapsulated_component_->IsWorkerThread()) return record();
  // The posted record uses this, so it goes through the muter in case the controller ends first.
  muter_.Wrap(&record);
  encapsulated_component_->Add(std::move(record));
}

void Controller::LogRpc(const char* name, net::ProtoRpc* protorpc) const {
  CHECK(protorpc) << "protorpc ";
  const auto& connection = protorpc->connection();
  if (!connection || !VLOG_IS_ON(3)) return;
  const auto local = connection->local_endpoint();
  const auto remote = connection->remote_endpoint();
  VLOG(3) << "Recieved Rpc : " << name << " from : " << (remote ? remote->ToString() : std::string())
          << "node : " << node_id_ << " on port :" << (local ? static_cast<unsigned>(local->port()) : 0u);
}

// True means the call has been answered and the caller must stop. In-memory controllers pass
// before the connection and node config are required. With zentor_port 9876, an enforced call that
// came in on 9876 is refused and one on 9877 goes on.
bool Controller::FailInsecureRpc(net::ProtoRpc* protorpc, google::protobuf::Closure* done) const {
  if (is_in_memory_) return false;
  if (!EnforceGrpc()) return false;
  CHECK(protorpc) << "protorpc ";
  const auto& tcp_connection = protorpc->connection();
  CHECK(tcp_connection) << "tcp_connection ";
  const auto local = tcp_connection->local_endpoint();
  CHECK(node_config_proto_);
  if (!local || local->port() != static_cast<uint16_t>(node_config_proto_->zentor_port())) return false;
  auto* response = protorpc->mutable_response();
  response->SetAppError(ErrorProto::kEncryptionRequired);
  response->SetErrorDetail("Secure grpc transport must be used to communicate with Zentor Server.");
  response->set_result_with_app_error(false);
  const auto remote = tcp_connection->remote_endpoint();
  VLOG(2) << "Failing insecure rpc from client : " << (remote ? remote->ToString() : std::string())
          << " Recieved on port : " << local->port();
  // Runs last, because the response must be complete when the closure hands it back.
  if (done) done->Run();
  return true;
}

// Evaluated anew for each call. The getter is tested before use, since calling an empty
// std::function throws.
bool Controller::EnforceGrpc() const {
  return supports_grpc_.load() && !FLAGS_zentor_allow_sunrpc && using_secure_grpc_getter_ &&
         using_secure_grpc_getter_();
}

}  // namespace tarvex::zentor::server
