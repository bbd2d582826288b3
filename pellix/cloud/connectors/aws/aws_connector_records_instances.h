// Argument and result records of the instance, region and instance-type
// operations of the AWS connector.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_INSTANCES_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_INSTANCES_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "morvane/connectors/aws/aws_param.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ec2_call_records.h"

namespace tarvex::pellix::cloud::aws {

// Internal tags that a listing may leave out of an instance's tags.
inline constexpr const char* kProxyTagKey = "tarvex_fleet_instance";
inline constexpr const char* kCorvathTagKey = "tarvex::lanthor::uuid";

namespace records {

using BootMode = ::tarvex::morvane::aws::BootMode;
using InstanceTypeInfo = ::tarvex::morvane::aws::InstanceTypeInfo;

enum class ArchitectureType : int32_t { kI386 = 0, kX86_64 = 1, kArm64 = 2 };
enum class VirtualizationType : int32_t { kHvm = 0, kParavirtual = 1 };

// One EBS volume and, when attached, its attachment.
struct BlockDeviceMapping {
  std::string device_name;
  std::string snapshot_id;
  std::string volume_id;
  std::string volume_name;
  std::string instance_id;
  bool delete_on_termination = false;
  bool is_encrypted = false;
  bool is_marketplace = false;
  int64_t volume_size_bytes = 0;
  std::string volume_type;
  std::vector<Tag> volume_tags;
  std::string kms_key_id;
  // -1 when not provisioned.
  int32_t num_iops = -1;
  std::string state;
  std::string creation_time;
  int64_t creation_time_msecs = -1;
  std::string attach_time;
  int32_t throughput = 0;
};

struct LicenseConfiguration {
  std::string license_configuration_arn;
};

// One EC2 instance as the listing returns it.
struct Instance {
  std::string instance_id;
  std::string instance_name;
  std::string image_id;
  std::string vpc_id;
  std::string kernel_id;
  std::string ram_disk_id;
  std::string private_ip_address;
  std::string public_ip_address;
  // 1 for Linux/UNIX, 0 for Windows.
  int32_t os_type = 0;
  bool is_running = false;
  std::string state;
  std::string region_name;
  std::vector<BlockDeviceMapping> block_device_mappings;
  std::string instance_type;
  std::string subnet_id;
  std::vector<std::string> security_group_ids;
  std::string key_pair_name;
  std::string tenancy;
  std::string availability_zone;
  std::vector<NetworkInterface> network_interfaces;
  std::vector<TagSpecification> tag_specifications;
  bool is_ebs_optimized = false;
  bool is_ena_supported = false;
  ArchitectureType architecture = ArchitectureType::kI386;
  std::string root_device_name;
  VirtualizationType virtualization_type = VirtualizationType::kHvm;
  int64_t size_in_bytes = 0;
  bool is_marketplace = false;
  std::string launch_time;
  int64_t launch_time_msecs = -1;
  std::string iam_instance_profile_arn;
  std::string iam_instance_profile_id;
  std::string monitoring_state;
  bool has_cpu_options = false;
  int64_t cpu_core_count = 0;
  int64_t cpu_threads_per_core = 0;
  std::string capacity_reservation_preference;
  std::string capacity_reservation_id;
  std::string capacity_reservation_resource_group_arn;
  bool is_hibernation_configured = false;
  std::vector<LicenseConfiguration> license_configurations;
  std::string metadata_tokens_state;
  int64_t metadata_hop_limit = 1;
  std::string metadata_endpoint_state;
  bool is_enclave_enabled = false;
  BootMode::Type boot_mode = BootMode::kLegacyBIOS;
};

struct FetchInstancesResult {
  std::vector<Instance> instance_vec;
};

struct StartInstanceResult {
  Instance instance;
};

struct CreateVMInstanceParams {
  AWSBaseParams base;
  std::string ami_id;
  std::string region_name;
  std::string vpc_id;
  std::vector<std::string> security_group_ids;
  std::string subnet_id;
  std::string user_data;
  std::string instance_name;
  std::string private_ip_address;
  std::string instance_type;
  std::string key_pair_name;
  std::vector<BlockDeviceMapping> block_device_mappings;
  bool keep_image_root_volume = true;
  bool skip_describe_images = false;
  BlockDeviceMapping root_volume;
  std::vector<TagSpecification> tag_specifications;
  bool power_on = true;
  bool wait_for_status_checks = true;
  bool skip_existing_instance_check = false;
  std::string iam_instance_profile_name;
  std::string iam_instance_profile_arn;
  std::string monitoring_state;
  bool has_cpu_options = false;
  int64_t cpu_core_count = 0;
  int64_t cpu_threads_per_core = 0;
  std::string capacity_reservation_preference;
  std::string capacity_reservation_id;
  std::string capacity_reservation_resource_group_arn;
  bool is_hibernation_configured = false;
  std::vector<std::string> license_configuration_arns;
  std::string metadata_tokens_state;
  int64_t metadata_hop_limit = 1;
  std::string metadata_endpoint_state;
  bool is_enclave_enabled = false;
  std::shared_ptr<Instance> result;
  bool retry_on_pending_timeout = false;
};

struct FetchInstancesParams {
  AWSBaseParams base;
  std::string region_name;
  std::string availability_zone;
  std::vector<std::string> instance_ids;
  bool exclude_internal_tags = false;
  // Leaves out the instances tagged kProxyTagKey = "tarvex_fleet_instance".
  bool skip_fleet_instances = false;
  bool skip_terminated_instances = false;
  bool should_populate_marketplace_info = false;
  bool should_populate_kms_aliases = false;
  std::shared_ptr<TagSpecification> tag_filter;
  std::string private_ip_address;
  std::shared_ptr<FetchInstancesResult> result;
};

struct FetchClusterInstanceParams {
  AWSBaseParams base;
  std::shared_ptr<Instance> result;
};

struct StartInstanceParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_id;
  bool wait_for_status_checks = true;
  std::shared_ptr<StartInstanceResult> result;
};

struct StopInstanceParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_id;
};

struct TerminateInstanceParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_id;
  // Used when instance_id is empty: the first instance made from this image.
  std::string ami_id;
  bool wait_for_termination = false;
};

struct DescribeInstanceTypesParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_type;
  // The operation stores a new message in the pointed-to pointer.
  std::shared_ptr<std::shared_ptr<InstanceTypeInfo>> result;
};

}  // namespace records
}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_INSTANCES_H_
