// Marking the storage service's legacy cluster features ready once every
// node runs a version that supports them (after an upgrade). Any thread:
// the enabler only queues the markings on its own executor, in order, and
// they happen after the call returns. The enabler's checks stop the process
// for a name that is no boolean legacy feature and in read-only mode.
#pragma once

#include <array>
#include <memory>
#include <string_view>

namespace tarvex::pellix {
class FeatureEnabler;
}  // namespace tarvex::pellix

namespace tarvex::ostrel {

// In marking order. Adding a legacy feature of the storage service to the
// feature list means adding its name here.
inline constexpr std::array<std::string_view, 34> kPostUpgradeReadyFeatures = {
    "ostrel_enable_zstd_compression_algorithm",
    "ostrel_vespin_enable_case_insensitive_view_support",
    "ostrel_vespin_slave_end_transmit_op_during_blackout",
    "frimble_bandwidth_throttling_supported",
    "frimble_quota_snap_tree_supported",
    "ostrel_vespin_enable_user_quota_replication_support",
    "ostrel_vespin_replicate_tarvex_internal_namespace",
    "ostrel_vespin_enable_special_files_support",
    "frimble_abort_object_upload_supported",
    "ostrel_snap_fs_enable_variable_sized_mega_file_subfiles",
    "ostrel_s3_objects_with_conflicting_path_supported_ready",
    "frimble_restore_objects_manager_supported",
    "ostrel_snaptree_deduplication_supported",
    "frimble_brick_level_dedup_supported",
    "ostrel_vespin_max_owner_tree_id_diff_supported",
    "ostrel_zorrel_enable_multiple_ssd_support",
    "frimble_parallel_file_restores_supported",
    "ostrel_vespin_ping_remote_cluster_ready",
    "frimble_skip_unchanged_snap_tree_branches_for_incremental_archives",
    "ostrel_vespin_enable_rsync_snap_tree_diff_protocol",
    "ostrel_vespin_encrypt_handshake_support",
    "frimble_bld_orphan_node_problem_fixed",
    "frimble_use_node_location_as_key",
    "frimble_skip_objects_finalization",
    "frimble_direct_archive_gc_jobs_enabled",
    "ostrel_vespin_enable_dir_quota_replication_support",
    "wrenlow_supports_encryption_using_kek",
    "frimble_direct_archive_unified_view_supported",
    "frimble_archive_object_order_restore_ready",
    "frimble_view_snaptree_object_type_supported",
    "direct_archive_compression_encryption_enabled",
    "ostrel_vespin_enable_snap_tree_diff_for_s3_views",
    "frimble_forever_incremental_archives_supported",
    "frimble_adapter_throttler_enabled",
};

// Asks the enabler to mark each feature above ready, in order.
void MarkFeatureReadyPostUpgrade(const std::shared_ptr<pellix::FeatureEnabler>& enabler);

}  // namespace tarvex::ostrel
