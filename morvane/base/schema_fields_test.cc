// Records of the backup engine's schema files (NAS paths, data adapters, connector
// parameters, SQL Server entities, Microsoft Graph snapshots and statistics,
// VMware VM restores), the indexing service's object snapshot document and
// the central manager's access audit record,
// field by field against the compiled schema: numbers, labels, types and the
// defaults an unset field reads.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include "calvex/base/o365.pb.h"
#include "calvex/base/vmware.pb.h"
#include "calvex/base/volume_info.pb.h"
#include "calvex/db/documents.pb.h"
#include "morvane/agents/base/agent.pb.h"
#include "morvane/base/morvane.pb.h"
#include "testing/base/schema_rows.h"
#include "util/proto/json.h"
#include "util/proto/wire.h"

namespace tarvex::morvane {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// Each entry gives a message's full name and then its rows: field name, number, label, type and
// default. A type from the message's own package is written without the package prefix, so
// NasPathSnapshotProto lists NasPathProto but tarvex.morvane.EntityProto. Rows need not run in
// number order: ConnectorParams goes 1, 5, 2, 6. The number and type fix how stored bytes are
// read, so an edited row stands for a change in the format of existing records, while a changed
// name shows up in JSON and in the generated accessors.
const MessageRows kMessages[] = {
    // lanthor/auditlog
    {"tarvex.lanthor.auditlog.AccessAuditDocument",
     {
         {"entity_type", 1, "optional", "string", ""},
         {"entity_id", 2, "optional", "string", ""},
         {"entity_name", 3, "optional", "string", ""},
         {"user_name", 4, "optional", "string", ""},
         {"domain_name", 5, "optional", "string", ""},
         {"action", 6, "optional", "string", ""},
         {"prev_value", 7, "optional", "string", ""},
         {"new_value", 8, "optional", "string", ""},
         {"change_description", 9, "optional", "string", ""},
         {"tenant_id", 10, "optional", "string", ""},
         {"original_tenant_id", 11, "optional", "string", ""},
         {"ip", 12, "optional", "string", ""},
         {"cluster_id", 13, "optional", "string", ""},
         {"cluster_incarnation_id", 14, "optional", "string", ""},
         {"cluster_name", 15, "optional", "string", ""},
         {"tenant_name", 16, "optional", "string", ""},
         {"original_tenant_name", 17, "optional", "string", ""},
         {"account_id", 18, "optional", "string", ""},
         {"service_context", 19, "optional", "LanthorAuditServiceContext", "kZqk"},
     }},
    // morvane/base/vyx
    {"tarvex.morvane.VyxRecoverJobParams", {{"host_type", 1, "optional", "HostEnv.Type", "kLinux"}}},
    // morvane/base/storage
    {"tarvex.morvane.StorageSnapshotEligibilityStatusProto",
     {{"type", 1, "optional", "StorageSnapshotEligibilityStatusProto.Type", "kUnknownStorageDevice"}}},
    {"tarvex.morvane.TeardownEntitySnapshotInfoProto.TeardownAttemptState",
     {{"status", 1, "optional", "TeardownEntitySnapshotInfoProto.Status", "kStarted"}}},
    // morvane/base/nas
    {"tarvex.morvane.nas.NasPathProto",
     {
         {"protocol", 1, "optional", "tarvex.morvane.NasProtocol.Type", "kNfs3"},
         {"hostname", 2, "optional", "string", ""},
         {"path", 3, "optional", "string", ""},
         {"additional_hostname_vec", 4, "repeated", "string", ""},
     }},
    {"tarvex.morvane.nas.NasPathSnapshotProto",
     {
         {"nas_path", 1, "optional", "NasPathProto", ""},
         {"snapshot", 2, "optional", "tarvex.morvane.EntityProto", ""},
         {"clone", 3, "optional", "tarvex.morvane.EntityProto", ""},
     }},

    // morvane/base/morvane: the connector records.
    {"tarvex.morvane.AdditionalConnectorParams",
     {
         {"o365_region", 1, "optional", "o365.O365RegionProto", ""},
         {"use_outlook_ews_oauth", 2, "optional", "bool", ""},
         {"use_get_searchable_mailboxes_api", 3, "optional", "bool", "true"},
         {"o365_emulator_entity_info", 4, "optional", "string", ""},
         {"registered_entity_sfdc_params", 5, "optional", "RegisteredEntitySfdcParams", ""},
         {"max_vmware_http_sessions", 6, "optional", "int32", ""},
         {"outlook_skip_creating_autodiscover_proxy", 7, "optional", "bool", ""},
     }},
    {"tarvex.morvane.ConnectorParams",
     {
         {"id", 1, "optional", "int64", ""},
         {"version", 5, "optional", "int64", ""},
         {"type", 2, "optional", "Environment.Type", ""},
         {"host_type", 6, "optional", "HostEnv.Type", ""},
         {"endpoint", 3, "optional", "string", ""},
         {"port", 7, "optional", "int32", ""},
         {"agent_endpoint", 8, "optional", "string", ""},
         {"agent_port", 9, "optional", "int32", ""},
         {"credentials", 4, "optional", "Credentials", ""},
         {"entity", 12, "optional", "EntityProto", ""},
         {"tenant_id", 13, "optional", "string", ""},
         {"network_realm_id", 16, "optional", "int64", "-1"},
         {"connector_group_id", 18, "optional", "int64", "-1"},
         {"network_realm_info_vec", 17, "repeated", "NetworkRealmInfo", ""},
         {"populate_subnet_for_all_cluster_nodes", 14, "optional", "bool", "false"},
         {"additional_params", 15, "optional", "AdditionalConnectorParams", ""},
     }},
    {"tarvex.morvane.MorvaneObjectId",
     {
         {"job_id", 1, "required", "int64", ""},
         {"job_uid", 3, "optional", "tarvex.UniversalIdProto", ""},
         {"entity", 2, "required", "EntityProto", ""},
     }},
    {"tarvex.morvane.ObjectSnapshotType",
     {
         {"type", 1, "optional", "ObjectSnapshotType.Type", ""},
         {"msg", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.NetworkRealmInfo",
     {
         {"network_realm_id", 1, "optional", "int64", ""},
         {"entity_id", 2, "optional", "int64", ""},
         {"connector_group_id", 3, "optional", "int64", "-1"},
     }},

    // morvane/base/entities/sql
    {"tarvex.morvane.sql.SqlId",
     {
         {"instance_id", 1, "optional", "bytes", ""},
         {"database_id", 2, "optional", "int64", ""},
         {"create_date_msecs", 3, "optional", "int64", ""},
     }},
    {"tarvex.morvane.sql.SqlServerInstanceVersion",
     {
         {"major_version", 1, "optional", "int32", ""},
         {"minor_version", 2, "optional", "int32", ""},
         {"build", 3, "optional", "int32", ""},
         {"revision", 4, "optional", "int32", ""},
         {"version_string", 5, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.SQLInstanceInfo",
     {
         {"instance_name", 1, "optional", "bytes", ""},
         {"instance_id", 2, "optional", "bytes", ""},
         {"is_online", 3, "optional", "bool", ""},
         {"version", 4, "optional", "SqlServerInstanceVersion", ""},
         {"edition_info", 5, "optional", "SQLInstanceInfo.EditionInfo", ""},
         {"level_info", 6, "optional", "SQLInstanceInfo.ProductLevelInfo", ""},
         {"update_level_info", 7, "optional", "SQLInstanceInfo.ProductUpdateLevelInfo", ""},
         {"build_type_info", 8, "optional", "SQLInstanceInfo.ProductBuildTypeInfo", ""},
         {"cluster_resource_endpoint_vec", 9, "repeated", "tarvex.morvane.agents.ClusterNetworkingInfo.Endpoint", ""},
         {"is_fci_instance", 10, "optional", "bool", ""},
         {"guid_in_windows_cluster", 11, "optional", "string", ""},
         {"default_data_location", 12, "optional", "string", ""},
         {"default_log_location", 13, "optional", "string", ""},
         {"fci_node_name_vec", 14, "repeated", "string", ""},
     }},
    {"tarvex.morvane.sql.SQLInstanceInfo.EditionInfo",
     {
         {"edition", 1, "optional", "SQLInstanceInfo.Edition", ""},
         {"is_64_bit", 2, "optional", "bool", ""},
         {"edition_string", 3, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.SQLInstanceInfo.ProductLevelInfo",
     {
         {"level", 1, "optional", "SQLInstanceInfo.ProductLevel", ""},
         {"level_string", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.SQLInstanceInfo.ProductUpdateLevelInfo",
     {
         {"update_level", 1, "optional", "SQLInstanceInfo.ProductUpdateLevel", ""},
         {"update_level_string", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.SQLInstanceInfo.ProductBuildTypeInfo",
     {
         {"build_type", 1, "optional", "SQLInstanceInfo.ProductBuildType", ""},
         {"build_type_string", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.AAGReplicaInfo",
     {
         {"host_entity_id", 1, "optional", "int64", ""},
         {"windows_host_name", 2, "optional", "string", ""},
         {"replica_id", 3, "optional", "string", ""},
         {"group_id", 4, "optional", "string", ""},
         {"replica_server_name", 5, "optional", "string", ""},
         {"availability_mode", 6, "optional", "AAGReplicaInfo.Mode", ""},
         {"create_date_msecs", 7, "optional", "int64", ""},
         {"modify_date_msecs", 8, "optional", "int64", ""},
         {"backup_priority", 9, "optional", "int32", ""},
         {"primary_role_allow_connections", 15, "optional", "AAGReplicaInfo.AllowedConnectionType", "kAll"},
         {"secondary_role_allow_connections", 16, "optional", "AAGReplicaInfo.AllowedConnectionType", "kAll"},
         {"is_local", 10, "optional", "bool", ""},
         {"role", 11, "optional", "AAGReplicaInfo.Role", ""},
         {"operational_state", 12, "optional", "AAGReplicaInfo.OperationalState", ""},
         {"synchronization_health", 13, "optional", "AAGReplicaInfo.SynchronizationHealth", ""},
         {"db_info_vec", 14, "repeated", "AAGReplicaInfo.DbInfo", ""},
         {"wsfc_node_id", 17, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.AAGReplicaInfo.DbInfo",
     {
         {"entity_id", 1, "optional", "int64", ""},
         {"sql_id", 2, "optional", "SqlId", ""},
         {"database_name", 3, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.AAGDbInfo",
     {
         {"group_database_id", 1, "optional", "string", ""},
         {"database_name", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.sql.AAGInfo",
     {
         {"group_id", 1, "optional", "string", ""},
         {"name", 2, "optional", "string", ""},
         {"automated_backup_preference", 3, "optional", "AAGBackupPreference.Type", ""},
         {"db_info_vec", 4, "repeated", "AAGDbInfo", ""},
         {"replica_vec", 5, "repeated", "AAGReplicaInfo", ""},
         {"error", 6, "optional", "tarvex.morvane.ErrorProto", ""},
     }},
    {"tarvex.morvane.sql.Entity",
     {
         {"type", 1, "optional", "Entity.Type", ""},
         {"sql_id", 2, "optional", "SqlId", ""},
         {"owner_id", 3, "optional", "int64", ""},
         {"instance_name", 4, "optional", "string", ""},
         {"sql_instance_info", 16, "optional", "SQLInstanceInfo", ""},
         {"database_name", 5, "optional", "string", ""},
         {"recovery_model", 6, "optional", "RecoveryModel.Type", ""},
         {"create_date", 7, "optional", "string", ""},
         {"sql_server_db_state", 10, "optional", "SQLDatabaseState.Type", "kOnline"},
         {"is_available_for_vss_backup", 11, "optional", "bool", "true"},
         {"is_system_db", 15, "optional", "bool", ""},
         {"db_aag_entity_id", 8, "optional", "int64", ""},
         {"db_aag_name", 12, "optional", "string", ""},
         {"db_file_info_vec", 13, "repeated", "FileInfo", ""},
         {"total_size_bytes", 14, "optional", "int64", ""},
         {"aag_info", 9, "optional", "AAGInfo", ""},
         {"sql_instance_version", 17, "optional", "SqlServerInstanceVersion", ""},
         {"db_owner_username", 18, "optional", "string", ""},
         {"db_file_group_info_vec", 19, "repeated", "SQLDatabaseFileGroupInfo", ""},
         {"db_compatibility_level", 20, "optional", "int64", ""},
         {"read_only", 21, "optional", "bool", ""},
         {"is_fci", 22, "optional", "bool", ""},
         {"is_database_cloned", 23, "optional", "bool", ""},
         {"front_end_size_info", 24, "optional", "tarvex.morvane.api.common.SizeInfo", ""},
         {"is_encrypted", 25, "optional", "bool", "false"},
     }},
    {"tarvex.morvane.sql.FileInfo",
     {
         {"full_path", 1, "optional", "string", ""},
         {"size_bytes", 2, "optional", "int64", ""},
         {"type", 3, "optional", "FileInfo.Type", ""},
         {"logical_name", 4, "optional", "string", ""},
         {"is_primary_database_file", 5, "optional", "bool", ""},
         {"is_on_external_storage", 6, "optional", "bool", ""},
     }},
    {"tarvex.morvane.sql.SQLDatabaseFileGroupInfo", {{"name", 1, "optional", "string", ""}}},
    {"tarvex.morvane.sql.AdvancedSettings",
     {
         {"missing_db_backup_status", 1, "optional", "AdvancedSettings.ErrorType", "kError"},
         {"report_all_non_autoprotect_db_errors", 2, "optional", "AdvancedSettings.ErrorType", "kError"},
         {"offline_restoring_db_backup_status", 3, "optional", "AdvancedSettings.ErrorType", "kError"},
         {"cloned_db_backup_status", 4, "optional", "AdvancedSettings.ErrorType", "kIgnore"},
         {"db_backup_if_not_online_status", 5, "optional", "AdvancedSettings.ErrorType", "kIgnore"},
         {"read_only_db_backup_status", 6, "optional", "AdvancedSettings.ErrorType", "kIgnore"},
     }},

    // morvane/connectors/ms_graph/graph: snapshots and statistics.
    {"tarvex.morvane.MSGraph.SnapshotInfo",
     {
         {"status", 1, "optional", "SnapshotInfo.Status", ""},
         {"job_instance_id", 2, "optional", "int64", ""},
         {"attempt_num", 3, "optional", "int32", ""},
         {"sub_tasks_vec", 4, "repeated", "tarvex.morvane.SubTaskInfo", ""},
         {"error", 5, "optional", "tarvex.morvane.ErrorProto", ""},
         {"drive_item_change_vec", 6, "repeated", "DriveItem", ""},
         {"one_drive_config", 7, "optional", "OneDriveConfigFile", ""},
         {"drive_item_to_backup_vec", 8, "repeated", "DriveItem", ""},
         {"drive_id", 9, "optional", "string", ""},
         {"curr_sub_task_to_fill", 10, "optional", "int64", ""},
         {"next_link", 11, "optional", "string", ""},
         {"total_drive_data_size", 12, "optional", "int64", ""},
         {"lookup_error_found", 13, "optional", "bool", ""},
         {"request_throttled", 14, "optional", "bool", ""},
         {"num_skipped_items_malware", 15, "optional", "uint64", ""},
         {"num_skipped_items_same_ctag", 36, "optional", "uint64", ""},
         {"malware_file_offset", 16, "optional", "uint64", ""},
         {"o365_error_proto", 17, "optional", "tarvex.morvane.o365.O365ErrorProto", ""},
         {"backup_stat_details", 18, "optional", "SnapshotInfo.BackupStatsDetail", ""},
         {"is_system_drive", 19, "optional", "bool", ""},
         {"highest_sub_task_to_quisce", 25, "optional", "int64", "-1"},
         {"process_metadata_inside_morvane", 26, "optional", "bool", ""},
         {"use_morvane_data_puller", 27, "optional", "bool", ""},
         {"file_data_distribution_table", 28, "optional", "DataDistributionTable", ""},
         {"throttling_time_distribution_table", 29, "optional", "ThrottlingErrorTimeDistributionTable", ""},
         {"prev_status", 30, "optional", "SnapshotInfo.Status", ""},
         {"prev_state_start_time", 31, "optional", "int64", ""},
         {"incremental_file_offset", 32, "optional", "uint64", ""},
         {"fetch_only_permissions", 33, "optional", "bool", ""},
         {"last_started_sub_task_idx", 34, "optional", "int64", "-1"},
         {"one_drive_info_wendle_table_row_str", 35, "optional", "string", ""},
         {"num_skipped_permission_items", 37, "optional", "int64", ""},
     }},
    {"tarvex.morvane.MSGraph.SnapshotInfo.BackupStatsDetail",
     {
         {"op_stat_details_vec", 1, "repeated", "SnapshotInfo.BackupStatsDetail.OpStatDetails", ""},
         {"errored_item_info_vec", 2, "repeated", "SnapshotInfo.BackupStatsDetail.ErroredItemInfo", ""},
     }},
    {"tarvex.morvane.MSGraph.SnapshotInfo.BackupStatsDetail.OpStatDetails",
     {
         {"op_name", 1, "optional", "SnapshotInfo.BackupStatsDetail.OpName", ""},
         {"count", 2, "optional", "int64", ""},
         {"average_throughput", 3, "optional", "double", ""},
         {"rolling_throughput", 4, "optional", "double", ""},
     }},
    {"tarvex.morvane.MSGraph.SnapshotInfo.BackupStatsDetail.ErroredItemInfo",
     {
         {"drive_item", 1, "optional", "DriveItem", ""},
         {"error_reason", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.MSGraph.SharepointListSnapshotInfo",
     {
         {"status", 1, "optional", "SharepointListSnapshotInfo.Status", ""},
         {"job_instance_id", 2, "optional", "int64", ""},
         {"attempt_num", 3, "optional", "int32", ""},
         {"sub_tasks_vec", 4, "repeated", "tarvex.morvane.SubTaskInfo", ""},
         {"error", 5, "optional", "tarvex.morvane.ErrorProto", ""},
         {"curr_sub_task_to_fill", 6, "optional", "int64", ""},
         {"next_link", 7, "optional", "string", ""},
     }},
    {"tarvex.morvane.MSGraph.SnapshotWendleInfo",
     {
         {"deleted_item_id_vec", 1, "repeated", "string", ""},
         {"next_del_idx", 2, "optional", "int64", ""},
     }},
    {"tarvex.morvane.MSGraph.OneDriveConfigFile",
     {
         {"graph_delta_link", 1, "optional", "string", ""},
         {"backup_task_stats", 2, "optional", "BackupTaskStats", ""},
         {"deny_filters", 3, "repeated", "string", ""},
         {"excluded_drive_item_id_vec", 4, "repeated", "string", ""},
         {"file_absent", 5, "optional", "bool", ""},
         {"skip_storing_inherited_permissions", 6, "optional", "bool", ""},
         {"fetched_all_permissions_in_inc_run", 7, "optional", "bool", ""},
     }},
    {"tarvex.morvane.MSGraph.DeadTimeInfo",
     {
         {"reason", 1, "optional", "DeadTimeInfo.Reason", ""},
         {"time_usecs", 2, "optional", "int64", ""},
     }},
    {"tarvex.morvane.MSGraph.DBInfo",
     {
         {"db_open_time_usecs", 1, "optional", "int64", ""},
         {"cache_prepopulation_time", 2, "optional", "int64", ""},
         {"final_flush_time", 3, "optional", "int64", ""},
         {"estimated_num_keys", 4, "optional", "int64", ""},
     }},
    {"tarvex.morvane.MSGraph.SetupInfoStats",
     {
         {"num_drive_items_processed", 1, "optional", "int64", ""},
         {"total_time_usecs", 2, "optional", "int64", ""},
         {"total_created_file_size", 3, "optional", "int64", ""},
         {"num_created_files", 4, "optional", "int64", ""},
         {"num_created_folders", 5, "optional", "int64", ""},
         {"total_deleted_file_size", 6, "optional", "int64", ""},
         {"num_deleted_files", 7, "optional", "int64", ""},
         {"num_deleted_folders", 8, "optional", "int64", ""},
         {"total_updated_file_size", 9, "optional", "int64", ""},
         {"num_updated_files", 10, "optional", "int64", ""},
         {"num_updated_folders", 11, "optional", "int64", ""},
         {"dead_time_info", 12, "repeated", "DeadTimeInfo", ""},
         {"db_info", 13, "optional", "DBInfo", ""},
     }},
    {"tarvex.morvane.MSGraph.SubTaskInfoStats",
     {
         {"sub_task_id", 1, "optional", "string", ""},
         {"data_ingested", 2, "optional", "int64", ""},
         {"total_time_usecs", 3, "optional", "int64", ""},
         {"total_read_time_usecs", 4, "optional", "int64", ""},
         {"total_write_time_usecs", 5, "optional", "int64", ""},
         {"dead_time_info", 6, "repeated", "DeadTimeInfo", ""},
     }},
    {"tarvex.morvane.MSGraph.BackupTaskStats",
     {
         {"setup_info_stat_vec", 1, "repeated", "SetupInfoStats", ""},
         {"sub_task_info_stat_vec", 2, "repeated", "SubTaskInfoStats", ""},
     }},
    {"tarvex.morvane.MSGraph.DataDistributionTable",
     {
         {"data_dist_bins_size_string", 1, "optional", "string", ""},
         {"data_dist_bin_vec", 2, "repeated", "DataDistributionTable.DataDistributionBin", ""},
     }},
    {"tarvex.morvane.MSGraph.DataDistributionTable.DataDistributionBin",
     {
         {"num_entities", 1, "optional", "int32", ""},
         {"upper_limit", 2, "optional", "int64", ""},
     }},
    {"tarvex.morvane.MSGraph.ThrottlingErrorTimeDistributionTable",
     {
         {"throttling_time_bins_size_string", 1, "optional", "string", ""},
         {"throttling_time_bin_vec", 2, "repeated", "ThrottlingErrorTimeDistributionTable.ThrottlingTimeBin", ""},
     }},
    {"tarvex.morvane.MSGraph.ThrottlingErrorTimeDistributionTable.ThrottlingTimeBin",
     {
         {"num_entities", 1, "optional", "int32", ""},
         {"upper_limit", 2, "optional", "int64", ""},
     }},

    // morvane/connectors/vmware/vmware: VM restores.
    {"tarvex.morvane.vmware.RestoreInfo",
     {
         {"restore_task_state", 1, "optional", "RestoreInfo.RestoreTaskState", ""},
         {"vm_folder_name", 8, "optional", "string", ""},
         {"vm_folder_moref", 3, "optional", "MORef", ""},
         {"vm_folder_created", 10, "optional", "bool", "true"},
         {"clone_files_path_prefix", 12, "optional", "string", ""},
         {"datastore_info_vec", 5, "repeated", "RestoreInfo.DatastoreInfo", ""},
         {"num_additional_view_clones_needed", 30, "optional", "int32", ""},
         {"additional_views_vec", 29, "repeated", "RestoreInfo.AdditionalViewInfo", ""},
         {"cloned_storage_snapshot_info_vec", 35, "repeated", "RestoreInfo.ClonedStorageSnapshotInfo", ""},
         {"storage_vmotion_skipped", 11, "optional", "bool", ""},
         {"sub_tasks_vec", 13, "repeated", "tarvex.morvane.SubTaskInfo", ""},
         {"total_bytes_to_write_to_target", 14, "optional", "int64", ""},
         {"error", 15, "optional", "tarvex.morvane.ErrorProto", ""},
         {"virtual_disks", 16, "repeated", "VirtualDisk", ""},
         {"resource_pool_host_info_map", 17, "repeated", "RestoreInfo.ResourcePoolHostInfoMapEntry", ""},
         {"composed_vapp_uuid_vec", 18, "repeated", "string", ""},
         {"composed_vapp_name_vec", 19, "repeated", "string", ""},
         {"disk_restore_type_map", 22, "repeated", "RestoreInfo.DiskRestoreTypeMapEntry", ""},
         {"changed_disk_area_list_proto_map", 23, "repeated", "RestoreInfo.ChangedDiskAreaListProtoMapEntry", ""},
         {"bytes_saved_by_differential_restore", 24, "optional", "int64", ""},
         {"log_apply_restore_info", 25, "optional", "RestoreInfo.LogApplyRestoreInfo", ""},
         {"existing_vm_info", 26, "optional", "RestoreInfo.ExistingVMInfo", ""},
         {"existing_vm_devices_info", 27, "optional", "RestoreInfo.ExistingVMDevicesInfo", ""},
         {"enabled_features", 28, "optional", "RestoreInfo.EnabledFeatures", ""},
         {"differential_restore_in_progress", 31, "optional", "bool", "false"},
         {"rehydrate_vm_restore_info", 32, "optional", "RestoreInfo.ReHydrateVMRestoreInfo", ""},
         {"xml_vm_reconfig_spec", 33, "optional", "string", ""},
         {"old_to_new_disk_uuid_map", 34, "repeated", "RestoreInfo.OldToNewDiskUuidMapEntry", ""},
         {"storage_array_snapshot", 36, "optional", "bool", "false"},
         {"vm_info_DEPRECATED", 2, "optional", "RestoreInfo.VMInfo", ""},
         {"resource_pool_moref_DEPRECATED", 4, "optional", "MORef", ""},
         {"datastore_system_morefs_DEPRECATED", 6, "repeated", "MORef", ""},
         {"datacenter_moref_DEPRECATED", 7, "optional", "MORef", ""},
         {"restore_disks_task_info_DEPRECATED", 9, "optional", "SetupRestoreDiskTaskInfo", ""},
         {"renamed_vm_name", 37, "optional", "string", ""},
         {"is_copy_recovery_used_blocks_optimization_enabled", 38, "optional", "bool", "false"},
         {"is_full_restore_used_blocks_optimization_enabled", 39, "optional", "bool", "false"},
         {"is_persist_disk_areas_in_record_io_enabled", 40, "optional", "bool", "false"},
         {"disk_areas_persisted_in_record_io_uuid_vec", 41, "repeated", "string", ""},
         {"sub_task_version", 42, "optional", "int32", ""},
         {"differential_restore_fallback_in_progress", 43, "optional", "bool", ""},
         {"disk_uuid_to_optimization_method_map", 44, "repeated", "RestoreInfo.DiskUuidToOptimizationMethodMapEntry", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.DatastoreInfo",
     {
         {"moref", 1, "optional", "MORef", ""},
         {"name", 2, "optional", "string", ""},
         {"remote_host", 3, "optional", "string", ""},
         {"remote_path", 4, "optional", "string", ""},
         {"datacenter_moref", 5, "optional", "MORef", ""},
         {"datastore_system_moref_vec", 6, "repeated", "MORef", ""},
         {"resource_pool_moref_vec", 7, "repeated", "MORef", ""},
         {"datacenter_name", 8, "optional", "string", ""},
         {"datastore_type", 9, "optional", "DatastoreType.Type", "kUnknown"},
         {"url", 10, "optional", "string", ""},
         {"is_top_level_directory_create_supported", 11, "optional", "bool", "true"},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.AdditionalViewInfo",
     {
         {"view_name", 1, "optional", "string", ""},
         {"datastore_info_vec", 2, "repeated", "RestoreInfo.DatastoreInfo", ""},
         {"mounted_on_all_resources", 3, "optional", "bool", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.ClonedStorageSnapshotInfo",
     {
         {"storage_device_snapshot_info", 1, "optional", "tarvex.morvane.StorageDeviceSnapshotInfoProto", ""},
         {"dependent_entity_idx_vec", 2, "repeated", "int32", ""},
         {"datastore_info_vec", 3, "repeated", "RestoreInfo.DatastoreInfo", ""},
         {"mounted_on_all_resources", 4, "optional", "bool", ""},
         {"connector_params_id", 5, "optional", "int64", ""},
         {"record_volume_for_gc", 6, "optional", "bool", "false"},
         {"primary_storage_source_id", 7, "optional", "int64", ""},
         {"snapshot_time_usecs", 8, "optional", "int64", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.HostInfoList",
     {{"hosts", 1, "repeated", "RestoreInfo.HostInfoList.HostInfo", ""}}},
    {"tarvex.morvane.vmware.RestoreInfo.HostInfoList.HostInfo",
     {
         {"moref", 1, "optional", "MORef", ""},
         {"datastores", 2, "repeated", "MORef", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.LogApplyRestoreInfo",
     {
         {"task_status", 1, "optional", "RestoreInfo.LogApplyRestoreInfo.TaskStatus", ""},
         {"log_apply_restore_params", 2, "optional", "tarvex.morvane.standby.LogApplyRestoreParams", ""},
         {"updated_cdp_virtual_disk_vec", 3, "repeated", "tarvex.morvane.cdp.VirtualDiskInfo", ""},
         {"updated_backup_to_standby_disk_uuid_map", 4, "repeated", "RestoreInfo.LogApplyRestoreInfo.UpdatedBackupToStandbyDiskUuidMapEntry", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.ExistingVMInfo",
     {
         {"hardware_version", 1, "optional", "string", ""},
         {"tags_vec", 2, "repeated", "string", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.ExistingVMDevicesInfo",
     {
         {"virtual_disk_vec", 1, "repeated", "VirtualDiskDeviceInfo", ""},
         {"virtual_disk_controller_vec", 2, "repeated", "VirtualDiskControllerInfo", ""},
         {"non_disk_virtual_device_vec", 3, "repeated", "VirtualDeviceInfo", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.EnabledFeatures",
     {
         {"datastore_throttling_feature_enabled", 1, "optional", "bool", "false"},
         {"registered_source_throttling_feature_enabled", 2, "optional", "bool", "false"},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.ReHydrateVMRestoreInfo",
     {
         {"status", 1, "optional", "RestoreInfo.ReHydrateVMRestoreInfo.TaskStatus", ""},
         {"rehydrate_vm_restore_params", 2, "optional", "tarvex.morvane.standby.ReHydrateVMRestoreParams", ""},
         {"updated_cdp_virtual_disk_vec", 3, "repeated", "tarvex.morvane.cdp.VirtualDiskInfo", ""},
         {"pre_rehydration_standby_virtual_disk_vec", 4, "repeated", "VirtualDisk", ""},
         {"updated_backup_to_standby_disk_uuid_map", 5, "repeated", "RestoreInfo.ReHydrateVMRestoreInfo.UpdatedBackupToStandbyDiskUuidMapEntry", ""},
         {"standby_hydration_info", 6, "optional", "tarvex.morvane.cdp.HydrationInfo", ""},
         {"backup_hydration_info", 7, "optional", "tarvex.morvane.cdp.HydrationInfo", ""},
     }},
    {"tarvex.morvane.vmware.RestoreInfo.VMInfo",
     {
         {"moref", 1, "optional", "MORef", ""},
         {"name", 2, "optional", "string", ""},
         {"xml_vm_config", 3, "optional", "bytes", ""},
         {"sparse_vm_config", 4, "optional", "SparseVMConfig", ""},
     }},
    {"tarvex.morvane.vmware.RestoreWendleInfo",
     {{"changed_disk_area_list_proto_map", 1, "repeated", "RestoreWendleInfo.ChangedDiskAreaListProtoMapEntry", ""}}},
    {"tarvex.morvane.vmware.RestoreEntityInfo",
     {
         {"vm_info", 1, "optional", "RestoreEntityInfo.VMInfo", ""},
         {"previous_vm_info", 4, "optional", "RestoreEntityInfo.VMInfo", ""},
         {"datacenter_moref", 2, "optional", "MORef", ""},
         {"storage_vmotion_task_moref", 3, "optional", "MORef", ""},
         {"host_entity", 5, "optional", "tarvex.morvane.EntityProto", ""},
         {"entity_continue_on_error", 6, "optional", "bool", "false"},
         {"snapshot_moref", 7, "optional", "MORef", ""},
         {"attempted_target_ds_idx_vec", 8, "repeated", "int32", ""},
         {"num_svmotions_retried", 9, "optional", "int32", "0"},
         {"snapshot_deleted", 10, "optional", "bool", "false"},
         {"datastore_to_storage_device_snapshot_info_idx_map", 11, "repeated", "RestoreEntityInfo.DatastoreToStorageDeviceSnapshotInfoIdxMapEntry", ""},
     }},
    {"tarvex.morvane.vmware.RestoreEntityInfo.VMInfo",
     {
         {"moref", 1, "optional", "MORef", ""},
         {"name", 2, "optional", "string", ""},
         {"xml_vm_config", 3, "optional", "bytes", ""},
         {"sparse_vm_config", 4, "optional", "SparseVMConfig", ""},
         {"vapp_info", 5, "optional", "tarvex.morvane.BackupTaskStateVappInfoProto", ""},
     }},

    // calvex/db/documents: the object snapshot document.
    {"tarvex.calvex.db.ObjectSnapshotDocument",
     {
         {"object_id", 1, "optional", "tarvex.morvane.MorvaneObjectId", ""},
         {"object_name", 2, "optional", "string", ""},
         {"job_name", 3, "optional", "string", ""},
         {"object_aliases", 4, "repeated", "string", ""},
         {"view_name", 13, "optional", "string", ""},
         {"deprecated_snapshot_dir", 6, "optional", "string", ""},
         {"view_box_id", 7, "optional", "int64", ""},
         {"last_verification_time_secs", 17, "optional", "int64", ""},
         {"DEPRECATED_snapshot_type", 18, "optional", "tarvex.morvane.ObjectSnapshotType.Type", ""},
         {"backup_type", 19, "optional", "tarvex.morvane.Environment.Type", ""},
         {"versions", 8, "repeated", "ObjectSnapshotDocument.VersionInfo", ""},
         {"preferred_read_node_id", 9, "optional", "int64", ""},
         {"cluster_partition_id", 10, "optional", "int64", ""},
         {"registered_source_hash", 11, "optional", "uint64", ""},
         {"registered_source", 12, "optional", "tarvex.morvane.EntityProto", ""},
         {"os_type", 14, "optional", "string", ""},
         {"attribute_map", 15, "repeated", "tarvex.calvex.base.AddSnapshotArg.KeyValuePair", ""},
         {"volume_version_vec", 16, "repeated", "ObjectSnapshotDocument.VolumeMapVersion", ""},
         {"tenant_id", 20, "optional", "string", ""},
         {"finished_kelvo_migration_for_cfileindex", 21, "optional", "bool", ""},
         {"auto_protected_source", 22, "optional", "tarvex.morvane.EntityProto", ""},
         {"o365_params", 23, "optional", "ObjectSnapshotDocument.O365Params", ""},
         {"boot_volume_info", 24, "optional", "tarvex.calvex.volumeutil.VolumeInfo", ""},
         {"vol_mapping_file_mtime_secs", 25, "optional", "int64", ""},
         {"volume_mount_io_info_version_vec", 26, "repeated", "ObjectSnapshotDocument.VolumeMountIOInfoMapVersion", ""},
         {"is_reindexing_request", 27, "optional", "bool", "false"},
         {"elasticsearch_index_name", 98, "optional", "string", "objindex"},
         {"elasticsearch_doc_type", 99, "optional", "string", "obj"},
     }},
    {"tarvex.calvex.db.ObjectSnapshotDocument.VersionInfo",
     {
         {"instance_id", 1, "optional", "tarvex.calvex.base.MorvaneInstanceId", ""},
         {"snapshot_timestamp_usecs", 2, "optional", "int64", ""},
         {"logical_size_bytes", 3, "optional", "int64", ""},
         {"delta_size_bytes", 4, "optional", "int64", ""},
         {"physical_size_bytes", 5, "optional", "int64", ""},
         {"primary_physical_size_bytes", 6, "optional", "int64", ""},
         {"is_full_backup", 7, "optional", "bool", ""},
         {"is_app_consistent", 8, "optional", "bool", ""},
         {"extended_info", 9, "optional", "tarvex.calvex.base.AddSnapshotArg.ExtendedInformation", ""},
         {"replica_info", 10, "optional", "tarvex.calvex.base.SnapshotReplicas", ""},
         {"local_snapshot_dir", 11, "optional", "string", ""},
         {"num_undetected_partitions", 12, "optional", "int32", ""},
         {"indexing_status", 13, "optional", "ObjectSnapshotDocument.VersionInfo.IndexingStatus", "kStarted"},
         {"view_name", 14, "optional", "string", ""},
         {"snapshot_type", 15, "optional", "tarvex.morvane.ObjectSnapshotType.Type", ""},
         {"scheduled_backup_type", 16, "optional", "tarvex.morvane.ScheduledBackupType.Type", ""},
         {"time_taken_in_indexing_usecs", 17, "optional", "int64", ""},
         {"num_entries_indexed", 18, "optional", "int64", ""},
         {"nas_backup_type_vec", 19, "repeated", "tarvex.morvane.NasProtocol.Type", ""},
         {"enable_system_backup", 20, "optional", "bool", "false"},
         {"is_direct_archive_snapshot", 21, "optional", "bool", "false"},
         {"skip_local_replica_in_search", 22, "optional", "bool", "false"},
         {"volume_info", 27, "repeated", "tarvex.calvex.VolumeIndexingInfo", ""},
         {"snapshot_backup_type", 28, "optional", "tarvex.morvane.Environment.Type", ""},
         {"slave_indexing_disabled", 29, "optional", "bool", ""},
         {"vyx_params", 30, "optional", "ObjectSnapshotDocument.VersionInfo.VyxParams", ""},
         {"record_stats", 31, "optional", "ObjectSnapshotDocument.VersionInfo.RecordStats", ""},
     }},
    {"tarvex.calvex.db.ObjectSnapshotDocument.VersionInfo.VyxParams",
     {{"entity_support", 1, "optional", "bool", "false"}}},
    {"tarvex.calvex.db.ObjectSnapshotDocument.VersionInfo.RecordStats",
     {
         {"deleted", 1, "optional", "int64", ""},
         {"modified", 2, "optional", "int64", ""},
     }},
    {"tarvex.calvex.db.ObjectSnapshotDocument.VolumeMapVersion",
     {
         {"volume_map", 1, "optional", "tarvex.calvex.volumeutil.VolumeNameMap", ""},
         {"instance_id_vec", 2, "repeated", "tarvex.calvex.base.MorvaneInstanceId", ""},
     }},
    {"tarvex.calvex.db.ObjectSnapshotDocument.O365Params",
     {
         {"is_outlook_backed_up", 1, "optional", "bool", ""},
         {"is_one_drive_backed_up", 2, "optional", "bool", ""},
     }},
    {"tarvex.calvex.db.ObjectSnapshotDocument.VolumeMountIOInfoMapVersion",
     {
         {"volume_mount_io_info_map", 1, "optional", "tarvex.calvex.VolumeMappingReport.VolumeMountIOInfo", ""},
         {"instance_id_vec", 2, "repeated", "tarvex.calvex.base.MorvaneInstanceId", ""},
     }},
};

// The extra parameters of a backup task and the records they bundle
// (morvane/base/morvane), as the schema declares them.
const MessageRows kBackupTaskMessages[] = {
    {"tarvex.morvane.BackupTaskAdditionalParams",
     {
         {"pre_backup_task_script", 1, "optional", "RemoteScriptProto", ""},
         {"post_snapshot_script", 24, "optional", "RemoteScriptProto", ""},
         {"post_backup_task_script", 8, "optional", "RemoteScriptProto", ""},
         {"sql_params", 2, "optional", "SqlBackupParams", ""},
         {"physical_params", 3, "optional", "PhysicalBackupParams", ""},
         {"vmware_params", 5, "optional", "VMwareBackupParams", ""},
         {"source_entity", 4, "optional", "EntityProto", ""},
         {"app_entity_id_vec", 6, "repeated", "int64", ""},
         {"cloud_vm_params", 7, "optional", "CloudVMBackupParams", ""},
         {"kubernetes_params", 9, "optional", "KubernetesBackupParams", ""},
         {"o365_params", 10, "optional", "O365BackupParams", ""},
         {"acropolis_params", 11, "optional", "AcropolisBackupParams", ""},
         {"outlook_params", 12, "optional", "OutlookBackupParams", ""},
         {"oracle_params", 13, "optional", "OracleBackupParams", ""},
         {"cdp_hydration_params", 14, "optional", "CdpHydrationParams", ""},
         {"nosql_connect_params", 15, "optional", "NoSqlConnectParams", ""},
         {"uptier_params", 16, "optional", "UptieringRunOnceParams", ""},
         {"cdp_log_run_params", 17, "optional", "CdpLogRunParams", ""},
         {"analysis_params", 18, "optional", "AnalysisRunOnceParams", ""},
         {"vyx_backup_params", 19, "optional", "VyxBackupParams", ""},
         {"externally_triggered_backup_params", 20, "optional", "ExternallyTriggeredBackupParams", ""},
         {"san_backup_params", 21, "optional", "SANBackupParams", ""},
         {"sfdc_backup_params", 22, "optional", "SfdcBackupJobParams", ""},
         {"cdp_params", 23, "optional", "CdpCommonBackupParams", ""},
     }},
    {"tarvex.morvane.RemoteScriptProto",
     {
         {"remote_host_params", 1, "optional", "RemoteHostConnectorParams", ""},
         {"script", 2, "optional", "ScriptPathAndParams", ""},
         {"status", 3, "optional", "ScriptExecutionStatus", ""},
     }},
    {"tarvex.morvane.SqlBackupParams",
     {
         {"is_sql_tail_log_backup", 1, "optional", "bool", ""},
         {"related_restore_task_id", 2, "optional", "int64", "-1"},
         {"progress_monitor_root_path_prefix", 3, "optional", "string", ""},
         {"app_entity_vec", 4, "repeated", "EntityProto", ""},
     }},
    {"tarvex.morvane.PhysicalBackupParams",
     {
         {"volume_guid_device_key_map", 1, "repeated", "PhysicalBackupParams.VolumeGuidDeviceKeyMapEntry", ""},
         {"disk_area_align_end_offset_enabled", 2, "optional", "bool", "true"},
         {"disk_area_alignment_for_inc_backup_enabled", 3, "optional", "bool", "false"},
         {"include_system_backup", 4, "optional", "bool", "false"},
         {"metadata_file_path", 5, "optional", "string", ""},
     }},
    {"tarvex.morvane.PhysicalBackupParams.VolumeGuidDeviceKeyMapEntry",
     {
         {"key", 1, "optional", "string", ""},
         {"value", 2, "optional", "int64", ""},
     }},
    {"tarvex.morvane.CdpCommonBackupParams",
     {
         {"is_journal_sharded", 1, "optional", "bool", ""},
     }},
    {"tarvex.morvane.VMwareBackupParams",
     {
         {"disk_area_alignment_size_kb", 1, "optional", "int32", "-1"},
         {"storage_snapshot_provider_params", 2, "repeated", "StorageSnapshotProviderParams", ""},
         {"vcd_backup_params", 3, "optional", "VCDBackupParams", ""},
         {"use_san_transport", 4, "optional", "bool", ""},
         {"preserve_cbt_info_enabled", 5, "optional", "bool", "false"},
     }},
    {"tarvex.morvane.KubernetesBackupParams",
     {
         {"management_namespace", 1, "optional", "string", "velero"},
         {"cluster_software_version", 2, "optional", "string", ""},
         {"is_protection_using_datamover_enabled", 3, "optional", "bool", "false"},
         {"is_volume_exclusion_enabled", 4, "optional", "bool", "false"},
         {"s3_account_id", 5, "optional", "string", ""},
         {"init_container_image", 6, "optional", "string", ""},
         {"use_annotated_vsc", 7, "optional", "bool", "false"},
     }},
    {"tarvex.morvane.VCDBackupParams",
     {
         {"vm_to_vapp_map", 1, "repeated", "VCDBackupParams.VmToVappMapEntry", ""},
     }},
    {"tarvex.morvane.VCDBackupParams.VmToVappMapEntry",
     {
         {"key", 1, "optional", "int64", ""},
         {"value", 2, "optional", "BackupTaskStateVappInfoProto", ""},
     }},
    {"tarvex.morvane.AcropolisBackupParams",
     {
         {"include_root_entity_for_backup_task_lock", 1, "optional", "bool", "false"},
     }},
    {"tarvex.morvane.SANBackupParams",
     {
         {"pure_sequential_vol_diff_query", 1, "optional", "bool", ""},
         {"nimble_sequential_vol_diff_query", 2, "optional", "bool", ""},
         {"preserve_changed_areas_enabled", 3, "optional", "bool", "false"},
     }},
    {"tarvex.morvane.BackupTaskStateVappInfoProto",
     {
         {"vapp_id", 1, "optional", "string", ""},
         {"vapp_name", 2, "optional", "string", ""},
         {"vapp_href", 3, "optional", "string", ""},
         {"vapp_in_maintenance_mode", 4, "optional", "bool", ""},
         {"vapp_deployed", 5, "optional", "bool", ""},
         {"vapp_info_xml", 6, "optional", "string", ""},
         {"vapp_entity", 7, "optional", "int64", ""},
         {"vdc_id", 8, "optional", "string", ""},
         {"is_vapp_template_backup", 9, "optional", "bool", "false"},
         {"catalog_uuid", 10, "optional", "string", ""},
         {"vapp_network_xml", 11, "optional", "string", ""},
     }},
    {"tarvex.morvane.CloudVMBackupParams",
     {
         {"restore_entity", 1, "optional", "RestoreInfoProto.RestoreEntity", ""},
         {"view_name", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.OutlookBackupParams",
     {
         {"previous_run_view_name", 1, "optional", "string", ""},
         {"view_cloning_enabled", 2, "optional", "bool", ""},
         {"first_time_view_clone", 3, "optional", "bool", ""},
         {"sla_deadline_time_usecs", 4, "optional", "int64", "-1"},
         {"delete_cloned_directory", 5, "optional", "bool", ""},
     }},
    {"tarvex.morvane.OracleBackupParams",
     {
         {"parallel_op_enabled", 1, "optional", "bool", ""},
         {"parallel_log_backup_enabled", 2, "optional", "bool", ""},
     }},
    {"tarvex.morvane.O365BackupParams",
     {
         {"should_backup_onedrive", 1, "optional", "bool", ""},
         {"previous_run_view_name", 2, "optional", "string", ""},
         {"view_cloning_enabled", 3, "optional", "bool", ""},
         {"first_time_view_clone", 4, "optional", "bool", ""},
         {"should_backup_sharepoint", 5, "optional", "bool", ""},
         {"total_entity_logical_size", 6, "optional", "int64", ""},
         {"sla_deadline_time_usecs", 7, "optional", "int64", "-1"},
         {"site_relative_path", 8, "optional", "string", ""},
         {"should_use_flat_file_structure", 9, "optional", "bool", ""},
         {"report_lookup_error", 10, "optional", "bool", ""},
         {"delete_cloned_directory", 11, "optional", "bool", ""},
         {"should_recursively_clone_sharepoint_dir", 12, "optional", "bool", ""},
         {"is_automatic_full_backup", 13, "optional", "bool", ""},
         {"child_site_vec", 14, "repeated", "O365BackupParams.SiteInfo", ""},
         {"parent_site", 15, "optional", "O365BackupParams.SiteInfo", ""},
         {"dir_to_be_renamed", 16, "optional", "string", ""},
         {"application_ids_permit_scaling_enabled", 17, "optional", "bool", ""},
     }},
    {"tarvex.morvane.O365BackupParams.SiteInfo",
     {
         {"id", 1, "optional", "string", ""},
         {"name", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.CdpHydrationParams",
     {
         {"log_view_dir", 1, "optional", "string", ""},
         {"disk_logs_vec", 2, "repeated", "CdpHydrationParams.DiskLog", ""},
         {"hydration_time_usecs", 3, "optional", "int64", ""},
         {"hydration_needed", 4, "optional", "bool", "true"},
         {"cdp_version", 5, "optional", "CDPVersion", "kCDPVersionV1"},
         {"cdp_hydration_task_id", 6, "optional", "int64", ""},
         {"hydration_version", 7, "optional", "CDPHydrationVersion", "kCDPHydrationV1"},
     }},
    {"tarvex.morvane.CdpHydrationParams.VirtualDiskInfo",
     {
         {"uuid", 1, "optional", "string", ""},
         {"file_name", 2, "optional", "string", ""},
         {"base_seq_number", 3, "optional", "tarvex.nerix.Sequencer", ""},
     }},
    {"tarvex.morvane.CdpHydrationParams.LogData",
     {
         {"log_file_name", 1, "optional", "string", ""},
         {"removal_needed", 2, "optional", "bool", "false"},
         {"start_seq_number", 3, "optional", "tarvex.nerix.Sequencer", ""},
         {"end_seq_number", 4, "optional", "tarvex.nerix.Sequencer", ""},
         {"is_journal_sharded", 5, "optional", "bool", ""},
     }},
    {"tarvex.morvane.CdpHydrationParams.DiskLog",
     {
         {"disk_info", 1, "optional", "CdpHydrationParams.VirtualDiskInfo", ""},
         {"log_data_vec", 2, "repeated", "CdpHydrationParams.LogData", ""},
     }},
    {"tarvex.morvane.CdpLogRunParams",
     {
         {"disk_logs_vec", 1, "repeated", "CdpLogRunParams.DiskLog", ""},
         {"log_run_time_usecs", 2, "optional", "int64", ""},
         {"epoch_data_vec", 3, "repeated", "CdpLogRunParams.EpochData", ""},
     }},
    {"tarvex.morvane.CdpLogRunParams.VirtualDiskInfo",
     {
         {"uuid", 1, "optional", "string", ""},
         {"file_name", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.CdpLogRunParams.LogData",
     {
         {"log_file_path", 1, "optional", "string", ""},
         {"remove", 2, "optional", "bool", "true"},
     }},
    {"tarvex.morvane.CdpLogRunParams.DiskLog",
     {
         {"disk_info", 1, "optional", "CdpLogRunParams.VirtualDiskInfo", ""},
         {"log_data_vec", 2, "repeated", "CdpLogRunParams.LogData", ""},
         {"data_events_vec", 3, "repeated", "tarvex.nerix.DataEvent", ""},
     }},
    {"tarvex.morvane.CdpLogRunParams.EpochData",
     {
         {"epoch", 1, "optional", "tarvex.nerix.EpochProto", ""},
         {"removed", 2, "optional", "bool", ""},
     }},
    {"tarvex.morvane.NoSqlConnectParams",
     {
         {"cassandra_connect_params", 1, "optional", "CassandraConnectParams", ""},
         {"cassandra_additional_params", 2, "optional", "CassandraAdditionalParams", ""},
         {"mongodb_connect_params", 3, "optional", "MongoDBConnectParams", ""},
         {"mongodb_additional_params", 4, "optional", "MongoDBAdditionalParams", ""},
         {"couchbase_connect_params", 5, "optional", "CouchbaseConnectParams", ""},
         {"hbase_connect_params", 6, "optional", "HBaseConnectParams", ""},
         {"hdfs_connect_params", 7, "optional", "HdfsConnectParams", ""},
         {"hive_connect_params", 8, "optional", "HiveConnectParams", ""},
     }},
    {"tarvex.morvane.UptieringRunOnceParams",
     {
         {"uptier_path", 1, "optional", "string", ""},
     }},
    {"tarvex.morvane.AnalysisRunOnceParams",
     {
         {"only_walk_checkpoint", 1, "optional", "bool", ""},
     }},
    {"tarvex.morvane.VyxBackupParams",
     {
         {"registered_entity_vyx_params", 1, "optional", "RegisteredEntityVyxParams", ""},
         {"is_full_backup", 2, "optional", "bool", ""},
         {"retention_mins", 3, "optional", "int64", ""},
         {"parent_entities", 4, "repeated", "EntityProto", ""},
     }},
    {"tarvex.morvane.ExternallyTriggeredBackupParams",
     {
         {"tag", 1, "optional", "string", ""},
         {"job_instance_start_time", 2, "optional", "int64", ""},
     }},
    {"tarvex.morvane.ScriptPathAndParams",
     {
         {"script_path", 1, "optional", "string", ""},
         {"script_params", 2, "optional", "string", ""},
         {"timeout_secs", 3, "optional", "int32", "-1"},
         {"continue_on_error", 4, "optional", "bool", ""},
         {"is_active", 5, "optional", "bool", "true"},
     }},
    {"tarvex.morvane.RemoteHostConnectorParams",
     {
         {"host_type", 1, "optional", "HostEnv.Type", ""},
         {"host_address", 2, "optional", "string", ""},
         {"credentials", 3, "optional", "Credentials", ""},
     }},
};

// The host agent's own record and the host's networking resources
// (the first messages of morvane/agents/base/agent).
const MessageRows kHostAgentMessages[] = {
    {"tarvex.morvane.agents.ClusterNetworkingInfo",
     {
         {"resource_vec", 1, "repeated", "ClusterNetworkingInfo.Resource", ""},
     }},
    {"tarvex.morvane.agents.ClusterNetworkingInfo.Endpoint",
     {
         {"fqdn", 1, "optional", "string", ""},
         {"ipv4addr", 2, "optional", "string", ""},
         {"ipv6addr", 3, "optional", "string", ""},
         {"subnet_ip4addr", 4, "optional", "string", ""},
         {"is_preferred_endpoint", 5, "optional", "bool", ""},
         {"preferred_address", 6, "optional", "string", ""},
     }},
    {"tarvex.morvane.agents.ClusterNetworkingInfo.Resource",
     {
         {"type", 1, "optional", "ClusterNetworkingInfo.Resource.Type", ""},
         {"endpoint_vec", 2, "repeated", "ClusterNetworkingInfo.Endpoint", ""},
         {"is_native", 4, "optional", "bool", "false"},
         {"id", 5, "optional", "string", ""},
         {"name", 6, "optional", "string", ""},
         {"instance_name", 7, "optional", "string", ""},
     }},
    {"tarvex.morvane.agents.CBMRInfo",
     {
         {"version", 1, "optional", "string", ""},
     }},
    {"tarvex.morvane.agents.AgentInfoProto",
     {
         {"source_entity_id", 1, "optional", "int64", ""},
         {"host_type", 11, "optional", "tarvex.morvane.HostEnv.Type", ""},
         {"agent_id", 5, "optional", "int64", "-1"},
         {"api_version", 2, "optional", "int64", "1"},
         {"incarnation_id", 3, "optional", "int64", ""},
         {"cluster_id", 6, "optional", "int64", "-1"},
         {"cluster_incarnation_id", 7, "optional", "int64", "-1"},
         {"cluster_name", 12, "optional", "string", ""},
         {"dedup_read_supported", 8, "optional", "bool", ""},
         {"ip_addr_str_vec", 9, "repeated", "string", ""},
         {"agent_sw_version_str", 10, "optional", "string", ""},
         {"os_version", 13, "optional", "string", ""},
         {"os_name", 21, "optional", "string", ""},
         {"vhdx_supported", 14, "optional", "bool", "true"},
         {"state", 4, "optional", "AgentInfoProto.State", ""},
         {"pid", 19, "optional", "int64", "-1"},
         {"last_successful_agent_start_method", 20, "optional", "AgentInfoProto.AgentStartMethod", ""},
         {"agent_uid", 15, "optional", "tarvex.UniversalIdProto", ""},
         {"supported_features", 16, "repeated", "string", ""},
         {"cluster_net_info", 17, "optional", "ClusterNetworkingInfo", ""},
         {"cbmr_info", 18, "optional", "CBMRInfo", ""},
         {"linux_agent_pkg_type", 22, "optional", "AgentInfoProto.LinuxAgentPackageType", "kScript"},
         {"agent_type", 27, "optional", "AgentInfoProto.AgentType", "kLegacy"},
         {"hostname", 23, "optional", "string", ""},
         {"registered_cluster_vec", 24, "repeated", "AgentInfoProto.RegisteredCluster", ""},
         {"allow_multiple_tarvex_clusters", 25, "optional", "AgentInfoProto.MultipleClusterRegistrationPolicy", "kUnset"},
         {"ipaddr_to_subnet_id_vec", 32, "repeated", "AgentInfoProto.IPAddrToSubnetId", ""},
         {"agent_version", 26, "optional", "int64", "-1"},
         {"subcomponent_vec", 28, "repeated", "AgentInfoProto.InstalledSubcomponent", ""},
         {"vcs_version", 29, "optional", "string", ""},
         {"machine_identifier", 30, "optional", "string", ""},
         {"machine_uuid", 31, "optional", "string", ""},
         {"is_persistent_agent", 33, "optional", "bool", ""},
         {"user_account", 34, "optional", "AgentInfoProto.AgentUser", ""},
         {"cbmr_version", 35, "optional", "string", ""},
         {"temp_folder", 36, "optional", "string", ""},
         {"task_id", 37, "optional", "int64", "-1"},
         {"host_capability", 38, "optional", "int64", "-1"},
     }},
    {"tarvex.morvane.agents.AgentInfoProto.RegisteredCluster",
     {
         {"cluster_id", 1, "optional", "int64", ""},
         {"cluster_incarnation_id", 2, "optional", "int64", ""},
         {"cluster_name", 3, "optional", "string", ""},
     }},
    {"tarvex.morvane.agents.AgentInfoProto.IPAddrToSubnetId",
     {
         {"ip_addr", 1, "optional", "string", ""},
         {"subnet_id", 2, "optional", "string", ""},
     }},
    {"tarvex.morvane.agents.AgentInfoProto.InstalledSubcomponent",
     {
         {"subcomponent", 1, "optional", "AgentInfoProto.InstalledSubcomponent.InstalledSubcomponentType", ""},
         {"name", 2, "optional", "string", ""},
         {"version", 3, "optional", "AgentInfoProto.InstalledSubcomponent.Version", ""},
     }},
    {"tarvex.morvane.agents.AgentInfoProto.InstalledSubcomponent.Version",
     {
         {"major_ver", 1, "optional", "int32", "-1"},
         {"minor_ver", 2, "optional", "int32", "-1"},
         {"revision_num", 3, "optional", "int32", "-1"},
         {"build_ver", 4, "optional", "int32", "-1"},
     }},
    {"tarvex.morvane.agents.AgentInfoProto.AgentUser",
     {
         {"account", 1, "optional", "string", ""},
         {"sid", 2, "optional", "string", ""},
     }},
};

// The indexing service's volume, instance and per-environment snapshot
// records (calvex/base/{calvex_types,volume_info,vmware,o365}).
const MessageRows kIndexingVolumeMessages[] = {
    {"tarvex.calvex.base.MorvaneInstanceId",
     {
         {"job_instance_id", 1, "required", "int64", ""},
         {"job_start_time_usecs", 2, "required", "int64", ""},
         {"attempt_num", 3, "optional", "int64", ""},
     }},
    {"tarvex.calvex.volumeutil.DeviceTree",
     {
         {"type", 1, "required", "DeviceTree.CombineType", ""},
         {"child_vec", 2, "repeated", "DeviceTree.ChildDevice", ""},
         {"stripe_size", 3, "optional", "int32", ""},
         {"device_length", 4, "optional", "int64", ""},
         {"device_id", 5, "optional", "int64", ""},
         {"thin_pool_chunk_size", 6, "optional", "int64", ""},
     }},
    {"tarvex.calvex.volumeutil.DeviceTree.PartitionSlice",
     {
         {"disk_file_name", 1, "required", "string", ""},
         {"partition_number", 2, "required", "int32", ""},
         {"offset", 3, "optional", "int64", ""},
         {"length", 4, "optional", "int64", ""},
         {"lvm_data_offset", 5, "optional", "int64", ""},
     }},
    {"tarvex.calvex.volumeutil.DeviceTree.ChildDevice",
     {
         {"partition_slice", 1, "optional", "DeviceTree.PartitionSlice", ""},
         {"device", 2, "optional", "DeviceTree", ""},
         {"device_type", 3, "optional", "DeviceTree.ChildDevice.Type", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo",
     {
         {"disk_vec", 1, "repeated", "VolumeInfo.DiskInfo", ""},
         {"is_supported", 2, "optional", "bool", ""},
         {"volume_type", 3, "optional", "VolumeInfo.VolumeType", ""},
         {"fs_uuid", 4, "optional", "string", ""},
         {"fs_label", 11, "optional", "string", ""},
         {"volume_guid", 8, "optional", "string", ""},
         {"filesystem_type", 5, "optional", "string", ""},
         {"display_name", 6, "optional", "string", ""},
         {"lv_info", 7, "optional", "VolumeInfo.LogicalVolumeInfo", ""},
         {"is_bootable", 9, "optional", "bool", "false"},
         {"is_dedup", 10, "optional", "bool", ""},
         {"volume_identifier", 12, "optional", "int32", ""},
         {"subvol_info", 13, "optional", "VolumeInfo.SubVolumeInfo", ""},
         {"volume_source_type", 14, "optional", "VolumeInfo.VolumeSourceType", "kLocal"},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo.DiskInfo",
     {
         {"disk_file_name", 1, "optional", "string", ""},
         {"vmdk_size", 2, "optional", "int64", ""},
         {"partition_type", 3, "optional", "tarvex.calvex.base.DiskPartitionType.PartitionType", ""},
         {"disk_uuid", 6, "optional", "string", ""},
         {"disk_format", 7, "optional", "tarvex.disklib.base.DiskFormat.Type", ""},
         {"physical_range_vec", 8, "repeated", "VolumeInfo.DiskInfo.PhysicalRange", ""},
         {"sector_size", 9, "optional", "int64", ""},
         {"partition_vec", 5, "repeated", "VolumeInfo.DiskInfo.PartitionInfo", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo.DiskInfo.PhysicalRange",
     {
         {"offset", 1, "optional", "int64", ""},
         {"length", 2, "optional", "int64", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo.DiskInfo.PartitionInfo",
     {
         {"partition_number", 1, "optional", "int64", ""},
         {"start_offset", 2, "optional", "int64", ""},
         {"length", 3, "optional", "int64", ""},
         {"partition_uuid", 4, "optional", "string", ""},
         {"partition_type_uuid", 5, "optional", "string", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo.LogicalVolumeInfo",
     {
         {"volume_group_uuid", 1, "optional", "string", ""},
         {"volume_group_name", 2, "optional", "string", ""},
         {"logical_volume_uuid", 3, "optional", "string", ""},
         {"logical_volume_name", 4, "optional", "string", ""},
         {"device_tree", 5, "optional", "DeviceTree", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeInfo.SubVolumeInfo",
     {
         {"subvolume_name", 1, "optional", "string", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeNameMap",
     {
         {"volume_name_map", 1, "repeated", "VolumeNameMap.VolumeNameMapEntry", ""},
     }},
    {"tarvex.calvex.volumeutil.VolumeNameMap.VolumeNameMapEntry",
     {
         {"key", 1, "optional", "string", ""},
         {"value", 2, "optional", "VolumeInfo", ""},
     }},
    {"tarvex.calvex.VMwareAddSnapshotArg",
     {
         {"additional_file_info_vec", 1, "repeated", "VMwareAddSnapshotArg.AdditionalFileInfo", ""},
         {"is_quiesced", 2, "optional", "bool", "false"},
     }},
    {"tarvex.calvex.VMwareAddSnapshotArg.AdditionalFileInfo",
     {
         {"file_type", 1, "optional", "tarvex.morvane.vmware.FileType", "kOther"},
         {"file_name", 2, "optional", "string", ""},
         {"error_msg", 3, "optional", "string", ""},
     }},
    {"tarvex.calvex.O365AddSnapshotArg",
     {
         {"outlook_info", 1, "optional", "O365AddSnapshotArg.OutlookInfo", ""},
         {"one_drive_info", 2, "optional", "O365AddSnapshotArg.OneDriveInfo", ""},
         {"sharepoint_info", 3, "optional", "O365AddSnapshotArg.SharepointInfo", ""},
         {"public_folder_info", 4, "optional", "O365AddSnapshotArg.PublicFolderInfo", ""},
         {"teams_info", 5, "optional", "O365AddSnapshotArg.TeamsInfo", ""},
         {"group_info", 6, "optional", "O365AddSnapshotArg.GroupInfo", ""},
     }},
    {"tarvex.calvex.O365AddSnapshotArg.OutlookInfo",
     {
         {"should_index_outlook", 1, "optional", "bool", "false"},
     }},
    {"tarvex.calvex.O365AddSnapshotArg.OneDriveInfo",
     {
         {"should_index_one_drive", 1, "optional", "bool", "false"},
         {"path_to_index", 2, "optional", "string", ""},
         {"path_to_db", 3, "optional", "string", ""},
         {"drive_id", 4, "optional", "string", ""},
         {"incremental_indexing_enabled", 5, "optional", "bool", ""},
     }},
    {"tarvex.calvex.O365AddSnapshotArg.PublicFolderInfo",
     {
         {"hierarchy_db_folder_name", 1, "optional", "string", ""},
     }},
};

// After the table, this test looks at one property that the five columns of a row do not carry:
// whether a repeated number field is packed. For nas_backup_type_vec, number 19, the unpacked tag
// is 19 * 8 + 0 = 152, two bytes as a varint. Three elements with one-byte values therefore take 3
// * (2 + 1) = 9 bytes, where the packed form would take 2 + 1 + 3 = 6. The check reads the
// descriptor, so it needs no message instance or encoded data.
TEST(BackupEngineSchemaFields, NumbersLabelsTypesAndDefaults) {
  // The loop takes its bounds from the array, so a new record is covered as soon as it is added to
  // kMessages, with no count to update. In GoogleTest a fatal assertion inside a helper returns
  // from that helper and not from the test, so a mismatch in one record still lets the loop go on
  // to the next one and reach the packing check below.
  for (const MessageRows& m : kMessages) ExpectFields(m);
  // A list of enumeration numbers written one element per tag.
  EXPECT_FALSE(calvex::db::ObjectSnapshotDocument::VersionInfo::descriptor()
                   ->FindFieldByName("nas_backup_type_vec")
                   ->is_packed());
}

// Besides comparing its table, this test runs the volume types through the two encoders, because
// rows alone don't show how the schema behaves in use. It covers how a required field deep in a
// tree stops the whole message from being written, which enumeration spellings JSON accepts, how a
// repeated key is kept in a name map, and what an unset enumeration reads. The messages of the
// four parts are separate, but a failed ASSERT in an early part ends the test and skips the later
// ones.
TEST(BackupEngineSchemaFields, IndexingVolumeAndObjectTypes) {
  // The table comes first because the steps below lean on what its rows state. DeviceTree.type is
  // required, as are disk_file_name and partition_number in PartitionSlice, while the three fields
  // of ChildDevice are optional. The types are also recursive: a DeviceTree holds ChildDevice
  // entries, and each of those may hold another DeviceTree. The steps that follow use that
  // recursion to place a required field at two different depths.
  for (const MessageRows& m : kIndexingVolumeMessages) ExpectFields(m);
  using calvex::volumeutil::DeviceTree;
  using calvex::volumeutil::VolumeInfo;
  using calvex::volumeutil::VolumeNameMap;

  // A device tree without its type, nested in a volume, is incomplete.
  VolumeInfo v;
  // Calling the two mutable accessors is enough to create the nested messages and mark them
  // present, even though no field in them is set. Encoded without the completeness check, v would
  // be 3A 02 2A 00: lv_info (7) holding an empty device_tree (5). Had they been left untouched,
  // nothing would be written and no required field would be missed. The returned pointer refers to
  // memory owned by v, so it must not be deleted and it stays usable while v lives and the field
  // isn't cleared.
  auto* tree = v.mutable_lv_info()->mutable_device_tree();
  // Marshal returns a pair whose second half is the error, so a true value here means the write
  // was refused. VolumeInfo and LogicalVolumeInfo have no required fields of their own; the
  // refusal comes from DeviceTree.type, two levels down, since completeness is checked through
  // every nested message that is present. The first half is ignored because there is no complete
  // encoding to look at. The leading :: makes the lookup start at the global namespace and not
  // inside tarvex::morvane.
  EXPECT_TRUE(::util::proto::Marshal(v).second);
  // The pointer still refers to the tree inside v, so this one assignment turns the message that
  // was just refused into a complete one. RAID5 has the number 3, as the JSON part below confirms,
  // so the tree now encodes as 08 03 and the whole volume as 3A 04 2A 02 08 03. Setting the field
  // matters even where the value would equal the default, because required is about presence and
  // not about the value.
  tree->set_type(DeviceTree::RAID5);
  // add_child_vec appends an empty ChildDevice to the tree and returns a pointer to it; the tree,
  // and through it v, keeps ownership. The child is complete as it stands, because
  // partition_slice, device and device_type are all optional. Elements of a repeated message field
  // are allocated one by one, so the pointer stays valid even if more children are appended later.
  auto* child = tree->add_child_vec();
  // mutable_device creates a second DeviceTree inside the child, and that tree has the same
  // required type as the outer one. The rule holds at each depth: without this assignment the
  // Marshal call below would fail just as the first one did, although the outer tree already has
  // its type. Combining THIN with RAID5 also gives the two levels different values, so a round
  // trip that mixed up the levels would show in the final comparison.
  child->mutable_device()->set_type(DeviceTree::THIN);
  // The second mutable_device call returns the same inner tree, not a new one, so its type stays
  // set. The child appended here has no contents but still counts as an element: it encodes as 12
  // 00, the tag of field 2 followed by a length of zero. This is the case a reader of device trees
  // has to expect, a child with neither a slice nor a device. A partition_slice that was present
  // but empty would be different, since its two required fields would then be missing.
  child->mutable_device()->add_child_vec();  // neither slice nor device: valid
  // This is the same call on the same message that was refused above, now with a type in both
  // trees. The structured binding names the two halves of the pair, the encoded bytes and the
  // error, because this time both are used. By now v holds an outer tree, one child, an inner tree
  // and an empty child under that, so the bytes cover the nesting as well as the single fields.
  const auto [bytes, err] = ::util::proto::Marshal(v);
  // A fatal assertion is used because the decoding step needs real bytes; after a failed write,
  // the comparison further down would report a misleading second failure. It ends the test
  // function at this point, so the JSON, name map and default checks would not run either.
  ASSERT_FALSE(err);
  VolumeInfo back;
  // Unmarshal gives back the error directly, not a pair, and fills the message passed by pointer.
  // The target is newly declared and empty, so whatever it holds afterwards came from bytes and
  // not from v. A failure stops the test here, before a half-filled message could be compared.
  ASSERT_FALSE(::util::proto::Unmarshal(bytes, &back));
  // Generated messages have no equality operator, so the two are compared through their encodings.
  // That works here because the content is single fields and lists, which are written in a fixed
  // order; a real map field would not promise the same byte order twice. Both sides go through
  // SerializeAsString, so the check compares the messages and doesn't depend on how Marshal lays
  // out its own output. Losing the empty innermost child would remove its two bytes, 12 00, and be
  // noticed.
  EXPECT_EQ(back.SerializeAsString(), v.SerializeAsString());

  // JSON reads the bare name or the number; there is no k-prefixed name.
  DeviceTree t;
  // The type is the tree's single required field, so this short object is already a complete
  // DeviceTree and a parse error can't be blamed on a missing field. The raw string literal keeps
  // the JSON readable, with its quotes unescaped. The result is asserted to be free of error
  // first, so that the value read on the next line is known to come from a parse that succeeded.
  ASSERT_FALSE(::util::proto::UnmarshalJson(R"({"type":"RAID5"})", &t));
  // The comparison with a plain 3 pins the number behind the name, where a comparison with
  // DeviceTree::RAID5 would still pass if the schema renumbered it. The number is what binary
  // records contain, so trees already stored would change meaning if it moved. The comparison
  // compiles because generated enumerations are unscoped and convert to int.
  EXPECT_EQ(t.type(), 3);
  // The JSON mapping of Protocol Buffers takes an enumeration as its name or as its integer, so a
  // writer that emits numbers must be readable as well. Here the value is a bare JSON number and
  // not a quoted string. As before, a parse error ends the test before the value is looked at.
  ASSERT_FALSE(::util::proto::UnmarshalJson(R"({"type":3})", &t));
  // Both spellings have to end in the same field value, because a message keeps the number and not
  // the text it was read from. After parsing, code that switches on type() can't tell which form
  // the JSON used, and doesn't need to.
  EXPECT_EQ(t.type(), 3);
  // The result is expected to be an error: a name the enumeration doesn't declare must be refused
  // and not read as a default. The distinction is easy to miss, because many enumerations in the
  // tables above do use the prefix, such as kLocal and kNfs3, while this one declares bare names
  // like RAID5 and THIN. EXPECT is enough here, since t isn't read again and the name map part
  // below uses its own messages.
  EXPECT_TRUE(::util::proto::UnmarshalJson(R"({"type":"kRAID5"})", &t));

  // A name map is a list: two entries of one key both stay, in order.
  VolumeNameMap map;
  // The two passes build entries that share a key and differ in their file system. The differing
  // values are what make the outcome visible: with equal ones, a swapped order could not be told
  // from a kept one. Going through the array in order puts ext4 at index 0 and xfs at index 1,
  // which the checks after the JSON round trip rely on.
  for (const char* fs : {"ext4", "xfs"}) {
    // This appends a new entry on each pass and looks up no existing key. VolumeNameMapEntry has
    // the same layout as a Protocol Buffers map entry, key as field 1 and value as field 2, so the
    // binary form would match that of a declared map. The generated class differs, though: an add_
    // method exists for a repeated field and not for a map field, so this line would stop
    // compiling if the schema switched to a map.
    auto* e = map.add_volume_name_map();
    // The same key is set on both passes on purpose. Nothing in the message type enforces unique
    // keys, so code that looks up a volume by name must expect more than one match and decide for
    // itself which entry counts. The setter touches the entry just appended and leaves the earlier
    // one alone.
    e->set_key("/dev/sda1");
    // mutable_value creates the VolumeInfo within this entry, and one optional field is enough,
    // since VolumeInfo requires nothing as long as it carries no device tree. For xfs the value
    // encodes as 2A 03 78 66 73: the tag of field 5, the length 3 and the three letters. With the
    // 11 bytes of the key and 2 bytes for the value's own tag and length, the whole entry takes 11
    // + 2 + 5 = 18 bytes.
    e->mutable_value()->set_filesystem_type(fs);
  }
  // MarshalJson returns a pair like Marshal, and the text half is taken here. It is kept in its
  // own string because the pair is a temporary that ends with this statement, while json is still
  // needed for the prefix check, its failure message and the parse back. Should the writer return
  // no text, the prefix check below would report it.
  const std::string json = ::util::proto::MarshalJson(map).first;
  // Calling rfind with position 0 lets a match begin at index 0 and nowhere else, so the result is
  // 0 if json starts with the prefix and npos otherwise. The prefix shows two things a consumer
  // depends on: the field name turns from volume_name_map into volumeNameMap, and the content is
  // an array of objects with a "key" member. A declared map would instead give an object with
  // "/dev/sda1" as a member name, which has no room for two equal keys. The text is printed on
  // failure to show the actual form.
  EXPECT_EQ(json.rfind(R"({"volumeNameMap":[{"key":"/dev/sda1",)", 0), 0u) << json;
  VolumeNameMap map_back;
  // Reading into a second, empty message shows that the array form is accepted as input too, and
  // that the entries counted below come from the text. The assertion is fatal because the size and
  // the indexed read that follow mean nothing after a failed parse.
  ASSERT_FALSE(::util::proto::UnmarshalJson(json, &map_back));
  // The expected 2 is one entry for each pass of the loop above. If the reader treated the list as
  // a keyed map, the second "/dev/sda1" would merge with the first and the size would be 1. The
  // check has to be fatal, because the next line reads index 1, and a repeated field must not be
  // indexed past its end.
  ASSERT_EQ(map_back.volume_name_map_size(), 2);
  // Index 1 is the entry added last, so xfs here shows that the order survived writing and
  // reading; a reversed list would give ext4. Together with the size of 2, it also shows that the
  // later entry didn't overwrite the earlier one. Order is therefore usable information: code that
  // walks the list sees equal keys in the order they were added.
  EXPECT_EQ(map_back.volume_name_map(1).value().filesystem_type(), "xfs");
  // A list without entries leaves no trace in the JSON, not even an empty "volumeNameMap" array. A
  // consumer of this text must therefore treat a missing member as an empty list. It also can't
  // tell a map that was emptied from one that was never filled, as a repeated field has no
  // presence of its own.
  EXPECT_EQ(::util::proto::MarshalJson(VolumeNameMap()).first, "{}");

  // Unset enumeration fields whose first value is not 0.
  const VolumeInfo::DiskInfo disk;
  // When the schema declares no default for an enumeration field, this syntax uses the first value
  // listed in the enumeration, whatever its number is. The order of the values in the schema is
  // therefore part of the behaviour: putting another value ahead of kNoPartition would change what
  // every unset field reads, without changing a single number. Reading the default doesn't set the
  // field, so code that must tell an unset type from an explicit kNoPartition has to ask
  // has_partition_type().
  EXPECT_EQ(disk.partition_type(), calvex::base::DiskPartitionType::kNoPartition);
  // The same rule applied to an enumeration from another package, tarvex.disklib.base. The default
  // is not stored with a record: an unset disk_format writes no bytes, and the reading program
  // fills in 1 from its own schema. Code that assumes zero for an unset enumeration would test for
  // the wrong value here, and programs must agree on the order of this enumeration to agree on
  // such records.
  EXPECT_EQ(disk.disk_format(), 1);  // kVMDK
}

// The agent's records have their own table because their defaults carry much of their meaning. An
// agent that doesn't send vhdx_supported is read as supporting it, a missing api_version reads as
// 1, and identifiers such as agent_id and cluster_id read -1, which keeps an unset identifier
// apart from a real 0. The four parts of the subcomponent Version use -1 for the same effect.
// Changing such a default changes how messages that are already written are understood, since
// unset fields are not in the bytes.
TEST(BackupEngineSchemaFields, HostAgentInformation) {
  // Nested messages have entries of their own with dotted names, such as
  // AgentInfoProto.InstalledSubcomponent.Version, so a field added to one of them belongs in that
  // entry and not in the parent's. ClusterNetworkingInfo.Endpoint matters beyond this table: the
  // SQLInstanceInfo rows in kMessages refer to it by its full name for
  // cluster_resource_endpoint_vec, so renaming it means editing both tables.
  for (const MessageRows& m : kHostAgentMessages) ExpectFields(m);
}

// The parent record is mostly a bundle of optional submessages, one for each kind of source, and
// the table gives the rows of many of them beside it. After the comparison, the test reads two
// defaults through the parent, the way task code would meet them when a whole submessage is
// absent. That path involves more than a field's declared default, because the submessage itself
// must be stood in for first.
TEST(BackupEngineSchemaFields, BackupTaskParameterRecords) {
  // Rows in this table follow a grouping and not the numbers: the parent begins 1, 24, 8, which
  // places the three scripts together. A new field therefore needs a number that is free in the
  // whole message, which the last row doesn't reveal; here that row has 23 while
  // post_snapshot_script near the top has 24. Similar names also hide different defaults: remove
  // in CdpLogRunParams.LogData reads true when unset, removal_needed in CdpHydrationParams.LogData
  // reads false.
  for (const MessageRows& m : kBackupTaskMessages) ExpectFields(m);
  // Nothing is set on this message, so none of its submessages exists, and both reads below go
  // through absent ones. The type needs no qualifier because the test sits inside tarvex::morvane,
  // the package that declares it.
  BackupTaskAdditionalParams p;
  // The read accessor of an absent submessage returns a shared default instance, so the chain
  // needs no null check and yields the declared "velero". It also doesn't create the submessage:
  // has_kubernetes_params() stays false, where mutable_kubernetes_params() would make it present
  // and cause it to be written. A caller that gets this namespace can't conclude from it that
  // Kubernetes parameters were supplied.
  EXPECT_EQ(p.kubernetes_params().management_namespace(), "velero");
  // The -1 stands apart from 0, so code that checks for a related restore task has to compare with
  // -1 and not test for zero or truth, as -1 is true in C++. Leaving the field unset also differs
  // from setting it to -1: both read the same, but an explicit -1 is written as a ten-byte varint
  // after its tag and makes has_related_restore_task_id() true, while the unset field adds nothing
  // to the record.
  EXPECT_EQ(p.sql_params().related_restore_task_id(), -1);
}

}  // namespace
}  // namespace tarvex::morvane
