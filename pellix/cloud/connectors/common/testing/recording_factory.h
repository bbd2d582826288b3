// A connector-context factory for cluster manager tests: hands back a chosen
// context (or none) with a chosen error and keeps what it was asked; and the
// creation record of a manager that uses it.
#ifndef PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RECORDING_FACTORY_H_
#define PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RECORDING_FACTORY_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/base/error.h"
#include "pellix/cloud/cluster_manager_interface.h"
#include "pellix/cloud/connector_context_factory.h"

namespace tarvex::pellix::cloud::connectors::testing {

class RecordingFactory : public ConnectorContextFactory {
 public:
  RecordingFactory() : ConnectorContextFactory(nullptr) {}
  void NewConnectorContext(const Credentials& credentials, std::shared_ptr<thread::ClosureRunner>,
                           std::shared_ptr<ProxyConfig> proxy_config, DoneCb done_cb, bool managed,
                           bool defaults) override {
    ++calls;
    seen = credentials;
    proxy = proxy_config;
    flags = {managed, defaults};
    done_cb(context, error);
  }
  int calls = 0;
  Credentials seen;
  std::shared_ptr<ConnectorContext> context;
  base::Error error{base::ErrorProto::kNoError, ""};
  std::shared_ptr<ProxyConfig> proxy;
  std::vector<bool> flags;  // is_managed_service, use_default_credentials
};

inline ClusterManagerInterface::Params MakeParams(std::shared_ptr<Credentials> creds,
                                                  std::shared_ptr<RecordingFactory> factory) {
  ClusterManagerInterface::Params params;
  params.cloud_credentials = std::move(creds);
  params.component_context = std::make_shared<ComponentContext>();
  params.component_context->connector_factory_getter = [factory] { return factory; };
  return params;
}

}  // namespace tarvex::pellix::cloud::connectors::testing

#endif  // PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RECORDING_FACTORY_H_
