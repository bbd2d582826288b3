/*
 * Runs the GCP cluster calls by filling in an operation's parameters and starting it through the
 * shared core. Initialize must come first: it stores the connector context and the initialized
 * flag under lock_, and MakeBase reads both under the same lock before an operation is started. A
 * call made too early is answered with kInvalidRequest through Answer, on the runner. Restart is
 * the one call made of two operations, with the start chained to the stop's answer. The destructor
 * shuts the core down, which matters because closures here capture the manager.
 */
#include "pellix/cloud/gcp/gcp_cluster_manager.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connectors/gcp/ops/add_nodes_op.h"
#include "pellix/cloud/connectors/gcp/ops/batch_delete_vm_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_cluster_op.h"
#include "pellix/cloud/connectors/gcp/ops/destroy_cluster_op.h"
#include "pellix/cloud/connectors/gcp/ops/start_stop_vms_op.h"

DEFINE_int32(pellix_cloud_gcp_cluster_manager_eventdriver_threads, 2,
             "Total number of threads to be used in GCP cluster manager's event driver.");

namespace tarvex::pellix::cloud::gcp {

using base::Error;
using base::ErrorProto;

// params_ is declared before core_ and component_context_, so it is filled first; both read
// params_, since 'params' is moved from by then.
GcpClusterManager::GcpClusterManager(Params params)
    : params_(std::move(params)),
      core_(params_.event_driver, FLAGS_pellix_cloud_gcp_cluster_manager_eventdriver_threads,
            "gcp_cluster_manager", "GcpClusterManager"),
      component_context_(params_.component_context) {
  const std::shared_ptr<Credentials>& cloud_credentials = params_.cloud_credentials;
  CHECK(cloud_credentials);
  CHECK(cloud_credentials->has_gcp_credentials());
}

// Done in the body, while lock_ and connector_context_ still exist: closures handed to the core
// capture 'this' and use them.
GcpClusterManager::~GcpClusterManager() { core_.Shutdown(); }

std::shared_ptr<ConnectorContext> GcpClusterManager::connector_context() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connector_context_;
}

void GcpClusterManager::Initialize(DoneCb done_cb) {
  CHECK(done_cb);
  core_.NewConnectorContext(
      &params_, [this, done_cb = std::move(done_cb)](std::shared_ptr<ConnectorContext> context,
                                                     Error error) {
        {
          std::lock_guard<std::mutex> guard(lock_);
          // Read before the move below empties 'context'. Success without a context leaves the
          // flag false: done_cb still hears kNoError, yet later cluster calls answer
          // kInvalidRequest.
          initialized_ = error.ok() && context;
          connector_context_ = std::move(context);
        }
        // Called with lock_ released, because a callback that uses connector_context() or a
        // cluster call takes the same non-recursive mutex.
        done_cb(std::move(error));
      });
}

void GcpClusterManager::RefreshAccessToken(DoneCb done_cb) {
  CHECK(done_cb);
  Answer(std::move(done_cb), Error());
}

void GcpClusterManager::ValidateCloudTargetConfig(DoneCb done_cb) {
  CHECK(done_cb);
  Answer(std::move(done_cb), Error());
}

void GcpClusterManager::Answer(DoneCb done_cb, Error error) {
  std::function<void()> answer = [done_cb = std::move(done_cb), error = std::move(error)] {
    done_cb(error);
  };
  // Wrap alters the closure in place, so it comes before Add takes it.
  core_.Wrap(&answer);
  core_.closure_runner()->Add(std::move(answer));
}

bool GcpClusterManager::MakeBase(ProgressCb progress_reporter, const DoneCb& done_cb,
                                 GcpConnectorBaseOp::BaseParams* base) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (initialized_) base->connector_context = connector_context_;
  }
  if (!base->connector_context) {
    // Copied, not moved: on the success path the caller still hands the same done_cb to StartOp.
    Answer(done_cb, Error(ErrorProto::kInvalidRequest,
                          "The GCP cluster manager is not initialized"));
    return false;
  }
  base->op_context = core_.op_context();
  base->progress_reporter = [progress_reporter = std::move(progress_reporter)](
                                const std::string& text) { progress_reporter(text); };
  return true;
}

template <typename Op>
void GcpClusterManager::StartInfoOp(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                    DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  typename Op::Params params;
  if (!MakeBase(std::move(progress_reporter), done_cb, &params)) return;
  // Handed on as the caller's pointer, so the description has to outlive the operation.
  params.cloud_cluster_info = info;
  core_.StartOp(std::make_shared<Op>(std::move(params)), std::move(done_cb));
}

void GcpClusterManager::CreateCloudCluster(const CloudClusterInfo* info,
                                           ProgressCb progress_reporter, DoneCb done_cb) {
  StartInfoOp<CreateClusterOp>(info, std::move(progress_reporter), std::move(done_cb));
}

void GcpClusterManager::GarbageCollectCloudCluster(const CloudClusterInfo* info,
                                                   ProgressCb progress_reporter, DoneCb done_cb) {
  StartInfoOp<DestroyClusterOp>(info, std::move(progress_reporter), std::move(done_cb));
}

void GcpClusterManager::StartStopVMs(bool start, const CloudClusterInfo* info,
                                     ProgressCb progress_reporter, DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  StartStopVMsOp::Params params;
  if (!MakeBase(std::move(progress_reporter), done_cb, &params)) return;
  params.cluster_name = info->name();
  params.zone = info->provider_cluster_info().gcp_cluster_info().availability_zone();
  params.start = start;
  core_.StartOp(std::make_shared<StartStopVMsOp>(std::move(params)), std::move(done_cb));
}

void GcpClusterManager::ShutdownCloudCluster(const CloudClusterInfo* info,
                                             ProgressCb progress_reporter, DoneCb done_cb) {
  StartStopVMs(false, info, std::move(progress_reporter), std::move(done_cb));
}

void GcpClusterManager::StartupCloudCluster(const CloudClusterInfo* info,
                                            ProgressCb progress_reporter, DoneCb done_cb) {
  StartStopVMs(true, info, std::move(progress_reporter), std::move(done_cb));
}

void GcpClusterManager::RestartCloudCluster(const CloudClusterInfo* info,
                                            ProgressCb progress_reporter, DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  // Holds its own copy of progress_reporter, because the original is moved into the stop, and the
  // bare 'info' pointer, which is read again for the start; the description must live at least
  // until then.
  DoneCb restart = [this, info, progress_reporter, done_cb](Error error) {
    if (!error.ok()) {
      done_cb(std::move(error));
      return;
    }
    StartupCloudCluster(info, progress_reporter, done_cb);
  };
  // Applied first, so it ends up inside the runner's wrapper and is entered only once that closure
  // runs.
  core_.Wrap(&restart);
  // The start runs as a closure of its own on the runner, never inside the
  // stop's finishing step.
  core_.closure_runner()->Wrap(&restart, {.single_use = true});
  ShutdownCloudCluster(info, std::move(progress_reporter), std::move(restart));
}

void GcpClusterManager::CreateTarvexVMs(const CloudClusterInfo* info,
                                        ProgressCb progress_reporter, DoneCb done_cb) {
  StartInfoOp<AddNodesOp>(info, std::move(progress_reporter), std::move(done_cb));
}

void GcpClusterManager::DeleteTarvexVMs(const CloudClusterInfo* info,
                                        ProgressCb progress_reporter, DoneCb done_cb) {
  StartInfoOp<BatchDeleteVMInstancesOp>(info, std::move(progress_reporter), std::move(done_cb));
}

}  // namespace tarvex::pellix::cloud::gcp
