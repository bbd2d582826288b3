// The nfs-share entity: NFS shares of an external flash array (listed,
// configured, mounted, migrated, snapshotted through the node agent) and the
// array's registration as a remote storage.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void NfsShareList(context::ExecutionContext* ec);
void NfsShareConfigure(context::ExecutionContext* ec);
void NfsShareMount(context::ExecutionContext* ec);
void NfsShareMigrate(context::ExecutionContext* ec);
void NfsShareSnapshotCreate(context::ExecutionContext* ec);
void NfsShareUpdateDataVip(context::ExecutionContext* ec);

// Remote storage (remote_storage.cc). No printed record carries the API
// token, in any output mode.
void RegisterRemoteStorage(context::ExecutionContext* ec);
void ListRemoteStorages(context::ExecutionContext* ec);
void UpdateRemoteStorage(context::ExecutionContext* ec);
void DeleteRemoteStorage(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
