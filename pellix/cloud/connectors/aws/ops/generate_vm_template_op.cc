/*
 * Builds the CloudFormation resources of one VM: its data volumes, a network interface and the EC2
 * instance that ties them together. StartImpl checks the disk settings first and ends with
 * kInvalidRequest on a bad one. Otherwise the volumes and the interface are made before the
 * instance, because the helpers return the resource names that the instance refers to. Results
 * collect in resource_map_ under names that begin with the VM name, ready to be read once the
 * operation has finished.
 */
#include "pellix/cloud/connectors/aws/ops/generate_vm_template_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"

// A mapping changes the AMI's root volume only if this name equals the root device name of that
// AMI.
DEFINE_string(tarvex_aws_root_volume_device_name, "/dev/sda1",
              "Device name reserved for the root volume.");
DEFINE_string(tarvex_aws_root_volume_type, "io1",
              "Type of root volume. Valid values are io1 or gp2");
// With the default of 500, the 50:1 ratio calls for a root volume of at least 10 GiB. The mapping
// sets no size, so the size comes from the AMI.
DEFINE_int32(tarvex_aws_root_volume_provisioned_iops, 500,
             "If the root volume type is io1, this flag specifies the number of provisioned iops. "
             "The maximum ratio of provisioned IOPS to requested volume size (in GiB) is 50:1. The "
             "value should be in the range [100, 20000].");

namespace tarvex::pellix::cloud::aws {

// The base class is initialized before params_, so params.base is still intact when it is passed
// on. The body must use params_, as params has been moved from by then.
GenerateVMTemplateOp::GenerateVMTemplateOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(!params_.ip_address.empty());
  // Reading an unset protobuf message yields default values without an error, so absence has to be
  // caught here.
  CHECK(params_.cloud_cluster_info->has_provider_cluster_info());
  CHECK(params_.cloud_cluster_info->provider_cluster_info().has_aws_cluster_info());
}

GenerateVMTemplateOp::~GenerateVMTemplateOp() = default;

// CloudFormation replaces {"Ref": "PVM2SSD1"} with the id of the created volume, and creates that
// volume before the resource that refers to it.
Json::Value GenerateVMTemplateOp::GetReferenceJson(const std::string& name) {
  Json::Value ref(Json::objectValue);
  ref["Ref"] = name;
  return ref;
}

void GenerateVMTemplateOp::StartImpl() {
  const AWSCloudClusterInfo& aws = aws_info();
  const std::string description = RedactedShortDebugString(*params_.cloud_cluster_info);
  // Ends the operation, so callers return at once; carrying on would add resources and call
  // Finish() a second time.
  auto refuse = [this](const std::string& text) {
    LOG(ERROR) << text;
    call_.set_error(base::ErrorProto::kInvalidRequest);
    Finish();
  };
  if (!aws.has_ssd_type()) {
    return refuse("SSD type is not provided. Cluster info: " + description);
  }
  if (aws.ssd_type() == "io1" && aws.provisioned_iops() <= 0) {
    return refuse(StringPrintf("Invalid provisioned_iops value: %ld supplied for io1 volume type. "
                               "Cluster info: ",
                               static_cast<long>(aws.provisioned_iops())) +
                  description);
  }
  // Equal sizes are refused too: 1638 against 2048 passes, 2048 against 2048 does not.
  if (aws.ssd_capacity_gb() >= aws.hdd_capacity_gb()) {
    return refuse(StringPrintf("Invalid SSD capacity: %d, SSD size must be less than HDD size: "
                               "%d. Cluster info: ",
                               aws.ssd_capacity_gb(), aws.hdd_capacity_gb()) +
                  description);
  }
  // Types the volume names cannot express, and a VM without HDDs.
  if (aws.ssd_type() != "gp2" && aws.ssd_type() != "io1") {
    // AddVolume would name an st1 SSD PVM2HDD1, the same as the first HDD, and the map would keep
    // just one of them.
    return refuse("Unsupported SSD type: " + aws.ssd_type() + ". Cluster info: " + description);
  }
  // AddVolume writes Iops for any positive value without looking at the type, so the mismatch must
  // be stopped here.
  if (aws.ssd_type() != "io1" && aws.provisioned_iops() > 0) {
    return refuse("Provisioned iops are supported only for io1 volumes. Cluster info: " +
                  description);
  }
  // AddEC2Instance has a CHECK on an empty HDD list; this turns that crash into a reported error.
  if (aws.num_hdds_per_vm() <= 0) {
    return refuse(StringPrintf("Invalid number of HDDs per VM: %d. Cluster info: ",
                               aws.num_hdds_per_vm()) +
                  description);
  }

  const std::string ssd = AddVolume(aws.ssd_type(), 1, aws.ssd_capacity_gb(),
                                    aws.provisioned_iops());
  std::vector<std::string> hdds;
  for (int i = 1; i <= aws.num_hdds_per_vm(); ++i) {
    // The -1 keeps Iops out of the volume. Indexes start at 1, so three HDDs become HDD1 to HDD3.
    hdds.push_back(AddVolume("st1", i, aws.hdd_capacity_gb(), -1));
  }
  const std::string nic = AddNetworkInterface();
  AddEC2Instance(ssd, hdds, nic);
  Finish();
}

// Returns the name under which the volume was stored, for example PVM2 with st1 and index 3 gives
// PVM2HDD3.
std::string GenerateVMTemplateOp::AddVolume(const std::string& volume_type, int index,
                                            int64_t size_gb, int64_t provisioned_iops) {
  Json::Value volume(Json::objectValue);
  volume["Type"] = "AWS::EC2::Volume";
  Json::Value& props = volume["Properties"];
  props["Size"] = StringPrintf("%ld", static_cast<long>(size_gb));
  props["VolumeType"] = volume_type;
  if (provisioned_iops > 0) props["Iops"] = StringPrintf("%ld", static_cast<long>(provisioned_iops));
  // EBS volumes attach only to instances in the same zone, so this must match the zone set in
  // AddEC2Instance.
  props["AvailabilityZone"] = aws_info().availability_zone();
  const char* kind = volume_type == "st1" ? "HDD" : "SSD";
  std::string name = StringPrintf("%s%s%d", params_.vm_name.c_str(), kind, index);
  // props points into volume and must not be used after this move. An entry already stored under
  // the name would be kept, not replaced.
  resource_map_.emplace(name, std::move(volume));
  return name;
}

// The interface carries the VM's fixed private address, subnet and security group, so the instance
// itself names none of them. A missing subnet or group aborts through CHECK instead of ending with
// an error.
std::string GenerateVMTemplateOp::AddNetworkInterface() {
  const AWSCloudClusterInfo& aws = aws_info();
  CHECK(aws.has_vpn_subnet_id());
  CHECK(aws.has_security_group_id());
  Json::Value nic(Json::objectValue);
  nic["Type"] = "AWS::EC2::NetworkInterface";
  Json::Value& props = nic["Properties"];
  props["Description"] = "eth0";
  props["GroupSet"].append(aws.security_group_id());
  Json::Value address(Json::objectValue);
  address["PrivateIpAddress"] = params_.ip_address;
  address["Primary"] = "true";
  props["PrivateIpAddresses"].append(address);
  props["SubnetId"] = aws.vpn_subnet_id();
  props["SourceDestCheck"] = "true";
  std::string name = StringPrintf("%sEth0", params_.vm_name.c_str());
  resource_map_.emplace(name, std::move(nic));
  return name;
}

void GenerateVMTemplateOp::AddEC2Instance(const std::string& ssd_volume_name,
                                          const std::vector<std::string>& hdd_volume_name_vec,
                                          const std::string& nic_name) {
  CHECK(!ssd_volume_name.empty());
  CHECK(!hdd_volume_name_vec.empty());
  CHECK(!nic_name.empty());
  const AWSCloudClusterInfo& aws = aws_info();
  Json::Value instance(Json::objectValue);
  instance["Type"] = "AWS::EC2::Instance";
  Json::Value& props = instance["Properties"];
  props["ImageId"] = aws.ami_id();
  props["InstanceType"] = aws.instance_type();
  props["AvailabilityZone"] = aws.availability_zone();

  Json::Value ebs(Json::objectValue);
  // Applies to the root volume alone; the data volumes are resources of their own in the stack.
  ebs["DeleteOnTermination"] = true;
  ebs["VolumeType"] = FLAGS_tarvex_aws_root_volume_type;
  if (FLAGS_tarvex_aws_root_volume_type == "io1") {
    ebs["Iops"] = FLAGS_tarvex_aws_root_volume_provisioned_iops;
  }
  Json::Value root(Json::objectValue);
  root["DeviceName"] = FLAGS_tarvex_aws_root_volume_device_name;
  root["Ebs"] = ebs;
  props["BlockDeviceMappings"].append(root);

  // Letters start at b, leaving a to the root device. With three HDDs the SSD is /dev/xvdb and the
  // HDDs are /dev/xvdc to /dev/xvde.
  auto attach = [&props](char letter, const std::string& volume) {
    Json::Value v(Json::objectValue);
    v["Device"] = StringPrintf("/dev/xvd%c", letter);
    v["VolumeId"] = GetReferenceJson(volume);
    props["Volumes"].append(v);
  };
  attach('b', ssd_volume_name);
  for (size_t i = 0; i < hdd_volume_name_vec.size(); ++i) {
    attach(static_cast<char>('c' + i), hdd_volume_name_vec[i]);
  }

  Json::Value nic(Json::objectValue);
  // Index 0 makes this the primary interface.
  nic["DeviceIndex"] = "0";
  nic["NetworkInterfaceId"] = GetReferenceJson(nic_name);
  props["NetworkInterfaces"].append(nic);

  auto tag = [](const std::string& key, const std::string& value) {
    Json::Value t(Json::objectValue);
    t["Key"] = key;
    t["Value"] = value;
    return t;
  };
  props["Tags"].append(tag("Name", params_.vm_name));
  for (const auto& t : aws.tags()) props["Tags"].append(tag(t.key(), t.value()));
  // When true, EC2 rejects API calls to terminate the instance until the attribute is cleared.
  props["DisableApiTermination"] = aws.deletion_protection();
  resource_map_.emplace(params_.vm_name, std::move(instance));
}

}  // namespace tarvex::pellix::cloud::aws
