// QoS principals of a cluster configuration and the default principals,
// workloads and mappings a configuration gains after an upgrade.
#include <functional>
#include <memory>

#include "configs/data/cluster_config.h"
#include "glog/glog.h"
#include "glog/fmt.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {
namespace {

using P = ClusterConfigProto_QoSPrincipal;
using Weights = ClusterConfigProto_InitialQoSPrincipalWeights;
using Names = ClusterConfigProto_InitialQoSPrincipalNames;
using Workloads = ClusterConfigProto_InitialQoSPrincipalWorkloadNames;

struct Defaults {
  const ClusterConfigProto_DefaultQoSPrincipalNames& base;
  const Names& names;
  const Weights& weights;
  const Workloads& workloads;
};

// Attribute setters: written only while the field is absent.
#define SET_IF_ABSENT(p, field, v) \
  if (!(p)->has_##field()) (p)->set_##field(v)

struct Row {
  int64_t id;
  std::function<std::string(const Defaults&)> name;
  int32_t priority;
  std::function<int32_t(const Defaults&)> weight;
  std::function<std::string(const Defaults&)> workload;  // null: none
  bool workloadAlways;
  std::function<void(P*)> attributes;  // null: none
};

void TestDevAttrs(P* p, int minRequests) {
  SET_IF_ABSENT(p, seq_write_ssd_pct, 100);
  SET_IF_ABSENT(p, seq_write_zorrel_pct, 100);
  SET_IF_ABSENT(p, min_requests_executing, minRequests);
  SET_IF_ABSENT(p, is_external, true);
  p->set_num_prefetch_level(0);
  SET_IF_ABSENT(p, prefetch_threshold_num_files_in_dir, 3);
  SET_IF_ABSENT(p, qos_queue_slot_scaling_factor, 2);
  SET_IF_ABSENT(p, max_minion_reserve_size, 16777216);
}

void RestoreAttrs(P* p, int minRequests) {
  SET_IF_ABSENT(p, seq_write_ssd_pct, 100);
  SET_IF_ABSENT(p, seq_write_zorrel_pct, 100);
  SET_IF_ABSENT(p, min_requests_executing, minRequests);
  SET_IF_ABSENT(p, is_external, false);
  SET_IF_ABSENT(p, num_prefetch_level, 0);
  SET_IF_ABSENT(p, prefetch_threshold_num_files_in_dir, 3);
  SET_IF_ABSENT(p, qos_queue_slot_scaling_factor, 2);
  SET_IF_ABSENT(p, use_faa_for_read_ahead, true);
}

void SystemAttrs(P* p) {
  SET_IF_ABSENT(p, use_data_journaling, false);
  SET_IF_ABSENT(p, tiering_enabled, false);
}

void ZorrelAttrs(P* p, int seqSsd, bool seqZorrel) {
  SET_IF_ABSENT(p, seq_write_ssd_pct, seqSsd);
  if (seqZorrel) SET_IF_ABSENT(p, seq_write_zorrel_pct, 100);
  SET_IF_ABSENT(p, min_requests_executing, 10);
  SET_IF_ABSENT(p, write_io_size_seq_tier_threshold, 1048576);
  SET_IF_ABSENT(p, force_ec_inline_stripe_size, 1048576);
}

void SsdAttrs(P* p, int seqSsd) {
  SET_IF_ABSENT(p, always_use_ssd, true);
  SET_IF_ABSENT(p, random_write_ssd_pct, 100);
  SET_IF_ABSENT(p, seq_write_ssd_pct, seqSsd);
  SET_IF_ABSENT(p, random_write_zorrel_pct, 100);
  SET_IF_ABSENT(p, seq_write_zorrel_pct, 0);
}

const std::vector<Row>& DefaultRows() {
  using D = const Defaults&;
  constexpr int32_t kC = P::kCritical, kH = P::kHigh, kM = P::kMedium, kL = P::kLow;
  auto backupW = [](D d) { return d.weights.backup(); };
  auto testDevW = [](D d) { return d.weights.test_dev(); };
  auto backupWl = [](D d) { return d.workloads.backup(); };
  auto testDevWl = [](D d) { return d.workloads.test_dev(); };
  static const std::vector<Row> rows = {
      {0, [](D d) { return d.base.critical(); }, kC, [](D d) { return d.weights.default_weight(); }, nullptr, false,
       nullptr},
      {1, [](D d) { return d.base.high(); }, kH, [](D d) { return d.weights.default_weight(); }, nullptr, false,
       nullptr},
      {2, [](D d) { return d.base.medium(); }, kM, [](D d) { return d.weights.default_weight(); }, nullptr, false,
       nullptr},
      {3, [](D d) { return d.base.low(); }, kL, [](D d) { return d.weights.default_weight(); }, nullptr, false,
       nullptr},
      {4, [](D d) { return d.names.backup_high(); }, kH, backupW, backupWl, false,
       [](P* p) { SET_IF_ABSENT(p, is_external, true); }},
      {5, [](D d) { return d.names.backup_low(); }, kL, backupW, backupWl, false,
       [](P* p) { SET_IF_ABSENT(p, is_external, true); }},
      {6, [](D d) { return d.names.test_dev_high(); }, kH, testDevW, testDevWl, false,
       [](P* p) {
         TestDevAttrs(p, 10);
         SET_IF_ABSENT(p, should_populate_wcc_attribute, true);
       }},
      {7, [](D d) { return d.names.test_dev_low(); }, kL, testDevW, testDevWl, false, [](P* p) { TestDevAttrs(p, 5); }},
      {8, [](D d) { return d.names.calvex_high(); }, kH, [](D d) { return d.weights.calvex(); },
       [](D d) { return d.workloads.calvex(); }, true, [](P* p) { SET_IF_ABSENT(p, read_ahead_enabled, false); }},
      {9, [](D d) { return d.names.calvex_low(); }, kL, [](D d) { return d.weights.calvex(); },
       [](D d) { return d.workloads.calvex(); }, false, [](P* p) { SET_IF_ABSENT(p, read_ahead_enabled, false); }},
      {10, [](D d) { return d.names.morvane_high(); }, kH, [](D d) { return d.weights.morvane(); }, backupWl, false,
       nullptr},
      {11, [](D d) { return d.names.morvane_low(); }, kL, [](D d) { return d.weights.morvane(); }, backupWl, false,
       nullptr},
      {12, [](D d) { return d.names.morvane_ssd(); }, kH, [](D d) { return 2 * d.weights.morvane(); }, backupWl,
       false, [](P* p) { SsdAttrs(p, 100); }},
      {13, [](D d) { return d.names.system_critical(); }, kC, [](D d) { return d.weights.system(); }, nullptr, false,
       SystemAttrs},
      {14, [](D d) { return d.names.system_high(); }, kH, [](D d) { return d.weights.system(); }, nullptr, false,
       SystemAttrs},
      {15, [](D d) { return d.names.system_low(); }, kL, [](D d) { return d.weights.system(); }, nullptr, false,
       SystemAttrs},
      {16, [](D d) { return d.names.user_low(); }, kL, [](D d) { return d.weights.user_low(); }, nullptr, false,
       nullptr},
      {17, [](D d) { return d.names.vespin_high(); }, kH, [](D d) { return d.weights.vespin(); },
       [](D d) { return d.workloads.vespin(); }, false, nullptr},
      {18, [](D d) { return d.names.vespin_low(); }, kL, [](D d) { return d.weights.vespin(); },
       [](D d) { return d.workloads.vespin(); }, false, nullptr},
      {19, [](D d) { return d.names.filer_high(); }, kH, [](D d) { return d.weights.filer(); },
       [](D d) { return d.workloads.filer(); }, false, [](P* p) { SET_IF_ABSENT(p, view_snap_tree_min_fanout, 32); }},
      {20, [](D d) { return d.names.filer_low(); }, kL, [](D d) { return d.weights.filer(); },
       [](D d) { return d.workloads.filer(); }, false, [](P* p) { SET_IF_ABSENT(p, view_snap_tree_min_fanout, 32); }},
      {21, [](D d) { return d.names.zorrel_low(); }, kL, [](D d) { return d.weights.zorrel_low(); }, nullptr, false,
       [](P* p) { ZorrelAttrs(p, 0, false); }},
      {22, [](D d) { return d.names.zorrel_high(); }, kH, [](D d) { return d.weights.zorrel_high(); }, nullptr, false,
       [](P* p) { ZorrelAttrs(p, 100, true); }},
      {23, [](D d) { return d.names.backup_ssd(); }, kH, backupW, backupWl, false,
       [](P* p) {
         SET_IF_ABSENT(p, is_external, true);
         SsdAttrs(p, 0);
       }},
      {24, [](D d) { return d.names.backup_commvault(); }, kH, testDevW, backupWl, false,
       [](P* p) {
         SET_IF_ABSENT(p, seq_write_ssd_pct, 100);
         SET_IF_ABSENT(p, seq_write_zorrel_pct, 100);
         SET_IF_ABSENT(p, min_requests_executing, 10);
         SET_IF_ABSENT(p, is_external, true);
         SET_IF_ABSENT(p, app_marker_detection, ClusterConfigProto_QoSPrincipal::kCommvault);
       }},
      {25, [](D d) { return d.names.zorrel_sequential_dump(); }, kH, testDevW, testDevWl, false,
       [](P* p) {
         SET_IF_ABSENT(p, seq_write_ssd_pct, 100);
         SET_IF_ABSENT(p, seq_write_zorrel_pct, 100);
         SET_IF_ABSENT(p, min_requests_executing, 10);
         p->set_is_external(true);
         SET_IF_ABSENT(p, journal_downtier_enabled, true);
       }},
      {26, [](D d) { return d.names.restore_high(); }, kH, testDevW, testDevWl, false,
       [](P* p) {
         RestoreAttrs(p, 10);
         SET_IF_ABSENT(p, should_populate_wcc_attribute, true);
       }},
      {27, [](D d) { return d.names.restore_low(); }, kL, testDevW, testDevWl, false, [](P* p) { RestoreAttrs(p, 5); }},
      {28, [](D d) { return d.names.backup_all(); }, kH, backupW, backupWl, false,
       [](P* p) {
         if (!p->is_external()) p->set_is_external(true);
         SET_IF_ABSENT(p, use_all_tiers, true);
         SET_IF_ABSENT(p, zorrel_max_seq_io_size, 65536);
       }},
      {29, [](D d) { return d.names.cloud_low(); }, kL, [](D d) { return d.weights.cloud_low(); }, nullptr, false,
       nullptr},
      {30, [](D d) { return d.names.cloud_high(); }, kH, [](D d) { return d.weights.cloud_high(); }, nullptr, false,
       nullptr},
      {31, [](D d) { return d.names.cloud_critical(); }, kC, [](D d) { return d.weights.cloud_critical(); }, nullptr,
       false, nullptr},
      {32, [](D d) { return d.names.cloud_medium(); }, kM, [](D d) { return d.weights.cloud_medium(); }, nullptr,
       false, nullptr},
  };
  return rows;
}
#undef SET_IF_ABSENT

}  // namespace

ClusterConfigProto_QoSPrincipal* ClusterConfig::FindQoSPrincipalById(std::optional<int64_t> principalId) const {
  if (!principalId || !Proto) return nullptr;
  for (auto& e : *Proto->mutable_qos_principal_map()) {
    if (e.key() == *principalId) return e.has_value() ? e.mutable_value() : nullptr;
  }
  return nullptr;
}

ClusterConfigProto_QoSPrincipal* ClusterConfig::FindQoSPrincipalByName(const std::optional<std::string>& name) const {
  if (!name || !Proto) return nullptr;
  for (auto& e : *Proto->mutable_qos_principal_map()) {
    if (e.value().name() == *name) return e.has_value() ? e.mutable_value() : nullptr;
  }
  return nullptr;
}

int ClusterConfig::GetQoSPrincipalIndex(int64_t principalId) const {
  if (!Proto) return -1;
  for (int i = 0; i < Proto->qos_principal_map_size(); ++i) {
    if (Proto->qos_principal_map(i).key() == principalId) return i;
  }
  return -1;
}

QosPrincipalRef ClusterConfig::FindOrCreateQosPrincipal(int64_t id, const std::string& name, int32_t priority,
                                                        int32_t weight) const {
  if (P* found = FindQoSPrincipalById(id)) {
    if (found->name() != name) {
      glog::Infof("Default name for Qos principal with id: %d has been changed to %s.", id, name);
      found->set_name(name);
    }
    return {found, nullptr};
  }
  util::utils::DCheckNil(FindQoSPrincipalByName(name),
                         glog::Sprintf("Default Qos principal with name %s already exists.", name));
  auto made = std::make_unique<P>();
  made->set_id(id);
  made->set_name(name);
  made->set_priority(priority);
  made->set_weight(weight);
  P* p = made.get();
  return {p, std::move(made)};
}

void ClusterConfig::MaybeCreateDefaultQoSMappings() {
  ClusterConfigProto* m = Proto.get();
  Defaults d{m->default_qos_principal_names(), m->initial_qos_principal_names(), m->initial_qos_principal_weights(),
             m->initial_qos_principal_workload_names()};
  if (m->qos_principal_workload_vec_size() < 5) {
    glog::Info("Creating default QoSPrincipalWorkloads.");
    m->clear_qos_principal_workload_vec();
    for (const std::string& n : {d.workloads.backup(), d.workloads.test_dev(), d.workloads.calvex(),
                                 d.workloads.vespin(), d.workloads.filer()}) {
      m->add_qos_principal_workload_vec()->set_name(n);
    }
  }
  std::vector<QosPrincipalRef> working;
  for (const Row& row : DefaultRows()) {
    QosPrincipalRef ref = FindOrCreateQosPrincipal(row.id, row.name(d), row.priority, row.weight(d));
    if (row.workload && (row.workloadAlways || !ref.principal->has_workload_type())) {
      ref.principal->set_workload_type(row.workload(d));
    }
    if (row.attributes) row.attributes(ref.principal);
    working.push_back(std::move(ref));
  }
  struct MappingRow {
    int32_t type, priority;
    int64_t principal;
  };
  using C = ClusterConfigProto_QoSMapping_QoSContext;
  static const MappingRow kMappings[] = {
      {C::kMorvane, P::kHigh, 10}, {C::kMorvane, P::kLow, 11}, {C::kSystem, P::kCritical, 13},
      {C::kSystem, P::kHigh, 14},  {C::kSystem, P::kLow, 15},  {C::kUser, P::kLow, 16},
      {C::kZorrel, P::kLow, 21},   {C::kZorrel, P::kHigh, 22}, {C::kCloud, P::kLow, 29},
      {C::kCloud, P::kHigh, 30},   {C::kCloud, P::kCritical, 31}, {C::kCloud, P::kMedium, 32},
  };
  constexpr int64_t kDefaults = 33;
  auto file = [&](int64_t id) {
    auto* e = m->add_qos_principal_map();
    e->set_key(working[id].principal->id());
    if (working[id].owned) {
      e->set_allocated_value(working[id].owned.release());
    } else {
      e->mutable_value()->CopyFrom(*working[id].principal);
    }
  };
  if (m->qos_principal_map_size() == 0) {
    for (int64_t id = 0; id < kDefaults; ++id) file(id);
  } else {
    int64_t highest = -1;
    for (auto& e : *m->mutable_qos_principal_map()) {
      int64_t k = e.key();
      if (k < 0 || k >= kDefaults) continue;
      util::utils::DCheckEqual(static_cast<const P*>(e.has_value() ? e.mutable_value() : nullptr),
                               static_cast<const P*>(working[k].principal), std::string("Unexpected error occurred."));
      highest = std::max(highest, k);
    }
    for (int64_t id = highest + 1; id < kDefaults; ++id) file(id);
    int64_t count = 0;
    for (const auto& e : m->qos_principal_map()) {
      if (e.key() < 64) ++count;
    }
    util::utils::DCheckEqual(kDefaults, count,
                             glog::Sprintf("Number of qos principals %d is not same as number of default principals %d",
                                           count, kDefaults));
  }
  m->clear_qos_mapping_vec();
  for (const auto& r : kMappings) {
    auto* mapping = m->add_qos_mapping_vec();
    mapping->mutable_qos_context()->set_type(r.type);
    mapping->mutable_qos_context()->set_priority(r.priority);
    mapping->set_principal_id(r.principal);
  }
  glog::Info("Done creating default QoS mappings.");
}

}  // namespace tarvex::configs::data
