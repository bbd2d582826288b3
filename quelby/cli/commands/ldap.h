// Handlers of the ldap entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateLdapProvider(context::ExecutionContext* ec);
void ListLdapProvider(context::ExecutionContext* ec);
void EditLdapProvider(context::ExecutionContext* ec);
void DeleteLdapProvider(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
