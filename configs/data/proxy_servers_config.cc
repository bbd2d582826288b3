#include "configs/data/proxy_servers_config.h"

#include "util/utils/setup.h"

namespace tarvex::configs::data {

std::vector<ProxyServer*> ProxyServersConfig::GetProxyServersByType(int32_t type) const {
  std::vector<ProxyServer*> out;
  for (int32_t t : {type, static_cast<int32_t>(ClusterConfigProto_ProxyServerConfig::kAll)}) {
    for (size_t p : List<ProxyTypeKey>(t)) {
      if (p < protoVec_.size()) out.push_back(protoVec_[p]);
    }
  }
  return out;
}

ProxyServer* ProxyServersConfig::GetProxyServer(int32_t type, int32_t scheme) const {
  for (ProxyServer* p : GetProxyServersByType(type)) {
    if (p != nullptr && (p->scheme_vec() & scheme) != 0) return p;
  }
  return nullptr;
}

ProxyServer* ProxyServersConfig::GetProxyServerBySchemes(int32_t mask, bool matchAny) const {
  for (ProxyServer* p : protoVec_) {
    if (p == nullptr) continue;
    int32_t s = p->scheme_vec();
    if ((matchAny && (s & mask) != 0) || (s & mask) == mask) return p;
  }
  return nullptr;
}

void ProxyServersConfig::UpdateProxyServer(ProxyServer* proxy) {
  if (proxy == nullptr) util::utils::RaiseFatal("UpdateProxyServer: proto is nil");
  ReplaceOrAppend<ProxyNameKey>(proxy);
  BuildIndex();
}

void ProxyServersConfig::UpdateProxyServer(std::unique_ptr<ProxyServer> proxy) {
  if (proxy == nullptr) util::utils::RaiseFatal("UpdateProxyServer: proto is nil");
  UpdateProxyServer(Adopt(std::move(proxy)));
}

bool ProxyServersConfig::DeleteProxyServer(const std::string& name) {
  auto [p, ok] = Position<ProxyNameKey>(name);
  if (!ok) return false;
  EraseAt(p);
  BuildIndex();
  return true;
}

}  // namespace tarvex::configs::data
