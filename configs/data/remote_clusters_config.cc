#include "configs/data/remote_clusters_config.h"

#include "util/utils/setup.h"

namespace tarvex::configs::data {

RemoteCluster* RemoteClustersConfig::GetRemoteClusterByName(const std::string& name) const {
  for (RemoteCluster* r : protoVec_) {
    if (r != nullptr && r->has_name() && r->name() == name) return r;
  }
  return nullptr;
}

std::vector<RemoteCluster*> RemoteClustersConfig::GetRemoteClustersByIfaceName(const std::string& key) const {
  std::vector<RemoteCluster*> out;
  for (size_t p : List<RemoteClusterIfaceKey>(key)) {
    if (p < protoVec_.size()) out.push_back(protoVec_[p]);
  }
  return out;
}

void RemoteClustersConfig::UpdateRemoteCluster(RemoteCluster* rc) {
  if (rc == nullptr) util::utils::RaiseFatal("UpdateRemoteCluster: proto is nil");
  ReplaceOrAppend<RemoteClusterIdKey>(rc);
  BuildIndex();
}

void RemoteClustersConfig::UpdateRemoteCluster(std::unique_ptr<RemoteCluster> rc) {
  if (rc == nullptr) util::utils::RaiseFatal("UpdateRemoteCluster: proto is nil");
  UpdateRemoteCluster(Adopt(std::move(rc)));
}

bool RemoteClustersConfig::DeleteRemoteCluster(int64_t clusterId) {
  auto [p, ok] = Position<RemoteClusterIdKey>(clusterId);
  if (!ok) return false;
  EraseAt(p);
  BuildIndex();
  return true;
}

std::vector<std::string> RemoteClustersConfig::GetAllEndpoints(int64_t clusterId) const {
  std::vector<std::string> out;
  const RemoteCluster* r = GetRemoteCluster(clusterId);
  if (r == nullptr) return out;
  for (const auto& e : r->proxy_endpt_vec()) out.push_back(e.ip());
  for (const auto& e : r->cluster_endpoints()) out.push_back(e);
  return out;
}

}  // namespace tarvex::configs::data
