/*
 * Sends a curl RPC and repeats it after retryable errors, with a growing delay and an optional
 * semaphore limiting concurrent exchanges. Send wraps the caller's callback and passes it to
 * ThrottledSend, which takes a slot, prepares and sends the request, and on completion either
 * schedules itself again or calls the callback. Closures that use the helper go through muter_,
 * while the shared alive_ flag lets a late slot grant be returned after the helper is destroyed.
 * setup_cb_ must be set before Send.
 */
#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"

#include <glog/logging.h>

#include <algorithm>

#include "open_util/thread/async_semaphore.h"
#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::connectors {
namespace {

using base::ErrorProto;

// Shared by all helpers in the process; counts exchanges handed to curl whose response callback
// has not finished.
std::atomic<int64_t> in_flight{0};

// A URL without '?' comes back whole, since find then gives npos.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

int64_t CurlRPCRetryHelper::InFlightExchanges() { return in_flight.load(); }

CurlRPCRetryHelper::CurlRPCRetryHelper(const Config& config, std::shared_ptr<misc::MemTracer> tracer,
                                       std::function<void(const std::string&)> progress_reporter,
                                       std::shared_ptr<thread::ClosureRunner> runner,
                                       int32_t max_sends)
    : config_(config),
      tracer_(std::move(tracer)),
      progress_reporter_(std::move(progress_reporter)),
      runner_(std::move(runner)),
      max_sends_(max_sends) {
  // The delay settings are held as pointers and read at each retry, so later changes to the values
  // take effect.
  CHECK(config_.throttle && config_.min_delay_msecs && config_.max_delay_msecs);
  CHECK(progress_reporter_);
  CHECK(runner_);
}

CurlRPCRetryHelper::~CurlRPCRetryHelper() {
  // Cleared first, so that a slot granted from here on is handed back; then callbacks are muted
  // and running ones waited for, as they use this object.
  alive_->store(false);
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// max_sends_ counts the first send too: with 3, the first and second failures are retried and the
// third is final.
bool CurlRPCRetryHelper::ShouldRetry(ErrorProto::Type type) const {
  return (type == ErrorProto::kRetry || type == ErrorProto::kTimeout ||
          type == ErrorProto::kTransportError) &&
         attempts_ < max_sends_;
}

void CurlRPCRetryHelper::Trace(const std::string& text) {
  if (tracer_) tracer_->MaybePrintf(0, text);
}

void CurlRPCRetryHelper::Send(DoneCb done_cb, int32_t timeout_msecs) {
  CHECK(setup_cb_);
  std::function<void()> finish = [this, done_cb = std::move(done_cb)] {
    progress_reporter_("Got final response for the Curl Rpc");
    // Runs for success and for the last failure alike; the caller has to read the outcome from the
    // RPC.
    done_cb(rpc_);
  };
  muter_.Wrap(&finish);
  ThrottledSend(std::move(finish), timeout_msecs);
}

void CurlRPCRetryHelper::ThrottledSend(std::function<void()> fn, int32_t timeout_msecs) {
  thread::AsyncSemaphore* throttle = throttled_ ? config_.throttle() : nullptr;
  std::function<void()> completion = [this, fn, timeout_msecs] {
    progress_reporter_("Got response for the Curl Rpc");
    const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc_);
    if (type != ErrorProto::kNoError && ShouldRetry(type)) {
      // The delay grows linearly with the sends made: a minimum of 2000 ms and a maximum of 30000
      // give 2000, 4000, 6000, and 30000 from the fifteenth on.
      const int64_t delay =
          std::min<int64_t>(attempts_ * *config_.min_delay_msecs, *config_.max_delay_msecs);
      // -1 marks an exchange that brought no response at all.
      const int status = rpc_->response() ? static_cast<int>(rpc_->response()->http_status()) : -1;
      std::string text;
      if (config_.detailed_log) {
        text = "Will retry curl rpc error: " + std::to_string(type) +
               ", with curl status code: " + std::to_string(status) +
               ", retry count: " + std::to_string(attempts_) +
               ", max retry count: " + std::to_string(max_sends_) +
               ", with url: " + WithoutQuery(rpc_->request()->url()) + ", after msecs " +
               std::to_string(delay);
      } else {
        text = "Will retry curl rpc error " + std::to_string(status) +
               " with url: " + rpc_->request()->url() + ", after msecs " + std::to_string(delay);
      }
      LOG(ERROR) << text;
      Trace(text);
      progress_reporter_(text);
      // A retry goes through ThrottledSend again, so it has to win a new slot.
      std::function<void()> again = [this, fn, timeout_msecs] { ThrottledSend(fn, timeout_msecs); };
      muter_.Wrap(&again);
      runner_->Add(std::move(again), static_cast<int>(delay));
      return;
    }
    fn();
  };
  muter_.Wrap(&completion);
  std::function<void()> send = [this, completion, timeout_msecs, throttle] {
    if (config_.detailed_log && throttle) {
      LOG(INFO) << "Semaphore acquired.";
      Trace("Semaphore acquired.");
    }
    // Counted before the exchange, so the completion's retry check and delay already include this
    // send.
    ++attempts_;
    setup_cb_();
    progress_reporter_("Sending Throttled Curl Rpc");
    // The response callback uses this copy instead of the helper, so the slot is released and the
    // count lowered even if the helper is gone by then.
    auto runner = runner_;
    in_flight.fetch_add(1);
    rpc_->request()->Send(
        [runner, completion, throttle] {
          // The slot is held for the exchange only, never during a back-off.
          if (throttle) throttle->Release();
          runner->Add(completion);
          in_flight.fetch_sub(1);
        },
        timeout_msecs);
  };
  muter_.Wrap(&send);
  if (!throttle) {
    runner_->Add(std::move(send));
    return;
  }
  if (config_.detailed_log) {
    LOG(INFO) << "Acquiring semaphore.";
    Trace("Acquiring semaphore.");
  }
  // A slot granted after the helper is gone is handed back at once.
  auto runner = runner_;
  // The grant only posts to the runner, so the request is not set up on whichever thread released
  // the slot.
  throttle->Acquire([runner, send, throttle, alive = alive_] {
    runner->Add([send, throttle, alive] {
      // A muted send would do nothing and so never release its slot; this check returns the slot
      // for it.
      if (!alive->load()) {
        throttle->Release();
        return;
      }
      send();
    });
  });
}

}  // namespace tarvex::pellix::cloud::connectors
