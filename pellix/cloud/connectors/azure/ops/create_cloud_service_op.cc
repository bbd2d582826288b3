#include "pellix/cloud/connectors/azure/ops/create_cloud_service_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/check_cloud_service_op.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/base/json_util.h"

DEFINE_string(pellix_cloud_azure_resource_group_tags, "",
              "Comma separated list of custom tags to attach to Resource Group.Tag format should be "
              "tag_key1:tag_value1,tag_key2:tag_value2");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr char kIncorrectTag[] =
    "Incorrect Tag given.The FLAGS_pellix_cloud_azure_resource_group_tagsshould follow format "
    "tag_key1:tag_value1,tag_key2:tag_value2";

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> SplitTrimmed(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    std::string piece = Trim(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseResourceGroupTags(const std::string& text,
                                                                        int* bad_items) {
  std::vector<std::pair<std::string, std::string>> tags;
  for (const std::string& item : SplitTrimmed(text, ',')) {
    std::vector<std::string> parts = SplitTrimmed(item, ':');
    if (parts.size() != 2) {
      ++*bad_items;
      continue;
    }
    tags.emplace_back(std::move(parts[0]), std::move(parts[1]));
  }
  return tags;
}

CreateCloudServiceOp::CreateCloudServiceOp(AzureConnectorInterface::CreateResourceGroupParams params)
    : ClusterOpBase(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void CreateCloudServiceOp::Say(const std::string& text) {
  LOG(INFO) << text;
  TracePrintf(false, "%s", text.c_str());
  progress_reporter_(text);
}

void CreateCloudServiceOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}})) return;
  CheckResourceGroupExists();
}

void CreateCloudServiceOp::CheckResourceGroupExists() {
  CheckCloudServiceOp::Params check;
  check.op_context = context_;
  check.connector_context = azure_connector_context_;
  check.resource_group_name = resource_group_;
  check.use_existing_resource_group = false;
  check.progress_reporter = [](const std::string& text) { VLOG(1) << "progress: " << text; };
  StartSub(std::make_shared<CheckCloudServiceOp>(std::move(check)), [this](const base::Error& error) {
    if (error.type() == ErrorProto::kAlreadyExists) {
      result_->set_name(resource_group_);
      Say("Resource Group " + resource_group_ + " already exists.");
      FinishWith(base::Error());
      return;
    }
    if (!error.ok()) {
      FinishWith(error);
      return;
    }
    CreateResourceGroup();
  });
}

void CreateCloudServiceOp::CreateResourceGroup() {
  CreateResourceGroupRequest request;
  request.set_location(params_.location);
  auto& tags = *request.mutable_tags();
  tags["provider"] = kTarvexAzureProviderGuid;
  int bad_items = 0;
  for (auto& [key, value] : ParseResourceGroupTags(FLAGS_pellix_cloud_azure_resource_group_tags, &bad_items)) {
    tags[key] = value;
  }
  for (int i = 0; i < bad_items; ++i) Say(kIncorrectTag);
  SetTags(&tags, params_.tags);
  std::string body;
  if (!JsonUtil::ProtoToJsonString(request, &body, false)) {
    Fail(ErrorProto::kInvalidRequest, "The resource group request of " + resource_group_ +
                                          " holds text that is not valid UTF-8.");
    return;
  }
  Say("Creating resource group: " + resource_group_);
  Call call;
  call.method = util::net::kPut;
  call.url = ArmUrl("resourcegroups/" + resource_group_, "2018-05-01");
  call.body = [body] { return body; };
  VLOG(2) << "Creating resource group info using url: " << call.url;
  Send(std::move(call), [this](const Rpc& rpc) { OnCreated(rpc); });
}

void CreateCloudServiceOp::OnCreated(const Rpc& rpc) {
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (ShouldRetryOp()) {
    LOG(INFO) << "Retry Attempt: " << attempt_;
    After(GetRetryDelayMsecs(attempt_), [this] { CreateResourceGroup(); });
    return;
  }
  if (!AnswerOk(rpc, result_.get(), true)) {
    EndOp();
    return;
  }
  if (result_->has_id() && result_->has_name() && result_->has_location() && result_->has_properties() &&
      result_->properties().provisioningstate() == "Succeeded") {
    Say("Resource group: " + resource_group_ + " created.");
    VLOG(2) << "Create cloud proto result_: " << result_->ShortDebugString();
    FinishWith(base::Error());
    return;
  }
  const std::string detail = "Unable to find appropriate fields in the result_->";
  const std::string line = detail + ", details: " + result_->ShortDebugString();
  LOG(INFO) << line;
  TracePrintf(false, "%s", line.c_str());
  FinishWith(base::Error(ErrorProto::kCloudInternalError, detail));
}

}  // namespace tarvex::pellix::cloud::azure
