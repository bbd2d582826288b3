// Client::CloseSessionOp and Client::FindHealthySessionsOp: the two
// session-level requests. CloseSession asks the master to expire a session
// (the client's own or any other); a session the master no longer knows
// counts as closed. FindHealthySessions asks which of a set of sessions are
// healthy.
//
// Rows of ZENTOR_CLIENT_RPC_OPS on RpcOp (rpc_op.h).
//
// Threads and cancel: as every ClientBaseOp (client_base_op.h): they run on
// the client's component and wait for the session; callbacks run on the
// client's callback runner; nothing runs once the operation is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zentor/client/ops/rpc_op.h"

namespace tarvex::zentor::client {

class Client::CloseSessionOp : public Client::RpcOp<Client::CloseSessionOp> {
 public:
  CloseSessionOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                 int64_t session_id_to_close);

 private:
  void FillArg(Arg* arg) override;
  // A close of the own session that the master no longer knows is done
  // (an expired session, or a re-sent close that ran): not a lost session.
  bool OnAnswerFirst(ErrorType error, const std::shared_ptr<std::string>& detail) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const int64_t session_id_to_close_;
};

// kMethodError (a server without the call) reaches the caller with no sessions.
class Client::FindHealthySessionsOp : public Client::RpcOp<Client::FindHealthySessionsOp> {
 public:
  FindHealthySessionsOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                        SessionSet sessions, HealthySessionsCb result_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  SessionSet sessions_;
  HealthySessionsCb result_cb_;
};

}  // namespace tarvex::zentor::client
