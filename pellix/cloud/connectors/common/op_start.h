// Start and report helpers of the connector facades.

#ifndef PELLIX_CLOUD_CONNECTORS_COMMON_OP_START_H_
#define PELLIX_CLOUD_CONNECTORS_COMMON_OP_START_H_

#include <functional>
#include <memory>
#include <utility>

#include "open_util/misc/base_op.h"
#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::connectors {

// The completion of a started op: runs 'report' (muted with the connector)
// and then lets go of the op on its own runner, so that the op is not
// destroyed inside its own finishing step.
template <typename Op>
std::function<void()> CompletionHolding(std::shared_ptr<Op> op, std::function<void()> report) {
  return [op = std::move(op), report = std::move(report)]() mutable {
    report();
    std::shared_ptr<Op> self = std::move(op);
    if (!self) return;
    std::shared_ptr<thread::ClosureRunner> runner = self->runner();
    if (runner) runner->Add([self = std::move(self)] {});
  };
}

inline base::Error ErrorOf(const misc::BaseOp& op) {
  return base::Error(static_cast<base::ErrorProto::Type>(op.error()), op.error_detail());
}

}  // namespace tarvex::pellix::cloud::connectors

#endif  // PELLIX_CLOUD_CONNECTORS_COMMON_OP_START_H_
