// Handlers of the airgap-config entity.
#pragma once

#include <string>

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// "Enable" for the node agent's name of the enabled state, else "Disable".
std::string ConvertAirgapStatus(const std::string& status);

void UpdateAirgapConfig(context::ExecutionContext* ec);
void AddAirgapExceptionProfile(context::ExecutionContext* ec);
void RemoveAirgapExceptionProfile(context::ExecutionContext* ec);
void GetAirgapConfig(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
