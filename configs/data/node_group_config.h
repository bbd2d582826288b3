// Node groups of the cluster network and the static routes of their zones.
#ifndef CONFIGS_DATA_NODE_GROUP_CONFIG_H_
#define CONFIGS_DATA_NODE_GROUP_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/node_network.pb.h"

namespace tarvex::configs::data {

// The first group whose name or id matches (name tested first).
NodeGroup* GetNodeGroup(ClusterConfigProto* m, const std::string& name, int32_t id);
std::vector<NodeGroup*> GetNodeGroups(ClusterConfigProto* m, int32_t type);
NodeGroup* GetNodeGroupForGivenNode(ClusterConfigProto* m, int32_t type, int64_t nodeId);
void RemoveNodeFromNodeGroups(ClusterConfigProto* m, int64_t nodeId);

// Routes: the message's own records, or converted copies that the list
// owns.
struct RouteList {
  std::vector<RouteConfig*> routes;
  std::vector<std::unique_ptr<RouteConfig>> converted;
};

// The routes of the node's zone (-1: of every zone); the older cluster-wide
// routes, converted, when there are any.
RouteList GetStaticRoutes(ClusterConfigProto* m, int64_t nodeId);
void AddStaticRoute(ClusterConfigProto* m, const RouteConfig& route, const std::string& groupName);
void DeleteStaticRoute(ClusterConfigProto* m, const RouteConfig& route, const std::string& groupName);
void ClearAllStaticRoutes(ClusterConfigProto* m);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_NODE_GROUP_CONFIG_H_
