#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "open_util/thread/spin_lock.h"
#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::util::net {

// An asynchronous HTTP client: exchanges are created from it, filled in and sent; the
// done callback runs once per send. A request's time-out of 0 takes the
// curl_http_request_timeout_msecs default; a negative one sets no bound.
class CurlHttpClientInterface : public std::enable_shared_from_this<CurlHttpClientInterface> {
 public:
  struct Params {
    std::string ca_cert_file;
    std::string ca_cert_dir;
    std::string client_pkcs12_file;
    std::string client_cert_file;
    std::string client_key_file;
    std::string client_key_password;
    bool follow_redirects = false;
    bool ssl_verify = true;
    int64_t connect_timeout_msecs = -1;
    // No progress for this long ends an exchange as a time-out (0: no bound).
    int64_t low_speed_timeout_msecs = 0;
    // A response body larger than this ends the exchange with
    // kResponseMalformed (0: no bound).
    int64_t max_response_bytes = 0;
    // False: a connection serves one exchange and is closed after it.
    bool reuse_connections = true;
    // False: failed exchanges and error answers are not logged here (the
    // caller reports them).
    bool log_failures = true;
    int32_t num_executors = 0;
    std::string proxy_host;
    int32_t proxy_port = 80;
    std::string proxy_username;
    std::string proxy_password;
  };

  struct RpcCallbackVal {
    RpcCallbackVal(std::function<void()> cb, std::shared_ptr<CurlHttpRpc> r)
        : done_cb(std::move(cb)), rpc(std::move(r)) {}
    std::function<void()> done_cb;
    std::shared_ptr<CurlHttpRpc> rpc;
  };

  CurlHttpClientInterface() = default;
  virtual ~CurlHttpClientInterface();

  // The argument is not used.
  virtual std::shared_ptr<CurlHttpRpc> CreateCurlHttpRpc(std::function<void()> unused = {}) = 0;
  // Keeps done_cb under the exchange's id until it finishes; a second registration of the
  // same id is dropped.
  virtual void RegisterRpcCallback(std::shared_ptr<CurlHttpRpc> rpc, std::function<void()> done_cb);

  // Removes and returns the callback of an id (empty when none).
  std::function<void()> PopCb(int64_t rpc_id);
  int64_t GetNewRpcId() { return last_rpc_id_.fetch_add(1) + 1; }

 protected:
  // Completes every exchange still registered with kTimeout; derived destructors call it
  // once their transfers have stopped.
  void CompleteRegisteredRpcs();

  thread::SpinLock rpc_callback_map_sl_;
  std::unordered_map<int64_t, std::shared_ptr<RpcCallbackVal>> rpc_callback_map_;
  std::atomic<int64_t> last_rpc_id_{-1};
};

}  // namespace tarvex::util::net
