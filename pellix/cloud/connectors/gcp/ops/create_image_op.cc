#include "pellix/cloud/connectors/gcp/ops/create_image_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/list_images_op.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

CreateImageOp::CreateImageOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

CreateImageOp::~CreateImageOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void CreateImageOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Creating image";
  AutoRefresh("image creation");
  if (!CheckPathName(params_.image_name, "image name") ||
      !CheckPathName(params_.bucket_name, "bucket name") ||
      !CheckPathName(params_.object_name, "object name", true)) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/global/images", GetURLPrefix("").c_str());
  Json::Value body(Json::objectValue);
  body["name"] = params_.image_name;
  body["rawDisk"]["source"] = StorageObjectUrl(params_.bucket_name, params_.object_name);
  call->body = JsonUtil::ToCompactString(body);
  call->done = {ErrorProto::kAlreadyExists};
  call->retry = Retry::kNone;
  call->failure_format = "Creating image %s failed with error %s";
  call->resource = params_.image_name;
  call->failed_words = "Creating image: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type type) {
    WaitForOperation(rpc, type, "Creating image " + params_.image_name, "",
                     [this] { runner_->Add(Wrap([this] { CheckImageStatus(); })); });
  });
}

// Only the first listed image decides, whatever its exact name.
void CreateImageOp::CheckImageStatus() {
  TracePrintf(false, "%s", "CheckImageStatus");
  ListImagesOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.image_name = params_.image_name;
  auto list = std::make_shared<ListImagesOp>(std::move(p));
  ListImagesOp* raw = list.get();
  StartSubOp(list, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    const auto& result = raw->result();
    if (result && result->items_size() > 0 && result->items(0).status() == "FAILED") {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Image %s is in state FAILED", params_.image_name.c_str()));
      LOG(ERROR) << error_detail_;
      Finish();
      return;
    }
    if (result && result->items_size() > 0 && result->items(0).status() == "READY") {
      Finish();
      return;
    }
    PollAgain("image " + params_.image_name + " to be ready", [this] {
      params_.progress_reporter(
          StringPrintf("Waiting for the image to be created. Elapsed time: %ld secs",
                       static_cast<long>(ElapsedSecs())));
      CheckImageStatus();
    });
  });
}

}  // namespace tarvex::pellix::cloud::gcp
