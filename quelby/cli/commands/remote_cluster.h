// The remote-cluster entity: registrations of partner clusters, their
// storage-domain mappings and bandwidth-limit override windows. Every change
// sends the whole registration back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/context/context.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/storage_domains.rec.h"

namespace quelby::cli::commands {

// The registration of the remote cluster with this id, looked up in a list
// filtered by it. Errors (code kServerError): "Remote Cluster having ID %d
// does not exist." and "Incorrect Remote Cluster returned from the server.
// Requested: %d Returned: %d"; a client error unchanged.
Built<server::data::public_::RemoteCluster> getRemoteClusterById(const context::ExecutionContext* ec, int64_t id);

// A storage domain of the remote cluster remoteClusterId, by id or by name
// (compared byte for byte); none, another one and several are errors (code
// kServerError).
Built<server::data::public_::ViewBox> getRemoteViewBoxById(const context::ExecutionContext* ec, int64_t id,
                                                           int64_t remoteClusterId);
Built<server::data::public_::ViewBox> getRemoteViewBoxByName(const context::ExecutionContext* ec,
                                                             const std::string& name, int64_t remoteClusterId);

// Whether two override windows are the same in every field (days in the
// same order; an absent value equals only an absent one).
bool SameBandwidthWindow(const server::data::public_::BandwidthLimitOverride& a,
                         const server::data::public_::BandwidthLimitOverride& b);

void CreateRemoteCluster(context::ExecutionContext* ec);
void ListRemoteClusters(context::ExecutionContext* ec);
void UpdateRemoteCluster(context::ExecutionContext* ec);
void DeleteRemoteCluster(context::ExecutionContext* ec);
void AddViewBoxRemoteCluster(context::ExecutionContext* ec);
void DeleteViewBoxRemoteCluster(context::ExecutionContext* ec);
void ListRemoteViewBoxes(context::ExecutionContext* ec);
void AddBandwidthLimitOverrideWindow(context::ExecutionContext* ec);
void DeleteBandwidthLimitOverrideWindow(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
