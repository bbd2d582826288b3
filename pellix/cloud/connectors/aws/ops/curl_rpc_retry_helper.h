// Sends one plain HTTPS exchange at a time for an AWS operation: bounded by
// a process-wide throttle, rebuilt before every attempt, and repeated after
// transient failures with a growing delay.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_RPC_RETRY_HELPER_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_RPC_RETRY_HELPER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "pellix/base/error.pb.h"
#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::thread {
class AsyncSemaphore;
}

namespace tarvex::pellix::cloud::aws {

class CurlRPCRetryHelper {
 public:
  using Ptr = std::shared_ptr<CurlRPCRetryHelper>;
  using DoneCb = std::function<void(std::shared_ptr<util::net::CurlHttpRpc>)>;

  CurlRPCRetryHelper(std::function<void(const std::string&)> progress_reporter,
                     std::shared_ptr<thread::ClosureRunner> runner, int32_t max_attempts);
  ~CurlRPCRetryHelper();

  void SetCurlHttpRpc(std::shared_ptr<util::net::CurlHttpRpc> rpc) { rpc_ = std::move(rpc); }
  void SetCurlRpcSetupCb(std::function<void()> cb) { setup_cb_ = std::move(cb); }

  // Calls done_cb once, on the runner, with the last exchange.
  void Send(DoneCb done_cb, int32_t timeout_msecs);
  bool ShouldRetry(base::ErrorProto::Type type) const;

  int32_t attempts() const { return attempts_; }
  // The process-wide throttle.
  static thread::AsyncSemaphore* Throttle();

 private:
  void ThrottledSend(std::function<void()> fn, int32_t timeout_msecs);

  std::function<void(const std::string&)> progress_reporter_;
  std::shared_ptr<thread::ClosureRunner> runner_;
  const int32_t max_attempts_;
  std::shared_ptr<util::net::CurlHttpRpc> rpc_;
  std::function<void()> setup_cb_;
  int32_t attempts_ = 0;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_RPC_RETRY_HELPER_H_
