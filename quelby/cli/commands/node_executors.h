// Handlers of the node entity, and the settings of its package upload and
// factory reset.
#pragma once

#include <chrono>
#include <string>

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ListNodes(context::ExecutionContext* ec);
void UpdateNode(context::ExecutionContext* ec);
void MarkNodeForRemoval(context::ExecutionContext* ec);
void MarkNodeforCleanup(context::ExecutionContext* ec);
void UploadPackageToNode(context::ExecutionContext* ec);
void ListPackagesOnNode(context::ExecutionContext* ec);
void GetNodeStatus(context::ExecutionContext* ec);
void DiscoverFreeNodes(context::ExecutionContext* ec);
void DeletePackagesFromNode(context::ExecutionContext* ec);
void NodeUpgrade(context::ExecutionContext* ec);
void NetworkBringup(context::ExecutionContext* ec);
void NodeIdentify(context::ExecutionContext* ec);
void GetNodeInfo(context::ExecutionContext* ec);

// Registers the settings below; before flags are parsed.
void RegisterNodeCommandFlags();
// The node's clean-up script that reset-to-factory runs
// (node_cleanup_script).
std::string NodeCleanupScriptPath();
// The waits of a local package upload: between progress lines
// (node_upload_progress_wait_ms, 1 s), between polls of the package list
// while the node validates (node_upload_poll_interval_ms, 10 s), and the
// longest the polls may go on (node_upload_validation_limit_secs).
std::chrono::milliseconds UploadProgressWait();
std::chrono::milliseconds UploadPollInterval();
std::chrono::seconds UploadValidationLimit();

}  // namespace quelby::cli::commands
