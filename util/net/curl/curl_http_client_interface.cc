#include "util/net/curl/curl_http_client_interface.h"

#include <glog/logging.h>

namespace tarvex::util::net {

CurlHttpClientInterface::~CurlHttpClientInterface() { CompleteRegisteredRpcs(); }

void CurlHttpClientInterface::RegisterRpcCallback(std::shared_ptr<CurlHttpRpc> rpc,
                                                  std::function<void()> done_cb) {
  const int64_t id = rpc->rpc_id();
  rpc_callback_map_sl_.ExclusiveAcquire();
  rpc_callback_map_.emplace(id, std::make_shared<RpcCallbackVal>(std::move(done_cb), std::move(rpc)));
  rpc_callback_map_sl_.Release();
}

std::function<void()> CurlHttpClientInterface::PopCb(int64_t rpc_id) {
  std::function<void()> cb;
  rpc_callback_map_sl_.ExclusiveAcquire();
  auto it = rpc_callback_map_.find(rpc_id);
  if (it != rpc_callback_map_.end()) {
    cb = std::move(it->second->done_cb);
    rpc_callback_map_.erase(it);
  }
  rpc_callback_map_sl_.Release();
  return cb;
}

void CurlHttpClientInterface::CompleteRegisteredRpcs() {
  CHECK(!rpc_callback_map_sl_.IsAcquired());
  while (!rpc_callback_map_.empty()) {
    auto it = rpc_callback_map_.begin();
    LOG(INFO) << "Executing done_cb as client dies before response arrived for rpc_id : "
              << it->first;
    CHECK(it->second);
    std::shared_ptr<RpcCallbackVal> val = it->second;
    val->rpc->set_status(kTimeout);
    val->rpc->response()->set_status_code(kUnknown);
    CHECK(val->done_cb);
    std::function<void()> cb = val->done_cb;
    rpc_callback_map_.erase(it);
    cb();
  }
}

}  // namespace tarvex::util::net
