// Client::GetMasterOp: one master discovery attempt. Sends one GetMaster to
// one candidate (the client's default master endpoint for retries -1, else
// node retries mod n of the cached cluster configuration, else the local
// host) and records the answer in the client: the master stub and the
// master incarnation id. Only encryption and authentication refusals are
// retried here (up to five times, 100 ms apart); every other failure goes
// to the done callback and the caller decides.
//
// Threads: created and started by Client::DiscoverAndUpdateMasterInfo on
// the client's component; everything runs there.
//
// Cancel and destruction: the reply and the delayed restart are muted with
// the operation; once it is destroyed neither does anything and the done
// callback is not called.
#pragma once

#include <memory>
#include <string>

#include "open_util/misc/base_op.h"
#include "zentor/client/client.h"

namespace tarvex::zentor::client {

class Client::GetMasterOp : public misc::BaseOp {
 public:
  GetMasterOp(misc::BaseOp::Context::PtrConst context, Client* owner, ErrorCb done_cb,
              int32_t retries);
  ~GetMasterOp() override;

  // The path of the cached cluster configuration under a data directory.
  static std::string CachedClusterConfigPath(const std::string& data_dirpath);

 protected:
  void StartImpl() override;

 private:
  // The cluster-node candidate for retries_.
  std::shared_ptr<const net::TcpEndpoint> GetMasterQueryZentorEndPoint();
  void GetMasterRpcDoneCb(const std::shared_ptr<const net::TcpEndpoint>& endpoint,
                          ErrorType error, const std::shared_ptr<std::string>& detail,
                          const std::shared_ptr<server::stub::GetMasterResult>& result);
  void RetryOp();

  Client* const owner_;
  int32_t retries_;
  ErrorType rpc_error_ = ErrorProto::kNoError;
  int32_t auth_retries_ = 0;
};

}  // namespace tarvex::zentor::client
