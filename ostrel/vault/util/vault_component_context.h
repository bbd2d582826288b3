// The shared objects of the process a vault adapter runs in, independent of
// its host: the storage service, its frimble component or the vault proxy.
// Each host fills its own component context; the conversions below build a
// VaultComponentContext from one, member by member by role.
//
// A getter returns a shared pointer to one shared object of the process; an
// empty getter means the host does not offer it (feature_enabler_getter
// then returns null, so an adapter may always call it). The result of a
// conversion is read-only; getters may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/base/component_context.h"
#include "ostrel/vault/util/host_component_contexts.h"

namespace tarvex::ostrel::vault {

struct VaultComponentContext {
  using Ptr = std::shared_ptr<VaultComponentContext>;
  using PtrConst = std::shared_ptr<const VaultComponentContext>;

  int64_t cluster_id = 0;
  SharedGetter<const ::tarvex::configs::ClusterConfig> cluster_config_getter;
  SharedGetter<const ::tarvex::configs::NodeConfigProto> node_config_getter;
  SharedGetter<::tarvex::thread::EventDriver> control_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> io_ed_getter;
  SharedGetter<::tarvex::util::net::CurlHttpClientInterface> curl_client_getter;
  SharedGetter<::tarvex::zentor::client::ClientInterface> zentor_client_getter;
  SharedGetter<::tarvex::thread::EventDriver> callback_ed_getter;
  // Offered by no host yet.
  SharedGetter<::tarvex::thread::EventDriver> background_ed_getter;
  SharedGetter<::tarvex::net::HttpServer> http_server_getter;
  SharedGetter<::tarvex::misc::MemTracer> mem_tracer_getter;
  int64_t node_id = 0;
  // Holds the host's context alive while it is set.
  SharedGetter<::tarvex::stats::StatsBase> stats_getter;
  SharedGetter<::tarvex::thread::EventDriver> disk_ed_getter;
  SharedGetter<::tarvex::pellix::FeatureEnabler> feature_enabler_getter = [] {
    return std::shared_ptr<::tarvex::pellix::FeatureEnabler>();
  };
  std::string service_name;
  std::string data_dir;
  SharedGetter<::tarvex::thread::EventDriver> timer_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> rpc_ed_getter;
  SharedGetter<::tarvex::thread::EventDriver> metadata_ed_getter;
};

namespace util {

// A new context from the host's; 'context' must not be null.
VaultComponentContext::Ptr ConvertOstrelToVaultComponentContext(
    const std::shared_ptr<const ostrel::ComponentContext>& context);
VaultComponentContext::Ptr ConvertFrimbleToVaultComponentContext(
    const std::shared_ptr<const ostrel::frimble::ComponentContext>& context);
VaultComponentContext::Ptr ConvertVaultProxyToVaultComponentContext(
    const std::shared_ptr<const proxy::ComponentContext>& context);

}  // namespace util
}  // namespace tarvex::ostrel::vault
