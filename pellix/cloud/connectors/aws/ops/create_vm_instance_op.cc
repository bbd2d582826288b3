/*
 * Launches one EC2 instance from an AMI, or picks up a matching one that already exists, and
 * brings it to the requested power state. Control runs through asynchronous steps: image lookup,
 * profile lookup, search for a match, launch, wait, then start or stop. Errors collect in call_,
 * and each path ends in MaybeTerminateInstanceAndFinishOp. That method terminates the instance if
 * an error is set and instance_id_ is known, so the id must be stored as soon as there is one. The
 * caller's record is filled from the start op's result or, after a stop, by a separate fetch.
 */
#include "pellix/cloud/connectors/aws/ops/create_vm_instance_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <set>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeImagesRequest.h"
#include "aws/ec2/model/DescribeImagesResponse.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "aws/ec2/model/MonitoringState.h"
#include "aws/ec2/model/RunInstancesRequest.h"
#include "aws/ec2/model/RunInstancesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/aws/ops/search_instance_profile_op.h"
#include "pellix/cloud/connectors/aws/ops/start_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/stop_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/terminate_instance_op.h"
#include "pellix/cloud/connectors/aws/util.h"
#include "util/misc/hash_util.h"


// Turned off, this also drops the lookup of the ARN's profile before the launch, not just the
// attachment.
DEFINE_bool(pellix_aws_connector_create_instance_with_instance_profile, true,
            "Flag which tells if we should create instance with instance profile attached. "
            "Default is true.");
DEFINE_bool(pellix_aws_connector_create_instance_skip_cpu_options, true,
            "Flag which tells if we should skip setting CPU options while creating instance. "
            "Default is false.");
DEFINE_bool(pellix_aws_connector_create_instance_skip_capacity_reservation, false,
            "Flag which tells if we should skip setting capacity reservation while creating "
            "instance. Default is false.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

namespace {

// Longer keys and values are cut to these lengths rather than refused.
constexpr size_t kMaxTagKeyBytes = 128;
constexpr size_t kMaxTagValueBytes = 256;
constexpr size_t kMaxTagsPerResource = 50;
constexpr int64_t kGiB = 1073741824LL;

// Every part between "/" separators, empty ones kept.
std::vector<std::string> SplitKeepingEmpty(const std::string& text) {
  // The result has at least one part, so callers may use back() on it: "x/web" gives "x" and
  // "web", "x/" gives "x" and an empty part, and text without a slash comes back whole.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find('/', start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The accepted tags of all entries of one resource type, under AWS's limits.
std::vector<Model::Tag> TagsOfType(const std::vector<records::TagSpecification>& tag_specs,
                                   const std::string& type, std::vector<Model::Tag> tags,
                                   std::set<std::string> keys) {
  // The tags and keys arguments are by-value seeds. A tag passed in with its key blocks later tags
  // of the same key and counts toward the limit.
  for (const auto& tag_spec : tag_specs) {
    if (tag_spec.resource_type != type) continue;
    for (const auto& tag : tag_spec.tags) {
      // Cutting comes before the checks, so two 130-byte keys that share their first 128 bytes
      // count as duplicates and the first one wins.
      const std::string key = tag.key.substr(0, kMaxTagKeyBytes);
      const std::string value = tag.value.substr(0, kMaxTagValueBytes);
      // With position 0, rfind can match only at the start, which makes this a prefix test.
      if (key.rfind("aws:", 0) == 0) {
        LOG(WARNING) << "Tags having key prefix as 'aws:' are reserved for "
                     << "internal use by AWS.";
        continue;
      }
      if (keys.count(key)) {
        LOG(WARNING) << "Provided tag with duplicate key: " << key;
        continue;
      }
      if (keys.size() >= kMaxTagsPerResource) {
        LOG(WARNING) << "Maximum " << kMaxTagsPerResource
                     << " tags are allowed for any AWS resource.";
        // Leaves just the inner loop. A later entry of the same type meets the same full key set,
        // so the total still stays at 50.
        break;
      }
      keys.insert(key);
      Model::Tag t;
      t.SetKey(key);
      t.SetValue(value);
      tags.push_back(std::move(t));
    }
  }
  return tags;
}

}  // namespace

// The base class reads params.base before params is moved into params_; the body must therefore
// use params_. The CPU flag is copied into a member so that this op can give up CPU options for
// itself without changing the process-wide flag.
CreateVMInstanceOp::CreateVMInstanceOp(records::CreateVMInstanceParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)),
      skip_cpu_options_(FLAGS_pellix_aws_connector_create_instance_skip_cpu_options) {
  ec2_client_ = GetEC2Client(params_.region_name);
  if (context_->clock) AutoRefreshOperationId(30, nullptr, nullptr, 0);
  for (auto& mapping : params_.block_device_mappings) RemoveAWSReservedTags(&mapping);
  RemoveAWSReservedTags(&params_.root_volume);
  // The first mapping decides whether names count as given, and StartImpl holds the others to it.
  // An empty list gives false.
  block_device_names_given_ = !params_.block_device_mappings.empty() &&
                              !params_.block_device_mappings.front().device_name.empty();
}

CreateVMInstanceOp::~CreateVMInstanceOp() = default;

void CreateVMInstanceOp::StartImpl() {
  // These checks run before an instance id is known, so the call below finishes the op without
  // terminating anything.
  auto refuse = [this](const char* detail) {
    call_.SetError(ErrorProto::kInvalidRequest, detail);
    LOG(ERROR) << call_.error_detail();
    MaybeTerminateInstanceAndFinishOp();
  };
  if (params_.ami_id.empty()) return refuse("Missing AMI ID in request.");
  // The caller reads the instance through its own record; without one a
  // launched instance could not be reported.
  if (!params_.result) return refuse("Missing result record in request.");
  if (params_.instance_type.empty()) return refuse("Missing InstanceType in request.");
  for (const auto& group : params_.security_group_ids) {
    if (group.empty()) return refuse("Empty security group id in request.");
  }
  if (!params_.block_device_mappings.empty()) {
    for (const auto& mapping : params_.block_device_mappings) {
      // True when this mapping disagrees with the first. If the first is named, the member is
      // true, and an unnamed second gives true == true and is refused; if the first is unnamed, a
      // named second gives false == false and is refused too.
      if (mapping.device_name.empty() == block_device_names_given_) {
        return refuse(
            "device_name should be set either for all the block devices or for none of them");
      }
    }
  }
  // Neither case needs the image's root mapping: a kept root volume is not sent at all, and with
  // the lookup skipped the mapping is built from params_.root_volume.
  if (params_.keep_image_root_volume || params_.skip_describe_images) {
    MaybeLaunchInstance();
    return;
  }
  Model::DescribeImagesRequest request;
  request.AddImageIds(params_.ami_id);
  using Outcome = Model::DescribeImagesOutcome;
  ec2_client_->DescribeImagesAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      // The code must be stored before the detail, because the text is formatted from
      // call_.error(). The other AWS error handlers here keep the same order.
      call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
      call_.set_error_detail(StringPrintf("Failed to describe image. Error: %d msg: %s",
                                          call_.error(), outcome.GetError().GetMessage().c_str()));
      LOG(ERROR) << call_.error_detail();
      // When a retry is scheduled the closure carries the op on, so the handler must return
      // without finishing it.
      if (call_.RetryLater("Retrying image describe ...", [this] { StartImpl(); }, false)) return;
      MaybeTerminateInstanceAndFinishOp();
      return;
    }
    // The steps share call_, so retries used up here must not count against the later ones.
    call_.ResetRetries();
    const auto& images = outcome.GetResult().GetImages();
    if (images.empty()) {
      call_.SetError(ErrorProto::kInvalidRequest,
                     StringPrintf("Unable to launch instance as the image %s does not exist.",
                                  params_.ami_id.c_str()));
      LOG(ERROR) << call_.error_detail();
      MaybeTerminateInstanceAndFinishOp();
      return;
    }
    for (const auto& mapping : images.front().GetBlockDeviceMappings()) {
      if (mapping.GetDeviceName() == "/dev/sda1" || mapping.GetDeviceName() == "/dev/xvda") {
        // Copied, because the mapping belongs to the outcome while the launch request is built
        // later. The first of the two names found in the image's list wins.
        ami_block_device_mapping_ = std::make_unique<Model::BlockDeviceMapping>(mapping);
        break;
      }
    }
    if (!ami_block_device_mapping_) {
      // The root mapping is built from the image's own; without one there is
      // nothing to change.
      call_.SetError(
          ErrorProto::kInvalidRequest,
          StringPrintf(
              "Unable to launch instance as the image %s has no /dev/sda1 or /dev/xvda device.",
              params_.ami_id.c_str()));
      LOG(ERROR) << call_.error_detail();
      MaybeTerminateInstanceAndFinishOp();
      return;
    }
    MaybeLaunchInstance();
  }));
}

void CreateVMInstanceOp::MaybeLaunchInstance() {
  // Only an ARN is looked up beforehand. A profile given by name alone goes straight on to the
  // launch.
  if (params_.iam_instance_profile_arn.empty() ||
      !FLAGS_pellix_aws_connector_create_instance_with_instance_profile) {
    LaunchInstancePostInstanceProfileCheck();
    return;
  }
  // Takes the part after the last slash, so an ARN ending in "instance-profile/web" and one ending
  // in "instance-profile/team/web" both give "web", the name without its path.
  const std::string name = SplitKeepingEmpty(params_.iam_instance_profile_arn).back();
  records::SearchInstanceProfileParams search;
  search.base.base_op_context = params_.base.base_op_context;
  search.base.connector_context = params_.base.connector_context;
  search.base.progress_reporter = params_.base.progress_reporter;
  search.profile_name = name;
  auto op = std::make_shared<SearchInstanceProfileOp>(std::move(search));
  // The closure holds the op, so the op and its error stay readable when the callback runs. The
  // same pattern serves the start, stop, fetch and terminate ops below.
  op->Start(Wrap([this, op, name] {
    runner_->ExecuteOrAdd(Wrap([this, op, name] {
      if (op->error() != ErrorProto::kNoError) {
        call_.SetError(
            op->error(),
            StringPrintf(
                "IAM instance profile %s to be attached to the VM is not found in the target "
                "Account. Error: %s",
                name.c_str(), op->error_detail().c_str()));
        LOG(ERROR) << call_.error_detail();
        TracePrintf(false, "%s", call_.error_detail().c_str());
        MaybeTerminateInstanceAndFinishOp();
        return;
      }
      LaunchInstancePostInstanceProfileCheck();
    }));
  }));
}

void CreateVMInstanceOp::LaunchInstancePostInstanceProfileCheck() {
  if (params_.skip_existing_instance_check) {
    LaunchInstance();
    return;
  }
  // Cleared here and not in SearchLaunchedInstance, which calls itself for each further page and
  // adds to these totals.
  search_count_ = 0;
  search_reservations_ = 0;
  SearchLaunchedInstance(std::string());
}

// Looks for an instance that already fits this request, so that running the op again need not
// launch a second one. EC2 combines the filters with AND: image, name and each further instance
// tag must all match. It reads page by page until it finds a usable instance or the token runs
// out, and only then launches.
void CreateVMInstanceOp::SearchLaunchedInstance(const std::string& next_token) {
  Model::DescribeInstancesRequest request;
  auto add_filter = [&request](const std::string& name, const std::string& value) {
    Model::Filter filter;
    filter.SetName(name);
    filter.AddValues(value);
    request.AddFilters(filter);
  };
  add_filter("image-id", params_.ami_id);
  if (!params_.instance_name.empty()) add_filter("tag:Name", params_.instance_name);
  for (const auto& tag_spec : params_.tag_specifications) {
    if (tag_spec.resource_type != kResourceTypeInstance) continue;
    for (const auto& tag : tag_spec.tags) {
      // The name has its own filter above, and reserved tags are skipped because TagsOfType never
      // puts them on an instance.
      if (tag.key == "Name" || IsAWSReservedTag(tag.key)) continue;
      add_filter("tag:" + tag.key, tag.value);
    }
  }
  // An empty token asks for the first page.
  if (!next_token.empty()) request.SetNextToken(next_token);
  using Outcome = Model::DescribeInstancesOutcome;
  ec2_client_->DescribeInstancesAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
      call_.set_error_detail(StringPrintf("Failed to get EC2 instances. Error: %d msg: %s",
                                          call_.error(), outcome.GetError().GetMessage().c_str()));
      LOG(ERROR) << call_.error_detail();
      // The retry goes back to MaybeLaunchInstance, so the search starts over at the first page
      // with cleared totals instead of resuming at the failed token.
      if (call_.RetryLater("Retrying instance launch ...",
                           [this] { MaybeLaunchInstance(); }, false)) {
        return;
      }
      MaybeTerminateInstanceAndFinishOp();
      return;
    }
    call_.ResetRetries();
    std::string chosen;
    int chosen_code = 0;
    const auto& reservations = outcome.GetResult().GetReservations();
    search_reservations_ += static_cast<int>(reservations.size());
    for (const auto& reservation : reservations) {
      search_count_ += static_cast<int>(reservation.GetInstances().size());
      // Instances are counted even after a choice is made, so the log line gives full totals for
      // the pages read. Only the first instance of a reservation is considered; a launch by this
      // op asks for just one.
      if (!chosen.empty() || reservation.GetInstances().empty()) continue;
      const auto& first = reservation.GetInstances().front();
      const int code = first.GetState().GetCode();
      // In EC2's numbering 32 is shutting-down and 48 is terminated, neither of which can be used
      // again. Pending, running, stopping and stopped instances are accepted.
      if (code != 32 && code != 48) {
        chosen = first.GetInstanceId();
        chosen_code = code;
      }
    }
    const std::string& token = outcome.GetResult().GetNextToken();
    // A page without a usable instance can still be followed by others, so launching waits for the
    // last page. Once one is chosen, the remaining pages are not read.
    if (chosen.empty() && !token.empty()) {
      SearchLaunchedInstance(token);
      return;
    }
    LOG(INFO) << "Found " << search_count_ << " instances created with " << "AMI: "
              << params_.ami_id << ". VM name: " << params_.instance_name
              << ". Num reservations: " << search_reservations_ << ", instance_id : " << chosen;
    if (!chosen.empty()) {
      // A found instance takes the same path as a fresh launch, with its current state deciding
      // what to wait for.
      HandleLaunchedInstance(chosen, chosen_code);
      return;
    }
    LaunchInstance();
  }));
}

// Fills the request from params_ and builds the progress line beside it. Most optional settings
// are left unset when empty, which leaves the choice to AWS or the image. LaunchInstance calls
// this on each attempt with a new request, so it must not use up or alter params_.
void CreateVMInstanceOp::BuildRunInstancesRequest(Model::RunInstancesRequest* request,
                                                  std::string* progress) {
  request->SetImageId(params_.ami_id);
  request->SetInstanceType(Model::InstanceTypeMapper::GetInstanceTypeForName(params_.instance_type));
  // With both counts at 1, AWS launches exactly one instance or fails, which is why the launch
  // handler reads only the first.
  request->SetMaxCount(1);
  request->SetMinCount(1);
  *progress = StringPrintf("Launching VM with AMI id %s Instance Type %s", params_.ami_id.c_str(),
                           params_.instance_type.c_str());
  for (const auto& group : params_.security_group_ids) {
    request->AddSecurityGroupIds(group);
    *progress += StringPrintf(" Security group: %s", group.c_str());
  }
  if (!params_.subnet_id.empty()) {
    request->SetSubnetId(params_.subnet_id);
    *progress += StringPrintf(" Subnet: %s", params_.subnet_id.c_str());
  }
  if (!params_.private_ip_address.empty()) {
    request->SetPrivateIpAddress(params_.private_ip_address);
    *progress += StringPrintf(" Private ip address: %s", params_.private_ip_address.c_str());
  }
  if (!params_.user_data.empty()) {
    // EC2 takes user data in base64, so params_ holds the raw bytes and the encoding happens here.
    request->SetUserData(util::misc::EncodeBase64(params_.user_data));
    // User data often carries secrets: the progress line gives its size only.
    *progress += StringPrintf(" User data: (%zu bytes)", params_.user_data.size());
  }

  Model::Tag name_tag;
  name_tag.SetKey("Name");
  name_tag.SetValue(params_.instance_name);
  Model::TagSpecification instance_tags;
  instance_tags.SetResourceType(Model::ResourceType::instance);
  // Seeding the key set with "Name" makes instance_name win over a "Name" tag in the
  // specifications, which is dropped as a duplicate. It also takes one of the 50 places, leaving
  // 49 for the others.
  instance_tags.SetTags(TagsOfType(params_.tag_specifications, kResourceTypeInstance, {name_tag},
                                   {"Name"}));
  request->AddTagSpecifications(instance_tags);
  std::vector<Model::Tag> volume_tag_list =
      TagsOfType(params_.tag_specifications, kResourceTypeVolume, {}, {});
  // The instance list holds at least the name tag, but this one can be empty, and then no volume
  // specification is sent.
  if (!volume_tag_list.empty()) {
    Model::TagSpecification volume_tags;
    volume_tags.SetResourceType(Model::ResourceType::volume);
    volume_tags.SetTags(std::move(volume_tag_list));
    request->AddTagSpecifications(volume_tags);
  }
  if (!params_.key_pair_name.empty()) request->SetKeyName(params_.key_pair_name);

  // Unnamed devices get /dev/xvdb, /dev/xvdc and so on in list order. Starting at 'b' leaves
  // /dev/xvda to the root volume.
  char letter = 'b';
  for (const auto& device : params_.block_device_mappings) {
    Model::BlockDeviceMapping mapping;
    mapping.SetDeviceName(block_device_names_given_ ? device.device_name
                                                    : StringPrintf("/dev/xvd%c", letter++));
    Model::EbsBlockDevice ebs;
    if (!device.snapshot_id.empty()) ebs.SetSnapshotId(device.snapshot_id);
    ebs.SetVolumeType(Model::VolumeTypeMapper::GetVolumeTypeForName(device.volume_type));
    ebs.SetDeleteOnTermination(device.delete_on_termination);
    // EBS sizes are whole GiB, so the division drops the remainder: 11274289152 bytes are 10.5 GiB
    // and become 10. Anything below one GiB becomes 0 and the size stays unset. The root volume
    // below follows the same rule.
    const int64_t gib = device.volume_size_bytes / kGiB;
    if (gib > 0) ebs.SetVolumeSize(static_cast<int>(gib));
    mapping.SetEbs(ebs);
    request->AddBlockDeviceMappings(mapping);
  }
  if (!params_.keep_image_root_volume) {
    Model::BlockDeviceMapping root =
        ami_block_device_mapping_ ? *ami_block_device_mapping_ : Model::BlockDeviceMapping();
    // Without the image lookup the mapping starts blank and needs a name. It has to equal the
    // image's root device name, or EC2 treats the entry as an additional volume.
    if (params_.skip_describe_images) {
      root.SetDeviceName(params_.root_volume.device_name.empty() ? "/dev/xvda"
                                                                 : params_.root_volume.device_name);
    }
    // Starts from the image's own EBS settings, so values such as the snapshot id stay as they are
    // unless overridden below.
    Model::EbsBlockDevice ebs = root.GetEbs();
    ebs.SetDeleteOnTermination(params_.root_volume.delete_on_termination);
    if (!params_.root_volume.volume_type.empty()) {
      ebs.SetVolumeType(Model::VolumeTypeMapper::GetVolumeTypeForName(params_.root_volume.volume_type));
    }
    const int64_t gib = params_.root_volume.volume_size_bytes / kGiB;
    if (gib > 0) ebs.SetVolumeSize(static_cast<int>(gib));
    root.SetEbs(ebs);
    request->AddBlockDeviceMappings(root);
  }

  // A profile name takes precedence, and the ARN is then not consulted for the request.
  if (!params_.iam_instance_profile_name.empty()) {
    Model::IamInstanceProfileSpecification profile;
    profile.SetName(params_.iam_instance_profile_name);
    request->SetIamInstanceProfile(profile);
  } else if (!params_.iam_instance_profile_arn.empty() &&
             FLAGS_pellix_aws_connector_create_instance_with_instance_profile) {
    Model::IamInstanceProfileSpecification profile;
    const std::vector<std::string> parts = SplitKeepingEmpty(params_.iam_instance_profile_arn);
    // Only an ARN with exactly one slash is reduced to its name: "instance-profile/web" gives two
    // parts and sends "web". A profile with a path, as in "instance-profile/team/web", gives three
    // parts, so the whole ARN is sent instead.
    if (parts.size() == 2 && !parts[1].empty()) {
      profile.SetName(parts[1]);
    } else {
      const std::string text =
          "Could not parse the name, hence using ARN " + params_.iam_instance_profile_arn;
      LOG(ERROR) << text;
      TracePrintf(false, "%s", text.c_str());
      profile.SetArn(params_.iam_instance_profile_arn);
    }
    request->SetIamInstanceProfile(profile);
  }
  if (!params_.monitoring_state.empty()) {
    Model::RunInstancesMonitoringEnabled monitoring;
    // Only a name that maps to enabled switches monitoring on; other non-empty values send an
    // explicit false.
    monitoring.SetEnabled(Model::MonitoringStateMapper::GetMonitoringStateForName(
                              params_.monitoring_state) == Model::MonitoringState::enabled);
    request->SetMonitoring(monitoring);
  }
  // Tests the member and not the flag, since ShouldRetryWithoutCPUOptions can set it between two
  // attempts.
  if (params_.has_cpu_options && !skip_cpu_options_) {
    Model::CpuOptionsRequest cpu;
    cpu.SetCoreCount(static_cast<int32_t>(params_.cpu_core_count));
    cpu.SetThreadsPerCore(static_cast<int32_t>(params_.cpu_threads_per_core));
    request->SetCpuOptions(cpu);
  }
  if (!params_.capacity_reservation_preference.empty() &&
      !FLAGS_pellix_aws_connector_create_instance_skip_capacity_reservation) {
    Model::CapacityReservationSpecification reservation;
    reservation.SetCapacityReservationPreference(
        Model::CapacityReservationPreferenceMapper::GetCapacityReservationPreferenceForName(
            params_.capacity_reservation_preference));
    // A preference can go alone; a target is added only when there is a reservation id.
    if (!params_.capacity_reservation_id.empty()) {
      Model::CapacityReservationTarget target;
      target.SetCapacityReservationId(params_.capacity_reservation_id);
      target.SetCapacityReservationResourceGroupArn(params_.capacity_reservation_resource_group_arn);
      reservation.SetCapacityReservationTarget(target);
    }
    request->SetCapacityReservationSpecification(reservation);
  }
  // Sent even when false, as is the enclave setting below, so the request states the choice
  // explicitly.
  Model::HibernationOptionsRequest hibernation;
  hibernation.SetConfigured(params_.is_hibernation_configured);
  request->SetHibernationOptions(hibernation);
  for (const auto& arn : params_.license_configuration_arns) {
    Model::LicenseConfigurationRequest license;
    license.SetLicenseConfigurationArn(arn);
    request->AddLicenseSpecifications(license);
  }
  Model::InstanceMetadataOptionsRequest metadata;
  if (!params_.metadata_tokens_state.empty()) {
    metadata.SetHttpTokens(
        Model::HttpTokensStateMapper::GetHttpTokensStateForName(params_.metadata_tokens_state));
  }
  metadata.SetHttpPutResponseHopLimit(static_cast<int32_t>(params_.metadata_hop_limit));
  if (!params_.metadata_endpoint_state.empty()) {
    metadata.SetHttpEndpoint(
        Model::InstanceMetadataEndpointStateMapper::GetInstanceMetadataEndpointStateForName(
            params_.metadata_endpoint_state));
  }
  request->SetMetadataOptions(metadata);
  Model::EnclaveOptionsRequest enclave;
  enclave.SetEnabled(params_.is_enclave_enabled);
  request->SetEnclaveOptions(enclave);
}

// Builds the request from scratch on each attempt, which is how a retry picks up a changed
// skip_cpu_options_.
void CreateVMInstanceOp::LaunchInstance() {
  TracePrintf(false, "LaunchInstance");
  Model::RunInstancesRequest request;
  std::string progress;
  BuildRunInstancesRequest(&request, &progress);
  progress_reporter_(progress);
  using Outcome = Model::RunInstancesOutcome;
  ec2_client_->RunInstancesAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      progress_reporter_("Instance launched");
      const auto& instances = outcome.GetResult().GetInstances();
      // A successful answer without an instance is turned into an error. No id has been stored
      // yet, so the op finishes with nothing to terminate.
      if (instances.empty()) {
        call_.SetError(ErrorProto::kCloudInternalError,
                       "Failed to run EC2 instance. No instance in the answer.");
        LOG(ERROR) << call_.error_detail();
        MaybeTerminateInstanceAndFinishOp();
        return;
      }
      HandleLaunchedInstance(instances.front().GetInstanceId(),
                             instances.front().GetState().GetCode());
      return;
    }
    call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
    call_.set_error_detail(StringPrintf("Failed to run EC2 instance. Error: %d msg: %s",
                                        call_.error(), outcome.GetError().GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    // The order matters: the second call has side effects, dropping the CPU options and clearing
    // the error, so it runs only when an ordinary retry is turned down.
    if (ShouldRetry() || ShouldRetryWithoutCPUOptions()) {
      call_.ScheduleRetry("Retrying...", [this] { LaunchInstance(); }, false);
      return;
    }
    MaybeTerminateInstanceAndFinishOp();
  }));
}

// Grants one more round when AWS rejects the request over its CPU options, recognized by
// "CpuOptions" in the error message that LaunchInstance copied into the detail. Setting the member
// makes a second call return false, so the renewed retries cannot be granted over and over.
bool CreateVMInstanceOp::ShouldRetryWithoutCPUOptions() {
  if (skip_cpu_options_ || call_.error() != ErrorProto::kInvalidRequest ||
      call_.error_detail().find("CpuOptions") == std::string::npos) {
    return false;
  }
  skip_cpu_options_ = true;
  // MaybeTerminateInstanceAndFinishOp judges the op by call_.error(), so a leftover error would
  // make a later success look like a failure.
  call_.ClearError();
  call_.ResetRetries();
  return true;
}

void CreateVMInstanceOp::HandleLaunchedInstance(const std::string& instance_id, int state_code) {
  // Stored first, because from here on any failure has to terminate this instance.
  instance_id_ = instance_id;
  Model::InstanceStateName target;
  // EC2 state codes: 0 is pending and 16 running, and both wait for running, even if the instance
  // is to be stopped afterwards. 64 is stopping and waits for stopped. 80 is stopped already.
  switch (state_code) {
    case 0:
    case 16:
      target = Model::InstanceStateName::running;
      break;
    case 64:
      target = Model::InstanceStateName::stopped;
      break;
    case 80:
      // Nothing to wait for, so a success value is passed in and the start or stop decision is
      // made in the same place as after a wait.
      HandleWaitDone(base::Error(ErrorProto::kNoError, ""));
      return;
    default:
      call_.SetError(ErrorProto::kInvalidState,
                     StringPrintf("Instance %s is in the unexpected state %d after its launch.",
                                  instance_id.c_str(), state_code));
      LOG(ERROR) << call_.error_detail();
      MaybeTerminateInstanceAndFinishOp();
      return;
  }
  // These two are members and not arguments of the wait, so they must be set before it begins.
  wait_for_status_check_ = params_.wait_for_status_checks;
  return_early_in_pending_state_ = params_.retry_on_pending_timeout;
  WaitForInstanceState(ec2_client_, instance_id, target,
                       [this](const base::Error& error) { HandleWaitDone(error); });
}

void CreateVMInstanceOp::HandleWaitDone(const base::Error& error) {
  if (!error.ok()) {
    // The full error text is kept because MaybeTerminateInstanceAndFinishOp searches it for
    // "terminated".
    call_.SetError(error.type(), error.ToString());
    MaybeTerminateInstanceAndFinishOp();
    return;
  }
  // An instance that is already running still goes through the start op, whose result supplies the
  // caller's record.
  if (params_.power_on) {
    StartInstance(instance_id_);
  } else {
    StopInstance(instance_id_);
  }
}

void CreateVMInstanceOp::StartInstance(const std::string& instance_id) {
  records::StartInstanceParams start;
  start.base.base_op_context = params_.base.base_op_context;
  start.base.connector_context = params_.base.connector_context;
  // Progress from the start op is passed on through runner_, and each message also calls KeepAlive
  // on call_, so a long start shows activity on this op.
  std::function<void(const std::string&)> forward =
      [this, reporter = params_.base.progress_reporter](const std::string& text) {
        runner_->ExecuteOrAdd(Wrap([this, reporter, text] {
          reporter(text);
          call_.KeepAlive();
        }));
      };
  // Changes forward in place, so it has to come before the move into the start parameters.
  muter_.Wrap(&forward);
  start.base.progress_reporter = std::move(forward);
  start.region_name = params_.region_name;
  start.instance_id = instance_id;
  start.wait_for_status_checks = params_.wait_for_status_checks;
  // The callback copies the instance out of this record, so it must exist before the op starts.
  start.result = std::make_shared<records::StartInstanceResult>();
  auto op = std::make_shared<StartInstanceOp>(std::move(start));
  op->Start(Wrap([this, op, instance_id] {
    runner_->ExecuteOrAdd(Wrap([this, op, instance_id] {
      if (op->error() != ErrorProto::kNoError) {
        call_.SetError(op->error(), "Failed to start the instance: " + instance_id);
        LOG(ERROR) << call_.error_detail();
        MaybeTerminateInstanceAndFinishOp();
        return;
      }
      *params_.result = op->result()->instance;
      // With no error set, this just finishes the op.
      MaybeTerminateInstanceAndFinishOp();
    }));
  }));
}

// Unlike the start parameters, these are given no result record, so a successful stop goes on to
// FetchInstanceInfo to fill the caller's.
void CreateVMInstanceOp::StopInstance(const std::string& instance_id) {
  records::StopInstanceParams stop;
  stop.base.base_op_context = params_.base.base_op_context;
  stop.base.connector_context = params_.base.connector_context;
  stop.base.progress_reporter = params_.base.progress_reporter;
  stop.region_name = params_.region_name;
  stop.instance_id = instance_id;
  auto op = std::make_shared<StopInstanceOp>(std::move(stop));
  op->Start(Wrap([this, op, instance_id] {
    runner_->ExecuteOrAdd(Wrap([this, op, instance_id] {
      if (op->error() != ErrorProto::kNoError) {
        call_.SetError(op->error(),
                       StringPrintf("Failed to stop the instance: %s", instance_id.c_str()));
        LOG(ERROR) << call_.error_detail();
        MaybeTerminateInstanceAndFinishOp();
        return;
      }
      FetchInstanceInfo(instance_id);
    }));
  }));
}

// Lists the single instance by id after a stop and copies it to the caller's record.
void CreateVMInstanceOp::FetchInstanceInfo(const std::string& instance_id) {
  records::FetchInstancesParams listing;
  listing.base.base_op_context = params_.base.base_op_context;
  listing.base.connector_context = params_.base.connector_context;
  listing.base.progress_reporter = params_.base.progress_reporter;
  listing.region_name = params_.region_name;
  listing.instance_ids = {instance_id};
  listing.result = std::make_shared<records::FetchInstancesResult>();
  auto op = std::make_shared<FetchInstancesOp>(std::move(listing));
  op->Start(Wrap([this, op, instance_id] {
    runner_->ExecuteOrAdd(Wrap([this, op, instance_id] {
      const auto& listed = op->result()->instance_vec;
      if (op->error() != ErrorProto::kNoError || listed.size() != 1) {
        // The fetch op's own error is passed on if it has one. A fetch that succeeds but lists no
        // instance, or more than one, is reported as kNonExistent.
        call_.SetError(
            op->error() != ErrorProto::kNoError ? op->error() : ErrorProto::kNonExistent,
            StringPrintf("Failed to get IP address of the instance: %s", instance_id.c_str()));
        LOG(ERROR) << call_.error_detail();
        MaybeTerminateInstanceAndFinishOp();
        return;
      }
      *params_.result = listed.front();
      MaybeTerminateInstanceAndFinishOp();
    }));
  }));
}

// The common exit for success and failure. It finishes at once when there is no error or no
// instance; otherwise it terminates the instance first, so that a failed op does not leave one
// behind.
void CreateVMInstanceOp::MaybeTerminateInstanceAndFinishOp() {
  if (call_.error() == ErrorProto::kNoError || instance_id_.empty()) {
    Finish();
    return;
  }
  // Both tests are needed: kInvalidState is also set for an unexpected state code, and then the
  // instance may still exist.
  if (call_.error() == ErrorProto::kInvalidState &&
      call_.error_detail().find("terminated") != std::string::npos) {
    const char* text = "Skipping termination of instance as instance is already in terminated state";
    LOG(INFO) << text;
    TracePrintf(false, "%s", text);
    Finish();
    return;
  }
  records::TerminateInstanceParams terminate;
  terminate.base.base_op_context = params_.base.base_op_context;
  terminate.base.connector_context = params_.base.connector_context;
  terminate.base.progress_reporter = params_.base.progress_reporter;
  terminate.region_name = params_.region_name;
  terminate.instance_id = instance_id_;
  terminate.ami_id = params_.ami_id;
  // Finish runs in the callback below, so the caller hears of the failure only after the
  // termination attempt has ended.
  terminate.wait_for_termination = true;
  auto op = std::make_shared<TerminateInstanceOp>(std::move(terminate));
  op->Start(Wrap([this, op] {
    runner_->ExecuteOrAdd(Wrap([this, op] {
      // A failed termination is only logged, and call_ keeps the error that led here, which is the
      // one the caller needs.
      if (op->error() != ErrorProto::kNoError) {
        LOG(ERROR) << "Failed to terminate the instance: " << instance_id_;
      }
      Finish();
    }));
  }));
}

}  // namespace tarvex::pellix::cloud::aws
