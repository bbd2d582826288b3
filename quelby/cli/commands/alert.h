// Handlers of the alert entity.
#pragma once

#include <string>
#include <utility>

#include "quelby/cli/context/context.h"
#include "quelby/server/data/public/cluster_enums.rec.h"

namespace quelby::cli::commands {

void ListAlerts(context::ExecutionContext* ec);

// The state a `state` text names (any letter case); the error text for any
// other.
std::pair<::quelby::server::data::public_::AlertState, std::string> getAlertStateFromExternalString(
    const std::string& state);

}  // namespace quelby::cli::commands
