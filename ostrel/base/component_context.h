// What the storage service's components share: the node and endpoint of
// this instance, and getters of the process's shared objects. The storage
// service's process makes and fills one record at start-up and hands it out
// as a shared pointer to a constant record; helpers only read it.
//
// A getter is a callable without arguments that returns a shared pointer to
// one shared object; an empty getter means the process does not offer that
// object. Getters are called from whichever thread a helper runs on and must
// be safe to call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/net/transport_endpoint.h"

namespace tarvex {
namespace configs {
class ClusterConfig;
class NodeConfigProto;
}  // namespace configs
namespace misc {
class MemTracer;
}  // namespace misc
namespace net {
class HttpServer;
}  // namespace net
namespace pellix {
class FeatureEnabler;
}  // namespace pellix
namespace stats {
class StatsBase;
}  // namespace stats
namespace thread {
class EventDriver;
}  // namespace thread
namespace util::net {
class CurlHttpClientInterface;
}  // namespace util::net
namespace zentor::client {
class ClientInterface;
}  // namespace zentor::client
}  // namespace tarvex

namespace tarvex::ostrel {

template <typename T>
using SharedGetter = std::function<std::shared_ptr<T>()>;

struct ComponentContext {
  using PtrConst = std::shared_ptr<const ComponentContext>;

  // The node that runs this instance, as the cluster configuration's node
  // index knows it.
  int64_t node_id = -1;
  int64_t cluster_id = -1;
  // The address and port on which this instance serves.
  net::TcpEndpoint::PtrConst own_endpoint;
  // The service's name and its data directory.
  std::string service_name;
  std::string data_dir;

  // The configuration in force at the time of the call.
  SharedGetter<const ::tarvex::configs::ClusterConfig> cluster_config_getter;
  // This node's configuration.
  SharedGetter<const ::tarvex::configs::NodeConfigProto> node_config_getter;
  // The cluster's feature enabler.
  SharedGetter<::tarvex::pellix::FeatureEnabler> feature_enabler_getter;

  // Shared objects that the vault adapters use too.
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
  SharedGetter<::tarvex::thread::EventDriver> metadata_ed_getter;
};

}  // namespace tarvex::ostrel
