// Handlers of the cipher entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ListCiphers(context::ExecutionContext* ec);
void ModifyCiphers(context::ExecutionContext* ec);
void ListObjectStoreCiphers(context::ExecutionContext* ec);
void ModifyObjectStoreCiphers(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
