/*
 * Turns the catalogue's constant rows into protobuf records: upgrade records, hardware records and
 * the version lists that the hardware records refer to by index. Each accessor builds its whole
 * table on the first call, inside a static initialiser, and then returns the same never-freed
 * object, so references into it stay valid. Upgrade lists grow from a base row's list, while
 * HardwareCompatibilityRecords draws its versions from CompatVersionList.
 */
#include "pellix/plimb/compat_matrix.h"

#include <string>

#include "configs/cluster_config.pb.h"
#include "util/hal/hardware_common.h"

namespace util::hal {

// Row constants are positions, so a row added or dropped in the data must be matched here before
// the build passes.
static_assert(kUpgradeRows.size() == 107, "107 upgrade records");
static_assert(kCompatRows.size() == 156, "156 hardware records");
static_assert(kHwCompatGroup_All.size() == 119 && kHwCompatGroup_Tarvex.size() == 49, "group sizes");

namespace {

std::vector<std::string> Texts(std::span<const std::string_view> v) { return {v.begin(), v.end()}; }
std::vector<std::string> Texts(List<Text> v) { return {v.begin(), v.end()}; }

// A record's list: a copy of its base record's list (or its fixed list),
// then its own tags.
const std::vector<std::string>& UpgradeList(int row, std::vector<std::vector<std::string>>& memo,
                                            std::vector<bool>& done) {
  // memo is sized for all rows beforehand, so the recursion never reallocates it and the returned
  // references hold. Base rows may stand anywhere, but a chain of them must end in a row with a
  // negative Base.
  if (done[row]) return memo[row];
  const auto& r = kUpgradeRows[row];
  std::vector<std::string> list = r.Base >= 0 ? copyStrs(UpgradeList(r.Base, memo, done)) : Texts(r.Fixed);
  for (auto t : r.Add) list.push_back(std::string(t));
  memo[row] = std::move(list);
  done[row] = true;
  return memo[row];
}

}  // namespace

const std::vector<UpgradeCompatibility>& UpgradeCompatibilityRecords() {
  static const auto* records = [] {
    std::vector<std::vector<std::string>> memo(kUpgradeRows.size());
    std::vector<bool> done(kUpgradeRows.size());
    auto* v = new std::vector<UpgradeCompatibility>();
    for (size_t i = 0; i < kUpgradeRows.size(); ++i) {
      const auto& r = kUpgradeRows[i];
      UpgradeCompatibility u;
      u.set_upgrade_version(std::string(r.Tag));
      for (const auto& t : UpgradeList(static_cast<int>(i), memo, done)) u.add_compatible_versions_vec(t);
      for (int64_t s : r.Services) {
        u.add_stop_the_world_service_vec(tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_Name(
            static_cast<tarvex::configs::ClusterConfigProto_Bulletin_ServiceName>(s)));
      }
      // Left unset when empty, so has_stop_the_world_source_version_constraints() stays false.
      if (!r.Constraint.empty()) u.set_stop_the_world_source_version_constraints(std::string(r.Constraint));
      v->push_back(std::move(u));
    }
    return v;
  }();
  return *records;
}

const std::vector<std::string>& CompatVersionList(int row) {
  static const auto* lists = [] {
    auto* v = new std::vector<std::vector<std::string>>();
    for (const auto& r : kVersionListRows) {
      std::vector<std::string> list;
      if (r.Form == "all") {
        list = Texts(AllVersionStrings());
      } else {
        // The constraint names the versions to drop: ">=1.0, <7.1" removes that range and keeps
        // the rest.
        list = getAllVersionsExcept(getVersions(std::string(r.Constraint)));
        if (r.Form == "ucs") {
          list = copyStrs(list);
          for (auto t : r.Extra) list.push_back(std::string(t));
        }
      }
      v->push_back(std::move(list));
    }
    return v;
  }();
  // at() throws std::out_of_range for a bad row.
  return lists->at(row);
}

const std::vector<HardwareCompatibility>& HardwareCompatibilityRecords() {
  static const auto* records = [] {
    auto* v = new std::vector<HardwareCompatibility>();
    for (const auto& r : kCompatRows) {
      HardwareCompatibility h;
      h.set_hardware_model(std::string(r.HardwareModel));
      for (const auto& t : CompatVersionList(r.Versions)) h.add_compatible_versions_vec(t);
      // A SelfOnly row's Models are ignored.
      if (r.SelfOnly) {
        h.add_compatible_hardware_models_vec(std::string(r.HardwareModel));
      } else {
        for (auto m : r.Models) h.add_compatible_hardware_models_vec(std::string(m));
      }
      v->push_back(std::move(h));
    }
    return v;
  }();
  return *records;
}

}  // namespace util::hal
