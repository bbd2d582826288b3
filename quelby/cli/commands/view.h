// The view entity: its operation table, the handlers, the lookup of one view
// by name that several operations share, and the readers of the file-lock
// and duration parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "util/errors/error.h"

namespace quelby::cli::commands {

struct EntityTable;

// The entity's table and the entity built from it.
const EntityTable& ViewEntityTable();
context::Entity RegisterViewCommands();

// The view named by the `name` parameter (with `include-internal` where
// the operation's row fills the lookup's query): the first view of the
// listing when its name is exactly the one asked for. On failure the error
// is printed and nothing is returned.
std::optional<restApi::v2::models::View> getView(context::ExecutionContext* ec);

// Milliseconds of a duration text ("2Y3M1D", "0", with blanks around it);
// with acceptForever the word "forever" is -1. None for none; the parser's
// refusal as the error.
std::pair<std::optional<int64_t>, util::errors::Error> getDurationMsecs(const std::optional<std::string>& text,
                                                                        bool acceptForever);

// file-lock-expiry-date in milliseconds since the epoch, for the unsigned
// fields that carry it; none when not given. A time before the epoch is
// refused: those fields would read it as one far in the future.
std::pair<std::optional<uint64_t>, util::errors::Error> getExpiryMsecs(const context::ExecutionContext* ec);

// The file-lock record of the file-lock parameters, or none when none of
// them set anything; a refused duration as the error.
std::pair<std::optional<restApi::v2::models::FileLevelKepSafeConfig>, util::errors::Error> getInputFileLockConfig(
    const context::ExecutionContext* ec);

// The antivirus record a view gets when antivirus is turned on.
restApi::v2::models::AntivirusScanConfig getDefaultAntivirusConfig();

// Handlers of the view operations.
void CreateView(context::ExecutionContext* ec);
void UpdateView(context::ExecutionContext* ec);
void ListViews(context::ExecutionContext* ec);
void RenameView(context::ExecutionContext* ec);
void DeleteView(context::ExecutionContext* ec);
void CloneView(context::ExecutionContext* ec);
void OverwriteView(context::ExecutionContext* ec);
void CloneDirectory(context::ExecutionContext* ec);
void LockView(context::ExecutionContext* ec);
void UnlockView(context::ExecutionContext* ec);
void AllowMountOnWindows(context::ExecutionContext* ec);
void CreateViewAlias(context::ExecutionContext* ec);
void DeleteViewAlias(context::ExecutionContext* ec);
void GetViewSubnetWhitelist(context::ExecutionContext* ec);
void AddSubnetToViewWhitelist(context::ExecutionContext* ec);
void RemoveSubnetFromViewWhitelist(context::ExecutionContext* ec);
void ListNfsConnections(context::ExecutionContext* ec);
void ListSmbConnections(context::ExecutionContext* ec);
void ListNlmLocks(context::ExecutionContext* ec);
void ClearNlmLocks(context::ExecutionContext* ec);
void ListSmbFileOpens(context::ExecutionContext* ec);
void CloseSmbFileOpen(context::ExecutionContext* ec);
void GetFileLockStatus(context::ExecutionContext* ec);
void CreateFileLock(context::ExecutionContext* ec);
void ActivateViewAliases(context::ExecutionContext* ec);
void CreateViewFailover(context::ExecutionContext* ec);
void CancelViewFailover(context::ExecutionContext* ec);
void ListViewFailover(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
