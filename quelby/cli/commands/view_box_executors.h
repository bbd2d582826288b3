// Handlers of the storage-domain operations.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateViewBox(context::ExecutionContext* ec);
void ListViewBoxes(context::ExecutionContext* ec);
// update and update-hidden.
void UpdateViewBox(context::ExecutionContext* ec);
void AddSubnetToViewBoxWhitelist(context::ExecutionContext* ec);
void RemoveSubnetFromViewBoxWhitelist(context::ExecutionContext* ec);
void GetViewBoxSubnetWhitelist(context::ExecutionContext* ec);
void MarkViewBoxForRemoval(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
