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
#include "pellix/cloud/connectors/aws/ops/cloudformation_stack.h"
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

// The VM of a network interface resource: the name before its final
// "Eth<k>" (myEthVM1Eth0 belongs to myEthVM1); empty for any other name.
std::string VMOfInterface(const std::string& resource) {
  size_t end = resource.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(resource[end - 1]))) --end;
  if (end == resource.size() || end < 4 || resource.compare(end - 3, 3, "Eth") != 0) return "";
  return resource.substr(0, end - 3);
}

// The resources of a VM: the VM itself, its interfaces and volumes
// (<vm>Eth<k>, <vm>HDD<k>, <vm>SSD<k>), and whatever its instance
// references as a volume or an interface. c1VM10 is not a resource of c1VM1.
std::set<std::string> ResourcesOfVM(const Json::Value& resources, const std::string& vm) {
  std::set<std::string> out;
  for (const std::string& name : resources.getMemberNames()) {
    if (name == vm) {
      out.insert(name);
      continue;
    }
    if (name.size() <= vm.size() + 3 || name.compare(0, vm.size(), vm) != 0) continue;
    const std::string kind = name.substr(vm.size(), 3);
    if (kind != "Eth" && kind != "HDD" && kind != "SSD") continue;
    bool digits = true;
    for (size_t i = vm.size() + 3; i < name.size(); ++i) {
      digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
    }
    if (digits) out.insert(name);
  }
  const Json::Value* instance = resources.find(vm.data(), vm.data() + vm.size());
  if (instance && instance->isObject() && (*instance)["Properties"].isObject()) {
    const Json::Value& props = (*instance)["Properties"];
    auto add_refs = [&](const char* list, const char* key) {
      if (!props[list].isArray()) return;
      for (const Json::Value& entry : props[list]) {
        if (!entry.isObject() || !entry[key].isObject() || !entry[key]["Ref"].isString()) continue;
        const std::string ref = entry[key]["Ref"].asString();
        if (resources.isMember(ref)) out.insert(ref);
      }
    };
    add_refs("Volumes", "VolumeId");
    add_refs("NetworkInterfaces", "NetworkInterfaceId");
  }
  return out;
}

bool IsInstance(const Json::Value& resource) {
  return resource.isObject() && resource["Type"].isString() &&
         resource["Type"].asString() == "AWS::EC2::Instance";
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
  call_.SetError(type, text);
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
                   call_.KeepAlive();
                   const std::string& name = params_.cloud_cluster_info->name();
                   if (child->error() == ErrorProto::kNonExistent) {
                     LOG(ERROR) << "No cluster named " << name << " exists in the region "
                                << params_.cloud_cluster_info->physical_location();
                     Fail(ErrorProto::kNonExistent, "Stack: " + name + " is not found");
                     return;
                   }
                   if (child->error() != ErrorProto::kNoError) {
                     call_.SetError(child->error(), child->error_detail());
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
    const std::string vm = VMOfInterface(name);
    if (vm.empty()) continue;
    const Json::Value& private_addresses = resources[name]["Properties"]["PrivateIpAddresses"];
    if (!private_addresses.isArray()) continue;
    for (const Json::Value& entry : private_addresses) {
      if (!entry.isObject() || !entry["PrivateIpAddress"].isString()) continue;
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

  // Collected before anything goes, so one VM's removal cannot change what
  // belongs to another.
  std::set<std::string> doomed;
  for (const std::string& vm : vms_to_delete) {
    for (const std::string& name : ResourcesOfVM(resources, vm)) doomed.insert(name);
  }
  for (const std::string& name : doomed) {
    VLOG(2) << "Removing resource: " << name;
    resources.removeMember(name);
  }
  if (instance_list) {
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& ref : *instance_list) {
      if (!vms_to_delete.count(ref["Ref"].asString())) kept.append(ref);
    }
    *instance_list = kept;
  }

  // The last VM stays whatever else the stack holds (a role, a profile, a
  // launch template): the run would otherwise leave a cluster of no VM.
  bool vm_left = false;
  for (const std::string& name : resources.getMemberNames()) {
    vm_left = vm_left || IsInstance(resources[name]);
  }
  if (!vm_left) {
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
    call_.set_error(ErrorProto::kCloudClusterCreateError);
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
      call_, cf_client_, params_.cloud_cluster_info->name(), body, false, cf_template_file_path_,
      [this](int32_t type, const std::string& detail) {
        call_.SetError(type, detail);
        Finish();
      },
      [this] { WaitForStackUpdateToComplete(); });
}

void RemoveNodesOp::WaitForStackUpdateToComplete() {
  TracePrintf(false, "WaitForStackUpdateToComplete");
  WaitForStackStateNanoOp::Params wait;
  wait.base = params_.base;
  wait.cf_client = cf_client_;
  wait.stack_name = params_.cloud_cluster_info->name();
  wait.stack_operation = WaitForStackStateNanoOp::kUpdate;
  auto child = std::make_shared<WaitForStackStateNanoOp>(std::move(wait));
  child->AddOpIdRefreshListener(call_.RefreshListener());
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   const std::string& name = params_.cloud_cluster_info->name();
                   if (child->error() != ErrorProto::kNoError) {
                     call_.SetError(child->error(), child->error_detail());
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
