// Looking up a cluster partition by its name.
#pragma once

#include <optional>
#include <string>

#include "quelby/cli/commands/node_info.h"
#include "quelby/server/data/public/cluster.rec.h"

namespace quelby::cli::commands {

// The partition whose name is exactly the given one (marked-for-removal
// partitions left out), or the error: the client's, or code kServerError
// when none or another partition came back. Prints nothing.
Built<std::optional<server::data::public_::ClusterPartition>> getClusterPartitionByName(
    const context::ExecutionContext* ec, const std::string& name);

}  // namespace quelby::cli::commands
