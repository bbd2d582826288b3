#include "util/net/curl/curl_new_http_client.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <chrono>

DEFINE_int32(curl_http_client_max_request_executors, 4,
             "Maximum number of requests curl http client can execute concurrently.");

namespace tarvex::util::net {

CurlNewHttpClient::CurlNewHttpClient(std::shared_ptr<thread::EventDriver> ed,
                                     const Params& params)
    : params_(params) {
  if (params_.num_executors > 0) {
    max_num_curl_rpc_executors_ = params_.num_executors;
    ed_ = std::move(ed);
  } else if (params_.num_executors == 0) {
    max_num_curl_rpc_executors_ = FLAGS_curl_http_client_max_request_executors;
    ed_ = std::move(ed);
  } else {
    max_num_curl_rpc_executors_ = 1;
  }
  CHECK(max_num_curl_rpc_executors_ > 0) << "max_num_curl_rpc_executors_ > 0";
  if (ed_) {
    ed_component_ =
        ed_->CreateComponent(max_num_curl_rpc_executors_, true, "curl_new_http_client", false);
  }
}

CurlNewHttpClient::~CurlNewHttpClient() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (ed_ && ed_component_) ed_->DeactivateComponent(ed_component_);
  executors_sl_.ExclusiveAcquire();
  idle_executors_.clear();
  executors_sl_.Release();
  CompleteRegisteredRpcs();
}

std::shared_ptr<CurlHttpRpc> CurlNewHttpClient::CreateCurlHttpRpc(std::function<void()>) {
  const int64_t id = next_rpc_id_.fetch_add(1) + 1;
  auto rpc = std::make_shared<CurlHttpRpc>(id);
  std::function<void(std::shared_ptr<CurlHttpRpc>)> send =
      [this](std::shared_ptr<CurlHttpRpc> r) { ExecuteCurlHttpRpc(std::move(r)); };
  muter_.Wrap(&send);
  if (ed_component_) ed_component_->Wrap(&send, {.execute_or_add = true});
  rpc->set_client(std::weak_ptr<CurlHttpClientInterface>(shared_from_this()));
  rpc->request()->set_send_func(std::move(send));
  return rpc;
}

std::shared_ptr<CurlHttpRpcExecutor> CurlNewHttpClient::AcquireExecutor() {
  executors_sl_.ExclusiveAcquire();
  std::shared_ptr<CurlHttpRpcExecutor> ex;
  if (idle_executors_.empty()) {
    const int64_t id = next_executor_id_.fetch_add(1) + 1;
    VLOG(1) << "Creating a new RPC executor with id: " << id;
    ex = std::make_shared<CurlHttpRpcExecutor>(&params_, id);
  } else {
    ex = std::move(idle_executors_.back());
    idle_executors_.pop_back();
  }
  executors_sl_.Release();
  return ex;
}

void CurlNewHttpClient::ReleaseExecutor(std::shared_ptr<CurlHttpRpcExecutor> executor) {
  if (ed_component_) CHECK(ed_component_->IsWorkerThread());
  executors_sl_.ExclusiveAcquire();
  idle_executors_.push_back(std::move(executor));
  executors_sl_.Release();
}

void CurlNewHttpClient::ExecuteCurlHttpRpc(std::shared_ptr<CurlHttpRpc> rpc) {
  if (ed_component_) CHECK(ed_component_->IsWorkerThread());
  std::shared_ptr<CurlHttpRpcExecutor> ex = AcquireExecutor();
  VLOG(1) << "Picked up rpc executor " << ex->executor_id() << " to execute rpc: "
          << rpc->rpc_id();
  const auto start = std::chrono::steady_clock::now();
  ex->Execute(rpc);
  VLOG(1) << "Time taken by rpc executor " << ex->executor_id() << " to execute the rpc "
          << rpc->rpc_id() << " : "
          << std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
                 .count()
          << " ms";
  ReleaseExecutor(std::move(ex));
  std::function<void()> cb = PopCb(rpc->rpc_id());
  rpc.reset();
  if (cb) cb();
}

}  // namespace tarvex::util::net
