// The user entity: its handlers and the conversion of command-line role
// names, which the group entity shares.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// The built-in names of the typed role names, in order (duplicates kept), or
// "Undefined role %q." naming the first unknown one as typed.
std::pair<std::vector<std::string>, std::optional<std::string>> getRolesFromRolesString(
    const std::vector<std::string>& roles);

void CreateUser(context::ExecutionContext* ec);
void ListUsers(context::ExecutionContext* ec);
void UpdateUser(context::ExecutionContext* ec);
void ResetS3SecretKey(context::ExecutionContext* ec);
void DeleteUsers(context::ExecutionContext* ec);
void LinuxSupportUserBashAccess(context::ExecutionContext* ec);
void LinuxSupportUserSudoAccess(context::ExecutionContext* ec);
void UpdateLinuxCredentials(context::ExecutionContext* ec);
void UpdateLinuxUserMfaConfig(context::ExecutionContext* ec);
void GetLinuxUserMfaConfig(context::ExecutionContext* ec);
void DeleteUserSessions(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
