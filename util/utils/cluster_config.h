// The cluster configuration and the node id as seen on a node.
#ifndef UTIL_UTILS_CLUSTER_CONFIG_H_
#define UTIL_UTILS_CLUSTER_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>

#include "util/errors/error.h"

namespace tarvex::configs {
class ClusterConfigProto;
}

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// The cluster configuration as the coordination service's dump tool writes
// it (fetched on each call), and as the node's cached copy holds it; both in
// the protobuf binary form.
Result<std::shared_ptr<tarvex::configs::ClusterConfigProto>> GetClusterConfig();
Result<std::shared_ptr<tarvex::configs::ClusterConfigProto>> ParseCachedClusterConfigFromDataZentorDir();
Result<int64_t> ReadNodeId();

}  // namespace util::utils

#endif  // UTIL_UTILS_CLUSTER_CONFIG_H_
