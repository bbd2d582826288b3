/*
 * Builds a cluster on GCP as a chain of asynchronous steps: prepare a boot image unless a source
 * project is named, create the VMs, wait until they are RUNNING, read the subnet, send the cluster
 * create request, and for kNextGen clusters register the external target. Each step runs a sub op,
 * and its success callback leads to the next step. The order matters because the wait and subnet
 * steps fill vm_list_, subnet_gateway_ and subnet_mask_, which the later requests read. Failures
 * before VM creation simply end the op; from there on they go through a rollback that destroys the
 * cluster.
 */
#include "pellix/cloud/connectors/gcp/ops/create_cluster_op.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/ops/batch_create_vm_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/destroy_cluster_op.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_authorize_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_subnet_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/gcp/ops/issue_register_target_request_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_images_op.h"
#include "pellix/cloud/connectors/gcp/ops/upload_file_to_storage_op.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_vms_state_op.h"
#include "pellix/cloud/connectors/gcp/util.h"

namespace tarvex::pellix::cloud::gcp {

using base::Error;
using base::ErrorProto;

namespace {

// Falls back to the empty default instance so that the constructor can run without a description;
// StartImpl then rejects the missing description before any step reads the GCP part.
const GoogleCloudClusterInfo& GcpPart(const CloudClusterInfo* info) {
  return info ? info->provider_cluster_info().gcp_cluster_info()
              : GoogleCloudClusterInfo::default_instance();
}

}  // namespace

// The base class is initialised first and reads params before it is moved from. gcp_ is taken from
// params_, not from the emptied argument, so params_ has to be declared before gcp_ in the class.
CreateClusterOp::CreateClusterOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)),
      gcp_(GcpPart(params_.cloud_cluster_info)) {}

// Step callbacks capture a bare this, so they are muted and waited for before the members they use
// are destroyed.
CreateClusterOp::~CreateClusterOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Hands the step to the runner instead of calling it directly, so that it does not run nested
// inside the callback of the sub op that has just finished.
void CreateClusterOp::Then(Callback step) { runner_->Add(Wrap(std::move(step))); }

// Runs one sub op and calls next only if it succeeded. On failure the sub op's error becomes this
// op's error, and rollback chooses between destroying the cluster and just finishing. Pass true
// for any step that can leave VMs behind or that runs after they were made.
void CreateClusterOp::RunStep(const char* label, const std::shared_ptr<misc::BaseOp>& sub,
                              bool rollback, Callback next) {
  waiting_for_ = label;
  // The callback uses a raw pointer because a captured shared_ptr could make the sub op own itself
  // through its own callback. It must therefore be used only while that callback runs.
  misc::BaseOp* raw = sub.get();
  StartSubOp(sub, [this, raw, rollback, next = std::move(next)] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      if (rollback) {
        RollbackClusterCreate();
      } else {
        Finish();
      }
      return;
    }
    next();
  });
}

// For failures found by this op itself rather than reported by a sub op. It begins the path to
// Finish, so a caller must return right after it and start nothing else.
void CreateClusterOp::FailAndRollback(ErrorProto::Type type, std::string detail) {
  LOG(ERROR) << detail;
  SetError(type, std::move(detail));
  RollbackClusterCreate();
}

void CreateClusterOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Creating cluster";
  if (!params_.cloud_cluster_info) {
    SetError(ErrorProto::kInvalidRequest, "No cluster description given");
    Finish();
    return;
  }
  // Every step needs the GCP part; nothing is made without it.
  if (!params_.cloud_cluster_info->provider_cluster_info().has_gcp_cluster_info()) {
    SetError(ErrorProto::kInvalidRequest, "The cluster description has no GCP part");
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  // With a source image project named, nothing is listed, uploaded or created as an image, and the
  // chain starts at the VMs.
  if (!gcp_.src_image_project_id().empty()) {
    AutoRefresh("Creating instances");
    CreateInstances();
    return;
  }
  AutoRefresh("checking if image already exists");
  CheckIfImageExists();
}

void CreateClusterOp::CheckIfImageExists() {
  auto p = SubOpParams<ListImagesOp::Params>(params_);
  p.image_name = gcp_.src_image_name();
  auto list = std::make_shared<ListImagesOp>(std::move(p));
  ListImagesOp* raw = list.get();
  RunStep("checking if image already exists", list, false, [this, raw] {
    // Worked out now and captured by value, because the posted step runs later, when the list op
    // behind raw may be gone.
    const bool found = raw->result() && raw->result()->items_size() > 0;
    Then([this, found] {
      if (found) {
        CreateImage();
      } else {
        AuthenticateGCloudCommands();
      }
    });
  });
}

void CreateClusterOp::AuthenticateGCloudCommands() {
  LOG(INFO) << "Authenticating gcloud";
  auto p = SubOpParams<GcpAuthorizeOp::Params>(params_);
  p.key_file_path = gcp_.authentication_filepath();
  RunStep("gcloud authentication", std::make_shared<GcpAuthorizeOp>(std::move(p)), false,
          [this] { Then([this] { UploadImageFile(); }); });
}

void CreateClusterOp::UploadImageFile() {
  LOG(INFO) << "Uploading image";
  auto p = SubOpParams<GcpConnectorInterface::UploadFileToStorageParams>(params_);
  p.bucket_name = gcp_.bucket_name();
  p.local_file_path = gcp_.src_image_file_path();
  // The object name is derived from the file path in the same way here and in CreateImage; the two
  // must stay the same, or the image would be created from an object that was never uploaded.
  p.object_name = GetImageBlobName(gcp_.src_image_file_path());
  RunStep("image upload", std::make_shared<UploadFileToStorageOp>(std::move(p)), false,
          [this] { Then([this] { CreateImage(); }); });
}

void CreateClusterOp::CreateImage() {
  LOG(INFO) << "Creating Image";
  auto p = SubOpParams<CreateImageOp::Params>(params_);
  p.bucket_name = gcp_.bucket_name();
  p.object_name = GetImageBlobName(gcp_.src_image_file_path());
  p.image_name = gcp_.src_image_name();
  RunStep("image creation", std::make_shared<CreateImageOp>(std::move(p)), false,
          [this] { Then([this] { CreateInstances(); }); });
}

void CreateClusterOp::CreateInstances() {
  LOG(INFO) << "Creating instance";
  auto p = SubOpParams<BatchCreateVMInstancesOp::Params>(params_);
  p.cloud_cluster_info = params_.cloud_cluster_info;
  p.start_instance_num = 1;
  // First step with rollback on: a batch that fails part way can leave some VMs running.
  RunStep("instance creation", std::make_shared<BatchCreateVMInstancesOp>(std::move(p)), true,
          [this] {
            VLOG(1) << "VMs created.";
            Then([this] { WaitForDesiredVMState(); });
          });
}

void CreateClusterOp::WaitForDesiredVMState() {
  LOG(INFO) << "Waiting for VMs to enter 'RUNNING' state...";
  auto p = SubOpParams<WaitForVMsStateOp::Params>(params_);
  p.zone = gcp_.availability_zone();
  // The prefix comes from the cluster name, so the wait covers the VMs found under that name, not
  // a list handed over by the batch op.
  p.name_prefix = GetInstanceNamePrefix(params_.cloud_cluster_info->name());
  p.desired_state = "RUNNING";
  auto wait = std::make_shared<WaitForVMsStateOp>(std::move(p));
  WaitForVMsStateOp* raw = wait.get();
  RunStep("waiting for vm state", wait, true, [this, raw] {
    // Kept for NodeIps, which takes the node addresses from this last listing.
    vm_list_ = raw->vm_list();
    Then([this] { GetSubnetInfo(); });
  });
}

void CreateClusterOp::GetSubnetInfo() {
  LOG(INFO) << "Getting subnet info";
  auto p = SubOpParams<GetSubnetInfoOp::Params>(params_);
  p.subnet = gcp_.vpc_subnetwork_name();
  p.region = gcp_.region();
  auto get = std::make_shared<GetSubnetInfoOp>(std::move(p));
  GetSubnetInfoOp* raw = get.get();
  RunStep("subnet info", get, true, [this, raw] {
    subnet_gateway_ = raw->result()->gateway_address();
    // An unreadable range is treated as a failed step even though the subnet request itself
    // succeeded; the VMs already exist, so it has to roll back.
    if (!ConvertIpv4RangeToSubnetMask(raw->result()->ip_cidr_range(), &subnet_mask_)) {
      FailAndRollback(ErrorProto::kCloudInternalError,
                      "Invalid range of subnet " + gcp_.vpc_subnetwork_name() + ": '" +
                          raw->result()->ip_cidr_range() + "'");
      return;
    }
    Then([this] { IssueCreateCluster(); });
  });
}

// Collects the first interface's address of each VM, in listing order. False means that the error
// is set and the rollback already started, so the caller must only return. Without a VM list it
// succeeds and adds nothing.
bool CreateClusterOp::NodeIps(std::vector<std::string>* ips) {
  if (!vm_list_) return true;
  for (const auto& vm : *vm_list_) {
    if (vm->network_interfaces_size() == 0) {
      FailAndRollback(ErrorProto::kCloudInternalError,
                      "VM " + vm->name() + " has no network interface");
      return false;
    }
    ips->push_back(vm->network_interfaces(0).network_ip());
  }
  return true;
}

void CreateClusterOp::IssueCreateCluster() {
  LOG(INFO) << "Issuing cluster create";
  auto p = SubOpParams<IssueClusterCreateRequestOp::Params>(params_);
  p.cloud_cluster_info = params_.cloud_cluster_info;
  if (!NodeIps(&p.node_ips)) return;
  p.subnet_mask = subnet_mask_;
  p.subnet_gateway = subnet_gateway_;
  RunStep("cluster creation", std::make_shared<IssueClusterCreateRequestOp>(std::move(p)), true,
          [this] {
            progress_reporter_("Successfully created the cluster.");
            // Registration is the last step for kNextGen only; other types are complete here. If
            // it fails, the cluster just reported as created is rolled back as well.
            if (params_.cloud_cluster_info->type() == CloudClusterInfo::kNextGen) {
              IssueRegisterTargetRequest();
              return;
            }
            Finish();
          });
}

void CreateClusterOp::IssueRegisterTargetRequest() {
  LOG(INFO) << "Issuing external target addition request.";
  if (!gcp_.has_external_target()) {
    FailAndRollback(ErrorProto::kInvalidRequest,
                    "External target details should be specified to register target.");
    return;
  }
  auto p = SubOpParams<IssueRegisterTargetRequestOp::Params>(params_);
  // The register op takes shared ownership, so it gets its own copy of the description instead of
  // a pointer to the caller's object.
  p.cloud_cluster_info_ptr = std::make_shared<const CloudClusterInfo>(*params_.cloud_cluster_info);
  if (!NodeIps(&p.node_ips)) return;
  p.is_next_gen = params_.cloud_cluster_info->type() == CloudClusterInfo::kNextGen;
  auto reg = std::make_shared<IssueRegisterTargetRequestOp>(std::move(p));
  IssueRegisterTargetRequestOp* raw = reg.get();
  waiting_for_ = "external target addition.";
  StartSubOp(reg, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Failed to register external target : " << error_detail_;
      RollbackClusterCreate();
      return;
    }
    progress_reporter_("Successfully registered the external target.");
    Finish();
  });
}

void CreateClusterOp::RollbackClusterCreate() {
  TracePrintf(false, "%s", "RollbackClusterCreate");
  // With rollback disabled the op ends with the failed step's error and leaves whatever was made
  // in place.
  if (FLAGS_tarvex_gcp_disable_rollback_cluster_create_on_failure) {
    Finish();
    return;
  }
  auto p = SubOpParams<DestroyClusterOp::Params>(params_);
  p.cloud_cluster_info = params_.cloud_cluster_info;
  auto destroy = std::make_shared<DestroyClusterOp>(std::move(p));
  DestroyClusterOp* raw = destroy.get();
  StartSubOp(destroy, [this, raw] {
    // A failed rollback is only logged and traced. Calling SetError here would replace the error
    // that explains why the creation failed.
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Rollback Cluster create failed with error: "
                 << ErrorProto::Type_Name(static_cast<ErrorProto::Type>(raw->error()));
      TracePrintf(false, "Rollback Cluster create failed with error: %d", raw->error());
    }
    // The failed step's error stays the outcome.
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
