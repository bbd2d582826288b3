// Static routes: the routes of the zone node groups, and the older
// cluster-wide list that wins while it holds any.
// The older single-value fields are read on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <memory>

#include "configs/converters/converters.h"
#include "configs/data/node_group_config.h"
#include "glog/glog.h"

namespace tarvex::configs::data {
namespace {

bool SameRoute(const RouteConfig& a, const RouteConfig& b) {
  const auto& x = a.dest_network();
  const auto& y = b.dest_network();
  return x.ip() == y.ip() && x.netmask_bits() == y.netmask_bits() && x.netmask_ip4() == y.netmask_ip4();
}


}  // namespace

RouteList GetStaticRoutes(ClusterConfigProto* m, int64_t nodeId) {
  RouteList out;
  if (m == nullptr) return out;
  if (m->deprecated_static_route_vec_size() > 0) {
    for (const auto& r : m->deprecated_static_route_vec()) {
      out.converted.push_back(converters::ConvertStaticRouteToRouteConfig(r));
      out.routes.push_back(out.converted.back().get());
    }
    return out;
  }
  if (!m->has_network_config() || m->network_config().node_group_vec_size() == 0) return out;
  std::vector<NodeGroup*> groups;
  if (nodeId == -1) {
    groups = GetNodeGroups(m, kZone);
  } else if (NodeGroup* g = GetNodeGroupForGivenNode(m, kZone, nodeId)) {
    groups.push_back(g);
  }
  for (NodeGroup* g : groups) {
    if (!g->has_zone()) continue;
    for (auto& r : *g->mutable_zone()->mutable_route_vec()) out.routes.push_back(&r);
  }
  return out;
}

void AddStaticRoute(ClusterConfigProto* m, const RouteConfig& route, const std::string& groupName) {
  const std::string name = groupName.empty() ? "defaultZone" : groupName;
  for (auto& g : *m->mutable_network_config()->mutable_node_group_vec()) {
    if (g.name() != name) continue;
    auto* routes = g.mutable_zone()->mutable_route_vec();
    bool replaced = false;
    for (auto& r : *routes) {
      if (SameRoute(r, route)) {
        r.CopyFrom(route);
        replaced = true;
        break;
      }
    }
    if (replaced) return;
    routes->Add()->CopyFrom(route);
  }
}

void DeleteStaticRoute(ClusterConfigProto* m, const RouteConfig& route, const std::string& groupName) {
  const std::string name = groupName.empty() ? "defaultZone" : groupName;
  for (auto& g : *m->mutable_network_config()->mutable_node_group_vec()) {
    if (g.name() != name) continue;
    if (!g.has_zone() || g.zone().route_vec_size() == 0) {
      glog::Info("No routes available to delete.");
      continue;
    }
    auto* routes = g.mutable_zone()->mutable_route_vec();
    for (int i = 0; i < routes->size(); ++i) {
      if (SameRoute(routes->Get(i), route)) {
        routes->DeleteSubrange(i, 1);
        return;
      }
    }
  }
}

void ClearAllStaticRoutes(ClusterConfigProto* m) {
  m->clear_deprecated_static_route_vec();
  for (NodeGroup* g : GetNodeGroups(m, kZone)) {
    if (!g->has_zone() || g->zone().route_vec_size() == 0) glog::Info("No routes available to delete.");
    if (g->has_zone()) g->mutable_zone()->clear_route_vec();
  }
}

}  // namespace tarvex::configs::data

#include "configs/data/cluster_config.h"
#include "util/utils/net_util.h"

namespace tarvex::configs::data {

RouteList ClusterConfig::GetLocalStaticRoutes() const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetCurrentNode() : nullptr;
  if (n == nullptr) return {};
  return GetStaticRoutes(Proto.get(), n->id());
}

std::vector<const configs::Subnet*> ClusterConfig::GetAllRoutesDestSubnets(const RouteList& routes) const {
  std::vector<const configs::Subnet*> out;
  for (const RouteConfig* r : routes.routes) out.push_back(r->has_dest_network() ? &r->dest_network() : nullptr);
  return out;
}

util::errors::Result<RouteConfig*> ClusterConfig::GetStaticRouteContainingIp(const std::string& ip,
                                                                             RouteList* routes) const {
  auto addr = util::utils::ParseIP(ip);
  if (!addr) return {nullptr, util::errors::Error::New("Invalid IP specified.")};
  *routes = GetAllStaticRoutes();
  for (RouteConfig* r : routes->routes) {
    if (!r->has_dest_network()) continue;
    auto subnet = converters::ConvertNetworkConfigSubnetToSubnetProto(&r->dest_network());
    auto [net, err] = converters::ConvertSubnetProtoToSubnet(subnet.get());
    if (err) {
      glog::Warning(err.Message());
      continue;
    }
    if (net && net->Contains(*addr)) return {r, util::errors::Error()};
  }
  return {nullptr, util::errors::Error()};
}

util::errors::Result<Vlan*> ClusterConfig::GetVlanContainingIp(const std::string& ip) const {
  return GetVlans()->GetVlanContainingIp(ip);
}

}  // namespace tarvex::configs::data
