// What the frimble service's and the vault proxy's component contexts offer
// the vault adapters: the members of those hosts' records that a
// VaultComponentContext is built from (the hosts fill them; their other
// members are theirs). The storage service's own record is
// ostrel/base/component_context.h. Getters follow its rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/base/component_context.h"

namespace tarvex::ostrel::frimble {

struct ComponentContext {
  int64_t cluster_id = 0;
  int64_t node_id = 0;
  std::string service_name;
  std::string data_dir;
  SharedGetter<const ::tarvex::configs::ClusterConfig> cluster_config_getter;
  SharedGetter<const ::tarvex::configs::NodeConfigProto> node_config_getter;
  SharedGetter<::tarvex::pellix::FeatureEnabler> feature_enabler_getter;
  SharedGetter<::tarvex::thread::EventDriver> control_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> io_ed_getter;
  SharedGetter<::tarvex::util::net::CurlHttpClientInterface> curl_client_getter;
  SharedGetter<::tarvex::zentor::client::ClientInterface> zentor_client_getter;
  SharedGetter<::tarvex::thread::EventDriver> callback_ed_getter;
  SharedGetter<::tarvex::net::HttpServer> http_server_getter;
  SharedGetter<::tarvex::misc::MemTracer> mem_tracer_getter;
  SharedGetter<::tarvex::stats::StatsBase> stats_getter;
  SharedGetter<::tarvex::thread::EventDriver> disk_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> timer_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> rpc_ed_getter;
};

}  // namespace tarvex::ostrel::frimble

namespace tarvex::ostrel::vault::proxy {

struct ComponentContext {
  int64_t cluster_id = 0;
  int64_t node_id = 0;
  SharedGetter<const ::tarvex::configs::ClusterConfig> cluster_config_getter;
  SharedGetter<const ::tarvex::configs::NodeConfigProto> node_config_getter;
  SharedGetter<::tarvex::pellix::FeatureEnabler> feature_enabler_getter;
  SharedGetter<::tarvex::thread::EventDriver> control_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> io_ed_getter;
  SharedGetter<::tarvex::util::net::CurlHttpClientInterface> curl_client_getter;
  SharedGetter<::tarvex::thread::EventDriver> callback_ed_getter;
  SharedGetter<::tarvex::misc::MemTracer> mem_tracer_getter;
  SharedGetter<::tarvex::thread::EventDriver> rpc_ed_getter;
};

}  // namespace tarvex::ostrel::vault::proxy
