#include "pellix/cloud/connector_context.h"

#include <utility>

namespace tarvex::pellix::cloud {

ConnectorContext::ConnectorContext(std::string name, int64_t version, int32_t instance_id,
                                   std::shared_ptr<thread::ClosureRunner> closure_runner)
    : name(std::move(name)),
      version(version),
      instance_id(instance_id),
      closure_runner(std::move(closure_runner)) {}

ConnectorContext::~ConnectorContext() = default;

}  // namespace tarvex::pellix::cloud
