// Handlers of the patch entity: patches and hotfixes through the v2 patch
// management API, and the streamed import of a patch file.
#pragma once

#include "quelby/cli/context/context.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

void ListPatches(context::ExecutionContext* ec);
void ApplyPatches(context::ExecutionContext* ec);
void RevertPatches(context::ExecutionContext* ec);
void ImportPatches(context::ExecutionContext* ec);
void GetPatchesHistory(context::ExecutionContext* ec);
void GetPatchOperationStatus(context::ExecutionContext* ec);

// Prints one upload progress line of the import; true once the upload is
// complete (then also the success lines).
bool CheckAndPrintProgressLine(context::ExecutionContext* ec, const util::utils::DownloadProgressIndicator& reader);

}  // namespace quelby::cli::commands
