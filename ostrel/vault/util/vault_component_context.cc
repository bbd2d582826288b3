#include "ostrel/vault/util/vault_component_context.h"

#include <glog/logging.h>

namespace tarvex::ostrel::vault::util {

namespace {

// Copies every member the host's record has: values as they are, getters
// only when set. The statistics getter is wrapped so that it keeps the
// host's context alive.
template <typename Host>
VaultComponentContext::Ptr Convert(const std::shared_ptr<const Host>& host) {
  CHECK(host);
  auto out = std::make_shared<VaultComponentContext>();
#define COPY_VALUE(member) \
  if constexpr (requires { host->member; }) out->member = host->member;
#define COPY_GETTER(member)                       \
  if constexpr (requires { host->member; }) {     \
    if (host->member) out->member = host->member; \
  }
  COPY_VALUE(cluster_id)
  COPY_GETTER(cluster_config_getter)
  COPY_GETTER(node_config_getter)
  COPY_GETTER(control_ed_getter)
  COPY_GETTER(io_ed_getter)
  COPY_GETTER(curl_client_getter)
  COPY_GETTER(zentor_client_getter)
  COPY_GETTER(callback_ed_getter)
  COPY_GETTER(background_ed_getter)
  COPY_GETTER(http_server_getter)
  COPY_GETTER(mem_tracer_getter)
  COPY_VALUE(node_id)
  COPY_GETTER(disk_ed_getter)
  COPY_GETTER(feature_enabler_getter)
  COPY_VALUE(service_name)
  COPY_VALUE(data_dir)
  COPY_GETTER(timer_ed_getter)
  COPY_GETTER(rpc_ed_getter)
  COPY_GETTER(metadata_ed_getter)
#undef COPY_GETTER
#undef COPY_VALUE
  if constexpr (requires { host->stats_getter; }) {
    if (host->stats_getter) out->stats_getter = [host] { return host->stats_getter(); };
  }
  return out;
}

}  // namespace

VaultComponentContext::Ptr ConvertOstrelToVaultComponentContext(
    const std::shared_ptr<const ostrel::ComponentContext>& context) {
  return Convert(context);
}

VaultComponentContext::Ptr ConvertFrimbleToVaultComponentContext(
    const std::shared_ptr<const ostrel::frimble::ComponentContext>& context) {
  return Convert(context);
}

VaultComponentContext::Ptr ConvertVaultProxyToVaultComponentContext(
    const std::shared_ptr<const proxy::ComponentContext>& context) {
  return Convert(context);
}

}  // namespace tarvex::ostrel::vault::util
