// Interface groups of the cluster network and the node interfaces in them.
#ifndef CONFIGS_DATA_INTERFACE_GROUP_CONFIG_H_
#define CONFIGS_DATA_INTERFACE_GROUP_CONFIG_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "configs/cluster_config.pb.h"

namespace tarvex::configs::data {

using InterfaceGroup = ClusterConfigProto_InterfaceGroup;
using NetworkInterface = ClusterConfigProto_NetworkInterface;

// The first group with the id or the name (id tested first).
std::pair<InterfaceGroup*, bool> GetInterfaceGroup(ClusterConfigProto* m, int32_t groupId,
                                                   const std::string& groupName);
std::pair<InterfaceGroup*, bool> GetInterfaceGroupFromNodeIface(ClusterConfigProto* m, int64_t nodeId,
                                                                const std::string& ifaceName);
// 1500 without the group or its network parameters.
int32_t GetInterfaceGroupMtu(ClusterConfigProto* m, int32_t groupId, const std::string& groupName);
// kActiveBackup (1) when not set.
int32_t GetInterfaceGroupBondingMode(ClusterConfigProto* m, int32_t groupId, const std::string& groupName);
std::map<std::string, NetworkInterface*> GetNodeIfaceNameToNetworkInterfaceMapping(ClusterConfigProto* m,
                                                                                   int64_t nodeId);
// The node's interface in the group ("g1.20": its VLAN 20 interface).
NetworkInterface* GetNodeInterface(ClusterConfigProto* m, int64_t nodeId, const std::string& ifaceGroupName);
// Product model -> VLAN interface group -> interface name.
std::map<int32_t, std::map<std::string, std::string>> GetInterfaceGroupToInterfaceMap(ClusterConfigProto* m);
// Node id -> interface group or VLAN interface group -> interface name.
std::map<int64_t, std::map<std::string, std::string>> GetNodeInterfaceGroupToInterfaceMap(ClusterConfigProto* m);
// Drops the node from the groups; groups of that node alone go. Returns
// the names of the removed groups.
std::vector<std::string> RemoveNodeFromInterfaceGroups(ClusterConfigProto* m, int64_t nodeId);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_INTERFACE_GROUP_CONFIG_H_
