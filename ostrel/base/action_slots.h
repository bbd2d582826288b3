// How many slots of the storage service's QoS queue one background action
// of each kind occupies. Stateless; each call reads the current flags (see
// flags.def) once. Any thread.
#pragma once

#include "ostrel/base/flags.h"

namespace tarvex::ostrel {

// Chunk-count actions: chunks / per-slot flag, capped at
// ostrel_hollin_max_slots_per_request, at least 2 (chunk deletes: 1).
int GetDeleteChunksNumActionSlots(int num_chunks);
int GetMigrateNumActionSlots(int num_chunks);
int GetShuffleNumActionSlots(int num_chunks);
int GetMorphBricksNumActionSlots(int num_chunks);
// 2 when not 'counted', else GetShuffleNumActionSlots.
int GetChunkFileFixerNumActionSlots(int num_chunks, bool counted);
// GetChunkFileFixerNumActionSlots capped at the per-request maximum.
int GetFixChunkFileContainerActionSlots(int num_chunks, bool counted);
inline int GetCloudSpillNumActionSlots() { return 1; }
inline int GetUpdateChunkFileListPinSecsNumActionSlots() { return 1; }
inline int GetDeleteChunkFileContainerActionSlots() { return 1; }

// One flag each, unchanged.
inline int GetSnapTreeAdjustRefcountNumActionSlots() { return FLAGS_hollin_adjust_node_refcount_action_slots; }
inline int GetNumFreeBlobByteRangeActionSlots() { return FLAGS_hollin_free_blob_byte_action_slots; }
inline int GetFixEntityHandleActionSlots() { return FLAGS_hollin_fix_entity_handle_action_slots; }
inline int GetGarbageCollectOrphanEntityActionSlots() { return FLAGS_hollin_garbage_collect_orphan_entity_action_slots; }
inline int GetFixUserQuotaUsageSnapTreeActionSlots() { return FLAGS_hollin_fix_quota_usage_action_slots; }
inline int GetDeleteUserQuotaUsageSnapTreeActionSlots() { return FLAGS_hollin_delete_quota_usage_action_slots; }
// The same flag as the user-quota fix.
inline int GetFixDirQuotaSnapTreeActionSlots() { return FLAGS_hollin_fix_quota_usage_action_slots; }
inline int GetSnapTreeDedupNumActionSlots() { return FLAGS_hollin_snap_tree_dedup_action_slots; }
inline int GetConvertToMegachunkNumActionSlots() { return FLAGS_hollin_convert_to_megachunk_action_slots; }
inline int GetDeleteExpiredSmbSessionActionSlots() { return FLAGS_hollin_delete_expired_smb_session_action_slots; }
inline int GetShadowCopySetContextCleanupActionSlots() { return FLAGS_hollin_shadow_copy_set_context_cleanup_action_slots; }
inline int GetNFSv4CleanupActionSlots() { return FLAGS_hollin_nfs4_cleanup_action_slots; }
inline int GetAsyncEntityDeleteActionSlots() { return FLAGS_hollin_async_entity_delete_action_slots; }
inline int GetDeleteCloudChunksActionSlots() { return FLAGS_hollin_delete_cloud_chunks_action_slots; }
inline int GetDeleteCloudNodesActionSlots() { return FLAGS_hollin_delete_cloud_nodes_action_slots; }
inline int GetFixCloudChunkFilesActionSlots() { return FLAGS_hollin_fix_cloud_chunk_file_action_slots; }
inline int GetLCMCloudChunkFilesActionSlots() { return FLAGS_hollin_lcm_cloud_chunk_file_action_slots; }
inline int GetFrimbleFixChunkLocationActionSlots() { return FLAGS_hollin_frimble_fix_chunk_location_action_slots; }
inline int GetFrimbleDeleteStubViewsActionSlots() { return FLAGS_hollin_frimble_delete_stub_view_action_slots; }
inline int GetFrimbleRetireArchiveActionSlots() { return FLAGS_hollin_frimble_retire_archive_action_slots; }
inline int GetFrimbleDirectArchiveFilesGCActionSlots() { return FLAGS_hollin_frimble_direct_archive_files_gc_action_slots; }
inline int GetFrimbleCleanSnapTreeNodesActionSlots() { return FLAGS_hollin_frimble_clean_snap_tree_nodes_action_slots; }
inline int GetFixViewMetadataActionSlots() { return FLAGS_hollin_fix_view_metadata_action_slots; }
inline int GetDeleteViewActionSlots() { return FLAGS_hollin_delete_view_action_slots; }
inline int GetS3CompositeActionSlots() { return FLAGS_ostrel_s3_composite_action_slots; }
inline int GetCloudChunkFileValidationActionSlots() { return FLAGS_hollin_validate_cloud_chunk_file_action_slots; }
inline int GetArchiveMetadataGCActionSlots() { return FLAGS_hollin_archive_metadata_gc_action_slots; }

}  // namespace tarvex::ostrel
