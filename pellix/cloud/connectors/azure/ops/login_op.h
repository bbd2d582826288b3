// Signs an Azure connector context in with the client-credentials grant and
// stores the access token and its expiry in the context.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LOGIN_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LOGIN_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"

DECLARE_int32(pellix_cloud_azure_access_token_expire_buffer);

namespace tarvex::pellix::cloud::azure {

class LoginOp : public AzureConnectorBaseOp {
 public:
  using Ptr = std::shared_ptr<LoginOp>;

  static Ptr CreatePtr(misc::BaseOp::Context::PtrConst context,
                       std::shared_ptr<ConnectorContext> connector_context);
  LoginOp(misc::BaseOp::Context::PtrConst context,
          std::shared_ptr<ConnectorContext> connector_context);
  ~LoginOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchResourcePath();
  void FetchAccessToken();
  void OnMetadata(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  void OnToken(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  std::shared_ptr<CurlRPCRetryHelper> NewHelper();

  std::shared_ptr<CurlRPCRetryHelper> helper_;
  std::string resource_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LOGIN_OP_H_
