/*
 * Implements closing a session and asking which of a set of sessions are healthy, each as a client
 * method that makes an operation and starts it. The method wraps the caller's callback for the
 * callback runner before handing it over. The operation keeps its parameters unchanged, because
 * each retry fills a new argument from them. A close reports through the operation's done
 * callback, which carries no error; the health query calls its own result callback with the error,
 * then finishes.
 */
#include "zentor/client/ops/session_ops.h"

#include <glog/logging.h>

#include "zentor/base/error.h"

namespace tarvex::zentor::client {

// ------------------------------------------------------------ close

Client::CloseSessionOp::CloseSessionOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                                       int64_t session_id_to_close)
    : RpcOp(std::move(context), owner), session_id_to_close_(session_id_to_close) {
  CHECK(session_id_to_close_ >= 0) << "session_id_to_close_ >= 0";
}

void Client::CloseSessionOp::FillArg(Arg* arg) {
  arg->set_session_id_to_expire(session_id_to_close_);
}

bool Client::CloseSessionOp::OnAnswerFirst(ErrorType error,
                                           const std::shared_ptr<std::string>& /*detail*/) {
  // Both conditions matter: when closing some other session, this error speaks of the client's own
  // session, so it must go on to the common rules.
  if (error != ErrorProto::kClientSessionNotFound || session_id_to_close_ != owner_->SessionId()) {
    return false;
  }
  LOG(INFO) << "Session to close " << session_id_to_close_ << " not found";
  Finish();
  return true;
}

void Client::CloseSessionOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                      const std::shared_ptr<Result>& /*result*/) {
  // Counts as success: the caller's callback runs just as after a real close. Any other error that
  // gets here ends the process.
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
    : RpcOp(std::move(context), owner),
      sessions_(std::move(sessions)),
      result_cb_(std::move(result_cb)) {}

void Client::FindHealthySessionsOp::FillArg(Arg* arg) {
  for (int64_t id : sessions_) arg->add_sessions(id);
}

void Client::FindHealthySessionsOp::OnAnswer(ErrorType error,
                                             const std::shared_ptr<std::string>& detail,
                                             const std::shared_ptr<Result>& result) {
  // Stays empty on every error, so the caller must look at the error to tell a failed query from
  // one that found no healthy session.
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
    // Set before the request is sent, so the client already counts its session as closed while the
    // answer is pending.
    own_session_closed_.exchange(true);
  }
  LOG(INFO) << "Closing session " << session_id;
  auto op = NewRpcOp<CloseSessionOp>(session_id);
  // The callback is optional here, unlike in FindHealthySessions; an empty one becomes a no-op.
  op->Start(done_cb ? std::move(done_cb) : [] {}, true, op);
}

void Client::FindHealthySessions(SessionSet sessions, HealthySessionsCb result_cb) {
  CHECK(result_cb) << "Check failed: result_cb ";
  cb_runner_->Wrap(&result_cb, thread::WrapOptions{.mute_with_runner = true});
  LOG(INFO) << "Sending request to server to find healthy sessions.";
  auto op = NewRpcOp<FindHealthySessionsOp>(std::move(sessions), std::move(result_cb));
  op->Start(nullptr, true, op);
}

}  // namespace tarvex::zentor::client
