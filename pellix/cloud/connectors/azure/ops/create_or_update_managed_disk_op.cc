#include "pellix/cloud/connectors/azure/ops/create_or_update_managed_disk_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/get_disk_info_op.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr int kStatusPollMsecs = 60000;

}  // namespace

CreateOrUpdateManagedDiskOp::CreateOrUpdateManagedDiskOp(
    AzureConnectorInterface::CreateOrUpdateManagedDiskParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      params_(std::move(params)),
      disk_info_(params_.disk_info) {
  CHECK(disk_info_);
  name_ = disk_info_->name();
}

std::string CreateOrUpdateManagedDiskOp::DiskUrl() const {
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/disks/" + name_,
                ApiVersion("2019-03-01", "2021-12-01"));
}

void CreateOrUpdateManagedDiskOp::StartImpl() {
  if (!CheckNames({{&name_, "disk"}, {&resource_group_, "resource group"}})) return;
  if (disk_info_->location().empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Disk " + name_ + " has no location.");
    return;
  }
  if (params_.poll_status_only) {
    GetDiskCreationStatus();
  } else {
    CheckIfManagedDiskExists();
  }
}

void CreateOrUpdateManagedDiskOp::CheckIfManagedDiskExists() {
  AzureConnectorInterface::ManagedDiskParams child_params;
  child_params.base_params = ChildBaseParams();
  child_params.resource_group_name = resource_group_;
  child_params.disk_id = name_;
  auto child = std::make_shared<GetDiskInfoOp>(std::move(child_params));
  GetDiskInfoOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    const bool exists = raw->error() == ErrorProto::kNoError;
    if (!exists) {
      if (params_.is_update) {
        FailOp(ErrorProto::kNonExistent, "Disk " + name_ + " does not exists.");
        return;
      }
      CreateOrUpdateManagedDisk();
      return;
    }
    LOG(INFO) << "Disk " << name_ << " already exists.";
    TracePrintf(false, "Disk %s already exists.", name_.c_str());
    if (params_.is_update) {
      CreateOrUpdateManagedDisk();
    } else if (params_.fail_if_exists) {
      FailOp(ErrorProto::kAlreadyExists, "Disk with same name exists: " + name_);
    } else {
      result_ = raw->result();
      SetError(ErrorProto::kNoError, std::string());
      CleanupAndFinishOp();
    }
  });
}

void CreateOrUpdateManagedDiskOp::CreateOrUpdateManagedDisk() {
  const char* verb = params_.is_update ? "Updating" : "Creating";
  LOG(INFO) << verb << " the managed disk with id: " << name_;
  TracePrintf(false, "%s the managed disk with id: %s", verb, name_.c_str());
  if (IsAzureStackEntity(azure_connector_context_->subscription_type())) {
    // Azure Stack knows none of these keys.
    auto* props = disk_info_->mutable_properties();
    props->clear_hyper_v_generation();
    props->clear_disk_access_id();
    props->clear_network_access_policy();
  }
  Call call;
  call.method = util::net::kPut;
  call.url = DiskUrl();
  call.log_line = std::string(verb) + " managed disk using url: " + call.url;
  call.body = [this] {
    // What Azure sets itself does not go back.
    DiskOrSnapshotInfo sent = *disk_info_;
    sent.clear_id();
    sent.clear_name();
    sent.clear_type();
    sent.clear_managed_by();
    auto* props = sent.mutable_properties();
    props->clear_time_created();
    props->clear_disk_size_bytes();
    props->clear_provisioning_state();
    props->clear_disk_state();
    std::optional<std::string> body = JsonBody(sent);
    if (body) {
      VLOG(1) << (params_.is_update ? "Sending update managed disk request for disk: "
                                    : "Sending create managed disk request for disk: ")
              << name_ << " json: " << *body;
    }
    return body;
  };
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for CreateOrUpdateManagedDisk request for disk_id: " + name_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
      FailOp(static_cast<ErrorProto::Type>(error_),
             "CreateOrUpdateManagedDiskResponse parse error for disk: " + name_);
      return;
    }
    CleanupAndFinishOp();
  });
}

void CreateOrUpdateManagedDiskOp::GetDiskCreationStatus() {
  if (PastWaitLimit("Creation of disk " + name_)) return;
  Call call;
  call.url = DiskUrl();
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating status request with url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for GetDiskCreationStatus request for disk: " + name_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
      FailOp(static_cast<ErrorProto::Type>(error_), "CreateDiskResponse parse error for disk: " + name_);
      return;
    }
    if (!result_->has_properties() || !result_->properties().has_provisioning_state()) {
      LOG(INFO) << "Disk creation failed for disk: " << name_;
      TracePrintf(false, "Disk creation failed for disk: %s", name_.c_str());
      SetError(ErrorProto::kCloudInternalError, "Creation of disk failed: " + AnswerText(*result_));
      CleanupAndFinishOp();
      return;
    }
    const std::string& state = result_->properties().provisioning_state();
    if (state == "Succeeded") {
      LOG(INFO) << "Disk created with name: " << name_;
      TracePrintf(false, "Disk created with name: %s", name_.c_str());
      CleanupAndFinishOp();
    } else if (state == "Failed") {
      FailOp(ErrorProto::kCloudInternalError,
             "Creation of disk failed for: " + name_ + " response: " + AnswerText(*result_));
    } else if (state == "Creating" || state == "Updating") {
      LOG(INFO) << "Disk creation is in process for disk: " << name_;
      After(kStatusPollMsecs, [this] { GetDiskCreationStatus(); });
    } else {
      FailOp(ErrorProto::kCloudInternalError,
             StringPrintf("Unknown status for disk creation for disk: %s, status: %s", name_.c_str(),
                          state.c_str()));
    }
  });
}

}  // namespace tarvex::pellix::cloud::azure
