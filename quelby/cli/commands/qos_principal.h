// The hidden qos-principals entity: QoS principals of the cluster
// configuration, created, changed (read-modify-write of the whole record),
// deleted and listed.
#pragma once

#include <optional>
#include <string>

#include "configs/cluster_config.pb.h"
#include "quelby/cli/context/context.h"
#include "quelby/server/utils/errors.h"

namespace quelby::cli::commands {

// "high" and "low" in any case; none gives none. Another text is an error
// (code kServerError) "Priority %q is not valid.".
std::pair<std::optional<tarvex::configs::ClusterConfigProto_QoSPrincipal_Priority>,
          std::optional<server::utils::CommandError>>
stringToQoSPriority(const std::optional<std::string>& text);

void CreateQoSPrincipal(context::ExecutionContext* ec);
void UpdateQoSPrincipal(context::ExecutionContext* ec);
void DeleteQoSPrincipal(context::ExecutionContext* ec);
void ListQoSPrincipals(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
