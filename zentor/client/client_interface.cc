/*
 * Holds the parts of the client that do not depend on its implementation: flags, default
 * parameters, endpoint parsing, and the set-up and tear-down of state shared with the derived
 * class. An endpoint text becomes Params, which the constructor checks before it enters the
 * cluster configuration validator in the map. That map is read under validator_lock_. Destruction
 * mutes callbacks and then waits for the running ones.
 */
#include "zentor/client/client_interface.h"

#include <algorithm>
#include <utility>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "util/net/dns_resolver.h"

DEFINE_bool(zentor_use_in_memory_impl, false,
            "Start a coordination server inside the process and bind the client to it.");
DEFINE_string(zentor_endpt, "127.0.0.1",
              "Address of the cluster to talk to: the local host when empty, the default port "
              "when no port is given.");
DEFINE_bool(zentor_use_hammer_client, false, "Accepted; read by nothing.");

namespace tarvex::zentor::client {

// The proto is made here so that callers can set fields at once. Copies of Params share it through
// the pointer.
ClientInterface::Params::Params()
    : node_config_proto(std::make_shared<configs::NodeConfigProto>()) {}

ClientInterface::ClientInterface(const Params& params) {
  CHECK(params.node_config_proto) << "Check failed: params.node_config_proto ";
  if (FLAGS_zentor_client_cluster_config_validation_disabled) return;
  CHECK(update_key_validators_
            .emplace(params.node_config_proto->cluster_config_key(), &ValidateClusterConfigUpdate)
            .second);
}

// Muting comes first: waiting first would let a new callback start after the wait.
ClientInterface::~ClientInterface() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Sorted because the map has no fixed order.
std::vector<std::string> ClientInterface::ValidatedKeys() const {
  thread::ScopedSpinLocker l(&validator_lock_);
  std::vector<std::string> keys;
  for (const auto& [key, validator] : update_key_validators_) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

ClientInterface::Params ClientInterface::GetParamsForEndpoint(const std::string& endpoint) {
  Params params;
  const std::string text = endpoint.empty() ? FLAGS_zentor_endpt : endpoint;
  // Argument and flag both empty: endpoint_ip stays null.
  if (text.empty()) return params;
  auto [host, port_text] = net::ParseEndpoint(text);
  std::shared_ptr<net::Ip6Address> ip_addr = net::DnsResolver::MaybeResolve(host, false);
  CHECK(ip_addr != nullptr) << "Unable to resolve " << host << " for endpoint " << text;
  params.endpoint_ip = ip_addr;
  if (!port_text.empty()) {
    int32_t int_port = 0;
    CHECK(ToInteger(port_text.c_str(), &int_port, 10) && int_port > 0 && int_port <= 65535)
        << "Invalid input " << port_text;
    params.node_config_proto = std::make_shared<configs::NodeConfigProto>();
    params.node_config_proto->set_zentor_port(int_port);
  }
  return params;
}

}  // namespace tarvex::zentor::client
