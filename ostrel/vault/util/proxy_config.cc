#include "ostrel/vault/util/proxy_config.h"

#include <gflags/gflags.h>

#include "ostrel/vault/util/vault_credentials.h"


namespace tarvex::ostrel::vault::util {

std::shared_ptr<ProxyServerConfig> MaybeGetHttpProxyServerConfig() {
  if (FLAGS_ostrel_http_proxy_ip.empty()) return nullptr;
  auto proxy = std::make_shared<ProxyServerConfig>();
  proxy->set_ip(FLAGS_ostrel_http_proxy_ip);
  proxy->set_port(FLAGS_ostrel_http_proxy_port);
  if (!FLAGS_ostrel_http_proxy_username.empty()) {
    proxy->set_username(FLAGS_ostrel_http_proxy_username);
    proxy->set_encrypted_password(FLAGS_ostrel_http_proxy_password);
  }
  return proxy;
}

void MaybeUpdateCurlClientParamsWithProxyConfig(const ProxyServerConfig* proxy, int64_t cluster_id,
                                                ::tarvex::util::net::CurlHttpClientInterface::Params* params) {
  if (!proxy) return;
  params->proxy_host = proxy->ip();
  params->proxy_port = proxy->port();
  if (proxy->username().empty()) return;
  params->proxy_username = proxy->username();
  params->proxy_password = proxy->encryption_type() == ProxyServerConfig::kAes
                               ? DecryptProxyServerPassword(proxy->encrypted_password(), cluster_id)
                               : proxy->encrypted_password();
}

}  // namespace tarvex::ostrel::vault::util
