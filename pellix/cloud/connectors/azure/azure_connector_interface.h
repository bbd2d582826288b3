// The Azure connector as its callers see it: asynchronous operations, each
// taking one argument record by value and a done callback.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_INTERFACE_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_INTERFACE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/misc/base_op.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/connector_context.h"

namespace tarvex::pellix::cloud::azure {

class AzureConnectorInterface {
 public:
  using DoneCb = std::function<void(const base::Error&)>;

  // The common part of every argument record.
  struct BaseParams {
    misc::BaseOp::Context::PtrConst context;
    std::shared_ptr<ConnectorContext> connector_context;
    int64_t reserved_id = -1;
    int32_t reserved_interval_msecs = 5000;
    int32_t reserved_count = 3;
    std::function<void(const std::string&)> progress_reporter;
  };

  struct NewConnectorContextParams {
    std::shared_ptr<const AzureCredentials> azure_credentials;
    int32_t instance_id = 0;
    std::shared_ptr<thread::ClosureRunner> closure_runner;
    misc::BaseOp::Context::PtrConst op_context;
    std::string proxy_host;
    int32_t proxy_port = 0;
    std::string proxy_userid;
    std::string proxy_password;
    std::function<void()> op_id_refresh_cb;
  };
  using NewConnectorContextDoneCb =
      std::function<void(std::shared_ptr<ConnectorContext>, const base::Error&)>;

  struct RefreshAccessTokenParams {
    BaseParams base_params;
  };

  struct GetOperationStatusResult {
    std::string response;
  };
  struct GetOperationStatusParams {
    BaseParams base_params;
    std::string location;
    int32_t try_after_secs = -1;
    std::string operation_id;
    std::shared_ptr<GetOperationStatusResult> result;
  };

  virtual ~AzureConnectorInterface() = default;

  virtual void NewConnectorContext(NewConnectorContextParams params,
                                   NewConnectorContextDoneCb done) = 0;
  virtual void RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) = 0;
  virtual void GetOperationStatus(GetOperationStatusParams params, DoneCb done) = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_INTERFACE_H_
