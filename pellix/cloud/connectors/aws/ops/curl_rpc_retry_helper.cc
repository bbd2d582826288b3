#include "pellix/cloud/connectors/aws/ops/curl_rpc_retry_helper.h"

#include "open_util/base/monotonic_time.h"
#include "open_util/thread/async_semaphore.h"
#include "pellix/cloud/connectors/aws/ops/curl_throttle_flags.h"

namespace tarvex::pellix::cloud::aws {
namespace {

connectors::CurlRPCRetryHelper::Config AwsConfig() {
  connectors::CurlRPCRetryHelper::Config config;
  config.throttle = &CurlRPCRetryHelper::Throttle;
  config.min_delay_msecs = &FLAGS_pellix_aws_connector_min_curl_delay_ms;
  config.max_delay_msecs = &FLAGS_pellix_aws_connector_max_curl_delay_ms;
  return config;
}

}  // namespace

thread::AsyncSemaphore* CurlRPCRetryHelper::Throttle() {
  static thread::AsyncSemaphore* const throttle = new thread::AsyncSemaphore(
      FLAGS_pellix_aws_connector_max_aws_requests_limit, 10,
      [] { return ApproxMonotonicTime::NowUsecs(); }, 0);
  return throttle;
}

CurlRPCRetryHelper::CurlRPCRetryHelper(std::function<void(const std::string&)> progress_reporter,
                                       std::shared_ptr<thread::ClosureRunner> runner,
                                       int32_t max_attempts)
    : connectors::CurlRPCRetryHelper(AwsConfig(), nullptr, std::move(progress_reporter),
                                     std::move(runner), max_attempts) {}

}  // namespace tarvex::pellix::cloud::aws
