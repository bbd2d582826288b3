// Turns credentials into a connector context of their cloud.

#ifndef PELLIX_CLOUD_CONNECTOR_CONTEXT_FACTORY_H_
#define PELLIX_CLOUD_CONNECTOR_CONTEXT_FACTORY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/base/operation_id_issuer.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/component_context.h"
#include "pellix/cloud/connector_context.h"

// The trace verbosity of the connector's trace component.
DECLARE_int32(mem_tracer_pellix_verbosity);

namespace tarvex::pellix::cloud {

class ConnectorContextFactory {
 public:
  struct ProxyConfig {
    std::string host;
    int64_t port = -1;
    std::string username;
    std::string password;
  };
  using DoneCb = std::function<void(std::shared_ptr<ConnectorContext>, base::Error)>;

  explicit ConnectorContextFactory(std::shared_ptr<ComponentContext> component_context);
  virtual ~ConnectorContextFactory();

  // Starts building the connector context of the first cloud whose
  // credentials are present (Azure, AWS, GCP); 'done_cb' runs once, where
  // the connector reports.
  virtual void NewConnectorContext(const Credentials& credentials,
                                   std::shared_ptr<thread::ClosureRunner> closure_runner,
                                   std::shared_ptr<ProxyConfig> proxy_config, DoneCb done_cb,
                                   bool is_managed_service, bool use_default_credentials);

  // A new context for the connectors' own operations; its operation-id
  // function does nothing once the factory is gone.
  misc::BaseOp::Context::Ptr NewBaseOpContext();

 private:
  std::shared_ptr<ComponentContext> component_context_;
  thread::CallbackMuter muter_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  thread::SpinLock lock_{""};
  OperationIdIssuer op_id_issuer_{&WallTime::NowUsecs};
};

}  // namespace tarvex::pellix::cloud

#endif  // PELLIX_CLOUD_CONNECTOR_CONTEXT_FACTORY_H_
