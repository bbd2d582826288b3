// Remote clusters of a cluster configuration, by cluster id and by the
// local interfaces they are bound to.
#ifndef CONFIGS_DATA_REMOTE_CLUSTERS_CONFIG_H_
#define CONFIGS_DATA_REMOTE_CLUSTERS_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

using RemoteCluster = ClusterConfigProto_RemoteCluster;

struct RemoteClusterIdKey {
  using Key = int64_t;
  template <class E>
  static void Keys(const RemoteCluster& r, E&& emit) { emit(r.cluster_id()); }
};
// Interface ids (as decimal text), the VLAN interface name and the
// interface group share one key space. The older interface fields are
// still read while configurations carry them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct RemoteClusterIfaceKey {
  using Key = std::string;
  using Value = size_t;
  template <class E>
  static void Keys(const RemoteCluster& r, E&& emit) {
    for (int64_t id : r.network_interface_id_vec()) emit(std::to_string(id));
    if (r.has_vlan_interface_name()) emit(r.vlan_interface_name());
    if (r.has_interface_group()) emit(r.interface_group());
  }
  static size_t ValueOf(const RemoteCluster&, size_t p) { return p; }
};
#pragma GCC diagnostic pop

class RemoteClustersConfig
    : public SubView<RemoteCluster, ByPosition<RemoteClusterIdKey>, ByList<RemoteClusterIfaceKey>> {
 public:
  using SubView::SubView;
  void BuildIndex() { Reindex(); }

  std::vector<RemoteCluster*>& GetAllRemoteClusters() { return protoVec_; }
  RemoteCluster* GetRemoteCluster(int64_t clusterId) const { return Find<RemoteClusterIdKey>(clusterId); }
  RemoteCluster* GetRemoteClusterByName(const std::string& name) const;
  std::vector<RemoteCluster*> GetRemoteClustersByIfaceName(const std::string& key) const;
  void UpdateRemoteCluster(RemoteCluster* rc);
  void UpdateRemoteCluster(std::unique_ptr<RemoteCluster> rc);
  bool DeleteRemoteCluster(int64_t clusterId);
  std::vector<std::string> GetAllEndpoints(int64_t clusterId) const;
};

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_REMOTE_CLUSTERS_CONFIG_H_
