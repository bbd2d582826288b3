// Storage domains of a cluster configuration, by id, partition and tenant.
#ifndef CONFIGS_DATA_VIEW_BOX_CONFIG_H_
#define CONFIGS_DATA_VIEW_BOX_CONFIG_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

using ViewBox = ClusterConfigProto_ViewBox;

// The index holds ids rather than positions or pointers, so a reader gets to the record through
// GetViewBox, which needs the id index to be current.
struct ViewBoxPartitionKey {
  using Key = int64_t;
  using Value = int64_t;
  template <class E>
  static void Keys(const ViewBox& r, E&& emit) { emit(r.cluster_partition_id()); }
  static int64_t ValueOf(const ViewBox& r, size_t) { return r.id(); }
};
// Each tenant of the storage domain; one without tenants files under "".
struct ViewBoxTenantKey {
  using Key = std::string;
  using Value = int64_t;
  template <class E>
  static void Keys(const ViewBox& r, E&& emit) {
    // The loop below emits nothing for an empty field, so such a domain gets exactly this one key.
    if (r.tenant_id_vec_size() == 0) emit(std::string());
    for (const auto& t : r.tenant_id_vec()) emit(t);
  }
  static int64_t ValueOf(const ViewBox& r, size_t) { return r.id(); }
};

class ViewBoxesConfig
    : public SubView<ViewBox, ByPosition<IdKey<ViewBox>>, ByList<ViewBoxPartitionKey>, ByList<ViewBoxTenantKey>> {
 public:
  // Over the message's storage domains (none for an absent message).
  explicit ViewBoxesConfig(ClusterConfigProto* cluster);
  // Over a message of its own, empty.
  ViewBoxesConfig();

  void BuildIndex();
  ClusterConfigProto* ClusterProto() const { return clusterProto_; }

  // This is the view's own list. After adding or erasing through it, call BuildIndex: ids map to
  // positions, and an erase shifts the later ones.
  std::vector<ViewBox*>& GetAllViewBoxes() { return protoVec_; }
  ViewBox* GetViewBox(int64_t id) const { return Find<IdKey<ViewBox>>(id); }
  // Names compare without regard to case.
  ViewBox* GetViewBoxByName(const std::string& name) const;
  // Keeps only the pointer, so the caller must keep the record alive; the unique_ptr form hands it
  // to the view instead.
  void UpdateViewBox(ViewBox* vb);
  void UpdateViewBox(std::unique_ptr<ViewBox> vb);
  void UpdateViewBoxList(const std::vector<ViewBox*>& list);
  std::vector<int64_t> GetIdsOfViewBoxesInClusterPartition(int64_t partitionId, bool includeMarkedForRemoval,
                                                           bool includeHidden) const;
  std::vector<std::string> GetNamesOfViewBoxesInClusterPartition(int64_t partitionId,
                                                                 bool includeMarkedForRemoval,
                                                                 bool includeHidden) const;
  // Returns the index's own list, which the next BuildIndex invalidates. No value and "" both ask
  // for the domains without tenants, whereas GetViewBoxIdsForTenantHierarchy answers them with
  // every domain.
  const std::vector<int64_t>& GetViewBoxIdsForTenant(const std::optional<std::string>& tenantId) const {
    return List<ViewBoxTenantKey>(tenantId.value_or(""));
  }
  std::vector<ViewBox*> GetAllViewBoxesForTenant(const std::string& tenantId) const;
  std::vector<ViewBox*> GetAllViewBoxesForTenantHierarchy(const std::string& tenantId) const;
  std::vector<int64_t> GetViewBoxIdsForTenantHierarchy(const std::optional<std::string>& tenantId) const;

 private:
  void updateStorageDomainTenantVec();

  // Set by the default constructor alone, and clusterProto_ then points at it. Otherwise the
  // message belongs to the caller and has to outlive the view.
  std::unique_ptr<ClusterConfigProto> ownProto_;
  ClusterConfigProto* clusterProto_ = nullptr;
};

std::shared_ptr<ViewBoxesConfig> NewViewBoxesConfig(ClusterConfigProto* cluster);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_VIEW_BOX_CONFIG_H_
