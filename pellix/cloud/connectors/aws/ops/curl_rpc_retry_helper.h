// The shared curl retry helper configured with the AWS connector's throttle
// and delay settings.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_RPC_RETRY_HELPER_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_RPC_RETRY_HELPER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"

namespace tarvex::pellix::cloud::aws {

class CurlRPCRetryHelper : public connectors::CurlRPCRetryHelper {
 public:
  using Ptr = std::shared_ptr<CurlRPCRetryHelper>;

  CurlRPCRetryHelper(std::function<void(const std::string&)> progress_reporter,
                     std::shared_ptr<thread::ClosureRunner> runner, int32_t max_attempts);

  // The process-wide throttle of AWS requests.
  static thread::AsyncSemaphore* Throttle();
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_RPC_RETRY_HELPER_H_
