/*
 * Hands out session ids, creates session records and reports which sessions of a list have one. A
 * client can reserve an id and establish its session with it, or establish without one and get an
 * id from the same generator. Establishing writes the record through the batch's DbWrapper and
 * then passes it to the session tracker. Reserving and establishing skip the session check, as
 * there may be no session yet, and check the master incarnation instead.
 */
#include "zentor/server/tasks/session_establishment_tasks.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/session_tracker.h"

namespace tarvex::zentor::server {

Controller::ReserveSessionIdTask::ReserveSessionIdTask(TaskExecutor* executor,
                                                       net::ProtoRpc* protorpc,
                                                       const stub::ReserveSessionIdArg* arg,
                                                       stub::ReserveSessionIdResult* result,
                                                       std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, nullptr, std::move(done_cb), /*skip_session_check=*/true),
      arg_(arg),
      result_(result) {}

Controller::ReserveSessionIdTask::~ReserveSessionIdTask() = default;

// Only draws an id and writes no session record, so FindHealthySessionsTask does not report the id
// until a session is established with it.
void Controller::ReserveSessionIdTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                               std::shared_ptr<misc::MemTracer> tracer) {
  CHECK(protorpc_);
  // The check sets the error itself. Returning here, before the generator is used, means a refused
  // request takes no id.
  if (!controller_->CheckMastershipAndSetAppError(arg_->master_incarnation_id(), protorpc_)) return;
  result_->set_session_id(
      GenerateUniqueIdForSession(db_wrapper.get(), DbUtils::GetDbKeyForSessionIdGenerator()));
}

Controller::EstablishSessionTask::EstablishSessionTask(TaskExecutor* executor,
                                                       net::ProtoRpc* protorpc,
                                                       const stub::EstablishSessionArg* arg,
                                                       stub::EstablishSessionResult* result,
                                                       std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, nullptr, std::move(done_cb), /*skip_session_check=*/true),
      arg_(arg),
      result_(result) {}

Controller::EstablishSessionTask::~EstablishSessionTask() = default;

void Controller::EstablishSessionTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                               std::shared_ptr<misc::MemTracer> tracer) {
  CHECK(protorpc_);
  if (!controller_->CheckMastershipAndSetAppError(arg_->master_incarnation_id(), protorpc_)) return;
  int64_t session_id = arg_->session_id();
  // Any id below 1 counts as none given.
  if (session_id < 1) {
    session_id =
        GenerateUniqueIdForSession(db_wrapper.get(), DbUtils::GetDbKeyForSessionIdGenerator());
    CHECK(session_id > 0) << "session_id > 0";
  }
  const std::string key = DbUtils::GetDbKeyForSessionRecord(session_id);
  // A retry gets the same id back as a success, and the existing record keeps its creation and
  // expiration times. This works only for a client that sent its id: a retry without one draws a
  // new id and creates a second session.
  if (db_wrapper->MutableDbValue(key)) {
    LOG(INFO) << " Session record is already present for session id:" << session_id
              << " This could happen when establish session is retried because of error.";
    result_->set_session_id(session_id);
    return;
  }
  std::shared_ptr<DbValue> value = db_wrapper->CreateNewDbValue(key);
  SessionRecord* record = value->mutable_session_record();
  record->set_session_id(session_id);
  if (arg_->has_tenant_id()) record->set_tenant_id(arg_->tenant_id());
  record->set_client_name(arg_->client_name());
  record->set_creation_time_msecs(controller_->WallNowUsecs() / 1000);
  // An in-memory controller needs no connection here, so the check would end the process for it.
  // The address and health port then stay unset.
  if (!controller_->is_in_memory()) {
    const auto& tcp_connection = protorpc_->connection();
    CHECK(tcp_connection);
    record->set_client_ip_address(tcp_connection->remote_endpoint()->ip().ToString());
    if (arg_->has_client_healthz_port()) record->set_client_healthz_port(arg_->client_healthz_port());
  }
  if (arg_->has_client_session_timeout_msecs()) {
    record->set_client_session_timeout_msecs(arg_->client_session_timeout_msecs());
  }
  // The timeout is worked out from the record, so the client's own timeout has to be stored before
  // this. A session created at 1,000,000 ms with a scaled timeout of 60,000 ms expires at
  // 1,060,000 ms.
  record->set_expiration_time_msec(record->creation_time_msecs() +
                                   Controller::GetScaledSessionTimeout(*record));
  record->set_highest_notification_id(0);
  result_->set_session_id(session_id);
  const std::string line = StringPrintf("Creating new session with session id: %ld for client %s.",
                                        session_id, record->client_name().c_str());
  LOG(INFO) << line;
  if (tracer) tracer->Print(0, line);
  // Comes last because the tracker is given the record as it stands now, with the expiration time
  // filled in.
  controller_->session_tracker()->AddNewSession(*record);
}

Controller::FindHealthySessionsTask::FindHealthySessionsTask(
    TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::SessionInfo* session_info,
    const stub::FindHealthySessionsArg* arg, stub::FindHealthySessionsResult* result,
    std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb)),
      arg_(arg),
      result_(result) {}

Controller::FindHealthySessionsTask::~FindHealthySessionsTask() = default;

// A session counts as healthy when its record exists; the expiration time is not compared here.
// Unknown ids are left out without an error, the order of the request is kept, and an id listed
// twice is answered twice.
void Controller::FindHealthySessionsTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                                  std::shared_ptr<misc::MemTracer> tracer) {
  for (int64_t id : arg_->sessions()) {
    if (db_wrapper->LookupDbValue(DbUtils::GetDbKeyForSessionRecord(id))) {
      result_->add_healthy_sessions(id);
    }
  }
}

}  // namespace tarvex::zentor::server
