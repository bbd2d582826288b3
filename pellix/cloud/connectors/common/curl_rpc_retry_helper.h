// Sends one HTTPS exchange for a cloud operation: bounded by a process-wide
// throttle of its cloud, rebuilt before every send, and sent again after a
// transient failure with a delay that grows with each send. Each connector
// configures the throttle, the delay settings and its log texts.

#ifndef PELLIX_CLOUD_CONNECTORS_COMMON_CURL_RPC_RETRY_HELPER_H_
#define PELLIX_CLOUD_CONNECTORS_COMMON_CURL_RPC_RETRY_HELPER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/misc/mem_tracer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "pellix/base/error.pb.h"
#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::thread {
class AsyncSemaphore;
}

namespace tarvex::pellix::cloud::connectors {

class CurlRPCRetryHelper {
 public:
  using Ptr = std::shared_ptr<CurlRPCRetryHelper>;
  using DoneCb = std::function<void(std::shared_ptr<util::net::CurlHttpRpc>)>;

  struct Config {
    // The cloud's process-wide throttle, made on first use.
    thread::AsyncSemaphore* (*throttle)() = nullptr;
    // Re-send delay: sends so far times the minimum, at most the maximum
    // (both read at each re-send).
    const int64_t* min_delay_msecs = nullptr;
    const int64_t* max_delay_msecs = nullptr;
    // Semaphore lines, counts and the URL without its query in the retry
    // line; else the short form with the full URL.
    bool detailed_log = false;
  };

  // 'tracer' may be null.
  CurlRPCRetryHelper(const Config& config, std::shared_ptr<misc::MemTracer> tracer,
                     std::function<void(const std::string&)> progress_reporter,
                     std::shared_ptr<thread::ClosureRunner> runner, int32_t max_sends);
  ~CurlRPCRetryHelper();
  CurlRPCRetryHelper(const CurlRPCRetryHelper&) = delete;
  CurlRPCRetryHelper& operator=(const CurlRPCRetryHelper&) = delete;

  void SetCurlHttpRpc(std::shared_ptr<util::net::CurlHttpRpc> rpc) { rpc_ = std::move(rpc); }
  // Sends without waiting for a slot of the throttle (status polls).
  void set_throttled(bool throttled) { throttled_ = throttled; }
  // Runs before every send, the first included; must hand over a new request.
  void SetCurlRpcSetupCb(std::function<void()> cb) { setup_cb_ = std::move(cb); }

  // Calls done_cb once, on the runner, with the last exchange.
  void Send(DoneCb done_cb, int32_t timeout_msecs);
  bool ShouldRetry(base::ErrorProto::Type type) const;

  int32_t attempts() const { return attempts_; }

  // Exchanges of every helper between their send and the moment their
  // completion has been posted to the runner; tests move virtual time only
  // while this is 0.
  static int64_t InFlightExchanges();

 private:
  void ThrottledSend(std::function<void()> fn, int32_t timeout_msecs);
  void Trace(const std::string& text);

  const Config config_;
  std::shared_ptr<misc::MemTracer> tracer_;
  std::function<void(const std::string&)> progress_reporter_;
  std::shared_ptr<thread::ClosureRunner> runner_;
  const int32_t max_sends_;
  std::shared_ptr<util::net::CurlHttpRpc> rpc_;
  std::function<void()> setup_cb_;
  int32_t attempts_ = 0;
  bool throttled_ = true;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::pellix::cloud::connectors

#endif  // PELLIX_CLOUD_CONNECTORS_COMMON_CURL_RPC_RETRY_HELPER_H_
