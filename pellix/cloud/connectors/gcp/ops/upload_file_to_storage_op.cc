#include "pellix/cloud/connectors/gcp/ops/upload_file_to_storage_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/thread/event_driver.h"

DEFINE_string(pellix_cloud_gcp_gsutil_copy_cmd, "gsutil cp", "Command to upload a file to GCP");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

UploadFileToStorageOp::UploadFileToStorageOp(
    GcpConnectorInterface::UploadFileToStorageParams params)
    : GcpConnectorBaseOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

UploadFileToStorageOp::~UploadFileToStorageOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::vector<std::string> UploadFileToStorageOp::Argv() const {
  std::vector<std::string> argv = Split(FLAGS_pellix_cloud_gcp_gsutil_copy_cmd, " \t", true, true);
  argv.push_back(params_.local_file_path);
  argv.push_back(StringPrintf("gs://%s/%s", params_.bucket_name.c_str(),
                              params_.object_name.c_str()));
  return argv;
}

void UploadFileToStorageOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Started loading file";
  const std::vector<std::string> argv = Argv();
  if (argv.size() < 3 || params_.local_file_path.empty() || params_.bucket_name.empty() ||
      params_.bucket_name.find('/') != std::string::npos || params_.object_name.empty()) {
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("Cannot upload '%s' to bucket '%s' as object '%s'",
                          params_.local_file_path.c_str(), params_.bucket_name.c_str(),
                          params_.object_name.c_str()));
    Finish();
    return;
  }
  // A driver of its own for the child's pipes, released with its operation.
  auto ed = util::misc::NewSubprocessEventDriver();
  auto sub = util::misc::WrappedSubprocessOp::CreatePtr(
      context_, ed, argv,
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(INFO) << "File uploader stdout: " << chunk->ToString();
      },
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(INFO) << "File uploader stderr: " << chunk->ToString();
      },
      false, "", false, nullptr);
  // The exit handler holds the child's operation; it runs on this runner,
  // not inside the child's finishing step.
  sub->Start(Wrap([this, sub] { runner_->Add(Wrap([this, sub] { OnExit(*sub); })); }), true,
             nullptr);
}

void UploadFileToStorageOp::OnExit(const util::misc::SubprocessOp& sub) {
  const auto code = sub.GetReturnCode();
  if (code && code->exited() && code->exitStatus() == 0) {
    SetError(ErrorProto::kNoError, "");
  } else if (code && code->exited()) {
    // The exit status is the error code as it stands: 1 reads as kRetry,
    // 127 (no such program) as no enumerator at all.
    error_ = code->exitStatus();
    error_detail_ = StringPrintf("Subprocess failed, exit code: %d", code->exitStatus());
  } else {
    SetError(ErrorProto::kCloudClusterCreateError, code ? code->str() : std::string("not started"));
  }
  if (error_ != ErrorProto::kNoError) {
    progress_reporter_(StringPrintf("File uploader failed with error code: %d, details: %s", error_,
                                    error_detail_.c_str()));
  }
  Finish();
}

}  // namespace tarvex::pellix::cloud::gcp
