// Key-management server configurations of a cluster configuration.
#ifndef CONFIGS_DATA_KMS_CONFIG_H_
#define CONFIGS_DATA_KMS_CONFIG_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

using KmsServer = ClusterConfigProto_KMSConfig;

// Lookups by id go through the base class with IdKey, while names have no index here and are
// searched one by one.
class KmsConfig : public SubView<KmsServer, ByPosition<IdKey<KmsServer>>> {
 public:
  using SubView::SubView;
  void BuildIndex() { Reindex(); }

  std::vector<KmsServer*>& GetAllKmsConfig() { return protoVec_; }
  KmsServer* GetKmsConfigByID(int64_t id) const { return Find<IdKey<KmsServer>>(id); }
  // The first match wins. Null entries and servers without a name are skipped, so searching for an
  // empty name does not return a server whose name was left unset.
  KmsServer* GetKmsConfigByName(const std::string& name) const {
    for (KmsServer* k : protoVec_) {
      if (k != nullptr && k->has_name() && k->name() == name) return k;
    }
    return nullptr;
  }
  // The id index (id -> position).
  const std::unordered_map<int64_t, size_t>& KmsIdIdxMap() const { return Map<IdKey<KmsServer>>(); }
};

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_KMS_CONFIG_H_
