// Handlers of the group entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateGroup(context::ExecutionContext* ec);
void ListGroups(context::ExecutionContext* ec);
// Keeps the group's current roles when none are named.
void UpdateGroup(context::ExecutionContext* ec);
void DeleteGroups(context::ExecutionContext* ec);
// This command and DeleteSmbPrincipal look for the group in the LOCAL domain only.
void AddSmbPrincipal(context::ExecutionContext* ec);
void DeleteSmbPrincipal(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
