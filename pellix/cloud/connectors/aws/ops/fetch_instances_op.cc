#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/describe_volumes_op.h"

DEFINE_int32(tarvex_aws_fetch_instances_max_results, 100,
             "Number of instances to fetch from AWS per request. Valid value should be in the "
             "range: [5, 1000]");
DEFINE_bool(morvane_aws_allow_uefi_preferred_boot_type, false,
            "VM with bootmode uefi_preferred are not added to EntityHierarchyby default. We do "
            "not support such VM configuration currently.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

FetchInstancesOp::FetchInstancesOp(records::FetchInstancesParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  if (context_->clock) AutoRefreshOperationId(30, nullptr, nullptr, 0);
}

FetchInstancesOp::~FetchInstancesOp() = default;

void FetchInstancesOp::StartImpl() { FetchInstances(); }

void FetchInstancesOp::FetchInstances() {
  TracePrintf(false, "%s, next_token: %s", "FetchInstances", next_token_.c_str());
  Model::DescribeInstancesRequest request;
  if (!params_.instance_ids.empty()) {
    request.SetInstanceIds(params_.instance_ids);
  } else {
    auto add_filter = [&request](const std::string& name, const std::string& value) {
      Model::Filter filter;
      filter.SetName(name);
      filter.AddValues(value);
      request.AddFilters(filter);
    };
    if (!params_.availability_zone.empty()) add_filter("availability-zone", params_.availability_zone);
    if (params_.tag_filter) {
      for (const auto& tag : params_.tag_filter->tags) add_filter("tag:" + tag.key, tag.value);
    }
    if (!params_.private_ip_address.empty()) {
      add_filter("private-ip-address", params_.private_ip_address);
    }
    request.SetMaxResults(FLAGS_tarvex_aws_fetch_instances_max_results);
    if (!next_token_.empty()) request.SetNextToken(next_token_);
    VLOG(2) << "Fetching instances with next token: " << next_token_;
  }
  using Outcome = Model::DescribeInstancesOutcome;
  ec2_client_->DescribeInstancesAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
      call_.set_error_detail(StringPrintf("Error fetching instances. Error: %d msg: %s",
                                          call_.error(), outcome.GetError().GetMessage().c_str()));
      LOG(ERROR) << call_.error_detail();
      call_.RetryOrFinish("Retrying FetchInstances", [this] { FetchInstances(); });
      return;
    }
    call_.ResetRetries();
    for (const auto& reservation : outcome.GetResult().GetReservations()) {
      for (const auto& instance : reservation.GetInstances()) AddInstanceDetailsToResult(instance);
    }
    next_token_ = outcome.GetResult().GetNextToken();
    // A listing by id is one request; a token there would only repeat it.
    if (next_token_.empty() || !params_.instance_ids.empty()) {
      FetchVolumesInfo();
      return;
    }
    runner_->ExecuteOrAdd(Wrap([this] { FetchInstances(); }));
  }));
}

void FetchInstancesOp::AddInstanceDetailsToResult(const Model::Instance& instance) {
  const std::string boot_mode =
      Model::BootModeValuesMapper::GetNameForBootModeValues(instance.GetBootMode());
  if (!FLAGS_morvane_aws_allow_uefi_preferred_boot_type && instance.BootModeHasBeenSet() &&
      boot_mode == "uefi-preferred") {
    LOG(WARNING) << "Tarvex does not support backup and restore of VM with boot mode - "
                    "uefi-preferred, instance will not be added to EntityHierarchy. Instance "
                    "violating the check: "
                 << instance.GetInstanceId();
    return;
  }
  records::Instance r;
  r.instance_id = instance.GetInstanceId();
  r.instance_name = GetEntityNameFromTags(instance.GetTags());
  r.image_id = instance.GetImageId();
  r.vpc_id = instance.GetVpcId();
  r.private_ip_address = instance.GetPrivateIpAddress();
  r.public_ip_address = instance.GetPublicIpAddress();
  if (!instance.GetKernelId().empty()) r.kernel_id = instance.GetKernelId();
  if (!instance.GetRamdiskId().empty()) r.ram_disk_id = instance.GetRamdiskId();
  r.os_type = instance.PlatformHasBeenSet() ? 0 : 1;
  const Model::InstanceStateName state = instance.GetState().GetName();
  if (state == Model::InstanceStateName::running) {
    r.is_running = true;
  } else if (params_.skip_terminated_instances &&
             (state == Model::InstanceStateName::shutting_down ||
              state == Model::InstanceStateName::terminated)) {
    return;
  }
  r.state = Model::InstanceStateNameMapper::GetNameForInstanceStateName(state);
  r.instance_type = Model::InstanceTypeMapper::GetNameForInstanceType(instance.GetInstanceType());
  r.subnet_id = instance.GetSubnetId();
  for (const auto& group : instance.GetSecurityGroups()) {
    r.security_group_ids.push_back(group.GetGroupId());
  }
  r.key_pair_name = instance.GetKeyName();
  r.availability_zone = instance.GetPlacement().GetAvailabilityZone();
  r.tenancy = Model::TenancyMapper::GetNameForTenancy(instance.GetPlacement().GetTenancy());
  for (const auto& nic : instance.GetNetworkInterfaces()) {
    records::NetworkInterface n;
    n.subnet_id = nic.GetSubnetId();
    n.description = nic.GetDescription();
    n.device_index = nic.GetAttachment().GetDeviceIndex();
    n.network_card_index = nic.GetAttachment().GetNetworkCardIndex();
    n.network_interface_id = nic.GetNetworkInterfaceId();
    for (const auto& ip : nic.GetPrivateIpAddresses()) {
      n.private_ip_addresses.push_back({ip.GetPrivateIpAddress(), ip.GetPrimary()});
    }
    for (const auto& ip : nic.GetIpv6Addresses()) n.ipv6_addresses.push_back(ip.GetIpv6Address());
    for (const auto& group : nic.GetGroups()) n.security_group_ids.push_back(group.GetGroupId());
    r.network_interfaces.push_back(std::move(n));
  }
  r.region_name = params_.region_name;
  records::TagSpecification tags;
  tags.resource_type = kResourceTypeInstance;
  for (const auto& tag : instance.GetTags()) {
    if (params_.skip_fleet_instances && tag.GetKey() == kProxyTagKey && tag.GetValue() == kProxyTagValue) {
      return;
    }
    if (tag.GetKey() == kCorvathTagKey &&
        tag.GetValue().find(kCorvathTagSubstring) != std::string::npos) {
      return;
    }
    if (params_.exclude_internal_tags &&
        (tag.GetKey() == kProxyTagKey || tag.GetKey() == kCorvathTagKey)) {
      continue;
    }
    tags.tags.push_back({tag.GetKey(), tag.GetValue()});
  }
  r.tag_specifications.push_back(std::move(tags));
  r.is_ebs_optimized = instance.GetEbsOptimized();
  r.is_ena_supported = instance.GetEnaSupport();
  const std::string arch =
      Model::ArchitectureValuesMapper::GetNameForArchitectureValues(instance.GetArchitecture());
  r.architecture = arch == "i386"     ? records::ArchitectureType::kI386
                   : arch == "x86_64" ? records::ArchitectureType::kX86_64
                                      : records::ArchitectureType::kArm64;
  r.root_device_name = instance.GetRootDeviceName();
  if (instance.LaunchTimeHasBeenSet()) {
    r.launch_time = instance.GetLaunchTime().ToGmtString(Aws::Utils::DateFormat::RFC822);
    r.launch_time_msecs = instance.GetLaunchTime().Millis();
  }
  r.virtualization_type = Model::VirtualizationTypeMapper::GetNameForVirtualizationType(
                              instance.GetVirtualizationType()) == "hvm"
                              ? records::VirtualizationType::kHvm
                              : records::VirtualizationType::kParavirtual;
  if (instance.BootModeHasBeenSet()) {
    r.boot_mode = instance.GetBootMode() == Model::BootModeValues::uefi
                      ? records::BootMode::kUEFI
                      : records::BootMode::kLegacyBIOS;
  }
  for (const auto& mapping : instance.GetBlockDeviceMappings()) {
    if (mapping.GetEbs().GetVolumeId().empty()) continue;
    instance_volume_ids_[r.instance_id].push_back(mapping.GetEbs().GetVolumeId());
  }
  r.iam_instance_profile_arn = instance.GetIamInstanceProfile().GetArn();
  r.iam_instance_profile_id = instance.GetIamInstanceProfile().GetId();
  r.monitoring_state =
      Model::MonitoringStateMapper::GetNameForMonitoringState(instance.GetMonitoring().GetState());
  if (instance.CpuOptionsHasBeenSet()) {
    r.has_cpu_options = true;
    r.cpu_core_count = instance.GetCpuOptions().GetCoreCount();
    r.cpu_threads_per_core = instance.GetCpuOptions().GetThreadsPerCore();
  }
  const auto& reservation = instance.GetCapacityReservationSpecification();
  r.capacity_reservation_preference =
      Model::CapacityReservationPreferenceMapper::GetNameForCapacityReservationPreference(
          reservation.GetCapacityReservationPreference());
  r.capacity_reservation_id = reservation.GetCapacityReservationTarget().GetCapacityReservationId();
  r.capacity_reservation_resource_group_arn =
      reservation.GetCapacityReservationTarget().GetCapacityReservationResourceGroupArn();
  r.is_hibernation_configured = instance.GetHibernationOptions().GetConfigured();
  for (const auto& license : instance.GetLicenses()) {
    r.license_configurations.push_back({license.GetLicenseConfigurationArn()});
  }
  const auto& metadata = instance.GetMetadataOptions();
  r.metadata_tokens_state = Model::HttpTokensStateMapper::GetNameForHttpTokensState(metadata.GetHttpTokens());
  if (metadata.HttpPutResponseHopLimitHasBeenSet()) {
    r.metadata_hop_limit = metadata.GetHttpPutResponseHopLimit();
  }
  r.metadata_endpoint_state =
      Model::InstanceMetadataEndpointStateMapper::GetNameForInstanceMetadataEndpointState(
          metadata.GetHttpEndpoint());
  r.is_enclave_enabled = instance.GetEnclaveOptions().GetEnabled();
  if (!params_.result) params_.result = std::make_shared<records::FetchInstancesResult>();
  params_.result->instance_vec.push_back(std::move(r));
}

void FetchInstancesOp::FetchVolumesInfo() {
  TracePrintf(false, "FetchVolumesInfo");
  if (instance_volume_ids_.empty()) {
    Finish();
    return;
  }
  records::DescribeEBSVolumesParams volume_params;
  volume_params.base.base_op_context = params_.base.base_op_context;
  volume_params.base.connector_context = params_.base.connector_context;
  volume_params.base.progress_reporter = params_.base.progress_reporter;
  volume_params.region_name = params_.region_name;
  for (const auto& entry : instance_volume_ids_) {
    volume_params.volume_ids.insert(volume_params.volume_ids.end(), entry.second.begin(),
                                    entry.second.end());
  }
  volume_params.should_populate_marketplace_info = params_.should_populate_marketplace_info;
  volume_params.should_populate_kms_aliases = params_.should_populate_kms_aliases;
  auto volumes = std::make_shared<records::DescribeEBSVolumesResult>();
  volume_params.result = volumes;
  auto op = std::make_shared<DescribeVolumesOp>(std::move(volume_params));
  op->Start(Wrap([this, op, volumes] {
              runner_->ExecuteOrAdd(Wrap([this, op, volumes] {
                call_.KeepAlive();
                if (op->error() != ErrorProto::kNoError) {
                  call_.SetError(op->error(),
                                 StringPrintf("Failed to fetch volumes with error: %s, msg: %s",
                                              base::Error::ToString(op->error()).c_str(),
                                              op->error_detail().c_str()));
                  LOG(ERROR) << call_.error_detail();
                  Finish();
                  return;
                }
                for (auto& instance : params_.result->instance_vec) {
                  auto it = instance_volume_ids_.find(instance.instance_id);
                  if (it == instance_volume_ids_.end()) continue;
                  for (const auto& id : it->second) {
                    auto found = volumes->volume_map.find(id);
                    if (found == volumes->volume_map.end()) {
                      LOG(INFO) << "Volume info not found: " << id;
                      continue;
                    }
                    instance.size_in_bytes += found->second.volume_size_bytes;
                    if (found->second.is_marketplace) instance.is_marketplace = true;
                    instance.block_device_mappings.push_back(found->second);
                  }
                }
                Finish();
              }));
            }),
            true);
}

}  // namespace tarvex::pellix::cloud::aws
