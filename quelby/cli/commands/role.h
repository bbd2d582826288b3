// Handlers of the role entity.
#pragma once

#include <string>
#include <vector>

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// Upper-cases every element in place; returns the same list.
std::vector<std::string>& convertStringSliceToUpper(std::vector<std::string>& list);

void CreateRole(context::ExecutionContext* ec);
void ListRoles(context::ExecutionContext* ec);
void UpdateRole(context::ExecutionContext* ec);
void DeleteRoles(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
