// Proxy servers of a cluster configuration, by name and traffic type.
#ifndef CONFIGS_DATA_PROXY_SERVERS_CONFIG_H_
#define CONFIGS_DATA_PROXY_SERVERS_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

using ProxyServer = ClusterConfigProto_ProxyServerConfig;

struct ProxyNameKey {
  using Key = std::string;
  template <class E>
  static void Keys(const ProxyServer& r, E&& emit) { emit(r.name()); }
};
struct ProxyTypeKey {
  using Key = int32_t;
  using Value = size_t;
  template <class E>
  static void Keys(const ProxyServer& r, E&& emit) { emit(static_cast<int32_t>(r.type())); }
  static size_t ValueOf(const ProxyServer&, size_t p) { return p; }
};

class ProxyServersConfig : public SubView<ProxyServer, ByPosition<ProxyNameKey>, ByList<ProxyTypeKey>> {
 public:
  using SubView::SubView;
  void BuildIndex() { Reindex(); }

  std::vector<ProxyServer*>& GetAllProxyServers() { return protoVec_; }
  // The proxies of the type, then the kAll ones.
  std::vector<ProxyServer*> GetProxyServersByType(int32_t type) const;
  ProxyServer* GetProxyServer(int32_t type, int32_t scheme) const;
  ProxyServer* GetProxyServerBySchemes(int32_t mask, bool matchAny) const;
  ProxyServer* GetProxyServerByName(const std::string& name) const { return Find<ProxyNameKey>(name); }
  void UpdateProxyServer(ProxyServer* proxy);
  void UpdateProxyServer(std::unique_ptr<ProxyServer> proxy);
  bool DeleteProxyServer(const std::string& name);
};

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_PROXY_SERVERS_CONFIG_H_
