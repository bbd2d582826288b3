#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>

#include "open_util/base/zero_copy_buffer.h"
#include "util/net/curl/curl_http_client_interface.h"
#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::util::net {

// Once per process: the TLS library, then libcurl.
void InitializeCurl();

// Performs transfers one at a time on one reused libcurl easy handle.
class CurlHttpRpcExecutor {
 public:
  CurlHttpRpcExecutor(const CurlHttpClientInterface::Params* params, int64_t executor_id);
  ~CurlHttpRpcExecutor();
  CurlHttpRpcExecutor(const CurlHttpRpcExecutor&) = delete;
  CurlHttpRpcExecutor& operator=(const CurlHttpRpcExecutor&) = delete;

  // Runs the exchange's transfer and fills its status and response.
  void Execute(const std::shared_ptr<CurlHttpRpc>& rpc);
  int64_t executor_id() const { return executor_id_; }

  // Used by the libcurl callbacks.
  size_t ReadRequestBody(char* dst, size_t len);
  // False (the transfer ends) past the client's bound on the body.
  bool WriteResponseBody(const char* data, size_t len);
  const std::shared_ptr<CurlHttpRpc>& curl_rpc() const { return curl_rpc_; }
  CURL* curl_handle() const { return curl_handle_; }
  bool log_failures() const { return params_->log_failures; }

 private:
  void Setup();
  void Configure(const std::shared_ptr<CurlHttpRpc>& rpc);
  void Finalize(CURLcode result);
  void UpdateRequestMethodOption(bool set);
  int64_t GetRequestTimeoutMsecs() const;
  void ClearHeaders();
  void Reset(bool had_body, bool had_file);

  const CurlHttpClientInterface::Params* params_;
  int64_t executor_id_;
  std::shared_ptr<CurlHttpRpc> curl_rpc_;
  CURL* curl_handle_ = nullptr;
  struct curl_slist* headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {0};
  std::shared_ptr<ZeroCopyBuffer> response_body_;
  bool response_too_large_ = false;
  std::shared_ptr<ZeroCopyBuffer::Accessor> request_body_accessor_;
};

}  // namespace tarvex::util::net
