/*
 * Grows a running stack through a chain of asynchronous steps, each started from the callback of
 * the one before. StartImpl fetches the current template, CheckInstanceType vets the new addresses
 * and the existing nodes, and then come template generation, an optional upload, the stack update
 * and two waits. Child callbacks hop to runner_ before they touch members, and call_ carries the
 * error to the end. template_via_s3_ decides both how the template travels and whether the end
 * must first delete an object, so steps that may follow an upload finish through FinishOp, while
 * earlier ones call Finish directly.
 */
#include "pellix/cloud/connectors/aws/ops/expand_cluster_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <vector>

#include "aws/cloudformation/CloudFormationClient.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/closure_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/create_object_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_object_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/aws/ops/generate_cluster_template_op.h"
#include "pellix/cloud/connectors/aws/ops/get_stack_template_nano_op.h"
#include "pellix/cloud/connectors/aws/ops/cloudformation_stack.h"
#include "pellix/cloud/connectors/aws/ops/update_stack_instance_state_op.h"
#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"
#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

using base::Error;
using base::ErrorProto;

namespace {

// The size test must come first: without it the unsigned subtraction would wrap for a name shorter
// than the suffix. For "c1VM1Eth0" and "Eth0" the comparison starts at 9 - 4 = 5 and covers the
// last four characters.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The base class is built first and reads params.base before params_ takes the rest by move. From
// then on only params_ may be used, which is why the checks below name the member and not the
// argument.
ExpandClusterOp::ExpandClusterOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  // The later steps dereference cloud_cluster_info and read its AWS part without testing again, so
  // a caller that leaves either out is stopped here instead of halfway through an update.
  CHECK(params_.cloud_cluster_info);
  CHECK(params_.cloud_cluster_info->has_provider_cluster_info());
  CHECK(params_.cloud_cluster_info->provider_cluster_info().has_aws_cluster_info());
}

// Callbacks hold a raw this, so they are muted and the running ones waited for before any member
// is destroyed. Muting has to come first, or new callbacks could still start during the wait.
ExpandClusterOp::~ExpandClusterOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// The records-style params of the instance lookup, the upload and the deletion take an
// AWSBaseParams, while the other child ops take params_.base directly. This carries the same
// context, connector context and progress reporter across.
AWSConnectorBase::AWSBaseParams ExpandClusterOp::ConnectorBaseParams() const {
  AWSConnectorBase::AWSBaseParams base;
  base.base_op_context = params_.base.context;
  base.connector_context = params_.base.connector_context;
  base.progress_reporter = params_.base.progress_reporter;
  return base;
}

// Depends on cf_template_file_path_, which GenerateCloudFormationTemplate sets, so it may be
// called only after that step has succeeded.
std::string ExpandClusterOp::ReadTemplateFile() const {
  std::shared_ptr<ZeroCopyBuffer> zcbuf = ReadFileContent(cf_template_file_path_);
  CHECK(zcbuf) << "Unable to read content of the file: " << cf_template_file_path_;
  return zcbuf->MakeAccessor()->FetchString(-1);
}

// The expansion needs an existing stack: its template is both the source of the node checks and
// the base that the new VMs are added to. A stack that is not found therefore ends the op with
// kNonExistent.
void ExpandClusterOp::StartImpl() {
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  cf_client_ = GetCloudFormationClient(info.physical_location());
  CHECK(cf_client_);
  progress_reporter_("Checking if a cluster with the given name already exists.");

  GetStackTemplateNanoOp::Params get;
  get.base = params_.base;
  get.cf_client = cf_client_;
  get.region = info.physical_location();
  get.stack_name = info.name();
  auto child = std::make_shared<GetStackTemplateNanoOp>(std::move(get));
  // The lambda holds child as well as this, which keeps the child op alive until its result has
  // been read. The inner closure moves the work onto runner_. The same pattern recurs for every
  // child op below.
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   call_.KeepAlive();
                   if (child->error() != ErrorProto::kNoError) {
                     // The error is stored before Finish, since nothing after this point sets it.
                     // A missing stack gets its own log line in addition to the general one.
                     call_.SetError(child->error(), child->error_detail());
                     if (child->error() == ErrorProto::kNonExistent) {
                       LOG(ERROR) << "No cluster named " << params_.cloud_cluster_info->name()
                                  << " exists in the region "
                                  << params_.cloud_cluster_info->physical_location();
                     }
                     LOG(ERROR) << "Unable to fetch the cloud formation stack: "
                                << params_.cloud_cluster_info->name()
                                << ", error: " << Error::ToString(child->error());
                     Finish();
                     return;
                   }
                   std::shared_ptr<const Json::Value> existing_template = child->stack_template();
                   CHECK(existing_template);
                   CheckInstanceType(std::move(existing_template));
                 }));
               }),
               true);
}

// Works in two passes over the interfaces. The first compares addresses from the template alone
// and can refuse without asking the service; the second starts one instance lookup per interface
// and continues only when all have reported.
void ExpandClusterOp::CheckInstanceType(std::shared_ptr<const Json::Value> existing_template) {
  // Reading through a const Json::Value yields null for a missing member and inserts nothing, so a
  // template without "Resources" leaves interfaces empty and is refused below.
  const Json::Value& resources = (*existing_template)["Resources"];
  std::vector<std::string> interfaces;
  if (resources.isObject()) {
    for (const std::string& name : resources.getMemberNames()) {
      // Each node is found by its primary interface, the resource whose name ends in "Eth0". The
      // refusal message and the barrier count both rely on this convention.
      if (EndsWith(name, "Eth0")) interfaces.push_back(name);
    }
  }
  // Besides refusing a template with no nodes to compare, this guarantees a count of at least one
  // for the barrier below.
  if (interfaces.empty()) {
    LOG(ERROR) << "No network interface found. Invalid stack template.";
    call_.set_error(ErrorProto::kNotSupported);
    Finish();
    return;
  }
  // A new VM cannot take the address of a node: the service would refuse
  // the update only after rolling it back, and it must not be tried at all.
  const std::vector<std::string> wanted =
      Split(params_.cloud_cluster_info->vm_ip_addresses(), ",", true, true);
  // All addresses of an interface are compared here, secondary ones included, whereas the lookup
  // further down uses just the first. An interface without an address array is passed over now and
  // refused in the second pass.
  for (const std::string& name : interfaces) {
    const Json::Value& addresses = resources[name]["Properties"]["PrivateIpAddresses"];
    if (!addresses.isArray()) continue;
    for (const Json::Value& entry : addresses) {
      const Json::Value& address = entry["PrivateIpAddress"];
      if (!address.isString() ||
          std::find(wanted.begin(), wanted.end(), address.asString()) == wanted.end()) {
        continue;
      }
      // The VM name is the interface name without its last four characters, so "c1VM1Eth0" is
      // reported as "c1VM1".
      call_.SetError(ErrorProto::kAlreadyExists,
                     StringPrintf("The IP address %s is already held by the VM %s of the "
                                  "cluster: %s",
                                  address.asString().c_str(),
                                  name.substr(0, name.size() - 4).c_str(),
                                  params_.cloud_cluster_info->name().c_str()));
      LOG(ERROR) << call_.error_detail();
      Finish();
      return;
    }
  }
  // Runs once all interfaces have been accounted for. A failed check has already put its error in
  // call_, so only Finish is left to do. The lambda holds existing_template because this method
  // may have returned long before the last lookup answers.
  std::function<void()> checked = [this, existing_template] {
    if (node_check_failed_) {
      Finish();
      return;
    }
    GenerateCloudFormationTemplate(existing_template);
  };
  // Wrapped before the barrier takes its copy, so that the destructor's muting also covers this
  // continuation, which uses this.
  muter_.Wrap(&checked);
  // The count is the number of interfaces, so every path for an interface must call the barrier
  // exactly once, failures included. With two nodes, a missed call would leave the op waiting
  // forever.
  std::function<void()> barrier =
      thread::ClosureUtil::CreateBarrierClosure(static_cast<int>(interfaces.size()), checked);
  for (const std::string& name : interfaces) {
    const Json::Value& addresses = resources[name]["Properties"]["PrivateIpAddresses"];
    // Both branches yield references to existing values, so address does not refer to a temporary.
    // An empty or absent list becomes null and falls into the refusal below.
    const Json::Value& address =
        addresses.isArray() && !addresses.empty() ? addresses[0]["PrivateIpAddress"]
                                                  : Json::Value::nullSingleton();
    if (!address.isString() || address.asString().empty()) {
      // A lookup without an address would list every instance of the region.
      LOG(ERROR) << "No private IP address found for the network interface: " << name;
      call_.set_error(ErrorProto::kNotSupported);
      // The loop goes on after a bad interface instead of finishing here, because lookups for
      // other nodes may already be running. The flag makes the final closure stop once they have
      // all reported.
      node_check_failed_ = true;
      barrier();
      continue;
    }
    const Json::Value& subnet = resources[name]["Properties"]["SubnetId"];
    // Recorded before the lookup starts because its callback reads the map. A subnet given as an
    // object, such as a Ref, is not a plain ID and is left out, which turns the subnet filter off
    // for that address.
    if (subnet.isString()) node_subnets_[address.asString()] = subnet.asString();
    DescribeClusterNode(address.asString(), barrier);
  }
}

// Looks up one node by private address and compares its instance type with the requested one. The
// outcome is passed through call_ and node_check_failed_, not through done, which merely says that
// this node has been dealt with.
void ExpandClusterOp::DescribeClusterNode(const std::string& ip_address,
                                          std::function<void()> done) {
  TracePrintf(false, "DescribeClusterNode");
  progress_reporter_("Fetching the node instance type.");
  records::FetchInstancesParams fetch;
  fetch.base = ConnectorBaseParams();
  fetch.region_name = params_.cloud_cluster_info->physical_location();
  fetch.private_ip_address = ip_address;
  fetch.result = std::make_shared<records::FetchInstancesResult>();
  auto child = std::make_shared<FetchInstancesOp>(std::move(fetch));
  child->Start(
      Wrap([this, child, ip_address, done] {
        runner_->Add(Wrap([this, child, ip_address, done] {
          call_.KeepAlive();
          // A failed lookup counts as a failed check: a node whose type is unknown must not let
          // the expansion go ahead.
          if (child->error() != ErrorProto::kNoError) {
            LOG(ERROR) << StringPrintf("Failed to get the instance info with error : %s, Details: %s",
                                       Error::ToString(child->error()).c_str(),
                                       child->error_detail().c_str());
            call_.set_error(child->error());
            node_check_failed_ = true;
            done();
            return;
          }
          // A terminated instance may still carry an address that a live node
          // has taken over; only live instances count.
          // An instance of another subnet that has the same address is
          // not a node either.
          auto subnet = node_subnets_.find(ip_address);
          // The pointers refer into the child's result, which stays in place because the closure
          // holds child.
          std::vector<const records::Instance*> live;
          for (const records::Instance& instance : child->result()->instance_vec) {
            if (instance.state == "terminated" || instance.state == "shutting-down") continue;
            // An instance is dropped only when both subnets are known and differ. If the template
            // gave no plain subnet ID, or the instance reports none, it stays a candidate and the
            // count below decides.
            if (subnet != node_subnets_.end() && !instance.subnet_id.empty() &&
                instance.subnet_id != subnet->second) {
              continue;
            }
            live.push_back(&instance);
          }
          // An address without an instance, or with several, cannot be checked.
          if (live.size() != 1) {
            LOG(ERROR) << "Found " << live.size()
                       << " instances with the private IP address: " << ip_address
                       << " of a node of the cluster; expected one.";
            // The two cases get different errors: no live instance gives kNonExistent, two or more
            // give kInvalidRequest.
            call_.set_error(live.empty() ? ErrorProto::kNonExistent : ErrorProto::kInvalidRequest);
            node_check_failed_ = true;
            done();
            return;
          }
          const std::string& wanted = aws_info().instance_type();
          // The type asked for the new VMs must equal that of each existing node. With m5.4xlarge
          // requested, a c4.8xlarge node ends the op with kNotSupported before any template is
          // written.
          if (live[0]->instance_type != wanted) {
            call_.set_error(ErrorProto::kNotSupported);
            LOG(ERROR) << "Node instance type " << wanted
                       << " does not match with the existing instance type "
                       << live[0]->instance_type << " of the cluster.";
            // No return is needed here: match and mismatch share the single done call below.
            node_check_failed_ = true;
          }
          done();
        }));
      }),
      true);
}

// Reached only after every node passed. Writes the extended template to a local file and then
// picks the route by its size: refuse, send through S3, or send inline.
void ExpandClusterOp::GenerateCloudFormationTemplate(
    std::shared_ptr<const Json::Value> existing_template) {
  TracePrintf(false, "GenerateCloudFormationTemplate");
  progress_reporter_("Generating cloud formation template.");
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  // The name depends on the cluster alone, so a later expansion of the same cluster uses the same
  // path. For "ex-inline" the file is ex-inline_template.json in the configured directory.
  cf_template_file_path_ = StringPrintf("%s/%s_template.json",
                                        FLAGS_tarvex_aws_cloud_formation_templates_dir.c_str(),
                                        info.name().c_str());
  GenerateClusterTemplateOp::Params gen;
  gen.base = params_.base;
  gen.cloud_cluster_info = params_.cloud_cluster_info;
  gen.cf_template_file_path = cf_template_file_path_;
  gen.stack_template = std::move(existing_template);
  gen.add_instance_profile = false;
  auto child = std::make_shared<GenerateClusterTemplateOp>(std::move(gen));
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   call_.KeepAlive();
                   const CloudClusterInfo& info = *params_.cloud_cluster_info;
                   if (child->error() != ErrorProto::kNoError) {
                     LOG(ERROR) << "Failed to generate cloud formation template for cluster: "
                                << info.name() << " with error: " << child->error();
                     call_.SetError(child->error(), child->error_detail());
                     Finish();
                     return;
                   }
                   const int64_t size = SizeOfFile(cf_template_file_path_);
                   const int64_t s3_max = aws_info().max_cf_template_size_supported_s3_bucket();
                   // Both limits are inclusive. With 51200 inline and 460800 for S3, a file of
                   // 51200 bytes goes inline, one of 60000 goes through the bucket and one of
                   // 500000 is refused before anything is sent.
                   if (size > s3_max) {
                     LOG(ERROR) << "CF Template Size: " << size << "is greater than" << s3_max
                                << ", S3 based CF deployment supported by AWS.";
                     call_.set_error(ErrorProto::kCloudInternalError);
                     Finish();
                     return;
                   }
                   if (size > aws_info().max_cf_template_size_supported_inline()) {
                     // Set before the upload starts. From here on the flag makes the update pass a
                     // URL instead of the text and makes FinishOp delete the object.
                     template_via_s3_ = true;
                     UploadTemplateToS3Bucket();
                     return;
                   }
                   UpdateCloudFormationStack();
                 }));
               }),
               true);
}

// Stages the template as an object in the caller's bucket. The bucket and key are kept in members
// because the deletion at the end has to name the same object.
void ExpandClusterOp::UploadTemplateToS3Bucket() {
  if (aws_info().s3_bucket_name().empty()) {
    LOG(ERROR) << "S3 bucket not provided to upload the CF Template";
    call_.SetError(ErrorProto::kInvalidRequest, "S3 bucket not provided to upload the CF Template");
    // Nothing was uploaded, so there is nothing to delete.
    template_via_s3_ = false;
    Finish();
    return;
  }
  progress_reporter_("Uploading the cloud formation template to S3 bucket.");
  const std::string content = ReadTemplateFile();
  s3_bucket_name_ = aws_info().s3_bucket_name();
  // Microseconds divided by 1000 give milliseconds, so a clock of 1700000000123456 yields the key
  // "cftemplate1700000000123".
  s3_object_key_ = "cftemplate" + std::to_string(WallTime::NowUsecs() / 1000);

  records::CreateObjectParams create;
  create.base = ConnectorBaseParams();
  create.bucket_name = s3_bucket_name_;
  create.region_name = params_.cloud_cluster_info->physical_location();
  create.object_key = s3_object_key_;
  create.object_content = content;
  auto child = std::make_shared<CreateObjectOp>(std::move(create));
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   call_.KeepAlive();
                   if (child->error() != ErrorProto::kNoError) {
                     LOG(ERROR) << "Failed to upload the template file to S3 bucket: "
                                << s3_bucket_name_
                                << " with error: " << Error::ToString(child->error());
                     // Stored before the deletion starts, so that DeleteTemplateFromS3Bucket finds
                     // an error in call_ and keeps the upload's failure as the reported cause.
                     call_.SetError(child->error(), child->error_detail());
                     // An upload whose answer was lost may have stored the object.
                     s3_object_uncertain_ = true;
                     DeleteTemplateFromS3Bucket();
                     return;
                   }
                   template_url_ = S3TemplateUrl(
                       s3_bucket_name_, params_.cloud_cluster_info->physical_location(),
                       s3_object_key_);
                   UpdateCloudFormationStack();
                 }));
               }),
               true);
}

// The two routes meet here. The S3 route needs only the URL, while the inline route reads the
// generated file back from disk.
void ExpandClusterOp::UpdateCloudFormationStack() {
  TracePrintf(false, "UpdateCloudFormationStack");
  if (template_via_s3_) {
    ValidateAndUpdateStack(template_url_);
    return;
  }
  progress_reporter_("Loading cloud formation template.");
  const std::string body = ReadTemplateFile();
  progress_reporter_("Validating cloud formation template.");
  ValidateAndUpdateStack(body);
}

// template_text is the template itself or its URL, and template_via_s3_ tells the helper which.
// Failure leaves through FinishOp because an uploaded object may need deleting; success moves on
// to the wait.
void ExpandClusterOp::ValidateAndUpdateStack(const std::string& template_text) {
  ValidateTemplateAndUpdateStack(
      call_, cf_client_, params_.cloud_cluster_info->name(), template_text, template_via_s3_,
      cf_template_file_path_,
      [this](int32_t type, const std::string& detail) {
        call_.SetError(type, detail);
        FinishOp();
      },
      [this] { WaitForStackUpdateToComplete(); });
}

void ExpandClusterOp::WaitForStackUpdateToComplete() {
  TracePrintf(false, "WaitForStackUpdateToComplete");
  WaitForStackStateNanoOp::Params wait;
  wait.base = params_.base;
  wait.cf_client = cf_client_;
  wait.stack_name = params_.cloud_cluster_info->name();
  wait.stack_operation = WaitForStackStateNanoOp::kUpdate;
  auto child = std::make_shared<WaitForStackStateNanoOp>(std::move(wait));
  // Attached before Start, so that refreshes from the whole of the wait can reach the listener.
  child->AddOpIdRefreshListener(call_.RefreshListener());
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   if (child->error() != ErrorProto::kNoError) {
                     // The error must be in call_ before FinishOp, as the deletion it may start
                     // looks there to decide whether its own failure is to be reported.
                     call_.SetError(child->error(), child->error_detail());
                     LOG(ERROR) << "Failed to create cloud formation stack with error: "
                                << Error::ToString(child->error());
                     FinishOp();
                     return;
                   }
                   progress_reporter_(
                       StringPrintf("Cloud formation stack: %s is created",
                                    params_.cloud_cluster_info->name().c_str()));
                   WaitForInstancesToBeRunning();
                 }));
               }),
               true);
}

// Last step of the update: a finished stack does not by itself end the op, which also waits for
// the instance state op with start_instances set. An error here is reported although the stack
// already has its new template.
void ExpandClusterOp::WaitForInstancesToBeRunning() {
  TracePrintf(false, "WaitForInstancesToBeRunning");
  UpdateStackInstanceStateOp::Params state;
  state.base = params_.base;
  state.region = params_.cloud_cluster_info->physical_location();
  state.stack_name = params_.cloud_cluster_info->name();
  state.start_instances = true;
  auto child = std::make_shared<UpdateStackInstanceStateOp>(std::move(state));
  child->AddOpIdRefreshListener(call_.RefreshListener());
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   if (child->error() != ErrorProto::kNoError) {
                     call_.SetError(child->error(), child->error_detail());
                     LOG(ERROR) << "Failed to checking instance status with error: "
                                << Error::ToString(child->error());
                   } else {
                     progress_reporter_("Instances are up and running.");
                   }
                   // Success and failure both end here, so a staged template is deleted in either
                   // case.
                   FinishOp();
                 }));
               }),
               true);
}

// Common exit for the steps after generation. On the S3 route Finish is left to the deletion's
// callback, so it must not be called here as well.
void ExpandClusterOp::FinishOp() {
  if (template_via_s3_) {
    DeleteTemplateFromS3Bucket();
    return;
  }
  Finish();
}

// Runs with the final outcome of the expansion already in call_. Whatever the deletion returns,
// its callback ends the op.
void ExpandClusterOp::DeleteTemplateFromS3Bucket() {
  TracePrintf(false, "DeleteTemplateFromS3Bucket");
  progress_reporter_("Deleting the object from the S3 Bucket.");
  records::DeleteObjectParams del;
  del.base = ConnectorBaseParams();
  del.region_name = params_.cloud_cluster_info->physical_location();
  del.bucket_name = s3_bucket_name_;
  del.object_key = s3_object_key_;
  auto child = std::make_shared<DeleteObjectOp>(std::move(del));
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   call_.KeepAlive();
                   if (child->error() != ErrorProto::kNoError) {
                     LOG(ERROR) << "Failed to delete the template file from S3 bucket: "
                                << s3_bucket_name_ << " with error: " << child->error();
                     // s3_object_uncertain_ is passed on because after a failed upload the object
                     // may not exist, and the line about what is left in the bucket depends on
                     // that.
                     const std::string left =
                         StagedTemplateLeftLine(s3_bucket_name_, s3_object_key_,
                                                s3_object_uncertain_);
                     LOG(ERROR) << left;
                     // An earlier failure stays the cause; after a good update
                     // the VMs are there and the failure must not read as if
                     // they were not.
                     if (call_.error() == ErrorProto::kNoError) {
                       call_.SetError(child->error(),
                                      StringPrintf("The VMs were added to the stack: %s. %s",
                                                   params_.cloud_cluster_info->name().c_str(),
                                                   left.c_str()));
                     }
                   } else {
                     progress_reporter_("Template deleted from the bucket successfully.");
                   }
                   Finish();
                 }));
               }),
               true);
}

}  // namespace tarvex::pellix::cloud::aws
