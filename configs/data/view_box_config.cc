/*
 * Builds and queries a view over the storage domains of a cluster configuration message.
 * Construction and updates end in BuildIndex, which first merges vault tenants into the domain
 * records themselves and then refills the id, partition and tenant maps from the list. Lookups by
 * id, partition and tenant read those maps, while lookup by name walks the list and compares
 * folded names. A key field changed through a returned pointer therefore stays filed under its old
 * key until BuildIndex runs again.
 */
#include "configs/data/view_box_config.h"

#include <locale.h>
#include <wctype.h>

#include <unordered_map>
#include <unordered_set>

#include "glog/glog.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace tarvex::configs::data {
namespace {

bool Hidden(const ViewBox& vb) {
  return (vb.has_calvex_internal() && vb.calvex_internal()) || (vb.has_lanthor_internal() && vb.lanthor_internal());
}
bool MarkedForRemoval(const ViewBox& vb) {
  return vb.has_removal_state() && vb.removal_state().status() != ClusterConfigProto_RemovalState::kDontRemove;
}

// Simple case folding of one code point: through the C.UTF-8 locale's case
// tables when the system has it, else for ASCII, Latin-1, Greek and
// Cyrillic capitals only. Stray bytes (above 0x10FFFF) fold to themselves.
char32_t FoldRune(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (c >= 0x110000) return c;
  if (utf8 != nullptr) {
    // Going up before coming down joins small letters that share a capital: U+03C2 and U+03C3 both
    // rise to U+03A3 and come down to U+03C3.
    return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), utf8), utf8));
  }
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign amid the capitals; adding 32 would turn it into the division
  // sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::u32string Fold(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // Tests the bounds first, so a sequence cut off by the end of the string falls through to the
    // stray-byte branch.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && c < 0xF8 && cont(1) && cont(2) && cont(3)) {
      n = 4;
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
      n = 3;
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    } else if (c >= 0xC0 && c < 0xE0 && cont(1)) {
      n = 2;
      // For example, C5 81 gives (0x05 << 6) | 0x01 = 0x141.
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    } else if (c >= 0x80) {
      // A lone 0xE9 becomes 0x1100E9, so it cannot match a properly encoded U+00E9.
      cp = 0x110000 + c;  // a stray byte
    }
    out.push_back(FoldRune(cp));
    i += n;
  }
  return out;
}

}  // namespace

ViewBoxesConfig::ViewBoxesConfig(ClusterConfigProto* cluster)
    : SubView(cluster ? cluster->mutable_view_box_vec() : nullptr), clusterProto_(cluster) {
  BuildIndex();
}

ViewBoxesConfig::ViewBoxesConfig() : ownProto_(std::make_unique<ClusterConfigProto>()) {
  clusterProto_ = ownProto_.get();
  BuildIndex();
}

std::shared_ptr<ViewBoxesConfig> NewViewBoxesConfig(ClusterConfigProto* cluster) {
  return std::make_shared<ViewBoxesConfig>(cluster);
}

// Gathers each vault's tenants under the cloud domains it lists, then adds them to the storage
// domains with that cloud_domain_id. Dropping duplicates keeps repeated runs from growing the
// field. Tenants are only added here: one later taken off a vault stays on the domain.
void ViewBoxesConfig::updateStorageDomainTenantVec() {
  if (clusterProto_ == nullptr) return;
  std::unordered_map<int64_t, std::vector<std::string>> tenants;
  for (const auto& vault : clusterProto_->vault_vec()) {
    for (const auto& cd : vault.cloud_domain_vec()) {
      auto& list = tenants[cd.domain_id()];
      list.insert(list.end(), vault.tenant_id_vec().begin(), vault.tenant_id_vec().end());
    }
  }
  for (ViewBox* vb : protoVec_) {
    if (vb == nullptr || !vb->has_cloud_domain_id()) continue;
    std::vector<std::string> all(vb->tenant_id_vec().begin(), vb->tenant_id_vec().end());
    auto it = tenants.find(vb->cloud_domain_id());
    if (it != tenants.end()) all.insert(all.end(), it->second.begin(), it->second.end());
    all = util::utils::RemoveDuplicateStrings(all);
    vb->clear_tenant_id_vec();
    for (auto& t : all) vb->add_tenant_id_vec(std::move(t));
  }
}

// The merge has to come first, because the tenant index reads tenant_id_vec; a domain whose
// tenants come only from a vault would otherwise be filed under the empty key.
void ViewBoxesConfig::BuildIndex() {
  updateStorageDomainTenantVec();
  Reindex();
}

ViewBox* ViewBoxesConfig::GetViewBoxByName(const std::string& name) const {
  std::u32string want = Fold(name);
  for (ViewBox* vb : protoVec_) {
    if (vb != nullptr && Fold(vb->name()) == want) return vb;
  }
  return nullptr;
}

void ViewBoxesConfig::UpdateViewBox(ViewBox* vb) {
  if (vb == nullptr) util::utils::RaiseFatal("UpdateViewBox: proto is nil");
  ReplaceOrAppend<IdKey<ViewBox>>(vb);
  BuildIndex();
}

void ViewBoxesConfig::UpdateViewBox(std::unique_ptr<ViewBox> vb) {
  if (vb == nullptr) util::utils::RaiseFatal("UpdateViewBox: proto is nil");
  UpdateViewBox(Adopt(std::move(vb)));
}

// Positions are looked up in the indexes as they were before the call, which holds because
// replacing and appending shift no entry. Two records sharing an id new to the view are both
// appended.
void ViewBoxesConfig::UpdateViewBoxList(const std::vector<ViewBox*>& list) {
  if (list.empty()) util::utils::RaiseFatal("UpdateViewBox: protolist is empty");
  for (ViewBox* vb : list) {
    if (vb == nullptr) continue;
    ReplaceOrAppend<IdKey<ViewBox>>(vb);
  }
  BuildIndex();
}

std::vector<int64_t> ViewBoxesConfig::GetIdsOfViewBoxesInClusterPartition(int64_t partitionId,
                                                                          bool includeMarkedForRemoval,
                                                                          bool includeHidden) const {
  const auto& ids = List<ViewBoxPartitionKey>(partitionId);
  if (includeMarkedForRemoval && includeHidden) return ids;
  std::vector<int64_t> out;
  for (int64_t id : ids) {
    const ViewBox* vb = GetViewBox(id);
    // Both indexes are filled in the same walk, so a miss means the list was changed since then
    // without BuildIndex.
    if (vb == nullptr) {
      std::string text = "Failed to find the proto of view box having id: " + std::to_string(id);
      glog::Error(text);
      util::utils::RaiseFatal(text);
    }
    if (!includeMarkedForRemoval && MarkedForRemoval(*vb)) continue;
    if (!includeHidden && Hidden(*vb)) continue;
    out.push_back(id);
  }
  return out;
}

std::vector<std::string> ViewBoxesConfig::GetNamesOfViewBoxesInClusterPartition(int64_t partitionId,
                                                                                bool includeMarkedForRemoval,
                                                                                bool includeHidden) const {
  std::vector<std::string> names;
  for (int64_t id : GetIdsOfViewBoxesInClusterPartition(partitionId, includeMarkedForRemoval, includeHidden)) {
    const ViewBox* vb = GetViewBox(id);
    names.push_back(vb ? vb->name() : "");
  }
  return names;
}

std::vector<ViewBox*> ViewBoxesConfig::GetAllViewBoxesForTenant(const std::string& tenantId) const {
  std::vector<ViewBox*> out;
  for (int64_t id : List<ViewBoxTenantKey>(tenantId)) out.push_back(GetViewBox(id));
  return out;
}

// Matches by prefix, so "org1/" also takes in "org1/a/", and an empty tenantId takes every key. A
// domain filed under several matching tenants is listed once, and the order is that of a hash map,
// hence unspecified.
std::vector<ViewBox*> ViewBoxesConfig::GetAllViewBoxesForTenantHierarchy(const std::string& tenantId) const {
  std::vector<ViewBox*> out;
  std::unordered_set<int64_t> taken;
  for (const auto& [key, ids] : Map<ViewBoxTenantKey>()) {
    bool match = tenantId.empty() || (!key.empty() && key.compare(0, tenantId.size(), tenantId) == 0 &&
                                      key.size() >= tenantId.size());
    if (!match) continue;
    for (int64_t id : ids) {
      if (taken.insert(id).second) out.push_back(GetViewBox(id));
    }
  }
  return out;
}

std::vector<int64_t> ViewBoxesConfig::GetViewBoxIdsForTenantHierarchy(
    const std::optional<std::string>& tenantId) const {
  std::vector<int64_t> ids;
  for (const ViewBox* vb : GetAllViewBoxesForTenantHierarchy(tenantId.value_or(""))) {
    if (vb != nullptr) ids.push_back(vb->id());
  }
  return ids;
}

}  // namespace tarvex::configs::data
