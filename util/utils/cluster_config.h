// The cluster configuration and the node id as seen on a node.
#ifndef UTIL_UTILS_CLUSTER_CONFIG_H_
#define UTIL_UTILS_CLUSTER_CONFIG_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// The part of the cluster configuration the node library reads: node_vec
// (field 14) with id (field 1) and ip (field 7) of each node. Decoded from
// the protobuf binary form; other fields are skipped.
struct ClusterConfigView {
  struct Node {
    int64_t id = 0;
    std::optional<std::string> ip;
  };
  std::vector<Node> node_vec;
  static Result<ClusterConfigView> Decode(std::string_view bytes);
};

Result<std::shared_ptr<ClusterConfigView>> GetClusterConfig();
Result<std::shared_ptr<ClusterConfigView>> ParseCachedClusterConfigFromDataZentorDir();
Result<int64_t> ReadNodeId();

}  // namespace util::utils

#endif  // UTIL_UTILS_CLUSTER_CONFIG_H_
