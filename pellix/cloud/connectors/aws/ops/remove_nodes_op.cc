#include "pellix/cloud/connectors/aws/ops/remove_nodes_op.h"

#include <errno.h>

#include <cctype>
#include <cstring>
#include <set>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/get_stack_template_nano_op.h"
#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"
#include "pellix/cloud/connectors/aws/util.h"
#include "util/base/json_util.h"

DEFINE_bool(tarvex_aws_tool_allow_deleting_multiple_vms, false,
            "Whether to allow deleting multiple VMs at the same time.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

namespace {

// The element of the "InstanceId" output that lists the instance references;
// null when the template has none.
Json::Value* InstanceList(Json::Value* stack_template) {
  Json::Value* node = stack_template;
  for (const char* key : {"Outputs", "InstanceId", "Value"}) {
    if (!node->isObject() || !node->isMember(key)) return nullptr;
    node = &(*node)[key];
  }
  if (!node->isObject() || !node->isMember("Fn::Join")) return nullptr;
  Json::Value& join = (*node)["Fn::Join"];
  if (!join.isArray() || join.size() < 2) return nullptr;
  return &join[1];
}

// A resource of the VM: the VM itself, or a name that continues the VM's
// name with at least one letter (c1VM1Eth0 and c1VM1HDD2 belong to c1VM1,
// c1VM10 does not).
bool BelongsToVM(const std::string& resource, const std::string& vm) {
  if (resource == vm) return true;
  return resource.size() > vm.size() && resource.compare(0, vm.size(), vm) == 0 &&
         std::isalpha(static_cast<unsigned char>(resource[vm.size()]));
}

}  // namespace

RemoveNodesOp::RemoveNodesOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info);
}

RemoveNodesOp::~RemoveNodesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void RemoveNodesOp::Fail(ErrorProto::Type type, const std::string& text) {
  LOG(ERROR) << text;
  error_ = type;
  error_detail_ = text;
  Finish();
}

void RemoveNodesOp::StartImpl() {
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  cf_client_ = GetCloudFormationClient(info.physical_location());
  CHECK(cf_client_);
  ip_addresses_ = Split(info.vm_ip_addresses(), ",", true, true);
  // A list of nothing but commas and blanks names no VM either.
  if (ip_addresses_.empty()) {
    Fail(ErrorProto::kInvalidRequest, "Invalid ip addresses specified");
    return;
  }
  if (!FLAGS_tarvex_aws_tool_allow_deleting_multiple_vms && ip_addresses_.size() > 1) {
    progress_reporter_("Multiple VMs can't be deleted at the same time.");
    Fail(ErrorProto::kInvalidRequest,
         "Multiple VMs can't be deleted at the same time; set "
         "--tarvex_aws_tool_allow_deleting_multiple_vms to delete several in one run.");
    return;
  }
  progress_reporter_("Checking if a cluster with the given name exists.");

  GetStackTemplateNanoOp::Params get;
  get.base = params_.base;
  get.cf_client = cf_client_;
  get.region = info.physical_location();
  get.stack_name = info.name();
  auto child = std::make_shared<GetStackTemplateNanoOp>(std::move(get));
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   MaybeRefreshOperationId(30, false);
                   const std::string& name = params_.cloud_cluster_info->name();
                   if (child->error() == ErrorProto::kNonExistent) {
                     Fail(ErrorProto::kNonExistent, "Stack: " + name + " is not found");
                     return;
                   }
                   if (child->error() != ErrorProto::kNoError) {
                     error_ = child->error();
                     error_detail_ = child->error_detail();
                     Finish();
                     return;
                   }
                   std::shared_ptr<const Json::Value> existing_template = child->stack_template();
                   CHECK(existing_template);
                   DeleteVMsFromTemplate(std::move(existing_template));
                 }));
               }),
               true);
}

void RemoveNodesOp::DeleteVMsFromTemplate(std::shared_ptr<const Json::Value> existing_template) {
  TracePrintf(false, "DeleteVMsFromTemplate");
  progress_reporter_("Deleting VMs from the template.");
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  cf_template_file_path_ = StringPrintf("%s/%s_template.json",
                                        FLAGS_tarvex_aws_cloud_formation_templates_dir.c_str(),
                                        info.name().c_str());
  Json::Value edited = *existing_template;
  if (!edited.isObject() || !edited.isMember("Resources") || !edited["Resources"].isObject()) {
    Fail(ErrorProto::kInvalidRequest, "'Resources' element is not present in the template");
    return;
  }
  Json::Value& resources = edited["Resources"];
  const std::set<std::string> addresses(ip_addresses_.begin(), ip_addresses_.end());
  std::set<std::string> found_addresses;
  Json::Value* instance_list = InstanceList(&edited);
  if (instance_list) *instance_list = Json::Value(Json::arrayValue);

  // Member names come in ascending byte order.
  std::vector<std::string> names = resources.getMemberNames();
  std::set<std::string> vms_to_delete;
  for (const std::string& name : names) {
    VLOG(2) << "Resource name: " << name;
    const size_t eth = name.find("Eth");
    // A name that begins with "Eth" has no VM in front of it.
    if (eth == std::string::npos || eth == 0) continue;
    const std::string vm = name.substr(0, eth);
    const Json::Value& private_addresses = resources[name]["Properties"]["PrivateIpAddresses"];
    if (!private_addresses.isArray()) continue;
    for (const Json::Value& entry : private_addresses) {
      const std::string address = entry["PrivateIpAddress"].asString();
      if (addresses.count(address)) {
        VLOG(2) << "VM to delete: " << vm << ", ip address: " << address;
        vms_to_delete.insert(vm);
        found_addresses.insert(address);
      } else if (instance_list) {
        Json::Value ref(Json::objectValue);
        ref["Ref"] = vm;
        instance_list->append(ref);
      }
    }
  }

  // An address that no VM carries is refused before anything changes.
  std::vector<std::string> unknown;
  for (const std::string& address : ip_addresses_) {
    if (!found_addresses.count(address)) unknown.push_back(address);
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& address : unknown) list += (list.empty() ? "" : ",") + address;
    progress_reporter_("No VM of the cluster has the IP address: " + list);
    Fail(ErrorProto::kNonExistent,
         "No VM of the stack: " + info.name() + " has the IP address: " + list);
    return;
  }

  for (const std::string& vm : vms_to_delete) {
    for (auto it = names.begin(); it != names.end();) {
      if (BelongsToVM(*it, vm)) {
        VLOG(2) << "Removing resource: " << *it;
        resources.removeMember(*it);
        it = names.erase(it);
      } else {
        ++it;
      }
    }
    if (instance_list) {
      Json::Value kept(Json::arrayValue);
      for (const Json::Value& ref : *instance_list) {
        if (ref["Ref"].asString() != vm) kept.append(ref);
      }
      *instance_list = kept;
    }
  }

  // Refused, so the run must not end as if the VMs were gone.
  if (names.empty()) {
    progress_reporter_("Deleting all the VMs is not supported. Try cluster destroy.");
    Fail(ErrorProto::kInvalidRequest, "Deleting all the VMs is not supported. Try cluster destroy.");
    return;
  }
  progress_reporter_(
      StringPrintf("Writing the updated template to file: %s", cf_template_file_path_.c_str()));
  if (!JsonUtil::WriteFile(cf_template_file_path_, edited)) {
    const std::string why = std::strerror(errno);
    LOG(ERROR) << "Unable to write cloud formation template file: " << cf_template_file_path_
               << " " << why;
    error_ = ErrorProto::kCloudClusterCreateError;
    Finish();
    return;
  }
  UpdateCloudFormationStack();
}

void RemoveNodesOp::UpdateCloudFormationStack() {
  TracePrintf(false, "UpdateCloudFormationStack");
  CHECK(!cf_template_file_path_.empty());
  progress_reporter_("Loading cloud formation template.");
  std::shared_ptr<ZeroCopyBuffer> zcbuf = ReadFileContent(cf_template_file_path_);
  CHECK(zcbuf) << "Unable to read content of the file: " << cf_template_file_path_;
  const std::string body = zcbuf->MakeAccessor()->FetchString(-1);

  progress_reporter_("Validating cloud formation template.");
  ValidateTemplateAndUpdateStack(
      cf_client_, params_.cloud_cluster_info->name(), body, false, cf_template_file_path_,
      [this] { Finish(); }, [this] { WaitForStackUpdateToComplete(); });
}

void RemoveNodesOp::WaitForStackUpdateToComplete() {
  TracePrintf(false, "WaitForStackUpdateToComplete");
  WaitForStackStateNanoOp::Params wait;
  wait.base = params_.base;
  wait.cf_client = cf_client_;
  wait.stack_name = params_.cloud_cluster_info->name();
  wait.stack_operation = WaitForStackStateNanoOp::kUpdate;
  auto child = std::make_shared<WaitForStackStateNanoOp>(std::move(wait));
  child->AddOpIdRefreshListener(Wrap([this] { MaybeRefreshOperationId(30, false); }));
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   const std::string& name = params_.cloud_cluster_info->name();
                   if (child->error() != ErrorProto::kNoError) {
                     error_ = child->error();
                     error_detail_ = child->error_detail();
                     LOG(ERROR) << "Failed to update cloud formation stack with error: "
                                << base::Error::ToString(child->error());
                   } else {
                     progress_reporter_(
                         StringPrintf("Cloud formation stack: %s is updated", name.c_str()));
                   }
                   Finish();
                 }));
               }),
               true);
}

}  // namespace tarvex::pellix::cloud::aws
