// Client::EstablishSessionOp: obtains the client's one session, once, when
// the client starts: master discovery, ReserveSessionId, EstablishSession,
// then (when the node has a cluster id file and the parameters ask for it)
// a check that this node is in the stored cluster configuration. Every
// failed step starts over from discovery after 1000 ms (100 ms in test
// mode), keeping a reserved id; only the setup time-out (30 s by default)
// ends a failing establishment, with kTimeout. On success the keep-alive
// operation is started before the client is told.
//
// Threads: created by Client::Start; everything runs on the client's
// component.
//
// Cancel and destruction: the time-out alarm, restarts, RPC replies and the
// discovery callback are muted with the operation: once it has finished or
// is destroyed none of them does anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "zentor/client/client.h"

DECLARE_int64(zentor_client_session_setup_timeout_override_secs);
DECLARE_bool(zentor_test_client_session_timeout);

namespace tarvex::zentor::client {

class Client::EstablishSessionOp : public misc::BaseOp {
 public:
  EstablishSessionOp(misc::BaseOp::Context::PtrConst context, Client* owner);
  ~EstablishSessionOp() override;

  // The client name sent at establishment: prefix, program, host and the
  // health port when > 0. An empty host means the loopback address.
  static std::string ClientName(const std::string& prefix, const std::string& program,
                                const std::string& host, int32_t healthz_port);

 protected:
  void StartImpl() override;

 private:
  void MasterDiscovered(ErrorType error, int64_t delay_ms);
  void SendReserveSessionIdRpc();
  void SendReserveSessionIdRpcDoneCb(ErrorType error, const std::shared_ptr<std::string>& detail,
                                     const std::shared_ptr<server::stub::ReserveSessionIdResult>&);
  void SendEstablishSessionRpc();
  void EstablishSessionRpcDoneCb(ErrorType error, const std::shared_ptr<std::string>& detail,
                                 const std::shared_ptr<server::stub::EstablishSessionResult>&);
  // The membership check's lookup of the cluster configuration key, sent
  // under the new session while the session lock is still held.
  void LookupClusterConfig();
  void CheckClusterConfigMembershipAndFinish(ErrorType error,
                                             const std::shared_ptr<std::string>& detail,
                                             const std::shared_ptr<server::stub::LookupKeyResult>&);
  void RetryOp();
  int64_t BackOffMs() const;
  template <typename Fn>
  Fn Wrapped(Fn fn) {
    muter_.Wrap(&fn);
    return fn;
  }

  Client* const owner_;
  int32_t num_retries_ = -1;
  int64_t session_id_ = 0;
  const int64_t timeout_secs_;
};

}  // namespace tarvex::zentor::client
