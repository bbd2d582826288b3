// Base of the AWS connector: builds the connector context of an account,
// fetching secret-region temporary credentials first where the account
// needs them.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_BASE_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_BASE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "aws/core/Aws.h"
#include "pellix/cloud/connector_context.h"

DECLARE_bool(pellix_aws_connector_enable_aws_sdk_logging);
DECLARE_bool(pellix_aws_connector_enable_aws_sdk_shutdown);

namespace tarvex::pellix::cloud::aws {

class AWSConnectorBase {
 public:
  struct NewConnectorContextParams {
    std::shared_ptr<const AwsCredentials> aws_credentials;
    int32_t instance_id = 0;
    std::shared_ptr<thread::ClosureRunner> closure_runner;
    std::shared_ptr<misc::BaseOp::Context> base_op_context;
    std::string proxy_host;
    int32_t proxy_port = -1;
    std::string proxy_userid;
    std::string proxy_password;
    bool is_managed_service = false;
    bool use_default_credentials = false;
    std::function<void()> op_id_refresh_listener;
  };

  // The head of the argument record of every connector operation.
  struct AWSBaseParams {
    misc::BaseOp::Context::PtrConst base_op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    int64_t caller_tag = -1;
    std::function<void(const std::string&)> progress_reporter;
  };

  using NewConnectorContextDoneCb =
      std::function<void(std::shared_ptr<ConnectorContext>, base::Error)>;

  AWSConnectorBase();
  virtual ~AWSConnectorBase();

  AWSConnectorBase(const AWSConnectorBase&) = delete;
  AWSConnectorBase& operator=(const AWSConnectorBase&) = delete;

  // Reports the new context exactly once: before returning, or for a
  // secret-region account once its temporary credentials are fetched (the
  // context comes with the refresh's error either way).
  virtual void NewConnectorContext(NewConnectorContextParams params,
                                   NewConnectorContextDoneCb done_cb);

 protected:
  thread::CallbackMuter muter_;
  Aws::SDKOptions options_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_BASE_H_
