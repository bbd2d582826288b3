// Storage tier defaults and lookup.
#include "configs/data/cluster_config.h"
#include "configs/data/flags.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {
namespace {

constexpr const char* kTierNames[] = {"PCIeSSD", "SATA-SSD", "SATA-HDD", "CLOUD", "RESERVED"};

}  // namespace

std::string ConvertDiskTypeToString(DiskType t) {
  if (t < 0 || t > 4) util::utils::RaiseFatal("Invalid disk type.");
  return kTierNames[t];
}

void addStorageTier(const ClusterConfigProto& m, DiskType t, bool enableSoftwareEncryption,
                    bool enableHardwareEncryption, bool hardwareEncryptionCapability,
                    std::vector<StorageTier>* tiers) {
  StorageTier tier;
  tier.set_name(ConvertDiskTypeToString(t));
  for (const auto& old : m.storage_tier_vec()) {
    if (old.name() == tier.name()) tier.CopyFrom(old);
  }
  constexpr int32_t kStrong = ClusterConfigProto::kEncryptionStrong;
  switch (t) {
    case 0:
    case 1:
      tier.set_disk_bandwidth_mbps(750);
      if (!tier.has_tier_rebalance_delay_secs()) tier.set_tier_rebalance_delay_secs(900);
      break;
    case 2:
      if (!tier.has_tier_rebalance_delay_secs()) tier.set_tier_rebalance_delay_secs(900);
      if (!tier.has_down_waterfall_threshold_pct()) tier.set_down_waterfall_threshold_pct(80);
      break;
    case 3:
      tier.set_content_modification_allowed(false);
      tier.set_self_fault_tolerant(true);
      tier.set_all_nodes_reachable(true);
      tier.set_disks_in_vaults(true);
      tier.set_admission_control_threshold(static_cast<int32_t>(*Flags().cloud_tier_admission_control_threshold));
      break;
    default:
      break;
  }
  if (t <= 2) {
    if (hardwareEncryptionCapability) tier.set_hardware_encryption_capability(kStrong);
    if (enableHardwareEncryption && hardwareEncryptionCapability) {
      tier.set_hardware_encryption_level(kStrong);
      tier.set_min_encryption_level(kStrong);
      tier.set_allow_double_encryption(true);
    }
  }
  if (enableSoftwareEncryption || t == 3) tier.set_min_encryption_level(kStrong);
  tiers->push_back(std::move(tier));
}

void ClusterConfig::InitializeStorageTierInfo(bool enableSoftwareEncryption, bool enableHardwareEncryption,
                                              bool hardwareEncryptionCapability) {
  ClusterConfigProto* m = Proto.get();
  std::vector<StorageTier> tiers;
  for (DiskType t = 0; t <= 3; ++t) {
    addStorageTier(*m, t, enableSoftwareEncryption, enableHardwareEncryption, hardwareEncryptionCapability, &tiers);
  }
  m->clear_storage_tier_vec();
  for (auto& t : tiers) *m->add_storage_tier_vec() = std::move(t);
  // The old tier records are gone: the tier map follows the new ones.
  storageTierMap_.clear();
  for (auto& t : *m->mutable_storage_tier_vec()) storageTierMap_[t.name()] = &t;

  auto fill = [](google::protobuf::RepeatedField<int32_t>* f, std::initializer_list<int32_t> v) {
    if (f->empty()) f->Add(v.begin(), v.end());
  };
  fill(m->mutable_wendle_storage_tier_vec(), {0, 1});
  fill(m->mutable_zorrel_storage_tier_vec(), {0, 1});
  fill(m->mutable_zorrel_downtier_storage_tier_vec(), {2});
  fill(m->mutable_rindle_storage_tier_vec(), {0, 1});
  if (m->rindle_slower_storage_tier_vec_size() != 3) {
    m->clear_rindle_slower_storage_tier_vec();
    fill(m->mutable_rindle_slower_storage_tier_vec(), {2, 1, 0});
  }
  fill(m->mutable_hollin_storage_tier_vec(), {2, 1, 0});
  fill(m->mutable_hollin_wal_storage_tier_vec(), {0, 1});
  fill(m->mutable_calvex_storage_tier_vec(), {0, 1, 2});
  fill(m->mutable_kelvo_storage_tier_vec(), {2, 1, 0});
  if (*Flags().ospryn_prefer_ssd_tier) {
    fill(m->mutable_ospryn_storage_tier_vec(), {0, 1, 2});
  } else {
    fill(m->mutable_ospryn_storage_tier_vec(), {2, 1, 0});
  }
  fill(m->mutable_sequential_storage_tier_vec(), {2, 1, 0});
  fill(m->mutable_gorsk_agent_storage_tier_vec(), {2, 1, 0});
  fill(m->mutable_cloud_chunk_repo_storage_tier_vec(), {2, 1, 0});
#pragma GCC diagnostic push
// Deprecated field: older configurations still read the old index.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!m->has_sequential_io_preference_index()) m->set_sequential_io_preference_index(2);
#pragma GCC diagnostic pop
}

google::protobuf::RepeatedPtrField<StorageTier>* ClusterConfig::GetStorageTiers() const {
  if (!Proto) util::utils::RaiseFatal("Config proto is nil");
  return Proto->mutable_storage_tier_vec();
}

StorageTier* ClusterConfig::GetStorageTierByDiskType(DiskType t) const {
  auto* tiers = GetStorageTiers();  // a missing message is reported before a bad type
  const std::string name = ConvertDiskTypeToString(t);
  for (auto& tier : *tiers) {
    if (tier.name() == name) return &tier;
  }
  return nullptr;
}

}  // namespace tarvex::configs::data
