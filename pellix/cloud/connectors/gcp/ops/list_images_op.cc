#include "pellix/cloud/connectors/gcp/ops/list_images_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListImagesOp::ListImagesOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListImagesOp::~ListImagesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListImagesOp::StartImpl() {
  VLOG(1) << "Listing images";
  auto call = std::make_shared<Call>();
  call->url = StringPrintf("%s/global/images", GetURLPrefix("").c_str());
  if (!params_.image_name.empty()) {
    call->url += "?filter=" + googleapis::client::EscapeForUrl(
                                  StringPrintf("name eq %s.*", params_.image_name.c_str()));
  }
  VLOG(1) << "URL: " << call->url;
  call->retry = Retry::kNone;
  call->failure_format = "Listing images failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Listing images";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  // The pages' items gathered into one result.
  auto listed = std::make_shared<ListImagesResult>();
  SendListing(call, std::make_shared<ListImagesResult>(),
              [listed](const google::protobuf::Message& page) {
                const auto& images = static_cast<const ListImagesResult&>(page);
                if (listed->id().empty()) listed->set_id(images.id());
                for (const auto& image : images.items()) *listed->add_items() = image;
              },
              [this, listed] {
                result_ = listed;
                Finish();
              });
}

}  // namespace tarvex::pellix::cloud::gcp
