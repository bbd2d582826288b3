#include "pellix/cloud/connectors/gcp/ops/get_host_project_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GetHostProjectOp::GetHostProjectOp(GcpConnectorInterface::GetHostProjectParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

GetHostProjectOp::~GetHostProjectOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetHostProjectOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}})) {
    return;
  }
  AutoRefresh("Fetching host project of " + params_.project_id);
  GetHostProject();
}

void GetHostProjectOp::GetHostProject() {
  TracePrintf(false, "GetHostProject");
  VLOG(1) << "Getting host project of project " << params_.project_id;
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kGet);
  SetCommonHeaders(rpc);
  const std::string url = StringPrintf("%s/getXpnHost", GetURLPrefix(params_.project_id).c_str());
  VLOG(1) << "URL: " << url;
  rpc->request()->set_url(url);
  SendOnRunner(
      rpc,
      [this, rpc] {
        if (rpc->response() && rpc->response()->http_status() == 204) {
          VLOG(1) << "Project " << params_.project_id << " is not part of a Shared VPC setting.";
          Finish();
          return;
        }
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        if (type != ErrorProto::kNoError) {
          const std::string text = FetchResponseStr(rpc);
          const std::string name = ErrorProto::Type_Name(type);
          SetError(type, StringPrintf("Getting host project of project %s failed with error %s. "
                                      "error detail: %s",
                                      params_.project_id.c_str(), name.c_str(), text.c_str()));
          if (ShouldRetryOp(rpc, false)) {
            LOG(INFO) << "Retrying getting host project of project " << params_.project_id
                      << " attempt number: " << num_retries_;
            runner_->Add(Wrap([this] { GetHostProject(); }),
                         static_cast<int>(GetRetryDelayMsecs(num_retries_)));
            return;
          }
          LOG(ERROR) << "Getting host project of  " << params_.project_id
                     << " failed. Curl rpc: " << rpc->rpc_id() << ", error: " << name
                     << ", error detail: " << text;
          Finish();
          return;
        }
        GetHostProjectResult answer;
        ReadAnswer(rpc, &answer);
        *params_.result = answer.name();
        LOG(INFO) << "Successfully fetched host project of " << params_.project_id
                  << " host project: " << answer.name();
        Finish();
      },
      FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

}  // namespace tarvex::pellix::cloud::gcp
