/*
 * Holds the part of a request task that is common to all classes: the checks before its body and
 * the callbacks after it. Run rejects an expired request, a stale master or an invalid session by
 * writing an error into the RPC response, and otherwise hands over to RunImpl. Neither path
 * answers the client; that waits for NotifyTaskDone, which the executor calls once the batch is
 * finished. HasTimedOut and DeadlineUsecs also feed the executor's rule for ending a batch in
 * time.
 */
#include "zentor/server/tasks/task_interface.h"

#include <cxxabi.h>
#include <glog/logging.h>

#include <cstdlib>
#include <typeinfo>
#include <utility>

#include "open_util/net/protorpc.h"
#include "zentor/base/async_locker.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/tasks/task_executor.h"

namespace tarvex::zentor::server {

namespace {

// Unlike the executor's TaskClassName this keeps the namespaces. The buffer from __cxa_demangle is
// malloc'ed and must be freed.
std::string DemangledName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : type.name();
  free(name);
  return result;
}

}  // namespace

Controller::TaskInterface::TaskInterface(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                         const stub::SessionInfo* client_session_info,
                                         std::function<void()> done_cb, bool skip_session_check)
    : executor_(executor),
      controller_(executor ? executor->owner() : nullptr),
      protorpc_(protorpc),
      client_session_info_(client_session_info),
      skip_session_check(skip_session_check) {
  CHECK(controller_);
  // An RPC and a done callback come together or not at all: an RPC without a callback could not be
  // answered, and an internal task has neither.
  CHECK(!protorpc_ == !done_cb);
  if (client_session_info_) CHECK(protorpc_);
  // Without skip_session_check, an RPC must bring its session info, because Run dereferences it
  // unchecked.
  if (!client_session_info_ && !skip_session_check) CHECK(!!protorpc_ == !!client_session_info_);
  if (done_cb) done_cbs_.push_back(std::move(done_cb));
}

Controller::TaskInterface::~TaskInterface() = default;

// A task without an RPC skips all checks and goes straight to RunImpl. An early return still
// leaves the task to be completed with its batch.
void Controller::TaskInterface::Run(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) {
  CHECK(db_wrapper);
  CHECK(controller_->global_lock_);

  if (tracer) {
    std::string line = DemangledName(typeid(*this));
    if (client_session_info_) {
      char buf[64];
      snprintf(buf, sizeof(buf), " session_id: %ld, ", static_cast<long>(client_session_info_->session_id()));
      line += buf;
    }
    if (!client_name_.empty()) line += "client_name: " + client_name_;
    tracer->PrintfHelper(false, 0, "%s", line.c_str());
  }

  if (protorpc_) {
    // Tested here because the request may have expired while it waited in the queue.
    if (HasTimedOut()) {
      if (tracer) tracer->PrintfHelper(false, 0, "Finishing task as rpc already timed out.");
      SetAppError(ErrorProto::kTimeout);
      return;
    }
    if (!skip_session_check) {
      const stub::SessionInfo& info = *client_session_info_;
      if (!controller_->CheckMastershipAndSetAppError(info.master_incarnation_id(), protorpc_)) return;
      if (!controller_->CheckSessionIdAndSetAppError(db_wrapper, info.session_id(), protorpc_)) {
        if (tracer) tracer->PrintfHelper(false, 0, "Session found to be invalid for task.");
        return;
      }
      auto session_db_value = db_wrapper->LookupDbValue(DbUtils::GetDbKeyForSessionRecord(info.session_id()));
      // The session check has just passed on this same view, so the record must be there.
      CHECK(session_db_value);
      CHECK(session_db_value->has_session_record());
      client_name_ = session_db_value->session_record().client_name();
      if (tracer) tracer->PrintfHelper(false, 0, "Executing task on behalf of client: %s", client_name_.c_str());
    }
  }

  RunImpl(std::move(db_wrapper), std::move(tracer));
}

// By default a task is queued; an override that returns true has QueueTask complete it on the
// spot.
bool Controller::TaskInterface::MaybeSendRetry() { return false; }

// Each callback leaves the queue before it runs, so a second call does not repeat it, and one
// added by a running callback is still served by this loop.
void Controller::TaskInterface::NotifyTaskDone() {
  while (!done_cbs_.empty()) {
    std::function<void()> cb = std::move(done_cbs_.front());
    done_cbs_.pop_front();
    if (cb) cb();
  }
}

bool Controller::TaskInterface::HasTimedOut() const {
  if (!protorpc_) return false;
  return protorpc_->request().HasTimedOut(controller_->RpcNowUsecs());
}

int64_t Controller::TaskInterface::DeadlineUsecs() const {
  // -1 stands for no deadline; the executor ignores negative values when it seeks the earliest
  // one.
  if (!protorpc_) return -1;
  const int64_t result = protorpc_->request().DeadlineUsecs();
  // A request without a time-out has no deadline.
  if (protorpc_->request().TimeoutMsecs() <= 0) return -1;
  CHECK_GT(result, 0);
  return result;
}

// Counts up a generator stored under db_key: a missing record is created at 0, so the first id is
// 1 and the next 2. The increment is part of the batch's changes, so it is durable before an
// answer carrying the id goes out.
int64_t Controller::TaskInterface::GenerateUniqueIdForSession(DbWrapper* db_wrapper, const std::string& db_key) {
  CHECK(db_wrapper);
  std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(db_key);
  if (value) {
    CHECK(value->has_session_id_generator());
  } else {
    value = db_wrapper->CreateNewDbValue(db_key);
    value->set_session_id_generator(0);
  }
  value->set_session_id_generator(value->session_id_generator() + 1);
  return value->session_id_generator();
}

void Controller::TaskInterface::AddDoneCallback(std::function<void()> done_cb) {
  if (done_cb) done_cbs_.push_back(std::move(done_cb));
}

// Only fills in the response; sending it is left to the done callbacks. An empty detail leaves
// that field untouched.
void Controller::TaskInterface::SetAppError(int32_t error, const std::string& detail) {
  CHECK(protorpc_);
  auto* response = protorpc_->mutable_response();
  response->SetAppError(error);
  if (!detail.empty()) response->SetErrorDetail(detail);
  response->set_result_with_app_error(false);
}

}  // namespace tarvex::zentor::server
