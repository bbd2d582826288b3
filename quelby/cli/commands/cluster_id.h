// The cluster ID a node-level command works on.
#pragma once

#include <cstdint>
#include <utility>

#include "quelby/cli/context/context.h"
#include "quelby/server/utils/errors.h"

namespace quelby::cli::commands {

// The value of cluster-id when given; otherwise the ID of the cluster the
// management service reports (one call). On failure -1 and the error to
// report with HandleError: the client's, or "Cluster ID is nil" when the
// answer carries no ID.
std::pair<int64_t, server::utils::MaybeError> getClusterId(const context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
