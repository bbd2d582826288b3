/*
 * Sets up what cloud operations share, starts them and tears things down in a fixed order. The
 * constructor fills one operation context with the runner, clock, id source and active set.
 * StartOp and NewConnectorContext wrap their callbacks in muter_, so that Shutdown can mute them
 * and wait before it destroys the remaining operations.
 */
#include "pellix/cloud/cluster_manager_core.h"

#include <glog/logging.h>

#include <utility>

namespace tarvex::pellix::cloud {

using base::Error;
using base::ErrorProto;

ClusterManagerCore::ClusterManagerCore(std::shared_ptr<thread::EventDriver> event_driver,
                                       int32_t own_threads, const std::string& name,
                                       const std::string& op_name_prefix)
    : ed_(std::move(event_driver)) {
  // own_threads matters only when no driver is passed in. A driver made here is also stopped by
  // Shutdown; one passed in is left running.
  if (!ed_) {
    ed_ = std::make_shared<thread::EventDriver>(own_threads, "", 1);
    owns_event_driver_ = true;
  }
  CHECK_GT(ed_->MaxConcurrency().first, 0) << "ed_->WorkerCount() > 0";
  component_ = ed_->CreateComponent(1, false, "", false);
  closure_runner_ = thread::EventDriver::EncapsulateComponent(ed_, component_, true);
  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = closure_runner_;
  op_context_->active_op_mutator = active_op_set_.FetchMutator();
  op_context_->mem_tracer_component = name;
  op_context_->op_name_prefix = op_name_prefix;
  op_context_->clock = &WallTime::NowUsecs;
  op_context_->op_id_func = misc::BaseOp::CreateOperationIdFunc(&op_id_issuer_, &op_id_lock_);
}

ClusterManagerCore::~ClusterManagerCore() { Shutdown(); }

void ClusterManagerCore::Shutdown() {
  // Shutdown may be called explicitly and again by the destructor; the later call returns at once.
  if (shut_down_) return;
  shut_down_ = true;
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  // The workers of a driver of our own may still be freeing finished
  // operations, which use the id issuer: stop them before it goes.
  if (owns_event_driver_) ed_->Shutdown();
  active_op_set_.DestroyOps();
}

void ClusterManagerCore::StartOp(std::shared_ptr<misc::BaseOp> op, DoneCb done_cb) {
  misc::BaseOp* raw = op.get();
  // The lambda holds a bare pointer, which does not keep op alive, so op must still exist when the
  // completion reads its error.
  std::function<void()> completion = [raw, done_cb = std::move(done_cb)] {
    done_cb(Error(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail()));
  };
  // Wrapping has to come before Start, since the completion is moved away there.
  muter_.Wrap(&completion);
  op->Start(std::move(completion), true, nullptr);
}

void ClusterManagerCore::NewConnectorContext(ClusterManagerParams* params,
                                             ConnectorContextFactory::DoneCb done) {
  muter_.Wrap(&done);
  CHECK(params->component_context);
  // An unset provider throws std::bad_function_call.
  std::shared_ptr<ConnectorContextFactory> connector_factory =
      params->component_context->connector_factory_getter();
  CHECK(connector_factory);
  auto proxy = std::make_shared<ConnectorContextFactory::ProxyConfig>();
  // A missing or empty host leaves the ProxyConfig at its defaults, and a password without a
  // username is not passed on. The strings are moved out of params, so the caller must not rely on
  // them afterwards.
  if (params->proxy_config && !params->proxy_config->host.empty()) {
    proxy->host = std::move(params->proxy_config->host);
    proxy->port = params->proxy_config->port;
    if (!params->proxy_config->username.empty()) {
      proxy->username = std::move(params->proxy_config->username);
      proxy->password = std::move(params->proxy_config->password);
    }
  }
  CHECK(params->cloud_credentials);
  connector_factory->NewConnectorContext(*params->cloud_credentials, closure_runner_,
                                         std::move(proxy), std::move(done),
                                         false /* is_managed_service */,
                                         false /* use_default_credentials */);
}

}  // namespace tarvex::pellix::cloud
