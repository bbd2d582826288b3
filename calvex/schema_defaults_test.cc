// The required fields and declared defaults of the backup-engine master's
// run and task state records, the indexing service's work arguments and
// reports, and the small schemas beside them, read from the compiled schema:
// a listed field has that label and reads that default while unset; every
// other field is optional and reads zero.
#include <gtest/gtest.h>

#include "testing/base/schema_rows.h"

namespace tarvex::calvex {
namespace {

using ::tarvex::testing::ExpectDefaults;
using ::tarvex::testing::MessageDefaults;

// Each row holds a message's full name, a nested message following its outer one as in
// BackupJobTaskStateBaseProto.PauseState, then its fields as name, label and default. Defaults are
// text whatever the field's type: "-1" for a number, "false" for a flag, "kLocal" for an
// enumeration value. Label and default are independent: task_id is required and still has the
// default -1, and should_commit is required with true. One field name can differ between messages:
// action_executor_target_type is kOstrelProxy in BackupTaskStateProto but kOstrel in
// CopyBackupSubTaskStateProto, so check a row before copying it to another message.
const MessageDefaults kMessages[] = {
    {"tarvex.alerts.GlobalErrnoProto", {{"type", "required", "kNoError"}}},
    {"tarvex.hollin.mr.stats.SchemaNamesProto",
     {
         {"hollin_cluster_stats_schema_name", "optional", "HollinV2ClusterStats"},
         {"hollin_storage_domain_stats_schema_name", "optional", "HollinViewBoxStats"},
         {"bookkeeper_stats_schema_name", "optional", "BookKeeperStats"},
     }},
    {"tarvex.morvane.master.BackupJobRunsProto", {{"job_description", "required", ""}}},
    {"tarvex.morvane.master.ProtectionRunStateProto", {{"originator_type", "optional", "kLocal"}}},
    {"tarvex.morvane.master.ProtectionRunShellInfoProto",
     {
         {"start_time_usecs", "optional", "-1"},
         {"end_time_usecs", "optional", "-1"},
         {"job_instance_id", "optional", "-1"},
     }},
    {"tarvex.morvane.master.BackupJobRunStateProto",
     {
         {"snapshots_deleted", "optional", "false"},
         {"metadata_deleted", "optional", "false"},
         {"blackout_window_action", "optional", "kNone"},
         {"storage_array_snapshot", "optional", "false"},
         {"originator_type", "optional", "kLocal"},
     }},
    {"tarvex.morvane.master.BackupJobAttemptStateProto",
     {
         {"stats_containers_created", "optional", "false"},
         {"failed_to_schedule", "optional", "false"},
         {"snapshots_deleted", "optional", "false"},
     }},
    {"tarvex.morvane.master.BackupJobTaskStateBaseProto",
     {
         {"job_id", "required", ""},
         {"perform_source_side_dedup", "optional", "true"},
         {"enable_brick_level_checksum", "optional", "false"},
         {"job_instance_id", "required", ""},
         {"view_box_id", "required", ""},
         {"status", "optional", "kReadyToSchedule"},
         {"cancellation_reason", "optional", "kUserInitiated"},
         {"start_time_usecs", "optional", "-1"},
         {"admitted_time_usecs", "optional", "-1"},
         {"end_time_usecs", "optional", "-1"},
         {"sla_deadline_time_usecs", "optional", "-1"},
         {"quiesce", "optional", "false"},
         {"continue_on_quiesce_failure", "optional", "false"},
         {"is_full_backup", "optional", "false"},
         {"physical_file_parallel_backup_enabled", "optional", "false"},
         {"perform_brick_based_dedup", "optional", "false"},
     }},
    {"tarvex.morvane.master.BackupJobTaskStateBaseProto.PauseState", {{"status", "optional", "kRunning"}}},
    {"tarvex.morvane.master.BackupJobTaskStateBaseProto.SourceState",
     {
         {"scheduled_time_usecs", "optional", "-1"},
         {"next_run_advancement_time_secs", "optional", "0"},
     }},
    {"tarvex.morvane.master.BackupTaskStateProto",
     {
         {"task_id", "required", "-1"},
         {"task_version", "optional", "0"},
         {"parent_source", "required", ""},
         {"scheduled_constituent_id", "optional", "-1"},
         {"scheduled_zentor_session_id", "optional", "-1"},
         {"use_uuid_to_match_previous_vmdk", "optional", "false"},
         {"use_uuid_for_encoded_filename", "optional", "false"},
         {"agent_incarnation_id", "optional", "-1"},
         {"action_executor_target_type", "optional", "kOstrelProxy"},
     }},
    {"tarvex.morvane.master.CopyBackupRunTaskStateProto",
     {
         {"legal_hold_enabled", "optional", "false"},
         {"object_level_copy", "optional", "false"},
         {"copy_partially_successful_run", "optional", "false"},
         {"disable_rx_megafile", "optional", "false"},
         {"should_convert", "optional", "false"},
         {"fail_progress_monitor_on_already_exists_error", "optional", "false"},
     }},
    {"tarvex.morvane.master.CopySnapshotParams",
     {
         {"enable_legal_hold", "optional", "false"},
         {"release_legal_hold", "optional", "false"},
     }},
    {"tarvex.morvane.master.CopyBackupSubTaskStateProto",
     {
         {"disable_rx_megafile", "optional", "false"},
         {"should_convert", "optional", "false"},
         {"action_executor_target_type", "optional", "kOstrel"},
         {"object_level_copy", "optional", "false"},
         {"fail_progress_monitor_on_already_exists_error", "optional", "false"},
     }},
    {"tarvex.calvex.base.AddSnapshotArg",
     {
         {"object_id", "required", ""},
         {"instance_id", "required", ""},
         {"snapshot_timestamp_usecs", "required", ""},
         {"view_box_id", "required", ""},
         {"cluster_partition_id", "required", ""},
         {"enable_system_backup", "optional", "false"},
         {"DEPRECATED_is_direct_archive_snapshot", "optional", "false"},
         {"is_reindexing_request", "optional", "false"},
     }},
    {"tarvex.calvex.base.AddSnapshotArg.ExtendedInformation.VyxAddSnapshotArg",
     {
         {"entity_support", "optional", "false"},
     }},
    {"tarvex.calvex.base.AddSnapshotArg.KeyValuePair", {{"_key", "required", ""}, {"_value", "required", ""}}},
    {"tarvex.calvex.base.RemoveSnapshotArg",
     {
         {"object_id", "required", ""},
         {"cluster_partition_id", "required", ""},
     }},
    {"tarvex.calvex.base.RemoveObjectArg", {{"object_id", "required", ""}, {"cluster_partition_id", "required", ""}}},
    {"tarvex.calvex.base.RemoveVersionsFromIndexArg",
     {
         {"object_id", "required", ""},
         {"cluster_partition_id", "required", ""},
     }},
    {"tarvex.calvex.base.RemoveVersionsFromIndexArg.MailsIdentifier",
     {
         {"folder_key", "required", ""},
         {"item_key", "required", ""},
     }},
    {"tarvex.calvex.base.RemoveVersionsFromIndexArg.FilesIdentifier", {{"path", "required", ""}}},
    {"tarvex.calvex.base.SnapFSPath",
     {
         {"view_box_id", "required", ""},
         {"view_name", "required", ""},
         {"path_in_view", "required", ""},
     }},
    {"tarvex.calvex.base.FixCfileIndexArg",
     {
         {"object_id", "required", ""},
         {"cluster_partition_id", "required", ""},
     }},
    {"tarvex.calvex.base.ScanBucketArg",
     {
         {"table_name", "required", ""},
         {"bucket_id", "required", ""},
         {"audit_type", "required", ""},
     }},
    {"tarvex.calvex.base.PrepareBulkFilesDownloadArg",
     {
         {"task_id", "required", ""},
         {"download_location", "required", ""},
         {"cluster_partition_id", "required", ""},
     }},
    {"tarvex.calvex.base.IndexingMetadataStats", {{"op_type", "optional", "kIndexing"}}},
    {"tarvex.calvex.master.stub.CrackedFileIndexMetadata", {{"version_id", "optional", "1"}}},
    {"tarvex.calvex.master.stub.PutCrackedFileIndexHandle",
     {
         {"object_id", "required", ""},
         {"instance_id", "required", ""},
         {"restore_cfile_index_supported", "optional", "true"},
     }},
    {"tarvex.calvex.master.stub.ReleasePutCrackedFileIndexArg",
     {
         {"cfile_handle", "required", ""},
         {"should_commit", "required", "true"},
     }},
    {"tarvex.calvex.TimestampedSize",
     {
         {"snapshot_time_usecs", "required", ""},
         {"logical_size_bytes", "required", ""},
         {"object_count", "optional", "1"},
     }},
    {"tarvex.calvex.EntityUsageInfo", {{"object_name", "required", ""}}},
    {"tarvex.calvex.TopFilesReport.Entry", {{"filename", "required", ""}}},
    {"tarvex.calvex.ObjectReport.Entry", {{"object_id", "required", ""}}},
    {"tarvex.calvex.OSTypeReport", {{"os_type", "required", ""}}},
    {"tarvex.calvex.base.MorvaneInstanceId",
     {
         {"job_instance_id", "required", ""},
         {"job_start_time_usecs", "required", ""},
     }},
    {"tarvex.calvex.volumeutil.DeviceTree", {{"type", "required", ""}}},
    {"tarvex.calvex.volumeutil.DeviceTree.PartitionSlice",
     {
         {"disk_file_name", "required", ""},
         {"partition_number", "required", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo",
     {
         {"is_bootable", "optional", "false"},
         {"volume_source_type", "optional", "kLocal"},
     }},
    {"tarvex.calvex.VMwareAddSnapshotArg", {{"is_quiesced", "optional", "false"}}},
    {"tarvex.calvex.VMwareAddSnapshotArg.AdditionalFileInfo", {{"file_type", "optional", "kOther"}}},
    {"tarvex.calvex.O365AddSnapshotArg.OutlookInfo", {{"should_index_outlook", "optional", "false"}}},
    {"tarvex.calvex.O365AddSnapshotArg.OneDriveInfo", {{"should_index_one_drive", "optional", "false"}}},
    {"tarvex.ClusterInstanceIdentifier", {{"id", "required", ""}, {"incarnation_id", "required", ""}}},
};

// Labels and defaults both affect records already stored or sent. An unset field is absent from
// the bytes, so a changed default changes what old records read: a BackupTaskStateProto without
// scheduled_constituent_id reads -1, and would read 0 if the declared default were dropped. A
// normal protobuf parse fails when a required field is missing, so adding that label rejects older
// records that lack the field, and removing it lets incomplete ones through. Messages and fields
// are named by strings here, so the compiler cannot catch a rename; change the row together with
// the schema.
TEST(MasterAndIndexingSchemaDefaults, RequiredFieldsAndDeclaredDefaults) {
  // A new message needs only a new row in the table. A failed gtest check inside ExpectDefaults,
  // even a fatal one, leaves that function and not this loop, so later rows are still compared and
  // one run can report mismatches in several messages. A message without a row is not looked at
  // here, so the first required field or declared default it gains calls for one.
  for (const MessageDefaults& m : kMessages) ExpectDefaults(m);
}

}  // namespace
}  // namespace tarvex::calvex
