#include "pellix/cloud/connectors/gcp/ops/destroy_cluster_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <string>
#include <utility>

#include "pellix/cloud/connectors/gcp/ops/batch_delete_vm_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_object_op.h"
#include "pellix/cloud/connectors/gcp/util.h"

DEFINE_bool(pellix_cloud_gcp_cluster_delete_custom_image, false,
            "If true, the image file used to create VMs is deleted.");
DEFINE_bool(pellix_cloud_gcp_cluster_delete_compressed_raw_image_object, false,
            "If true, the raw image file used to generate the custom image is deleted.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DestroyClusterOp::DestroyClusterOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info);
}

DestroyClusterOp::~DestroyClusterOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DestroyClusterOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Destroying cluster";
  AutoRefresh("Destroy VM instances.");
  DeleteVMs();
}

void DestroyClusterOp::DeleteVMs() {
  TracePrintf(false, "%s", "DeleteVMs");
  LOG(INFO) << "Deleting VMs.";
  BatchDeleteVMInstancesOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  p.cloud_cluster_info = params_.cloud_cluster_info;
  auto batch = std::make_shared<BatchDeleteVMInstancesOp>(std::move(p));
  misc::BaseOp* raw = batch.get();
  StartSubOp(batch, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Failed to Delete VMs.";
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    DeleteCustomImage();
  });
}

void DestroyClusterOp::DeleteCustomImage() {
  TracePrintf(false, "%s", "DeleteCustomImage");
  if (!FLAGS_pellix_cloud_gcp_cluster_delete_custom_image) {
    DeleteImageFile();
    return;
  }
  LOG(INFO) << "Deleting custom image.";
  DeleteImageOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  p.image_name = params_.cloud_cluster_info->provider_cluster_info().gcp_cluster_info().src_image_name();
  const std::string image_name = p.image_name;
  auto deletion = std::make_shared<DeleteImageOp>(std::move(p));
  misc::BaseOp* raw = deletion.get();
  StartSubOp(deletion, [this, raw, image_name] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Failed to delete custom image: " << image_name;
      Finish();
      return;
    }
    DeleteImageFile();
  });
}

void DestroyClusterOp::DeleteImageFile() {
  TracePrintf(false, "%s", "DeleteImageFile");
  if (!FLAGS_pellix_cloud_gcp_cluster_delete_compressed_raw_image_object) {
    Finish();
    return;
  }
  LOG(INFO) << "Deleting raw image file.";
  const GoogleCloudClusterInfo& gcp = params_.cloud_cluster_info->provider_cluster_info().gcp_cluster_info();
  const std::string object_name = GetImageBlobName(gcp.src_image_file_path());
  if (object_name.empty()) {
    // A path without a file name names no object to delete.
    SetError(ErrorProto::kInvalidInput, "No raw image object for the image file path \"" +
                                            gcp.src_image_file_path() + "\"");
    LOG(ERROR) << "Failed to delete raw image file: " << error_detail();
    Finish();
    return;
  }
  DeleteObjectOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  p.bucket_name = gcp.bucket_name();
  p.object_name = object_name;
  auto deletion = std::make_shared<DeleteObjectOp>(std::move(p));
  misc::BaseOp* raw = deletion.get();
  StartSubOp(deletion, [this, raw, object_name] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Failed to delete raw image file: " << object_name;
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
