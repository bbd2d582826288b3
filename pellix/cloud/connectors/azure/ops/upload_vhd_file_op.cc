#include "pellix/cloud/connectors/azure/ops/upload_vhd_file_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "pellix/cloud/connectors/azure/util.h"

DEFINE_string(pellix_cloud_azure_vhd_utils_cmd,
              "/home/tarvex/software/toolchain/x86_64-linux/7.0/azure-vhd-utils/bin/azure-vhd-utils",
              "Full path to the azure-vhd-utils");
DEFINE_int32(pellix_cloud_azure_num_concurrent_upload_vhd_segments, 2,
             "Number of VHD segments to upload concurrently.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

UploadVHDFileOp::UploadVHDFileOp(Params params) : ClusterOpBase(params.base), params_(std::move(params)) {
  if (azure_connector_context_) {
    proxy_host_ = azure_connector_context_->proxy_host();
    proxy_port_ = azure_connector_context_->proxy_port();
  }
}

std::vector<std::string> UploadVHDFileOp::Argv() const {
  std::vector<std::string> argv = {FLAGS_pellix_cloud_azure_vhd_utils_cmd,
                                   "upload",
                                   "--localvhdpath",
                                   params_.local_vhd_path,
                                   "--stgaccountname",
                                   params_.storage_account_name,
                                   "--stgaccountkey",
                                   params_.storage_account_key,
                                   "--containername",
                                   params_.container_name,
                                   "--blobname",
                                   params_.blob_name,
                                   "--parallelism",
                                   std::to_string(FLAGS_pellix_cloud_azure_num_concurrent_upload_vhd_segments),
                                   "--baseurl",
                                   GetStorageServiceUrlSuffix(azure_connector_context_)};
  if (!proxy_host_.empty() && proxy_port_ != -1) {
    argv.insert(argv.end(), {"--http_proxy_ip", proxy_host_, "--http_proxy_port", std::to_string(proxy_port_)});
  }
  return argv;
}

std::string UploadVHDFileOp::Shown() const {
  std::vector<std::string> argv = Argv();
  for (size_t i = 0; i + 1 < argv.size(); ++i) {
    if (argv[i] == "--stgaccountkey") argv[i + 1] = kSecretMask;
  }
  return MaskSecrets(util::misc::ShellJoin(argv), {params_.storage_account_key});
}

void UploadVHDFileOp::StartImpl() {
  VLOG(1) << "Started loading VHD file";
  if (FLAGS_pellix_cloud_azure_vhd_utils_cmd.empty() || params_.local_vhd_path.empty() ||
      params_.storage_account_name.empty() || params_.container_name.empty() || params_.blob_name.empty()) {
    Fail(ErrorProto::kInvalidRequest, "The VHD upload needs the uploader, the image file, the storage account, "
                                      "the container and the blob name.");
    return;
  }
  const std::string key = params_.storage_account_key;
  RunChild(
      Argv(), Shown(),
      [key](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(INFO) << "VHD file uploader stdout: " << MaskSecrets(chunk->ToString(), {key});
      },
      [key](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(INFO) << "VHD file uploader stderr: " << MaskSecrets(chunk->ToString(), {key});
      },
      0, [this](std::shared_ptr<util::misc::ProcessReturnCode> code) { OnExit(code); });
}

void UploadVHDFileOp::OnExit(const std::shared_ptr<util::misc::ProcessReturnCode>& code) {
  if (code && code->exited()) {
    const int status = code->exitStatus();
    SetError(static_cast<ErrorProto::Type>(status),
             status == 0 ? std::string() : StringPrintf("Subprocess failed, exit code: %d", status));
  } else {
    SetError(ErrorProto::kCloudClusterCreateError, code ? code->str() : std::string("not started"));
  }
  if (error_ == ErrorProto::kNoError) {
    EndOp();
    return;
  }
  if (ShouldRetryOp()) {
    LOG(INFO) << "Retry Attempt: " << attempt_;
    After(GetRetryDelayMsecs(attempt_), [this] { StartImpl(); });
    return;
  }
  progress_reporter_(StringPrintf("VHD file uploader failed with error code: %d, details: %s", error_,
                                  error_detail_.c_str()));
  EndOp();
}

}  // namespace tarvex::pellix::cloud::azure
