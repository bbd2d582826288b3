#include "pellix/cloud/azure/azure_cluster_manager.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/azure/azure_connector_interface.h"
#include "pellix/cloud/connectors/azure/ops/cluster_wide_action_base_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cluster_op.h"
#include "pellix/cloud/connectors/azure/ops/create_tarvex_vms_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_tarvex_vms_op.h"
#include "pellix/cloud/connectors/azure/ops/gc_cloud_cluster_op.h"

DEFINE_int32(pellix_cloud_azure_cluster_manager_eventdriver_threads, 2,
             "Total number of threads to be used in Azure cluster manager's event driver.");

namespace tarvex::pellix::cloud::azure {

using base::Error;
using base::ErrorProto;

namespace {

enum Action { kStart, kShutdown, kRestart };

Error CheckCredentials(const std::shared_ptr<Credentials>& credentials) {
  const auto missing = [](const char* what) {
    return Error(ErrorProto::kInvalidRequest, std::string("Azure credentials lack the ") + what);
  };
  if (!credentials || !credentials->has_azure_credentials()) return missing("Azure credentials");
  const AzureCredentials& c = credentials->azure_credentials();
  if (c.subscription_id().empty()) return missing("subscription id");
  if (c.application_id().empty()) return missing("application id");
  if (c.application_key().empty()) return missing("application key");
  if (c.tenant_id().empty()) return missing("tenant id");
  return Error();
}

}  // namespace

AzureClusterManager::AzureClusterManager(Params params)
    : params_(std::move(params)),
      core_(params_.event_driver, FLAGS_pellix_cloud_azure_cluster_manager_eventdriver_threads,
            "azure_cluster_manager", "AzureClusterManager"),
      component_context_(params_.component_context) {
  credentials_error_ = CheckCredentials(params_.cloud_credentials);
  if (!credentials_error_.ok()) LOG(ERROR) << credentials_error_.error_detail();
}

AzureClusterManager::~AzureClusterManager() { core_.Shutdown(); }

bool AzureClusterManager::Usable(const DoneCb& done_cb) {
  CHECK(done_cb);
  if (credentials_error_.ok()) return true;
  done_cb(credentials_error_);
  return false;
}

bool AzureClusterManager::PrepareConnectorCall(AzureConnectorInterface::BaseParams* base, const DoneCb& done_cb) {
  base->context = core_.op_context();
  base->connector_context = connector_context_;
  std::function<void(const std::string&)> reporter = [](const std::string& text) { LOG(INFO) << "Progress: " << text; };
  core_.Wrap(&reporter);
  base->progress_reporter = std::move(reporter);
  if (component_context_->azure_connector_getter) return true;
  done_cb(Error(ErrorProto::kInvalidRequest, "No Azure connector is installed."));
  return false;
}

void AzureClusterManager::Initialize(DoneCb done_cb) {
  if (!Usable(done_cb)) return;
  core_.NewConnectorContext(&params_, [this, done_cb = std::move(done_cb)](
                                          std::shared_ptr<ConnectorContext> context, Error error) {
    connector_context_ = std::move(context);
    done_cb(std::move(error));
  });
}

void AzureClusterManager::RefreshAccessToken(DoneCb done_cb) {
  if (!Usable(done_cb)) return;
  CHECK(connector_context_);
  AzureConnectorInterface::RefreshAccessTokenParams p;
  if (!PrepareConnectorCall(&p.base_params, done_cb)) return;
  component_context_->azure_connector_getter()->RefreshAccessToken(
      std::move(p), [done_cb = std::move(done_cb)](const Error& error) { done_cb(error); });
}

void AzureClusterManager::ValidateCloudTargetConfig(DoneCb done_cb) {
  if (!Usable(done_cb)) return;
  CHECK(connector_context_);
  AzureConnectorInterface::ListResourceGroupsParams p;
  if (!PrepareConnectorCall(&p.base_params, done_cb)) return;
  component_context_->azure_connector_getter()->ListResourceGroups(
      std::move(p), [done_cb = std::move(done_cb)](const Error& error) { done_cb(error); });
}

bool AzureClusterManager::Ready(const DoneCb& done_cb, const CloudClusterInfo* info,
                                const ProgressCb& progress_reporter) {
  if (!Usable(done_cb)) return false;
  CHECK(connector_context_);
  CHECK(progress_reporter);
  CHECK(info);
  return true;
}

AzureConnectorBaseOp::BaseParams AzureClusterManager::OpBase(ProgressCb progress_reporter) const {
  AzureConnectorBaseOp::BaseParams base;
  base.context = core_.op_context();
  base.connector_context = connector_context_;
  base.progress_reporter = [progress_reporter = std::move(progress_reporter)](const std::string& text) {
    progress_reporter(text);
  };
  return base;
}

ClusterInfoOpParams AzureClusterManager::InfoParams(const CloudClusterInfo* info, ProgressCb progress_reporter) const {
  AzureConnectorBaseOp::BaseParams base = OpBase(std::move(progress_reporter));
  ClusterInfoOpParams p;
  p.op_context = std::move(base.context);
  p.connector_context = std::move(base.connector_context);
  p.cloud_cluster_info = info;
  p.progress_reporter = std::move(base.progress_reporter);
  return p;
}

void AzureClusterManager::CreateCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                             DoneCb done_cb) {
  if (!Ready(done_cb, info, progress_reporter)) return;
  core_.Wrap(&progress_reporter);
  core_.StartOp(std::make_shared<CreateClusterOp>(InfoParams(info, std::move(progress_reporter))), std::move(done_cb));
}

void AzureClusterManager::CreateTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                          DoneCb done_cb) {
  if (!Ready(done_cb, info, progress_reporter)) return;
  core_.StartOp(std::make_shared<CreateTarvexVMsOp>(InfoParams(info, std::move(progress_reporter))), std::move(done_cb));
}

void AzureClusterManager::GarbageCollectCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                                     DoneCb done_cb) {
  if (!Ready(done_cb, info, progress_reporter)) return;
  GCCloudClusterOp::Params p;
  p.base = OpBase(std::move(progress_reporter));
  p.azure_resource_groups = info->azure_resource_groups();
  core_.StartOp(std::make_shared<GCCloudClusterOp>(std::move(p)), std::move(done_cb));
}

void AzureClusterManager::ClusterWide(int action, const CloudClusterInfo* info, ProgressCb progress_reporter,
                                      DoneCb done_cb) {
  if (!Ready(done_cb, info, progress_reporter)) return;
  ClusterWideActionBaseOp::Params p;
  p.base = OpBase(std::move(progress_reporter));
  p.resource_groups = info->azure_resource_groups();
  std::shared_ptr<misc::BaseOp> op;
  switch (action) {
    case kStart:
      op = std::make_shared<StartupCloudClusterOp>(std::move(p));
      break;
    case kShutdown:
      op = std::make_shared<ShutdownCloudClusterOp>(std::move(p));
      break;
    default:
      op = std::make_shared<RestartCloudClusterOp>(std::move(p));
      break;
  }
  core_.StartOp(std::move(op), std::move(done_cb));
}

void AzureClusterManager::ShutdownCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                               DoneCb done_cb) {
  ClusterWide(kShutdown, info, std::move(progress_reporter), std::move(done_cb));
}

void AzureClusterManager::StartupCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                              DoneCb done_cb) {
  ClusterWide(kStart, info, std::move(progress_reporter), std::move(done_cb));
}

void AzureClusterManager::RestartCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                              DoneCb done_cb) {
  ClusterWide(kRestart, info, std::move(progress_reporter), std::move(done_cb));
}

void AzureClusterManager::DeleteTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                          DoneCb done_cb) {
  if (!Ready(done_cb, info, progress_reporter)) return;
  AzureConnectorBaseOp::BaseParams base = OpBase(std::move(progress_reporter));
  DeleteTarvexVMsOp::Params p;
  p.op_context = std::move(base.context);
  p.connector_context = std::move(base.connector_context);
  p.cluster_info = std::make_shared<const CloudClusterInfo>(*info);
  p.progress_reporter = std::move(base.progress_reporter);
  core_.StartOp(std::make_shared<DeleteTarvexVMsOp>(std::move(p)), std::move(done_cb));
}

}  // namespace tarvex::pellix::cloud::azure
