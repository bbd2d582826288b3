// Help texts of the command model: the top-level list of entities, an
// entity's operations and an operation's description, parameters and rules.
#pragma once

#include <functional>
#include <string>

#include "quelby/cli/context/context.h"

namespace quelby::cli::utils {

using ShouldPrintHelpFuncType = std::function<bool()>;
void SetShouldPrintHelpFunc(ShouldPrintHelpFuncType f);

extern bool KIncludeHiddenCommandsInHelp;
bool IncludeHiddenCommandsInHelp(bool hidden);
// Four blanks, then "name" or "name, short" padded to 40.
std::string JoinFullNameWithShortName(const std::string& fullName, const std::string& shortName);

std::string TopLevelHelpText(const context::EntityMap& entities);
std::string EntityHelpText(const context::Entity& entity);
std::string OperationHelpText(const context::Operation& op);

// Print the help through the pager unless the gate says no.
void PrintTopLevelHelp(const context::EntityMap& entities, bool showHidden, terminal::CommandLine* cmdLine);
void PrintEntityHelp(const context::Entity& entity, bool showHidden, terminal::CommandLine* cmdLine);
void PrintOperationHelp(const context::Operation& op, bool showHidden, terminal::CommandLine* cmdLine);

}  // namespace quelby::cli::utils
