/*
 * Checks the bucket and object names, then sends one DELETE for the object and finishes when that
 * call ends.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_object_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteObjectOp::DeleteObjectOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

// The reply callback uses this, so it is muted and waited for before params_ goes away.
DeleteObjectOp::~DeleteObjectOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteObjectOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Deleting object: " << params_.object_name << " from bucket: " << params_.bucket_name;
  AutoRefresh("object deletion");
  // The extra true is passed for the object name, which may hold slashes as in logs/a.txt; the
  // bucket name is checked without it.
  if (!CheckPathName(params_.bucket_name, "bucket name") ||
      !CheckPathName(params_.object_name, "object name", true)) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->method = util::net::kDelete;
  call->url = StorageObjectUrl(params_.bucket_name, params_.object_name);
  call->done = {ErrorProto::kNonExistent};
  // Asks for no retry, so a caller that wants another attempt starts a new op.
  call->retry = Retry::kNone;
  call->failure_format = "Deleting object %s failed with error %s";
  call->resource = params_.object_name;
  call->failed_words = "Deleting object: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
