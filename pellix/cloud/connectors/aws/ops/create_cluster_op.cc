#include "pellix/cloud/connectors/aws/ops/create_cluster_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/CreateStackRequest.h"
#include "aws/cloudformation/model/CreateStackResult.h"
#include "aws/cloudformation/model/Stack.h"
#include "aws/cloudformation/model/ValidateTemplateResult.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/net/ip4_address.h"
#include "open_util/thread/event_driver.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/create_object_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_object_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_aws_cf_stack_op.h"
#include "pellix/cloud/connectors/aws/ops/generate_cluster_template_op.h"
#include "pellix/cloud/connectors/aws/ops/get_stack_template_nano_op.h"
#include "pellix/cloud/connectors/aws/ops/get_subnet_info_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_enable_cloud_tier_request_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_register_target_request_op.h"
#include "pellix/cloud/connectors/aws/ops/cloudformation_stack.h"
#include "pellix/cloud/connectors/aws/ops/update_stack_instance_state_op.h"
#include "pellix/cloud/connectors/aws/ops/validate_cluster_firewall_op.h"
#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"
#include "pellix/cloud/connectors/aws/util.h"
#include "util/misc/subprocess_op.h"

DEFINE_string(tarvex_aws_cloud_formation_templates_dir,
              "/home/tarvex/software/sprall/conf/platform/cloud/aws",
              "Directory where generated cloud formation templates are stored.");
DEFINE_bool(tarvex_aws_skip_cloud_formation_stack_creation, false,
            "Whether to skip cloud formation stack creation and issue cluster create request.");
DEFINE_bool(tarvex_aws_skip_cluster_creation, false, "Whether to skip creating a cluster.");
DEFINE_bool(check_connectivity_between_setup_vm_and_cluster_instance, true,
            "Whether to check the connectivity between the setup VM and the cluster instance ");
DEFINE_bool(tarvex_aws_skip_network_firewall_validation, false,
            "Whether to skip network firewall validation.");
DEFINE_bool(tarvex_aws_skip_cloud_formation_template_creation, false,
            "Whether to skip cloud formation template generation and issue cloud formation stack "
            "creation request. If this is true then we will read the template file already exists "
            "in FLAGS_tarvex_aws_cloud_formation_templates_dir");
DEFINE_int64(tarvex_aws_cloud_formation_template_manual_edit_wait_secs, 0,
             "Manual waiting time for editing the CFT during cluster creation this waiting time "
             "can be used to edit the cloud formation template manually which is present at "
             "FLAGS_tarvex_aws_cloud_formation_templates_dir");
DEFINE_string(tarvex_aws_ping_path, "ping",
              "Program that checks the reachability of a cluster instance; a bare name is looked "
              "up on the search path.");

namespace tarvex::pellix::cloud::aws {

using base::Error;
using base::ErrorProto;

namespace {

constexpr char kDefaultStorageDomain[] = "DefaultStorageDomain";
// Status of a program that cannot be found or started, as a shell gives it.
constexpr int kNotFoundStatus = 127;

bool IsBigCluster(int type) {
  return type == CloudClusterInfo::kXLarge || type == CloudClusterInfo::kNextGen;
}

}  // namespace

CreateClusterOp::CreateClusterOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info);
  CHECK(params_.cloud_cluster_info->has_provider_cluster_info());
  CHECK(params_.cloud_cluster_info->provider_cluster_info().has_aws_cluster_info());
}

CreateClusterOp::~CreateClusterOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

template <typename Op>
void CreateClusterOp::StartChild(std::shared_ptr<Op> child, bool keep_op_id_fresh,
                                 std::type_identity_t<std::function<void(Op*)>> done) {
  if (keep_op_id_fresh) {
    child->AddOpIdRefreshListener(call_.RefreshListener());
  }
  Op* raw = child.get();
  // Only child_ owns the child: it goes away when the next step starts or
  // before this op finishes, never in a closure that outlives the op.
  child_ = std::move(child);
  raw->Start(Wrap([this, raw, done = std::move(done)] {
               runner_->Add(Wrap([raw, done] { done(raw); }));
             }),
             true);
}

void CreateClusterOp::FinishOp() {
  child_.reset();
  if (stack_created_ && call_.error() != ErrorProto::kNoError) {
    // Nothing is undone: say what stays and how to remove it.
    // Instances with termination protection make the stack's deletion fail.
    LOG(ERROR) << "The CloudFormation stack " << info().name() << " stays in the region "
               << info().physical_location() << " with the resources it made; "
               << (aws_info().deletion_protection()
                       ? "its instances have termination protection "
                         "(\"aws_instance_deletion_protection\"): turn it off on each (aws ec2 "
                         "modify-instance-attribute --no-disable-api-termination), then "
                       : "")
               << "destroy_cluster removes them";
  }
  Finish();
}

void CreateClusterOp::TakeOverError(const misc::BaseOp& child) {
  call_.SetError(child.error(), child.error_detail());
}

void CreateClusterOp::Fail(int32_t type, std::string detail, const std::string& log_line) {
  call_.SetError(type, std::move(detail));
  LOG(ERROR) << log_line;
  DeleteTemplateFromS3Bucket([this] { FinishOp(); });
}

// The source template is read and the generated one written (or, when its
// making is skipped, read) only after the network checks and the stack
// probe: a path that cannot serve is named before any AWS call.
std::string CreateClusterOp::TemplateFilesProblem() {
  const std::string& src = FLAGS_tarvex_aws_src_cloud_formation_template_file_path;
  const std::string& dir = FLAGS_tarvex_aws_cloud_formation_templates_dir;
  if (!FLAGS_tarvex_aws_skip_cloud_formation_template_creation && access(src.c_str(), R_OK) != 0) {
    return "Unable to read source cloud formation template file: " + src + ": " +
           std::strerror(errno) + " (--tarvex_aws_src_cloud_formation_template_file_path)";
  }
  struct stat st;
  int err = stat(dir.c_str(), &st) != 0 ? errno : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
  const int mode =
      FLAGS_tarvex_aws_skip_cloud_formation_template_creation ? R_OK | X_OK : W_OK | X_OK;
  if (!err && access(dir.c_str(), mode) != 0) err = errno;
  if (err) {
    return "Cannot use the cloud formation templates directory " + dir + ": " +
           std::strerror(err) + " (--tarvex_aws_cloud_formation_templates_dir)";
  }
  return "";
}

void CreateClusterOp::StartImpl() {
  cf_client_ = GetCloudFormationClient(info().physical_location());
  CHECK(cf_client_);
  client_request_token_ =
      StringPrintf("tarvex-create-%ld", static_cast<long>(WallTime::NowUsecs()));
  // The programs run once the stack stands, and the password they log in
  // with, are looked at first: missing, they would fail the run only after
  // the stack was made.
  std::string missing;
  if (!FLAGS_tarvex_aws_skip_cloud_formation_stack_creation &&
      FLAGS_check_connectivity_between_setup_vm_and_cluster_instance &&
      FindExecutable(FLAGS_tarvex_aws_ping_path).empty()) {
    missing = "Connectivity check program not found: " + FLAGS_tarvex_aws_ping_path;
  } else if (!FLAGS_tarvex_aws_skip_cluster_creation &&
             FindExecutable(FLAGS_tarvex_aws_cloud_cluster_creator_bin_path).empty()) {
    missing = "The cluster creator not found: " + FLAGS_tarvex_aws_cloud_cluster_creator_bin_path;
  } else if (!FLAGS_tarvex_aws_skip_cluster_creation && FLAGS_cluster_password.empty()) {
    // The creator refuses it: no login to the new cluster can succeed.
    missing = "The cluster password is empty (--cluster_password)";
  } else if (!FLAGS_tarvex_aws_skip_cloud_formation_stack_creation) {
    missing = TemplateFilesProblem();
  }
  if (!missing.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, missing);
    LOG(ERROR) << missing;
    FinishOp();
    return;
  }
  if (FLAGS_tarvex_aws_skip_network_firewall_validation) {
    GetSubnetInfo();
    return;
  }
  ValidateClusterFirewallOp::Params p;
  p.base = params_.base;
  p.cloud_cluster_info = params_.cloud_cluster_info;
  auto child = std::make_shared<ValidateClusterFirewallOp>(std::move(p));
  StartChild(child, false, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << child->error_detail() << " (" << Error::ToString(child->error()) << ")";
      FinishOp();
      return;
    }
    params_.base.progress_reporter("Validation of VPC/Subnet and Security Group was successful.");
    GetSubnetInfo();
  });
}

void CreateClusterOp::GetSubnetInfo() {
  TracePrintf(false, "GetSubnetInfo");
  GetSubnetInfoOp::Params p;
  p.base = params_.base;
  p.region = info().physical_location();
  p.subnet_id = aws_info().vpn_subnet_id();
  auto child = std::make_shared<GetSubnetInfoOp>(std::move(p));
  StartChild(child, false, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to get subnet details error: " << Error::ToString(child->error());
      FinishOp();
      return;
    }
    subnet_ip_ = child->subnet_ip();
    subnet_mask_ = child->subnet_mask();
    subnet_gateway_ = child->subnet_gateway();
    const net::Ip4Address subnet(subnet_ip_);
    const net::Ip4Address mask(subnet_mask_);
    for (const std::string& address : Split(info().vm_ip_addresses(), ",", true, true)) {
      const bool valid = net::Ip4Address::IsValidIp4Address(address);
      if (!valid || !net::Ip4Address(address).IsEqual(subnet, mask)) {
        LOG(ERROR) << "The IP Address : " << address
                   << " doesn't belong to the subnet : " << subnet_ip_;
        call_.SetError(ErrorProto::kInvalidRequest, child->error_detail());
        FinishOp();
        return;
      }
    }
    // The instances and volumes of a new stack go to the zone of the
    // parameters and their interfaces to the subnet: a subnet elsewhere
    // fails the stack midway.
    const bool new_stack = !FLAGS_tarvex_aws_skip_cloud_formation_stack_creation;
    const std::string& subnet_id = aws_info().vpn_subnet_id();
    if (new_stack && !child->vpc_id().empty() && child->vpc_id() != aws_info().vpn_vpc_id()) {
      const std::string detail = StringPrintf(
          "The subnet %s belongs to the VPC %s, not to the VPC %s of 'tarvex_aws_vpn_vpc_id'",
          subnet_id.c_str(), child->vpc_id().c_str(), aws_info().vpn_vpc_id().c_str());
      Fail(ErrorProto::kInvalidRequest, detail, detail);
      return;
    }
    if (new_stack && !child->availability_zone().empty() &&
        child->availability_zone() != aws_info().availability_zone()) {
      const std::string detail = StringPrintf(
          "The subnet %s lies in the zone %s, not in the zone %s of 'tarvex_aws_zone'",
          subnet_id.c_str(), child->availability_zone().c_str(),
          aws_info().availability_zone().c_str());
      Fail(ErrorProto::kInvalidRequest, detail, detail);
      return;
    }
    if (FLAGS_tarvex_aws_skip_cloud_formation_stack_creation) {
      IssueClusterCreateRequest();
    } else {
      CheckIfStackExists();
    }
  });
}

void CreateClusterOp::CheckIfStackExists() {
  TracePrintf(false, "CheckIfStackExists");
  params_.base.progress_reporter("Checking if a cluster with the given name already exists.");
  GetStackTemplateNanoOp::Params p;
  p.base = params_.base;
  p.cf_client = cf_client_;
  p.region = info().physical_location();
  p.stack_name = info().name();
  auto child = std::make_shared<GetStackTemplateNanoOp>(std::move(p));
  StartChild(child, false, [this](auto* child) {
    switch (child->error()) {
      case ErrorProto::kNonExistent:
        GenerateCloudFormationTemplate();
        return;
      case ErrorProto::kNoError:
        RefuseExistingStack();
        return;
      default:
        LOG(ERROR) << "Failed to validate the cluster name with error: " << child->error();
        TakeOverError(*child);
        FinishOp();
    }
  });
}

void CreateClusterOp::RefuseExistingStack() {
  DescribeAWSCFStackOp::Params p;
  p.base = params_.base;
  p.stack_name = info().name();
  p.region = info().physical_location();
  auto child = std::make_shared<DescribeAWSCFStackOp>(std::move(p));
  StartChild(child, false, [this](auto* child) {
    using Aws::CloudFormation::Model::StackStatus;
    const StackStatus status =
        child->error() == ErrorProto::kNoError && child->stack() ? child->stack()->GetStackStatus()
                                                                 : StackStatus::NOT_SET;
    // A stack on its way out is no cluster to destroy: only its end is to
    // be waited for.
    if (status == StackStatus::DELETE_IN_PROGRESS) {
      call_.SetError(ErrorProto::kInTransientState,
                     "Cluster with name: " + info().name() +
                         " is being deleted (its CloudFormation stack is DELETE_IN_PROGRESS). "
                         "Please wait until the deletion ends, or change the cluster name, "
                         "before retrying");
      LOG(ERROR) << call_.error_detail();
      FinishOp();
      return;
    }
    int32_t type = ErrorProto::kNoError;
    if (status != StackStatus::NOT_SET) {
      // A failed stack is named as such: destroying it is what to do.
      const std::string state = StackStateRefusal(info().name(), status, false, &type);
      if (type == ErrorProto::kInvalidState) LOG(ERROR) << state;
    }
    call_.SetError(ErrorProto::kInvalidRequest,
                   "Cluster with name: " + info().name() +
                       " already exists. Please change the cluster name or destroy the "
                       "existing cluster before retrying");
    LOG(ERROR) << call_.error_detail();
    FinishOp();
  });
}

void CreateClusterOp::GenerateCloudFormationTemplate() {
  TracePrintf(false, "GenerateCloudFormationTemplate");
  cf_template_file_path_ = StringPrintf("%s/%s_template.json",
                                        FLAGS_tarvex_aws_cloud_formation_templates_dir.c_str(),
                                        info().name().c_str());
  if (FLAGS_tarvex_aws_skip_cloud_formation_template_creation) {
    params_.base.progress_reporter("Skipping cloud formation template creation.");
    CreateCloudFormationStack();
    return;
  }
  params_.base.progress_reporter("Generating cloud formation template.");
  GenerateClusterTemplateOp::Params p;
  p.base = params_.base;
  p.cloud_cluster_info = params_.cloud_cluster_info;
  p.cf_template_file_path = cf_template_file_path_;
  // Run-command needs the instance profile on both sizes that get
  // post-create commands.
  p.add_instance_profile = IsBigCluster(info().type());
  auto child = std::make_shared<GenerateClusterTemplateOp>(std::move(p));
  StartChild(child, false, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Failed to generate cloud formation template for cluster: " << info().name()
                 << " with error: " << child->error();
      TakeOverError(*child);
      FinishOp();
      return;
    }
    CreateCloudFormationStack();
  });
}

void CreateClusterOp::CreateCloudFormationStack() {
  TracePrintf(false, "CreateCloudFormationStack");
  CHECK(!cf_template_file_path_.empty());
  if (FLAGS_tarvex_aws_cloud_formation_template_manual_edit_wait_secs > 0) {
    params_.base.progress_reporter(
        "Waiting for CFT manual editing to complete. Go and edit the template file at: " +
        cf_template_file_path_);
    runner_->Add(Wrap([this] { CreateCloudFormationStack(); }),
                 static_cast<int>(FLAGS_tarvex_aws_cloud_formation_template_manual_edit_wait_secs *
                                  1000));
    FLAGS_tarvex_aws_cloud_formation_template_manual_edit_wait_secs = 0;
    return;
  }
  params_.base.progress_reporter("Loading cloud formation template.");
  auto content = ReadFileContent(cf_template_file_path_);
  if (!content) {
    const std::string detail =
        "Unable to read the cloud formation template file: " + cf_template_file_path_;
    Fail(ErrorProto::kInvalidRequest, detail, detail);
    return;
  }
  std::string text = content->ToString();
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t max_s3 = aws_info().max_cf_template_size_supported_s3_bucket();
  const int64_t max_inline = aws_info().max_cf_template_size_supported_inline();
  if (max_s3 > 0 && size > max_s3) {
    const std::string detail =
        StringPrintf("CF Template Size: %ld is greater than %ld, the largest template AWS "
                     "accepts through S3.",
                     static_cast<long>(size), static_cast<long>(max_s3));
    Fail(ErrorProto::kCloudInternalError, detail, detail);
    return;
  }
  if (max_inline > 0 && size > max_inline) {
    if (s3_object_key_.empty()) {
      UploadTemplateToS3Bucket(std::move(text));
      return;
    }
    // A retry after the upload: the staged object is still there.
    ValidateAndCreateStack("");
    return;
  }
  ValidateAndCreateStack(text);
}

void CreateClusterOp::UploadTemplateToS3Bucket(std::string template_text) {
  TracePrintf(false, "UploadTemplateToS3Bucket");
  if (aws_info().s3_bucket_name().empty()) {
    const std::string detail =
        "The cloud formation template is too large to send inline and no S3 bucket is given.";
    Fail(ErrorProto::kInvalidRequest, detail, detail);
    return;
  }
  params_.base.progress_reporter("Uploading the cloud formation template to S3 bucket.");
  const std::string key =
      StringPrintf("cftemplate%ld", static_cast<long>(WallTime::NowUsecs() / 1000));
  records::CreateObjectParams p;
  p.base = {params_.base.context, params_.base.connector_context, -1,
                   params_.base.progress_reporter};
  p.region_name = info().physical_location();
  p.bucket_name = aws_info().s3_bucket_name();
  p.object_key = key;
  p.object_content = std::move(template_text);
  auto child = std::make_shared<CreateObjectOp>(std::move(p));
  StartChild(child, false, [this, key](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to upload the template file to S3 bucket: "
                 << aws_info().s3_bucket_name()
                 << " with error: " << Error::ToString(child->error());
      // An upload whose answer was lost may have stored the object.
      s3_object_key_ = key;
      s3_object_uncertain_ = true;
      DeleteTemplateFromS3Bucket([this] { FinishOp(); });
      return;
    }
    s3_object_key_ = key;
    ValidateAndCreateStack("");
  });
}

void CreateClusterOp::ValidateAndCreateStack(const std::string& template_text) {
  const bool via_s3 = !s3_object_key_.empty();
  const std::string url =
      via_s3 ? S3TemplateUrl(aws_info().s3_bucket_name(), info().physical_location(), s3_object_key_)
             : std::string();

  params_.base.progress_reporter("Validating cloud formation template.");
  auto validated =
      cf_client_->ValidateTemplate(MakeValidateTemplateRequest(via_s3 ? url : template_text, via_s3));
  if (!validated.IsSuccess()) {
    const std::string detail = StringPrintf(
        "Failed to validate cloud formation template with error: %s, file path: %s",
        validated.GetError().GetMessage().c_str(), cf_template_file_path_.c_str());
    Fail(ErrorProto::kInvalidRequest, detail, detail);
    return;
  }

  params_.base.progress_reporter("Creating the stack using the template.");
  Aws::CloudFormation::Model::CreateStackRequest request;
  if (via_s3) {
    request.SetTemplateURL(url);
  } else {
    request.SetTemplateBody(template_text);
  }
  request.SetStackName(info().name());
  request.SetCapabilities(Aws::Vector<Aws::CloudFormation::Model::Capability>{
      Aws::CloudFormation::Model::Capability::CAPABILITY_NAMED_IAM});
  request.SetClientRequestToken(client_request_token_);
  Aws::Vector<Aws::CloudFormation::Model::Tag> tags;
  for (const auto& t : aws_info().tags()) {
    if (IsAWSReservedTag(t.key())) continue;
    Aws::CloudFormation::Model::Tag tag;
    tag.SetKey(t.key());
    tag.SetValue(t.value());
    tags.push_back(std::move(tag));
  }
  if (!tags.empty()) request.SetTags(std::move(tags));

  using Outcome = Aws::CloudFormation::Model::CreateStackOutcome;
  cf_client_->CreateStackAsync(request, OnAnswer<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      stack_created_ = true;
      WaitForStackCreationToComplete();
      return;
    }
    call_.SetError(ConvertAWSErrorToPellixError(outcome.GetError()),
                   StringPrintf("Failed to create AWS stack with error: %s",
                                outcome.GetError().GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    if (call_.RetryLater("Retrying...", [this] { CreateCloudFormationStack(); }, false)) return;
    DeleteTemplateFromS3Bucket([this] { FinishOp(); });
  }));
}

void CreateClusterOp::DeleteTemplateFromS3Bucket(std::function<void()> next) {
  if (s3_object_key_.empty()) {
    next();
    return;
  }
  TracePrintf(false, "DeleteTemplateFromS3Bucket");
  params_.base.progress_reporter("Deleting the object from the S3 Bucket.");
  records::DeleteObjectParams p;
  p.base = {params_.base.context, params_.base.connector_context, -1,
                   params_.base.progress_reporter};
  p.region_name = info().physical_location();
  p.bucket_name = aws_info().s3_bucket_name();
  p.object_key = s3_object_key_;
  const std::string key = s3_object_key_;
  s3_object_key_.clear();
  auto child = std::make_shared<DeleteObjectOp>(std::move(p));
  StartChild(child, false, [this, key, next = std::move(next)](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      // The stack no longer needs the object; a leftover is only reported,
      // by its name, since destroy_cluster does not know it.
      const std::string& bucket = aws_info().s3_bucket_name();
      LOG(ERROR) << "Failed to delete the template file from S3 bucket: " << bucket
                 << " with error: " << child->error();
      LOG(ERROR) << StagedTemplateLeftLine(bucket, key, s3_object_uncertain_);
    } else {
      params_.base.progress_reporter("Template deleted from the bucket successfully.");
    }
    next();
  });
}

void CreateClusterOp::WaitForStackCreationToComplete() {
  TracePrintf(false, "WaitForStackCreationToComplete");
  WaitForStackStateNanoOp::Params p;
  p.base = params_.base;
  p.cf_client = cf_client_;
  p.stack_name = info().name();
  p.stack_operation = WaitForStackStateNanoOp::kCreate;
  auto child = std::make_shared<WaitForStackStateNanoOp>(std::move(p));
  StartChild(child, true, [this](auto* child) {
    // CloudFormation has read the template by now.
    const int32_t type = child->error();
    const std::string detail = child->error_detail();
    DeleteTemplateFromS3Bucket([this, type, detail] {
      if (type != ErrorProto::kNoError) {
        call_.SetError(type, detail);
        LOG(ERROR) << "Failed to create cloud formation stack with error: "
                   << Error::ToString(type);
        FinishOp();
        return;
      }
      params_.base.progress_reporter(
          StringPrintf("Cloud formation stack: %s is created", info().name().c_str()));
      WaitForInstancesToBeRunning();
    });
  });
}

void CreateClusterOp::WaitForInstancesToBeRunning() {
  TracePrintf(false, "WaitForInstancesToBeRunning");
  UpdateStackInstanceStateOp::Params p;
  p.base = params_.base;
  p.region = info().physical_location();
  p.stack_name = info().name();
  p.start_instances = true;
  auto child = std::make_shared<UpdateStackInstanceStateOp>(std::move(p));
  StartChild(child, true, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to checking instance status with error: "
                 << Error::ToString(child->error());
      FinishOp();
      return;
    }
    params_.base.progress_reporter("Instances are up and running.");
    if (FLAGS_check_connectivity_between_setup_vm_and_cluster_instance) {
      CheckConnectivityBetweenSetupVMAndClusterInstance();
    } else {
      IssueClusterCreateRequest();
    }
  });
}

void CreateClusterOp::CheckConnectivityBetweenSetupVMAndClusterInstance() {
  TracePrintf(false, "CheckConnectivityBetweenSetupVMAndClusterInstance");
  const std::vector<std::string> addresses = Split(info().vm_ip_addresses(), ",", true, true);
  CHECK(!addresses.empty());
  const std::string& address = addresses.back();
  const std::string program = FindExecutable(FLAGS_tarvex_aws_ping_path);
  if (program.empty()) {
    call_.SetError(kNotFoundStatus,
                   StringPrintf("Subprocess failed, exit code: %d", kNotFoundStatus));
    LOG(ERROR) << "Connectivity check program not found: " << FLAGS_tarvex_aws_ping_path;
    FinishOp();
    return;
  }
  // Run from its argument vector: the address reaches ping as one argument
  // and no shell reads it.
  std::vector<std::string> args = {program, address, "-c", "20"};
  ping_ed_ = util::misc::NewSubprocessEventDriver();
  ping_op_ = util::misc::WrappedSubprocessOp::CreatePtr(
      context_, ping_ed_, std::move(args),
      [](std::shared_ptr<const ZeroCopyBuffer> buf) {
        LOG(INFO) << "Output for the connectivity betweeen the Setup VM and "
                  << "the cluster instance: " << buf->ToString();
      },
      [](std::shared_ptr<const ZeroCopyBuffer> buf) {
        LOG(ERROR) << "Error for the connectivity between the Setup VM and the"
                   << " cluster instance: " << buf->ToString();
      },
      false, "", false,
      // Not the tool's AWS keys and session token: ping needs none of it.
      connectors::ChildEnvironment({"PATH", "LANG", "LANGUAGE", "LC_*"}));
  ping_op_->Start(Wrap([this] {
                    runner_->Add(Wrap([this] {
                      auto rc = ping_op_->GetReturnCode();
                      CHECK(rc);
                      if (rc->exited()) {
                        call_.set_error(rc->exitStatus());
                        if (call_.error() == ErrorProto::kNoError) {
                          IssueClusterCreateRequest();
                          return;
                        }
                        call_.set_error_detail(
                            StringPrintf("Subprocess failed, exit code: %d", rc->exitStatus()));
                      } else {
                        call_.SetError(ErrorProto::kCloudClusterCreateError, rc->str());
                      }
                      LOG(ERROR) << "Connectivity check of " << FLAGS_tarvex_aws_ping_path
                                 << " failed: " << call_.error_detail();
                      FinishOp();
                    }));
                  }),
                  true);
}

void CreateClusterOp::IssueClusterCreateRequest() {
  TracePrintf(false, "IssueClusterCreateRequest");
  if (FLAGS_tarvex_aws_skip_cluster_creation) {
    params_.base.progress_reporter("Skipping cluster creation");
    FinishOp();
    return;
  }
  IssueClusterCreateRequestOp::Params p;
  p.base = params_.base;
  p.cloud_cluster_info = params_.cloud_cluster_info;
  p.subnet_ip = subnet_ip_;
  p.subnet_mask = subnet_mask_;
  p.subnet_gateway = subnet_gateway_;
  auto child = std::make_shared<IssueClusterCreateRequestOp>(std::move(p));
  StartChild(child, true, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to issue cluster create request with error: "
                 << Error::ToString(child->error());
      FinishOp();
      return;
    }
    params_.base.progress_reporter("Successfully created the cluster.");
    if (!FLAGS_tarvex_aws_skip_external_target_registration && IsBigCluster(info().type())) {
      DescribeAWSCFStack();
      return;
    }
    FinishOp();
  });
}

void CreateClusterOp::DescribeAWSCFStack() {
  TracePrintf(false, "DescribeAWSCFStack");
  DescribeAWSCFStackOp::Params p;
  p.base = params_.base;
  p.stack_name = info().name();
  p.region = info().physical_location();
  auto child = std::make_shared<DescribeAWSCFStackOp>(std::move(p));
  StartChild(child, true, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to fetch AWS Cloudformation stack info: " << info().name()
                 << ". error: " << Error::ToString(child->error());
      FinishOp();
      return;
    }
    for (const auto& output : child->stack()->GetOutputs()) {
      if (output.GetOutputKey() != "InstanceId") continue;
      const std::vector<std::string> ids = Split(output.GetOutputValue(), ":", true, true);
      if (!ids.empty()) instance_id_ = ids.front();
      break;
    }
    params_.base.progress_reporter("Fetched AWS cloudformation stack info.");
    IssueRegisterTargetRequest();
  });
}

void CreateClusterOp::IssueRegisterTargetRequest() {
  TracePrintf(false, "IssueRegisterTargetRequest");
  const auto& target = aws_info().external_target();
  auto external = std::make_shared<IssueRegisterTargetRequestOp::ExternalTargetParams>();
  external->access_key_id = target.access_key_id();
  external->secret_access_key = target.secret_access_key();
  external->region_name = target.region_name();
  external->bucket_name = target.bucket_name();
  external->target_name = target.target_name();
  external->tier_type = target.tier_type();
  external->is_gov_target = target.is_gov_target();
  IssueRegisterTargetRequestOp::Params p;
  p.base = params_.base;
  p.external_target = std::move(external);
  p.region = info().physical_location();
  p.instance_id = instance_id_;
  p.archival = info().type() == CloudClusterInfo::kNextGen;
  auto child = std::make_shared<IssueRegisterTargetRequestOp>(std::move(p));
  StartChild(child, true, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to register target with error: " << Error::ToString(child->error());
      FinishOp();
      return;
    }
    params_.base.progress_reporter("Successfully registered the external target.");
    if (info().type() == CloudClusterInfo::kXLarge) {
      IssueEnableCloudTierRequest();
      return;
    }
    FinishOp();
  });
}

void CreateClusterOp::IssueEnableCloudTierRequest() {
  TracePrintf(false, "IssueEnableCloudTierRequest");
  IssueEnableCloudTierRequestOp::Params p;
  p.base = params_.base;
  p.storage_domain_name = kDefaultStorageDomain;
  p.external_target_name = aws_info().external_target().target_name();
  p.region = info().physical_location();
  p.instance_id = instance_id_;
  auto child = std::make_shared<IssueEnableCloudTierRequestOp>(std::move(p));
  StartChild(child, true, [this](auto* child) {
    if (child->error() != ErrorProto::kNoError) {
      TakeOverError(*child);
      LOG(ERROR) << "Failed to enable cloud tier on cluster: " << Error::ToString(child->error());
    } else {
      params_.base.progress_reporter("Successfully enabled Cloud tiering on the cluster.");
    }
    FinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::aws
