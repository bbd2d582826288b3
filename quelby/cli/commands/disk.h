// The disk entity's executors.
#pragma once

#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

const EntityTable& DiskEntityTable();

void ListDisks(context::ExecutionContext* ec);
void UpdateDisk(context::ExecutionContext* ec);
void UpdateZorrelDiskReservation(context::ExecutionContext* ec);
void MarkDiskForRemoval(context::ExecutionContext* ec);
void DiskMarkOffline(context::ExecutionContext* ec);
void DiskForget(context::ExecutionContext* ec);
void DiskDiscover(context::ExecutionContext* ec);
void DiskAssimilate(context::ExecutionContext* ec);
void DiskIdentify(context::ExecutionContext* ec);
void DiskExtend(context::ExecutionContext* ec);
void DiskInventory(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
