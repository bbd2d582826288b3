#include "zentor/client/ops/session_ops.h"

#include <glog/logging.h>

#include "zentor/base/error.h"

namespace tarvex::zentor::client {

using server::stub::CloseSessionArg;
using server::stub::CloseSessionResult;
using server::stub::FindHealthySessionsArg;
using server::stub::FindHealthySessionsResult;

// ------------------------------------------------------------ close

Client::CloseSessionOp::CloseSessionOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                                       int64_t session_id_to_close)
    : ClientBaseOp(std::move(context), owner, true), session_id_to_close_(session_id_to_close) {
  CHECK(session_id_to_close_ >= 0) << "session_id_to_close_ >= 0";
}

Client::CloseSessionOp::~CloseSessionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::CloseSessionOp::StartWork() {
  auto arg = std::make_shared<CloseSessionArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  arg->set_session_id_to_expire(session_id_to_close_);
  SendRpc(&StubInterface::CloseSession, std::shared_ptr<const CloseSessionArg>(arg),
          [this](ErrorType error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<CloseSessionResult> result) {
            CloseSessionRpcDoneCb(error, detail, result);
          });
}

void Client::CloseSessionOp::CloseSessionRpcDoneCb(
    ErrorType error, const std::shared_ptr<std::string>& detail,
    const std::shared_ptr<CloseSessionResult>&) {
  if (HandleCommonErrorCodes(error, detail, true)) return;
  if (error == ErrorProto::kSessionToCloseNotFound) {
    LOG(INFO) << "Session to close " << session_id_to_close_ << " not found";
  } else if (error != ErrorProto::kNoError) {
    LOG(FATAL) << "Unexpected error:" << Error::ToString(error, detail);
  }
  Finish();
}

// ------------------------------------------------------------ healthy sessions

Client::FindHealthySessionsOp::FindHealthySessionsOp(misc::BaseOp::Context::PtrConst context,
                                                     Client* owner, SessionSet sessions,
                                                     HealthySessionsCb result_cb)
    : ClientBaseOp(std::move(context), owner, true),
      sessions_(std::move(sessions)),
      result_cb_(std::move(result_cb)) {}

Client::FindHealthySessionsOp::~FindHealthySessionsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::FindHealthySessionsOp::StartWork() {
  auto arg = std::make_shared<FindHealthySessionsArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  for (int64_t id : sessions_) arg->add_sessions(id);
  SendRpc(&StubInterface::FindHealthySessions,
          std::shared_ptr<const FindHealthySessionsArg>(arg),
          [this](ErrorType error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<FindHealthySessionsResult> result) {
            FindHealthySessionsRpcDoneCb(error, detail, result);
          });
}

void Client::FindHealthySessionsOp::FindHealthySessionsRpcDoneCb(
    ErrorType error, const std::shared_ptr<std::string>& detail,
    const std::shared_ptr<FindHealthySessionsResult>& result) {
  if (HandleCommonErrorCodes(error, detail, false)) return;
  SessionSet healthy;
  if (error == ErrorProto::kNoError) {
    CHECK(result);
    healthy.insert(result->healthy_sessions().begin(), result->healthy_sessions().end());
  } else if (error != ErrorProto::kMethodError) {
    LOG(ERROR) << "Unexpected error:" << Error::ToString(error, detail);
  }
  result_cb_(error, std::move(healthy));
  Finish();
}

// ------------------------------------------------------------ client slots

void Client::CloseSession(int64_t session_id, DoneCb done_cb) {
  if (done_cb) cb_runner_->Wrap(&done_cb, thread::WrapOptions{.mute_with_runner = true});
  if (session_id == SessionId()) {
    LOG(WARNING) << "Client trying to close its own session: " << session_id;
    own_session_closed_.exchange(true);
  }
  LOG(INFO) << "Closing session " << session_id;
  auto op = std::make_shared<CloseSessionOp>(op_context_, this, session_id);
  op->Start(done_cb ? std::move(done_cb) : [] {}, true, op);
}

void Client::FindHealthySessions(SessionSet sessions, HealthySessionsCb result_cb) {
  CHECK(result_cb) << "Check failed: result_cb ";
  cb_runner_->Wrap(&result_cb, thread::WrapOptions{.mute_with_runner = true});
  LOG(INFO) << "Sending request to server to find healthy sessions.";
  auto op = std::make_shared<FindHealthySessionsOp>(op_context_, this, std::move(sessions),
                                                    std::move(result_cb));
  op->Start(nullptr, true, op);
}

}  // namespace tarvex::zentor::client
