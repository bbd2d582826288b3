// Argument and result records of the image, VM import and export operations
// of the AWS connector.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_IMAGES_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_IMAGES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ec2_call_records.h"

namespace tarvex::pellix::cloud::aws::records {

enum class ExportTaskState : int32_t {
  kExportTaskActive = 0,
  kExportTaskCancelling = 1,
  kExportTaskCancelled = 2,
  kExportTaskCompleted = 3,
};

struct ImportVMSnapshotInfo {
  std::string snapshot_id;
};

struct ImportVMResult {
  std::string image_id;
  std::vector<ImportVMSnapshotInfo> snapshot_infos;
};

struct CreateImageFromInstanceResult {
  std::string image_id;
  // Of the image's "/dev/sda1" mapping; empty when there is none.
  std::string root_snapshot_id;
};

struct GetExportTaskStatusResult {
  ExportTaskState state = ExportTaskState::kExportTaskActive;
  // Only for a completed task: the exported disk file and its size in bytes.
  std::string s3_key;
  int64_t disk_size = 0;
};

struct ImportVMParams {
  AWSBaseParams base;
  std::string region_name;
  // Required.
  std::string description;
  // 0: bring your own licence.
  int32_t license_type = 0;
  DiskFormat disk_format = DiskFormat::kRaw;
  // Exactly one of snapshot_id and disk_s3_key is given.
  std::string snapshot_id;
  std::string disk_s3_key;
  // Also selects the import role.
  std::string disk_s3_bucket;
  // Called once per poll answer on the operation's runner; sets the bool to
  // ask for cancellation. May be empty.
  std::function<void(std::shared_ptr<bool>)> cancellation_check_cb;
  // The Name tag of the new image and its snapshot.
  std::string image_name;
  std::vector<Tag> tags;
  std::string client_token;
  std::shared_ptr<ImportVMResult> result;
};

struct CreateImageFromInstanceParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_id;
  std::string image_name;
  std::string description;
  std::shared_ptr<CreateImageFromInstanceResult> result;
};

struct LaunchVMFromExportedImageParams {
  AWSBaseParams base;
  std::string region_name;
  std::string image_id;
  // The instance whose shape the new one takes.
  std::string source_instance_id;
  std::string vm_name;
  bool stop_after_launch = false;
  // Empty: the source instance's.
  std::string vpc_id;
  std::string subnet_id;
  std::vector<TagSpecification> tag_specifications;
  // Receives the new instance's id.
  std::shared_ptr<std::string> result;
};

struct ExportInstanceParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_id;
  std::string description;
  EnvironmentType environment_type = EnvironmentType::kVmware;
  DiskFormat disk_format = DiskFormat::kVmdk;
  std::string s3_bucket;
  // Key prefix of the exported file.
  std::string s3_prefix;
  // Receives the export task id.
  std::shared_ptr<std::string> result;
};

struct GetExportTaskStatusParams {
  AWSBaseParams base;
  std::string region_name;
  std::string export_task_id;
  std::shared_ptr<GetExportTaskStatusResult> result;
  // The bucket that the export writes to.
  std::string s3_bucket;
};

struct UpdateBucketAclParams {
  AWSBaseParams base;
  std::string region_name;
  std::string bucket_name;
};

struct CreateVMImportRoleParams {
  AWSBaseParams base;
  std::string region_name;
  // The bucket that the role is to read; may be empty.
  std::string bucket_name;
  // The role to create or check; may be empty.
  std::string role_name;
};

struct RegisterImageParams {
  AWSBaseParams base;
  std::string region_name;
  std::string ami_name;
  VirtualizationType virtualization_type = VirtualizationType::kHvm;
  std::string root_device_name;
  ArchitectureType architecture = ArchitectureType::kX86_64;
  std::string kernel_id;
  std::string ramdisk_id;
  BootMode::Type boot_mode = BootMode::kLegacyBIOS;
  bool ena_support = false;
  // The snapshots that make up the image.
  std::vector<BlockDeviceMapping> block_device_mapping_vec;
  // Receives the image id.
  std::shared_ptr<std::string> result;
};

}  // namespace tarvex::pellix::cloud::aws::records

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_IMAGES_H_
