// Handlers of the snmp entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void SetSnmpConfig(context::ExecutionContext* ec);
void GetSnmpConfig(context::ExecutionContext* ec);
void SendSnmpTestTrap(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
