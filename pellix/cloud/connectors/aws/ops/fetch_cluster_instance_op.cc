#include "pellix/cloud/connectors/aws/ops/fetch_cluster_instance_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/aws/ops/curl_rpc_retry_helper.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_string(pellix_cloud_aws_default_cluster_region, "",
              "Region in which the cluster is present in AWS. This is used when we fail to fetch "
              "the region for the cluster.");
DEFINE_string(pellix_cloud_aws_instance_metadata_base_url, "http://169.254.169.254",
              "Base address of the EC2 instance metadata service.");
DECLARE_int32(pellix_cloud_aws_cluster_manager_http_connection_timeout_msecs);

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

namespace {

constexpr char kFetchInstanceIdentificationDocumentUrl[] =
    "/latest/dynamic/instance-identity/document";
constexpr char kFetchInstanceIdUrl[] = "/latest/meta-data/instance-id";
constexpr char kFetchRegionUrl[] = "/latest/meta-data/placement/availability-zone";
constexpr int kMaxMetadataAttempts = 10;

}  // namespace

FetchClusterInstanceOp::FetchClusterInstanceOp(records::FetchClusterInstanceParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)),
      identity_document_(std::make_shared<InstanceIdentityDocumentInfo>()) {
  if (!params_.result) params_.result = std::make_shared<records::Instance>();
  if (context_->clock) AutoRefreshOperationId(30, nullptr, nullptr, 0);
}

FetchClusterInstanceOp::~FetchClusterInstanceOp() = default;

void FetchClusterInstanceOp::Get(
    const std::string& path, std::function<void(std::shared_ptr<util::net::CurlHttpRpc>)> done) {
  auto helper = curl_rpc_retry_helper_;
  auto client = connector_context_->curl_http_client();
  CHECK(client);
  const std::string url = FLAGS_pellix_cloud_aws_instance_metadata_base_url + path;
  std::function<void()> setup = [helper_raw = helper.get(), client, url] {
    auto rpc = client->CreateCurlHttpRpc();
    rpc->set_type(util::net::kGet);
    rpc->request()->set_url(url);
    helper_raw->SetCurlHttpRpc(rpc);
  };
  muter_.Wrap(&setup);
  helper->SetCurlRpcSetupCb(std::move(setup));
  CurlRPCRetryHelper::DoneCb on_response =
      [this, done = std::move(done)](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
        runner_->ExecuteOrAdd(Wrap([done, rpc] { done(rpc); }));
      };
  muter_.Wrap(&on_response);
  helper->Send(std::move(on_response),
               FLAGS_pellix_cloud_aws_cluster_manager_http_connection_timeout_msecs);
}

void FetchClusterInstanceOp::StartImpl() {
  LOG(INFO) << "Fetching instance information.";
  TracePrintf(false, "Fetching instance information.");
  curl_rpc_retry_helper_ =
      std::make_shared<CurlRPCRetryHelper>(progress_reporter_, runner_, kMaxMetadataAttempts);
  Get(kFetchInstanceIdentificationDocumentUrl, [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    if (IsCheckAndSetPermissionError(rpc) || IsCheckAndSetEmptyResponseError(rpc)) {
      Finish();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, identity_document_.get())) {
      LOG(ERROR) << "Error in parsing instance info: " << call_.error_detail();
      Finish();
      return;
    }
    if (!FLAGS_pellix_cloud_aws_default_cluster_region.empty()) {
      region_ = FLAGS_pellix_cloud_aws_default_cluster_region;
    }
    MaybeFetchInstanceId();
  });
}

void FetchClusterInstanceOp::MaybeFetchInstanceId() {
  if (!identity_document_->instance_id().empty()) {
    instance_id_ = identity_document_->instance_id();
    progress_reporter_("Fetched instance id: " + instance_id_);
    MaybeFetchRegion();
    return;
  }
  LOG(INFO) << "Fetching instance id.";
  TracePrintf(false, "Fetching instance id.");
  Get(kFetchInstanceIdUrl, [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    if (IsCheckAndSetPermissionError(rpc) || IsCheckAndSetEmptyResponseError(rpc)) {
      Finish();
      return;
    }
    const std::string id = FetchResponseStr(rpc);
    if (id.empty()) {
      call_.SetError(ErrorProto::kInvalidRequest, "Could not find the instance id.");
      LOG(ERROR) << call_.error_detail();
      TracePrintf(false, "%s", call_.error_detail().c_str());
      Finish();
      return;
    }
    instance_id_ = id;
    progress_reporter_("Fetched instance id: " + instance_id_);
    MaybeFetchRegion();
  });
}

void FetchClusterInstanceOp::MaybeFetchRegion() {
  if (region_.empty() && !identity_document_->region().empty()) {
    region_ = identity_document_->region();
  }
  if (!region_.empty()) {
    progress_reporter_("Fetched region: " + region_);
    FetchInstanceInfo();
    return;
  }
  LOG(INFO) << "Fetching region.";
  TracePrintf(false, "Fetching region.");
  Get(kFetchRegionUrl, [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    if (IsCheckAndSetPermissionError(rpc) || IsCheckAndSetEmptyResponseError(rpc)) {
      Finish();
      return;
    }
    std::string zone = FetchResponseStr(rpc);
    // The zone less its letter: us-west-2a is in us-west-2.
    if (!zone.empty()) zone.pop_back();
    if (zone.empty()) {
      call_.SetError(ErrorProto::kInvalidRequest, "Could not find the region of QB.");
      LOG(ERROR) << call_.error_detail();
      TracePrintf(false, "%s", call_.error_detail().c_str());
      Finish();
      return;
    }
    region_ = zone;
    progress_reporter_("Fetched region: " + region_);
    FetchInstanceInfo();
  });
}

void FetchClusterInstanceOp::FetchInstanceInfo() {
  records::FetchInstancesParams listing;
  listing.base.base_op_context = params_.base.base_op_context;
  listing.base.connector_context = params_.base.connector_context;
  listing.base.progress_reporter = params_.base.progress_reporter;
  listing.region_name = region_;
  listing.instance_ids = {instance_id_};
  listing.result = std::make_shared<records::FetchInstancesResult>();
  auto op = std::make_shared<FetchInstancesOp>(std::move(listing));
  op->Start(Wrap([this, op] {
              runner_->ExecuteOrAdd(Wrap([this, op] {
                if (op->error() != ErrorProto::kNoError) {
                  call_.SetError(op->error(),
                                 StringPrintf("Failed to get the instance info with error : %s",
                                              base::Error::ToString(op->error()).c_str()));
                  LOG(ERROR) << call_.error_detail();
                  Finish();
                  return;
                }
                if (op->result()->instance_vec.empty()) {
                  // Left out by the listing's rules (boot mode, tags).
                  call_.SetError(ErrorProto::kNonExistent,
                                 "Failed to get the instance info: instance " + instance_id_ +
                                     " is not listed in " + region_);
                  LOG(ERROR) << call_.error_detail();
                  Finish();
                  return;
                }
                *params_.result = op->result()->instance_vec.front();
                Finish();
              }));
            }),
            true);
}

}  // namespace tarvex::pellix::cloud::aws
