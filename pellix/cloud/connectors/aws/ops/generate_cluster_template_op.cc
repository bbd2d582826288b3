/*
 * Builds a CloudFormation template for a cluster of VMs and writes it to a file. StartImpl checks
 * the request, loads the source template and, when a stack template is given, replaces it with
 * that one to expand an existing cluster. The steps then call one another in turn: instance
 * profile with its role, launch template for the tags, and one GenerateVMTemplateOp child per VM,
 * whose resources are merged into template_json_. vm_index_ counts the finished VMs and ends the
 * loop, after which the file is written. A failed step sets the error on call_ and finishes the
 * op.
 */
#include "pellix/cloud/connectors/aws/ops/generate_cluster_template_op.h"

#include <errno.h>

#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/cloud/connectors/aws/ops/generate_vm_template_op.h"
#include "util/base/json_util.h"

DEFINE_string(tarvex_aws_src_cloud_formation_template_file_path,
              "/home/tarvex/software/sprall/conf/platform/cloud/aws/cf_template.json",
              "Path to the source cloud formation template file.");
// Read in WithInstanceProfile, where it outweighs add_instance_profile.
DEFINE_bool(tarvex_aws_skip_external_target_registration, false,
            "External target registration will be skipped if this is true.");

namespace tarvex::pellix::cloud::aws {

namespace {

// StartExpansion looks these keys up in the template of an existing stack, so a changed name would
// make older stacks appear to lack the resource.
constexpr char kInstanceProfile[] = "InstanceProfile";
constexpr char kLaunchTemplate[] = "RequiredTagsLaunchTemplate";

Json::Value TagList(const AWSCloudClusterInfo& aws) {
  Json::Value tags(Json::arrayValue);
  for (const auto& t : aws.tags()) {
    Json::Value tag(Json::objectValue);
    tag["Key"] = t.key();
    tag["Value"] = t.value();
    tags.append(tag);
  }
  return tags;
}

}  // namespace

GenerateClusterTemplateOp::GenerateClusterTemplateOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(!params_.cf_template_file_path.empty());
  CHECK(params_.cloud_cluster_info);
}

GenerateClusterTemplateOp::~GenerateClusterTemplateOp() = default;

// Asked both when the profile is added or required and when a VM is linked to it, so that no VM
// refers to a profile the template lacks.
bool GenerateClusterTemplateOp::WithInstanceProfile() const {
  return params_.add_instance_profile && !FLAGS_tarvex_aws_skip_external_target_registration;
}

// Fn::Join takes a separator and a list; this is the list, at index 1. JsonCpp creates missing
// steps of the path, so it also works on a template without that output.
Json::Value& GenerateClusterTemplateOp::InstanceList() {
  return (*template_json_)["Outputs"]["InstanceId"]["Value"]["Fn::Join"][1];
}

void GenerateClusterTemplateOp::StartImpl() {
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  ip_address_vec_ = Split(info.vm_ip_addresses(), ",", true, true);
  // Addresses are later picked by vm_index_ with no range check, so the counts must agree: 3 VMs
  // with two addresses is an invalid request.
  if (info.num_vms() != static_cast<int>(ip_address_vec_.size())) {
    LOG(ERROR) << "Number of vms in the request: " << info.num_vms()
               << ", number of ip addressed provided: " << ip_address_vec_.size();
    call_.set_error(base::ErrorProto::kInvalidRequest);
    Finish();
    return;
  }

  const std::string& src = FLAGS_tarvex_aws_src_cloud_formation_template_file_path;
  template_json_ = std::make_shared<Json::Value>();
  if (!JsonUtil::ReadFile(src, template_json_.get(), true)) {
    LOG(ERROR) << "Unable to read source cloud formation template file: " << src << " "
               << std::strerror(errno);
    call_.set_error(base::ErrorProto::kInvalidRequest);
    Finish();
    return;
  }
  // isObject comes first because JsonCpp accepts isMember just on an object or null.
  if (!template_json_->isObject() || !template_json_->isMember("Resources")) {
    LOG(ERROR) << "Invalid template file: " << src
               << ", couldn't find the element: " << "Resources";
    call_.set_error(base::ErrorProto::kInvalidRequest);
    Finish();
    return;
  }
  has_tags_ = aws_info().tags_size() > 0;
  vm_index_ = 0;

  if (params_.stack_template) {
    StartExpansion();
    return;
  }
  if (WithInstanceProfile()) {
    AddInstanceProfile();
  } else {
    GenerateRequiredTagsLaunchTemplate();
  }
}

void GenerateClusterTemplateOp::StartExpansion() {
  *template_json_ = *params_.stack_template;
  // Read before the Outputs path is created below. The loop needs the earlier answer: it lists the
  // existing VMs only if the stack had no outputs.
  const bool had_outputs = template_json_->isMember("Outputs");
  LOG(INFO) << "Template has Outputs: " << (had_outputs ? "1" : "0");
  if (!had_outputs) {
    (*template_json_)["Outputs"]["InstanceId"]["Value"]["Fn::Join"][0] = ":";
  }
  const Json::Value& resources = (*template_json_)["Resources"];
  std::vector<std::string> names =
      resources.isObject() ? resources.getMemberNames() : std::vector<std::string>{};
  std::sort(names.begin(), names.end());
  auto fail = [this](const char* text) {
    LOG(ERROR) << text;
    call_.set_error(base::ErrorProto::kInvalidRequest);
    Finish();
  };
  if (names.empty()) return fail("No valid VM resource presented in stack.");

  int max_id = -1;
  bool found = false;
  for (const auto& name : names) {
    // Finds the last V or M, so webVM12 stops at index 4 and 12 is parsed. The two fixed keys have
    // neither capital and are skipped; a name with other text behind the letter is ignored.
    const size_t pos = name.find_last_of("VM");
    if (pos == std::string::npos || pos == 0) {
      LOG(INFO) << "Invalid VM name. Should be in the format: <vm_prefix>VM<vm_id>. VM name given: "
                << name;
      continue;
    }
    int32_t id = 0;
    if (ToInteger(name.c_str() + pos + 1, &id)) {
      found = true;
      max_id = std::max(max_id, id);
      if (!had_outputs) InstanceList().append(GenerateVMTemplateOp::GetReferenceJson(name));
    } else {
      VLOG(2) << "Ignoring the resource: " << name;
    }
  }
  if (!found) return fail("No valid VM resource presented in stack.");
  // New numbers start after the highest in use and leave gaps alone: VM1, VM2 and VM5 give VM6.
  next_vm_id_ = max_id + 1;

  const bool has_profile = resources.isMember(kInstanceProfile);
  const bool has_launch_template = resources.isMember(kLaunchTemplate);
  // Expansion does not add a profile, so one that the new VMs will refer to has to be in the stack
  // already.
  if (WithInstanceProfile() && !has_profile) {
    return fail("Instance profile is not present in the stack template.");
  }
  if (has_launch_template) {
    GenerateTemplateForNextVM();
  } else {
    GenerateRequiredTagsLaunchTemplate();
  }
}

// The role goes first because the profile takes its name and refers to it.
void GenerateClusterTemplateOp::AddInstanceProfile() {
  const std::string role = AddIAMRole();
  Json::Value profile(Json::objectValue);
  profile["Type"] = "AWS::IAM::InstanceProfile";
  Json::Value& props = profile["Properties"];
  props["Path"] = "/";
  props["InstanceProfileName"] = role;
  props["Roles"].append(GenerateVMTemplateOp::GetReferenceJson(role));
  TracePrintf(false, "AddInstanceProfile");
  (*template_json_)["Resources"][kInstanceProfile] = profile;
  GenerateRequiredTagsLaunchTemplate();
}

std::string GenerateClusterTemplateOp::AddIAMRole() {
  TracePrintf(false, "AddIAMRole");
  const AWSCloudClusterInfo& aws = aws_info();
  // The time in milliseconds keeps the names of separate runs apart: prefix demo at
  // 1700000000123456 microseconds gives demoSSMRole1700000000123. The name serves as both the
  // resource key and the role name.
  const std::string name = StringPrintf("%sSSMRole%ld", aws.iam_resources_prefix().c_str(),
                                        static_cast<long>(WallTime::NowUsecs() / 1000));
  Json::Value role(Json::objectValue);
  role["Type"] = "AWS::IAM::Role";
  Json::Value& props = role["Properties"];
  props["RoleName"] = name;
  if (!aws.permission_boundary_arn().empty()) {
    props["PermissionsBoundary"] = aws.permission_boundary_arn();
  }
  props["ManagedPolicyArns"].append("arn:aws:iam::aws:policy/service-role/AmazonEC2RoleforSSM");
  Json::Value statement(Json::objectValue);
  statement["Effect"] = "Allow";
  statement["Principal"]["Service"].append("ec2.amazonaws.com");
  statement["Action"].append("sts:AssumeRole");
  Json::Value& policy = props["AssumeRolePolicyDocument"];
  // This names the version of the policy language and is not a date to bring up to date.
  policy["Version"] = "2012-10-17";
  policy["Statement"].append(statement);
  (*template_json_)["Resources"][name] = role;
  return name;
}

void GenerateClusterTemplateOp::GenerateRequiredTagsLaunchTemplate() {
  // Without tags no launch template is made; the VM step tests the same has_tags_, so it adds no
  // reference either.
  if (has_tags_) {
    const Json::Value tags = TagList(aws_info());
    Json::Value lt(Json::objectValue);
    lt["Type"] = "AWS::EC2::LaunchTemplate";
    Json::Value& tag_specs = lt["Properties"]["LaunchTemplateData"]["TagSpecifications"];
    // Tags for the instance do not reach its volumes, so both types get the full list.
    for (const char* type : {"volume", "instance"}) {
      Json::Value tag_spec(Json::objectValue);
      tag_spec["ResourceType"] = type;
      tag_spec["Tags"] = tags;
      tag_specs.append(tag_spec);
    }
    (*template_json_)["Resources"][kLaunchTemplate] = lt;
  }
  GenerateTemplateForNextVM();
}

// Handles one VM per call and is queued again after a child succeeds, so children run one at a
// time and vm_name_ still holds the right name in the callback.
void GenerateClusterTemplateOp::GenerateTemplateForNextVM() {
  TracePrintf(false, "%s : %d", "GenerateTemplateForNextVM", vm_index_);
  if (vm_index_ >= params_.cloud_cluster_info->num_vms()) {
    WriteTemplateFile();
    return;
  }
  vm_name_ = StringPrintf("%sVM%d", aws_info().vm_prefix().c_str(), next_vm_id_);
  ++next_vm_id_;
  progress_reporter_("Generating template for VM: " + vm_name_);

  GenerateVMTemplateOp::Params vm;
  vm.base = params_.base;
  vm.cloud_cluster_info = params_.cloud_cluster_info;
  vm.vm_name = vm_name_;
  vm.ip_address = ip_address_vec_[vm_index_];
  auto child = std::make_shared<GenerateVMTemplateOp>(std::move(vm));
  // The callback captures child to keep it alive until its resource_map is read.
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   call_.KeepAlive();
                   if (child->error() != base::ErrorProto::kNoError) {
                     LOG(ERROR) << "Generating template for VM: " << vm_name_
                                << " failed with error: " << child->error();
                     call_.SetError(child->error(), child->error_detail());
                     Finish();
                     return;
                   }
                   Json::Value& resources = (*template_json_)["Resources"];
                   for (const auto& [name, resource] : child->resource_map()) {
                     resources[name] = resource;
                   }
                   // Must follow the merge, which would otherwise overwrite the properties set
                   // here.
                   Json::Value& props = resources[vm_name_]["Properties"];
                   if (WithInstanceProfile()) {
                     props["IamInstanceProfile"] =
                         GenerateVMTemplateOp::GetReferenceJson(kInstanceProfile);
                   }
                   if (has_tags_) {
                     props["LaunchTemplate"]["LaunchTemplateId"] =
                         GenerateVMTemplateOp::GetReferenceJson(kLaunchTemplate);
                     props["LaunchTemplate"]["Version"] = 1;
                   }
                   InstanceList().append(GenerateVMTemplateOp::GetReferenceJson(vm_name_));
                   ++vm_index_;
                   runner_->ExecuteOrAdd(Wrap([this] { GenerateTemplateForNextVM(); }));
                 }));
               }),
               true);
}

// A failed write gets its own error code, and the op finishes either way.
void GenerateClusterTemplateOp::WriteTemplateFile() {
  TracePrintf(false, "WriteTemplateFile");
  progress_reporter_("Writing the generated template to file: " + params_.cf_template_file_path);
  if (!JsonUtil::WriteFile(params_.cf_template_file_path, *template_json_)) {
    LOG(ERROR) << "Unable to write cloud formation template file: "
               << params_.cf_template_file_path << " " << std::strerror(errno);
    call_.set_error(base::ErrorProto::kCloudClusterCreateError);
  }
  Finish();
}

}  // namespace tarvex::pellix::cloud::aws
