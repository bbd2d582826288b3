// The controller's part in the Paxos view: this server's view-node record
// in zeroconf while it is a member, and the choice of a new member among
// the coordination servers that registered themselves with the master.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "configs/cluster_config.h"
#include "configs/node_config.pb.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/transport_endpoint.h"
#include "util/net/zeroconf_interface.h"
#include "zentor/base/utils.h"
#include "zentor/server/client_in_server.h"
#include "zentor/server/controller.h"

namespace tarvex::zentor::server {

// Returns this node's address, or an empty string after queuing `again` to run later; the caller
// must then stop, because `again` starts it over. The comparison is strict: with a limit of 6,
// failed calls numbered 0 to 6 queue another try and call 7 ends the process.
std::string Controller::OwnAddressOrRetry(int32_t num_retries, std::function<void()> again) {
  // A getter that was set replaces the real lookup, which lets a test decide when an address
  // appears.
  const std::string ip = own_ip_getter_ ? own_ip_getter_() : Utils::GetNonVipIpAddress();
  if (!ip.empty()) return ip;
  LOG_IF(FATAL, num_retries > FLAGS_zentor_get_ip_addr_max_retries)
      << "Unable find non-vip ip address on this node. Retried " << num_retries << " number of times";
  // Wrap changes the function in place, so it has to come before the move on the next line.
  muter_.Wrap(&again);
  encapsulated_component_->Add(std::move(again), FLAGS_zentor_get_ip_addr_delay_ms);
  return std::string();
}

// Works in two stages: find the address, here or in a later retry, then publish from the
// advertisement runner. A retry runs the whole method again with the count raised by one.
void Controller::NotifyViewAddition(int32_t num_retries) {
  if (!zeroconf_client_) return;
  const std::string ip = OwnAddressOrRetry(num_retries, [this, num_retries] { NotifyViewAddition(num_retries + 1); });
  if (ip.empty()) return;
  net::ZeroconfClientInterface::TxtRecords txt = {{"clusterid", std::to_string(cluster_id_)}, {"ipaddr", ip}};
  net::ZeroconfClientInterface* client = zeroconf_client_;
  // Service, node id, port and records are copied now, while view_record_published_ is read when
  // the closure runs.
  std::function<void()> publish = [this, client, service = view_node_avahi_service_name_, node_id = node_id_,
                                   port = static_cast<uint16_t>(node_config_proto_->zentor_port()), txt] {
    // Tested on the runner and not in the caller: two notices queued close together would both
    // still see false there and both publish.
    if (view_record_published_) {
      LOG(INFO) << "The view record of node " << node_id << " is already published.";
      return;
    }
    client->Publish(service, node_id, port, txt);
    view_record_published_ = true;
  };
  muter_.Wrap(&publish);
  advertisement_runner_->Add(std::move(publish));
}

// Queues on the same runner as the publishing closure, so both work on view_record_published_ from
// there. No address is needed, since service and node id name the record.
void Controller::NotifyViewRemoval() {
  if (!zeroconf_client_) return;
  net::ZeroconfClientInterface* client = zeroconf_client_;
  std::function<void()> revoke = [this, client, service = view_node_avahi_service_name_, node_id = node_id_] {
    // Covers a repeated removal as well as one with no record published before it.
    if (!view_record_published_) return;
    client->Revoke(service, node_id);
    view_record_published_ = false;
  };
  muter_.Wrap(&revoke);
  advertisement_runner_->Add(std::move(revoke));
}

// Calls `done` once, before returning, on either path. Node -1 with a null endpoint means that no
// node can be offered.
void Controller::FetchNewNodeForView(std::shared_ptr<const std::set<int64_t>> exclude,
                                     std::shared_ptr<const std::set<int64_t>> avoid,
                                     std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)> done) {
  if (!IsMaster()) {
    LOG(INFO) << "Paxos requested to fetch new nodes for view, but controller still thinks it is not the master.";
    done(-1, nullptr);
    return;
  }
  const std::shared_ptr<std::vector<PeerInfoProto>> peers = GetActiveZentorPeersList();
  // The nodes of the cluster configuration the in-server client saw last.
  std::unordered_set<int64_t> config_nodes;
  // Keeps an unknown configuration apart from a known one without nodes: the first lets every peer
  // through, the second none.
  bool config_known = false;
  if (client_in_server_ && client_in_server_->cluster_config() &&
      client_in_server_->cluster_config()->cluster_config_proto()) {
    config_known = true;
    for (const auto& node : client_in_server_->cluster_config()->cluster_config_proto()->node_vec()) {
      config_nodes.insert(node.id());
    }
  }
  auto [node_id, endpoint] = PickViewNode(*peers, config_known ? &config_nodes : nullptr, exclude.get(), avoid.get());
  done(node_id, std::move(endpoint));
}

// Takes the first peer that passes all the filters. An avoided peer is used only when no better
// one exists, an excluded one never. With peers 1, 2, 3, exclude {1} and avoid {2}, the result is
// 3; with avoid {2, 3} it is 3 again, but as the fallback. A null set switches its filter off.
std::pair<int64_t, std::shared_ptr<const net::TcpEndpoint>> Controller::PickViewNode(
    const std::vector<PeerInfoProto>& peers, const std::unordered_set<int64_t>* config_nodes,
    const std::set<int64_t>* exclude, const std::set<int64_t>* avoid) {
  // A peer's address comes from its own registration: one that does not
  // parse is left out rather than trusted or fatal.
  auto endpoint_of = [](const PeerInfoProto& peer) -> std::shared_ptr<const net::TcpEndpoint> {
    net::Ip6Address address;
    if (!address.Reset(peer.ip_addr_str())) {
      LOG(ERROR) << "Zentor server with node id " << peer.node_id() << " registered the bad address "
                 << peer.ip_addr_str();
      return nullptr;
    }
    return std::make_shared<net::TcpEndpoint>(address, static_cast<uint16_t>(peer.port()));
  };
  std::pair<int64_t, std::shared_ptr<const net::TcpEndpoint>> fallback(-1, nullptr);
  for (const PeerInfoProto& peer : peers) {
    // Comes before the avoid test, so a peer outside the configuration cannot become the fallback
    // either.
    if (config_nodes && !config_nodes->count(peer.node_id())) continue;
    if (exclude && exclude->count(peer.node_id())) continue;
    std::shared_ptr<const net::TcpEndpoint> endpoint = endpoint_of(peer);
    if (!endpoint) continue;
    if (!avoid || !avoid->count(peer.node_id())) return {peer.node_id(), std::move(endpoint)};
    // Each later avoided peer replaces the one before, so the last in the list wins.
    fallback = {peer.node_id(), std::move(endpoint)};
  }
  // The id is still -1 if no avoided peer was kept, and the same pair then tells the caller that
  // nothing was found.
  if (fallback.first >= 0) LOG(INFO) << "Cannot find a node that was not in avoid list.";
  return fallback;
}

}  // namespace tarvex::zentor::server
