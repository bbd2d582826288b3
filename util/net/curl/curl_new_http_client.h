#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "util/net/curl/curl_http_client_interface.h"
#include "util/net/curl/curl_http_rpc_executor.h"

namespace tarvex::util::net {

// Runs each exchange on a worker of its own event-driver component with a pooled libcurl
// handle; the done callback runs on that worker (re-post it to run elsewhere).
class CurlNewHttpClient : public CurlHttpClientInterface {
 public:
  CurlNewHttpClient(std::shared_ptr<thread::EventDriver> ed, const Params& params);
  ~CurlNewHttpClient() override;

  std::shared_ptr<CurlHttpRpc> CreateCurlHttpRpc(std::function<void()> unused = {}) override;
  void ExecuteCurlHttpRpc(std::shared_ptr<CurlHttpRpc> rpc);
  std::shared_ptr<CurlHttpRpcExecutor> AcquireExecutor();
  void ReleaseExecutor(std::shared_ptr<CurlHttpRpcExecutor> executor);

  int32_t max_num_curl_rpc_executors() const { return max_num_curl_rpc_executors_; }
  thread::EventDriver::Component* ed_component() const { return ed_component_; }

 private:
  Params params_;
  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  int32_t max_num_curl_rpc_executors_ = 0;
  thread::EventDriver::Component* ed_component_ = nullptr;
  thread::SpinLock executors_sl_;
  std::vector<std::shared_ptr<CurlHttpRpcExecutor>> idle_executors_;
  std::atomic<int64_t> next_rpc_id_{-1};
  std::atomic<int64_t> next_executor_id_{-1};
};

}  // namespace tarvex::util::net
