// Base of the per-cloud connector contexts.

#ifndef PELLIX_CLOUD_CONNECTOR_CONTEXT_H_
#define PELLIX_CLOUD_CONNECTOR_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>

namespace tarvex::thread {
class ClosureRunner;
}  // namespace tarvex::thread

namespace tarvex::pellix::cloud {

class ConnectorContext {
 public:
  ConnectorContext(std::string name, int64_t version, int32_t instance_id,
                   std::shared_ptr<thread::ClosureRunner> closure_runner);
  virtual ~ConnectorContext();

  // Whether the context's credentials must be fetched again.
  virtual bool NeedsRefresh() const { return false; }

  const std::string name;
  const int64_t version;
  const int32_t instance_id;
  const std::shared_ptr<thread::ClosureRunner> closure_runner;
};

}  // namespace tarvex::pellix::cloud

#endif  // PELLIX_CLOUD_CONNECTOR_CONTEXT_H_
