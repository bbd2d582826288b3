// Handlers of the trusted-cas entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ListTrustedCas(context::ExecutionContext* ec);
void RegisterTrustedCas(context::ExecutionContext* ec);
void UnregisterTrustedCa(context::ExecutionContext* ec);
void ValidateTrustedCa(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
