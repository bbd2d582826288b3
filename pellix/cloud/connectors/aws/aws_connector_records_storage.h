// Argument and result records of the EBS volume, snapshot, direct block and
// KMS operations of the AWS connector.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_STORAGE_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_STORAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ebs_call_records.h"
#include "pellix/cloud/connectors/aws/ec2_call_records.h"
#include "pellix/cloud/connectors/aws/kms_call_records.h"

namespace tarvex::pellix::cloud::aws::records {

// ---- EBS volumes, snapshots and KMS aliases.

enum class EBSSnapshotState : int32_t {
  kPending = 0,
  kComplete = 1,
  kError = 2,
  kNotSet = 3,
  kUnknown = 4,
};

enum class ImportSnapshotTaskStatus : int32_t {
  kCompleted = 0,
  kActive = 1,
  kDeleting = 2,
  kDeleted = 3,
  kError = 4,
};

// One EBS snapshot.
struct EBSSnapshot {
  std::string snapshot_id;
  std::string volume_id;
  int32_t volume_size_gib = 0;
  // -1 when AWS gives no number.
  int32_t progress_pct = -1;
  int64_t start_time_msecs = -1;
  std::string start_time;
  EBSSnapshotState state = EBSSnapshotState::kNotSet;
  std::string state_message;
  std::vector<Tag> tags;
};

struct CreateEBSSnapshotResult {
  std::string snapshot_id;
  int32_t volume_size_gib = 0;
  // From the operation's start until the snapshot was seen completed; set
  // only when the operation waited.
  int64_t duration_usecs = 0;
};

struct FetchEBSSnapshotsResult {
  std::vector<EBSSnapshot> snapshot_vec;
};

struct GetEBSSnapshotStatusResult {
  EBSSnapshot snapshot;
};

struct CreateEBSVolumeResult {
  std::string volume_id;
  int32_t volume_size_gib = 0;
};

struct DescribeEBSVolumesResult {
  std::unordered_map<std::string, BlockDeviceMapping> volume_map;
};

struct GetImportSnapshotTaskStatusResult {
  std::string snapshot_id;
  ImportSnapshotTaskStatus status = ImportSnapshotTaskStatus::kActive;
  int32_t progress_pct = 0;
};

struct CreateEBSSnapshotParams {
  AWSBaseParams base;
  std::string region_name;
  std::string description;
  std::string volume_id;
  // Value of the unique tag; required.
  std::string tag_uuid;
  std::vector<Tag> tags;
  bool skip_existing_snapshot_check = false;
  bool wait_for_completion = false;
  // May be empty: the operation then makes its own.
  std::shared_ptr<CreateEBSSnapshotResult> result;
};

struct FetchEBSSnapshotsParams {
  AWSBaseParams base;
  std::string region_name;
  // At least one of the three is given.
  std::vector<std::string> snapshot_ids;
  std::string volume_id;
  std::string snapshot_tag;
  std::shared_ptr<FetchEBSSnapshotsResult> result;
};

struct GetEBSSnapshotStatusParams {
  AWSBaseParams base;
  std::string region_name;
  std::string snapshot_id;
  bool wait_for_completion = false;
  std::shared_ptr<GetEBSSnapshotStatusResult> result;
};

struct CreateEBSVolumeParams {
  AWSBaseParams base;
  // Not empty: the volume is made from this snapshot.
  std::string snapshot_id;
  std::string region_name;
  // Required.
  std::string availability_zone;
  std::string volume_type;
  int32_t iops = 0;
  // Sent only without a snapshot; then greater than 0.
  int32_t volume_size_gib = 0;
  bool encrypted = false;
  std::string kms_key_id;
  // Value of the unique tag; required.
  std::string tag_uuid;
  std::vector<Tag> tags;
  bool skip_existing_volume_check = false;
  std::shared_ptr<CreateEBSVolumeResult> result;
};

struct AttachEBSVolumeParams {
  AWSBaseParams base;
  std::string volume_id;
  std::string instance_id;
  std::string device_name;
  std::string region_name;
  bool delete_on_termination = false;
};

struct DeleteEBSVolumeParams {
  AWSBaseParams base;
  std::string volume_id;
  std::string region_name;
};

struct DetachEBSVolumeParams {
  AWSBaseParams base;
  std::string volume_id;
  std::string region_name;
  bool force_detach = false;
};

struct DeleteSnapshotParams {
  AWSBaseParams base;
  std::string region_name;
  std::string snapshot_id;
};

struct CopySnapshotParams {
  AWSBaseParams base;
  std::string source_snapshot_id;
  std::string source_region;
  std::string description;
  // Empty: source_region.
  std::string destination_region;
  // The copy's Name tag; empty: description, then "copy-snapshot".
  std::string snapshot_name;
  bool encrypted = false;
  std::string kms_key_id;
  bool wait_for_completion = false;
  std::vector<Tag> tags;
  // Receives the copy's snapshot id.
  std::shared_ptr<std::string> result;
};

struct ImportSnapshotParams {
  AWSBaseParams base;
  std::string region_name;
  std::string s3_bucket;
  std::string s3_key;
  DiskFormat disk_format = DiskFormat::kRaw;
  std::string client_token;
  bool should_encrypt = false;
  std::string kms_key_id;
  // Receives the import task id.
  std::shared_ptr<std::string> result;
};

struct GetImportSnapshotTaskStatusParams {
  AWSBaseParams base;
  std::string region_name;
  std::string import_snapshot_task_id;
  std::shared_ptr<GetImportSnapshotTaskStatusResult> result;
  // Poll while the task is active.
  bool wait_for_completion = false;
};

struct DescribeEBSVolumesParams {
  AWSBaseParams base;
  std::string region_name;
  // Empty: whatever the tag filter (or, without one, the region) yields.
  std::vector<std::string> volume_ids;
  // Not empty: every request also filters on this unique tag.
  std::string volume_tag;
  bool should_populate_marketplace_info = false;
  bool should_populate_kms_aliases = false;
  std::shared_ptr<DescribeEBSVolumesResult> result;
};

// ---- EBS direct block access and KMS keys. These operations hand their
// result record to the done callback.

// The smallest number of blocks a block listing asks for.
inline constexpr int64_t kMinimumValueForMaxResults = 100;

struct AWSSnapshotBlock {
  int64_t block_index = 0;
  // The token with which the block is read.
  std::string block_token;
};

struct ListSnapshotBlocksResult {
  std::vector<AWSSnapshotBlock> blocks;
  // When the block tokens expire.
  std::string expiry_time;
  // Where a further listing continues; empty at the end.
  std::string next_token;
  int64_t volume_size_gib = 0;
  int32_t block_size_bytes = 0;
};

struct GetSnapshotBlockResult {
  std::shared_ptr<ZeroCopyBuffer> data;
  int64_t data_length = 0;
  // Base64 of the block's SHA-256, as AWS sent it.
  std::string checksum;
  std::string checksum_algorithm;
};

struct StartSnapshotResult {
  std::string snapshot_id;
};

struct ListSnapshotBlocksParams {
  AWSBaseParams base;
  std::string region_name;
  // Required.
  std::string snapshot_id;
  // Not empty: the blocks changed since this snapshot.
  std::string base_snapshot_id;
  int64_t max_results = kMinimumValueForMaxResults;
  std::string next_token;
  // Used when no token is given.
  int64_t starting_block_index = 0;
};

struct GetSnapshotBlockParams {
  AWSBaseParams base;
  std::string region_name;
  int64_t index = 0;
  std::string snapshot_id;
  // As a block listing gave it.
  std::string token;
};

struct StartSnapshotParams {
  AWSBaseParams base;
  std::string region_name;
  int64_t volume_size_gib = 0;
  std::string description;
  bool encrypted = false;
  // A key ARN, an alias ARN or an alias; required when encrypted.
  std::string kms_key_arn;
  // Not empty: the new snapshot starts as a copy of this one.
  std::string parent_snapshot_id;
  std::vector<Tag> tags;
  std::string client_token;
  // Greater than 0: minutes after which AWS gives up the snapshot.
  int64_t timeout_minutes = 0;
};

struct PutSnapshotBlockParams {
  AWSBaseParams base;
  std::string region_name;
  std::string snapshot_id;
  int64_t block_index = 0;
  // Base64 of the SHA-256 of the block's data.
  std::string checksum;
  int64_t data_length = 0;
  std::shared_ptr<ZeroCopyBuffer> data;
};

}  // namespace tarvex::pellix::cloud::aws::records

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_STORAGE_H_
