#include "ostrel/base/endpoint_weights.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>

#include "configs/cluster_config.h"
#include "configs/node_config.pb.h"
#include "open_util/net/ip6_address.h"
#include "ostrel/base/utils.h"

// The liveness record's own address is deprecated yet required: read and
// written on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tarvex::ostrel {

namespace {

constexpr int kInternalDataFirewallProfile = 5;
constexpr double kFallbackSpeedMbps = 10000.0;

// One counter for every skipped interface of the process.
std::atomic<int64_t> skipped_interface_count{0};

const configs::ClusterConfigProto_Node& NodeOrDie(const configs::ClusterConfig& config,
                                                  int64_t node_id) {
  const auto* node = FindConfigNode(config, node_id);
  if (!node) LOG(FATAL) << "Check failed: iter != cluster_config->node_id_map().end() " << node_id;
  return *node;
}

}  // namespace

InterfaceSpeedVec GetInternalDataNetworkInterfaceVec(const configs::ClusterConfigProto_Node& node,
                                                     const InterfaceStateMap& interface_state_map,
                                                     bool prefer_ipv6) {
  InterfaceSpeedVec out;
  for (const auto& iface : node.node_interface_vec()) {
    const std::string ip = configs::ClusterConfig::GetInterfaceStaticIp(iface, prefer_ipv6);
    if (ip.empty() || iface.speed_mbps() < 1) {
      const int64_t every = iface.interface_name() == "lo" ? 1000000 : 10000;
      if (skipped_interface_count.fetch_add(1, std::memory_order_relaxed) % every == 0) {
        LOG(WARNING) << "Skipping data interface without unknown IP/speed: "
                     << iface.ShortDebugString();
      }
      continue;
    }
    const auto& profiles = iface.firewall_profile_vec();
    if (std::find(profiles.begin(), profiles.end(), kInternalDataFirewallProfile) ==
        profiles.end()) {
      continue;
    }
    if (!interface_state_map.empty()) {
      const auto miter = interface_state_map.find(iface.interface_name());
      if (miter == interface_state_map.end()) {
        LOG(FATAL) << "Check failed: miter != interface_state_map.end() "
                   << "Interface:" << iface.interface_name() << " on node " << node.id()
                   << "is missing from map";
      }
      if (miter->second != kInterfaceAvailable) {
        LOG(WARNING) << "Skipping data interface that is not available: "
                     << iface.ShortDebugString();
        continue;
      }
    }
    out.emplace_back(ip, static_cast<double>(iface.speed_mbps()));
  }
  return out;
}

std::shared_ptr<EndptWeightVec> GetEndptCumulativeWeightVec(
    const InterfaceSpeedVec& network_interface_vec, int port) {
  CHECK(!network_interface_vec.empty());
  auto out = std::make_shared<EndptWeightVec>();
  out->reserve(network_interface_vec.size());
  int max_speed_index = -1;
  double max_speed = 0;
  for (size_t i = 0; i < network_interface_vec.size(); ++i) {
    const auto& [ip, speed] = network_interface_vec[i];
    if (speed > max_speed) {
      max_speed = speed;
      max_speed_index = static_cast<int>(i);
    }
    out->emplace_back(
        std::make_shared<const net::TcpEndpoint>(net::Ip6Address(ip), static_cast<uint16_t>(port)),
        speed);
  }
  CHECK_GE(max_speed_index, 0);
  if (max_speed_index != 0) std::swap((*out)[0], (*out)[max_speed_index]);
  double sum = 0;
  for (auto& entry : *out) {
    sum += entry.second;
    entry.second = sum;
  }
  return out;
}

std::shared_ptr<EndptWeightVec> GetEndptCumulativeWeightVec(const LivenessProto& liveness_proto,
                                                            int port) {
  CHECK_GT(port, 0);
  InterfaceSpeedVec interfaces;
  if (liveness_proto.network_interface_vec_size() > 0) {
    for (const auto& interface : liveness_proto.network_interface_vec()) {
      CHECK(!interface.ip().empty()) << liveness_proto.ShortDebugString();
      CHECK_GT(interface.speed_mbps(), 0) << liveness_proto.ShortDebugString();
      interfaces.emplace_back(interface.ip(), static_cast<double>(interface.speed_mbps()));
    }
  } else {
    CHECK(!liveness_proto.ip().empty()) << liveness_proto.ShortDebugString();
    interfaces.emplace_back(liveness_proto.ip(), kFallbackSpeedMbps);
  }
  return GetEndptCumulativeWeightVec(interfaces, port);
}

std::shared_ptr<EndptWeightVec> GetEndptCumulativeWeightVec(
    int64_t node_id, const net::TcpEndpoint::PtrConst& local_endpt, int port,
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config,
    const InterfaceStateMap& interface_state_map) {
  CHECK(cluster_config);
  const auto& node = NodeOrDie(*cluster_config, node_id);
  CHECK_GT(port, 0);
  InterfaceSpeedVec interfaces = GetInternalDataNetworkInterfaceVec(
      node, interface_state_map, cluster_config->IsClusterPreferenceV6());
  if (interfaces.empty()) {
    CHECK(local_endpt);
    const std::string ip = local_endpt->ip().IpAddrStr(false);
    if (ip.empty()) {
      LOG(FATAL) << "Check failed: !local_endpt->ip6_addr().ip6_addr_str().empty() "
                 << local_endpt->ToString();
    }
    interfaces.emplace_back(ip, kFallbackSpeedMbps);
  }
  return GetEndptCumulativeWeightVec(interfaces, port);
}

LivenessProto GetLivenessProto(const ComponentContext::PtrConst& context, bool include_zorrel_port,
                               const InterfaceStateMap& interface_state_map) {
  CHECK(context);
  CHECK(context->own_endpoint);
  LivenessProto liveness;
  liveness.set_node_id(context->node_id);
  liveness.set_ip(context->own_endpoint->ip().IpAddrStr(false));
  CHECK(context->cluster_config_getter);
  const auto cluster_config = context->cluster_config_getter();
  CHECK(cluster_config);
  const auto* node = FindConfigNode(*cluster_config, context->node_id);
  if (!node) LOG(FATAL) << "Check failed: iter != cluster_config->node_id_map().end() ";
  for (const auto& [ip, speed] : GetInternalDataNetworkInterfaceVec(
           *node, interface_state_map, cluster_config->IsClusterPreferenceV6())) {
    auto* entry = liveness.add_network_interface_vec();
    entry->set_ip(ip);
    entry->set_speed_mbps(static_cast<int64_t>(speed));
  }
  liveness.set_port(context->own_endpoint->port());
  if (include_zorrel_port) {
    CHECK(context->node_config_getter);
    const auto node_config = context->node_config_getter();
    CHECK(node_config);
    liveness.set_zorrel_port(node_config->zorrel_port());
  }
  liveness.set_publishes_disk_liveness(true);
  return liveness;
}

}  // namespace tarvex::ostrel
