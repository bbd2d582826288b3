#include "configs/data/node_group_config.h"

#include <algorithm>

namespace tarvex::configs::data {

NodeGroup* GetNodeGroup(ClusterConfigProto* m, const std::string& name, int32_t id) {
  if (m == nullptr) return nullptr;
  for (auto& g : *m->mutable_network_config()->mutable_node_group_vec()) {
    if (g.name() == name || g.id() == id) return &g;
  }
  return nullptr;
}

std::vector<NodeGroup*> GetNodeGroups(ClusterConfigProto* m, int32_t type) {
  std::vector<NodeGroup*> out;
  if (m == nullptr || !m->has_network_config()) return out;
  for (auto& g : *m->mutable_network_config()->mutable_node_group_vec()) {
    if (g.type() == type) out.push_back(&g);
  }
  return out;
}

NodeGroup* GetNodeGroupForGivenNode(ClusterConfigProto* m, int32_t type, int64_t nodeId) {
  for (NodeGroup* g : GetNodeGroups(m, type)) {
    if (std::find(g->node_ids().begin(), g->node_ids().end(), nodeId) != g->node_ids().end()) return g;
  }
  return nullptr;
}

void RemoveNodeFromNodeGroups(ClusterConfigProto* m, int64_t nodeId) {
  if (m == nullptr || !m->has_network_config()) return;
  auto* groups = m->mutable_network_config()->mutable_node_group_vec();
  for (int i = 0; i < groups->size();) {
    NodeGroup* g = groups->Mutable(i);
    if (g->node_ids_size() == 1 && g->node_ids(0) == nodeId) {
      groups->DeleteSubrange(i, 1);
      continue;
    }
    auto* ids = g->mutable_node_ids();
    auto it = std::find(ids->begin(), ids->end(), nodeId);
    if (it != ids->end()) ids->erase(it);
    ++i;
  }
}

}  // namespace tarvex::configs::data
