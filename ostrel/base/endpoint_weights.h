// Spreading connections over a node's internal data-network interfaces in
// proportion to their link speeds. A storage-service instance publishes its
// interfaces in a LivenessProto; a peer turns that message, or the cluster
// configuration, into endpoints with cumulative weights, draws a number in
// [0, total) and takes the first endpoint whose weight exceeds it.
//
// Stateless apart from one process-wide counter that rate-limits a warning;
// any thread. The fatal checks mark configuration or caller errors (a node
// missing from the configuration, a published interface without address or
// speed, a port of 0, no usable interface and no fallback address).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "open_util/net/transport_endpoint.h"
#include "ostrel/base/component_context.h"
#include "ostrel/base/liveness.pb.h"

namespace tarvex::ostrel {

// Interface name -> the node agent's state of it; kInterfaceAvailable is
// the one usable state. An empty map knows no state and filters nothing.
using InterfaceStateMap = std::unordered_map<std::string, int32_t>;
constexpr int32_t kInterfaceAvailable = 1;

// (address text, speed in megabits per second), in interface order.
using InterfaceSpeedVec = std::vector<std::pair<std::string, double>>;
// (endpoint, cumulative weight); the first endpoint is one of the fastest
// interface, the last weight is the total.
using EndptWeightVec = std::vector<std::pair<net::TcpEndpoint::PtrConst, double>>;

// The node's interfaces that carry firewall profile 5 (internal data), have
// an address of the preferred family and a speed, and are available by the
// state map. Interfaces without address or speed are skipped with a
// rate-limited warning; a non-empty map that lacks an interface is fatal.
InterfaceSpeedVec GetInternalDataNetworkInterfaceVec(const configs::ClusterConfigProto_Node& node,
                                                     const InterfaceStateMap& interface_state_map,
                                                     bool prefer_ipv6);

// The weighted endpoints of the interfaces at 'port'. The list must not be
// empty and some speed must be above 0.
std::shared_ptr<EndptWeightVec> GetEndptCumulativeWeightVec(
    const InterfaceSpeedVec& network_interface_vec, int port);
// The interfaces an instance published, or its address alone (weight 10000).
std::shared_ptr<EndptWeightVec> GetEndptCumulativeWeightVec(const LivenessProto& liveness_proto,
                                                            int port);
// A node's interfaces from the configuration, or the local endpoint's
// address alone (weight 10000) when it has none usable.
std::shared_ptr<EndptWeightVec> GetEndptCumulativeWeightVec(
    int64_t node_id, const net::TcpEndpoint::PtrConst& local_endpt, int port,
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config,
    const InterfaceStateMap& interface_state_map);

// This instance's liveness message: node id, address and port of its own
// endpoint, its internal data interfaces, publishes_disk_liveness, and with
// include_zorrel_port the node configuration's zorrel_port.
LivenessProto GetLivenessProto(const ComponentContext::PtrConst& context, bool include_zorrel_port,
                               const InterfaceStateMap& interface_state_map);

}  // namespace tarvex::ostrel
