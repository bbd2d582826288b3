#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

#include <glog/logging.h>
#include <json/json.h>

#include <atomic>
#include <utility>

#include "open_util/json/json_reader.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::pellix::cloud::azure {

namespace {

std::atomic<int64_t> running_children{0};

AzureConnectorInterface::BaseParams InterfaceBase(const AzureConnectorBaseOp::BaseParams& base) {
  AzureConnectorInterface::BaseParams out;
  out.context = base.context;
  out.connector_context = base.connector_context;
  out.progress_reporter = base.progress_reporter;
  return out;
}

}  // namespace

ClusterOpBase::ClusterOpBase(const BaseParams& base) : AzureRestOp(InterfaceBase(base), base.resource_group) {}

ClusterOpBase::ClusterOpBase(const AzureConnectorInterface::BaseParams& base, std::string resource_group)
    : AzureRestOp(base, std::move(resource_group)) {}

ClusterOpBase::~ClusterOpBase() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

base::Error ClusterOpBase::ErrorOf(const misc::BaseOp& op) {
  return base::Error(static_cast<base::ErrorProto::Type>(op.error()), op.error_detail());
}

AzureConnectorInterface::BaseParams ClusterOpBase::SubBase() const {
  AzureConnectorInterface::BaseParams base;
  base.context = context_;
  base.connector_context = azure_connector_context_;
  base.progress_reporter = progress_reporter_;
  return base;
}

ClusterOpBase::BaseParams ClusterOpBase::SubOpBase(std::string resource_group) const {
  BaseParams base;
  base.context = context_;
  base.connector_context = azure_connector_context_;
  base.progress_reporter = progress_reporter_;
  base.resource_group = std::move(resource_group);
  return base;
}

void ClusterOpBase::StartSub(std::shared_ptr<misc::BaseOp> child, SubDone done) {
  const int64_t id = next_id_++;
  misc::BaseOp* raw = child.get();
  std::function<void()> finished = [this, id, raw, done = std::move(done)] {
    const base::Error error = ErrorOf(*raw);
    // Released on a later turn: the child is still finishing on this stack.
    auto it = subs_.find(id);
    if (it != subs_.end()) {
      runner_->Add([old = std::move(it->second)] {});
      subs_.erase(it);
    }
    done(error);
  };
  muter_.Wrap(&finished);
  runner_->Wrap(&finished, {.execute_or_add = true, .single_use = true});
  subs_[id] = child;
  child->Start(std::move(finished), true, child);
}

void ClusterOpBase::SendOne(Call call, RpcDone done) {
  // As Send: the first body is built before anything is sent.
  std::shared_ptr<std::string> body;
  if (call.body) {
    std::optional<std::string> first = call.body();
    if (!first) {
      Fail(base::ErrorProto::kInvalidRequest, "Unable to encode the request body for: " + WithoutQuery(call.url));
      return;
    }
    body = std::make_shared<std::string>(std::move(*first));
  }
  const int64_t id = next_id_++;
  auto helper = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, call.max_sends);
  helper->set_throttled(call.throttled);
  helpers_[id] = helper;
  CurlRPCRetryHelper* raw = helper.get();
  auto shared_call = std::make_shared<Call>(std::move(call));
  auto first_send = std::make_shared<bool>(true);
  std::function<void()> setup = [this, raw, shared_call, body, first_send] {
    const Call& c = *shared_call;
    auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
    raw->SetCurlHttpRpc(rpc);
    rpc->set_type(c.method);
    if (c.common_headers) SetCommonHeaders(rpc);
    for (const auto& [name, value] : c.headers) rpc->request()->SetHeaderField(name, value);
    rpc->request()->set_url(c.url);
    if (body) {
      if (!*first_send) {
        std::optional<std::string> text = c.body();
        if (text) *body = std::move(*text);
      }
      rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(*body));
    }
    *first_send = false;
    if (c.body_buf) rpc->request()->set_body_zcbuf(c.body_buf);
  };
  muter_.Wrap(&setup);
  helper->SetCurlRpcSetupCb(std::move(setup));
  CurlRPCRetryHelper::DoneCb on_done = [this, id, done = std::move(done)](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    auto it = helpers_.find(id);
    if (it != helpers_.end()) {
      // The helper is still on the stack that reports.
      runner_->Add([old = std::move(it->second)] {});
      helpers_.erase(it);
    }
    done(rpc);
  };
  muter_.Wrap(&on_done);
  helper->Send(std::move(on_done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

void ClusterOpBase::PollLocation(const std::string& location, int try_after_secs, SubDone done) {
  VLOG(2) << "URL Location to check status: " << location;
  AzureConnectorInterface::GetOperationStatusParams params;
  params.base_params = SubBase();
  params.location = location;
  params.try_after_secs = try_after_secs;
  StartSub(std::make_shared<GetOperationStatusOp>(std::move(params)), std::move(done));
}

int64_t ClusterOpBase::RunningChildren() { return running_children.load(); }

void ClusterOpBase::RunChild(std::vector<std::string> argv, std::string shown,
                             util::misc::SubprocessOp::OutputCallback out,
                             util::misc::SubprocessOp::OutputCallback err, int64_t limit_secs, ChildDone done) {
  auto ed = util::misc::NewSubprocessEventDriver();
  auto sub = util::misc::WrappedSubprocessOp::CreatePtr(context_, ed, std::move(argv), std::move(out),
                                                        std::move(err), false, std::move(shown), false, nullptr);
  const int64_t id = next_id_++;
  subs_[id] = sub;
  // Set when the limit passed: the child is killed and reported as timed
  // out once it has been reaped.
  auto timed_out = std::make_shared<bool>(false);
  auto shared_done = std::make_shared<ChildDone>(std::move(done));
  ++running_children;
  std::function<void()> on_runner = [this, id, timed_out, shared_done] {
    auto it = subs_.find(id);
    if (it == subs_.end()) return;
    auto child = std::static_pointer_cast<util::misc::SubprocessOp>(it->second);
    // Released on a later turn: the child is still finishing on this stack.
    runner_->Add([child] {});
    subs_.erase(it);
    (*shared_done)(*timed_out ? nullptr : child->GetReturnCode());
  };
  muter_.Wrap(&on_runner);
  runner_->Wrap(&on_runner, {.execute_or_add = true, .single_use = true});
  std::function<void()> exited = [on_runner = std::move(on_runner)] {
    on_runner();
    --running_children;
  };
  if (limit_secs > 0) {
    After(limit_secs * 1000, [this, id, timed_out] {
      auto it = subs_.find(id);
      if (it == subs_.end()) return;
      LOG(ERROR) << "Stopping a child program that did not end in time.";
      *timed_out = true;
      std::static_pointer_cast<util::misc::SubprocessOp>(it->second)->Cancel(true);
    });
  }
  // The child keeps itself alive until it has been reaped, also when this
  // op goes first.
  sub->Start(std::move(exited), true, sub);
}

void ClusterOpBase::FinishAcceptedDeletion(const Rpc& rpc) {
  const int status = Status(rpc);
  if (status == 200 || status == 204) {
    FinishWith(base::Error());
    return;
  }
  const std::string location = Header(rpc, "Location");
  if (location.empty()) {
    Fail(base::ErrorProto::kCloudInternalError, "Unable to find location header in the response.");
    return;
  }
  PollLocation(location, 60, [this](const base::Error& error) { FinishWith(error); });
}

std::string ClusterOpBase::NextLink(const std::string& body) {
  Json::Value page;
  if (!ParseJson(body, &page) || !page.isObject()) return "";
  const Json::Value& next = page["nextLink"];
  return next.isString() ? next.asString() : "";
}

void ClusterOpBase::FinishWith(const base::Error& error) {
  if (finished_once_) return;
  TakeError(error);
  EndOp();
}

void ClusterOpBase::EndOp() {
  if (finished_once_) return;
  finished_once_ = true;
  CleanupAndFinishOp();
}

void ClusterOpBase::Fail(base::ErrorProto::Type type, const std::string& detail) {
  if (finished_once_) return;
  LOG(ERROR) << detail;
  TracePrintf(false, "%s", detail.c_str());
  FinishWith(base::Error(type, detail));
}

}  // namespace tarvex::pellix::cloud::azure
