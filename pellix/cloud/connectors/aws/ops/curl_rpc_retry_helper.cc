#include "pellix/cloud/connectors/aws/ops/curl_rpc_retry_helper.h"

#include <glog/logging.h>

#include <algorithm>
#include <mutex>

#include "open_util/base/monotonic_time.h"
#include "open_util/thread/async_semaphore.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

thread::AsyncSemaphore* CurlRPCRetryHelper::Throttle() {
  static thread::AsyncSemaphore* const throttle = new thread::AsyncSemaphore(
      FLAGS_pellix_aws_connector_max_aws_requests_limit, 10,
      [] { return ApproxMonotonicTime::NowUsecs(); }, 0);
  return throttle;
}

CurlRPCRetryHelper::CurlRPCRetryHelper(std::function<void(const std::string&)> progress_reporter,
                                       std::shared_ptr<thread::ClosureRunner> runner,
                                       int32_t max_attempts)
    : progress_reporter_(std::move(progress_reporter)),
      runner_(std::move(runner)),
      max_attempts_(max_attempts) {
  CHECK(progress_reporter_);
  CHECK(runner_);
}

CurlRPCRetryHelper::~CurlRPCRetryHelper() {
  alive_->store(false);
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

bool CurlRPCRetryHelper::ShouldRetry(ErrorProto::Type type) const {
  return (type == ErrorProto::kRetry || type == ErrorProto::kTimeout ||
          type == ErrorProto::kTransportError) &&
         attempts_ < max_attempts_;
}

void CurlRPCRetryHelper::Send(DoneCb done_cb, int32_t timeout_msecs) {
  CHECK(setup_cb_);
  std::function<void()> finish = [this, done_cb = std::move(done_cb)] {
    progress_reporter_("Got final response for the Curl Rpc");
    done_cb(rpc_);
  };
  muter_.Wrap(&finish);
  ThrottledSend(std::move(finish), timeout_msecs);
}

void CurlRPCRetryHelper::ThrottledSend(std::function<void()> fn, int32_t timeout_msecs) {
  thread::AsyncSemaphore* throttle = Throttle();
  ++attempts_;
  std::function<void()> completion = [this, fn, timeout_msecs] {
    progress_reporter_("Got response for the Curl Rpc");
    const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc_);
    if (type != ErrorProto::kNoError && ShouldRetry(type)) {
      const int64_t delay =
          std::min<int64_t>(attempts_ * FLAGS_pellix_aws_connector_min_curl_delay_ms,
                            FLAGS_pellix_aws_connector_max_curl_delay_ms);
      const std::string text = "Will retry curl rpc error " +
                               std::to_string(rpc_->response()->http_status()) +
                               " with url: " + rpc_->request()->url() + ", after msecs " +
                               std::to_string(delay);
      LOG(ERROR) << text;
      progress_reporter_(text);
      std::function<void()> again = [this, fn, timeout_msecs] { ThrottledSend(fn, timeout_msecs); };
      muter_.Wrap(&again);
      runner_->Add(std::move(again), static_cast<int>(delay));
      return;
    }
    fn();
  };
  muter_.Wrap(&completion);
  std::function<void()> send = [this, completion, timeout_msecs, throttle] {
    setup_cb_();
    progress_reporter_("Sending Throttled Curl Rpc");
    auto runner = runner_;
    rpc_->request()->Send(
        [runner, completion, throttle] {
          throttle->Release();
          runner->Add(completion);
        },
        timeout_msecs);
  };
  muter_.Wrap(&send);
  // A permit granted after the helper is gone is handed back at once.
  auto runner = runner_;
  throttle->Acquire([runner, send, throttle, alive = alive_] {
    runner->Add([send, throttle, alive] {
      if (!alive->load()) {
        throttle->Release();
        return;
      }
      send();
    });
  });
}

}  // namespace tarvex::pellix::cloud::aws
