// Client::CloseSessionOp and Client::FindHealthySessionsOp: the two
// session-level requests. CloseSession asks the master to expire a session
// (the client's own or any other); a session the master no longer knows
// counts as closed. FindHealthySessions asks which of a set of sessions are
// healthy.
//
// Threads and cancel: as every ClientBaseOp (client_base_op.h): they run on
// the client's component and wait for the session; callbacks run on the
// client's callback runner; nothing runs once the operation is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zentor/client/ops/client_base_op.h"

namespace tarvex::zentor::client {

class Client::CloseSessionOp : public Client::ClientBaseOp {
 public:
  CloseSessionOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                 int64_t session_id_to_close);
  ~CloseSessionOp() override;

 protected:
  void StartWork() override;

 private:
  void CloseSessionRpcDoneCb(ErrorType error, const std::shared_ptr<std::string>& detail,
                             const std::shared_ptr<server::stub::CloseSessionResult>& result);

  const int64_t session_id_to_close_;
};

class Client::FindHealthySessionsOp : public Client::ClientBaseOp {
 public:
  FindHealthySessionsOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                        SessionSet sessions, HealthySessionsCb result_cb);
  ~FindHealthySessionsOp() override;

 protected:
  void StartWork() override;

 private:
  void FindHealthySessionsRpcDoneCb(
      ErrorType error, const std::shared_ptr<std::string>& detail,
      const std::shared_ptr<server::stub::FindHealthySessionsResult>& result);

  SessionSet sessions_;
  HealthySessionsCb result_cb_;
};

}  // namespace tarvex::zentor::client
