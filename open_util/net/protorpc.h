// One ProtoRpc call: the controller handed to a client's CallMethod or to a
// service method, with its request and response.
#pragma once

#include <gflags/gflags.h>
#include <google/protobuf/service.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "open_util/base/aes_encryptor_interface.h"
#include "open_util/base/aes_encryptor.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.pb.h"

DECLARE_int32(binary_log_protorpc_verbosity);
DECLARE_int32(protorpc_client_server_max_time_diff_msecs);
DECLARE_bool(protorpc_enable_progress_notification);
DECLARE_int32(protorpc_override_request_timeout_msecs);
DECLARE_int32(protorpc_log_retried_rpc_arg_frequency);
DECLARE_bool(protorpc_enable_sliced_rpc_encryption);
DECLARE_int32(protorpc_sliced_rpc_min_size_bytes);

namespace tarvex::net {

class ProtoRpcClient;
class TcpConnectionHandle;

// Error texts of transport errors for frames over the size limit.
inline constexpr char kProtoRpcRequestTooLargeError[] =
    "Request exceeds the maximum message size.";
inline constexpr char kProtoRpcServerRefusedLargeRequestError[] =
    "Server refused the request: it exceeds the server's maximum message size.";
inline constexpr char kProtoRpcResponseTooLargeError[] =
    "Response exceeds the maximum message size.";

class ProtoRpc : public google::protobuf::RpcController {
 public:
  using Ptr = std::shared_ptr<ProtoRpc>;

  class Request {
   public:
    explicit Request(ProtoRpc* owner) : owner_(owner) {}
    ~Request();

    const ProtoRpcId& GetProtoRpcId() const { return header_.protorpc_id(); }
    std::string GetProtoRpcIdString() const;
    const std::string& GetServiceName() const { return header_.service_name(); }
    const std::string& GetMethodName() const { return header_.method_name(); }
    int64_t ClientSendTimeUsecs() const { return header_.client_send_time_usecs(); }
    int32_t TimeoutMsecs() const { return header_.has_timeout_msecs() ? header_.timeout_msecs() : -1; }
    void SetTimeoutMsecs(int32_t msecs);
    // Wall clock, for display and for comparing with a given 'now_usecs'.
    int64_t DeadlineUsecs() const;
    // Without 'now_usecs' a server measures the time since the request came
    // on the monotonic clock.
    bool HasTimedOut(int64_t now_usecs = -1) const;
    bool HasPotentiallyTimedOut(int64_t now_usecs = -1) const;
    void SetMinProgressNotificationIntervalSecs(int32_t secs);
    int32_t MinProgressNotificationIntervalSecs() const {
      return header_.min_progress_notification_interval_secs();
    }
    void EnableCompression(CompressionProto::Type type) { header_.set_compression_type(type); }
    void EnableEncryption(AESEncryptorInterface::Ptr encryptor, std::string key_locator);
    void DisableEncryption() { encryption_disabled_ = true; }
    void OverrideEncryptionMode(AESEncryptorMode mode) { encryption_mode_override_ = mode; }
    void EnableAuthentication(std::string token) { header_.set_auth_token(std::move(token)); }
    void SetSenderIpInfo(std::string ip, int64_t epoch);
    ZeroCopyBuffer::Ptr arg_payload() const { return arg_payload_; }
    void set_arg_payload(ZeroCopyBuffer::Ptr payload) { arg_payload_ = std::move(payload); }

    const ProtoRpcRequestHeader& header() const { return header_; }
    ProtoRpcRequestHeader* mutable_header() { return &header_; }
    const google::protobuf::Message* arg() const { return arg_; }
    bool authenticated() const { return authenticated_; }
    const AESEncryptorInterface::Ptr& encryptor() const { return encryptor_; }
    int request_frame_size() const { return request_frame_size_; }
    int32_t retries() const { return retries_; }
    void set_timeout_exponential_backoff(bool v) { timeout_exponential_backoff_ = v; }
    void set_timeout_max_retries(int32_t v) { timeout_max_retries_ = v; }
    void set_retry_on_connection_termination(bool v) { retry_on_connection_termination_ = v; }
    void set_send_observer(std::function<void(const ProtoRpcClient*)> fn) {
      send_observer_ = std::move(fn);
    }

   private:
    friend class ProtoRpc;
    friend class ProtoRpcClient;
    friend class ProtoRpcServer;

    ProtoRpc* owner_;
    ProtoRpcRequestHeader header_;
    const google::protobuf::Message* arg_ = nullptr;
    bool owns_arg_ = false;
    ZeroCopyBuffer::Ptr serialized_arg_proto_;
    ZeroCopyBuffer::Ptr arg_payload_;
    AESEncryptorInterface::Ptr encryptor_;
    bool encryption_disabled_ = false;
    std::optional<AESEncryptorMode> encryption_mode_override_;
    int request_frame_size_ = -1;
    bool authenticated_ = false;
    ZeroCopyBuffer::Ptr transformed_body_;
    std::optional<bool> timeout_exponential_backoff_;
    std::optional<int32_t> timeout_max_retries_;
    int32_t retries_ = 0;
    std::optional<bool> retry_on_connection_termination_;
    std::function<void(const ProtoRpcClient*)> send_observer_;
    int64_t server_recv_time_usecs_ = 0;
    int64_t server_recv_monotonic_usecs_ = 0;
  };

  class Response {
   public:
    explicit Response(ProtoRpc* owner) : owner_(owner) {}
    ~Response();

    ProtoRpcStatus::Type Status() const { return header_.status(); }
    const char* StatusString() const { return StatusString(Status()); }
    static const char* StatusString(int status);
    void SetStatus(ProtoRpcStatus::Type status) { header_.set_status(status); }
    bool HasMethodErrorReason() const { return header_.has_method_error_reason(); }
    ProtoRpcStatus::MethodErrorReason MethodErrorReason() const {
      return header_.method_error_reason();
    }
    void SetMethodErrorReason(ProtoRpcStatus::MethodErrorReason reason);
    bool HasErrorDetail() const { return header_.has_error_detail(); }
    std::string ErrorDetail() const { return header_.error_detail(); }
    void SetErrorDetail(std::string detail) { header_.set_error_detail(std::move(detail)); }
    int32_t AppError() const { return header_.app_error(); }
    void SetAppError(int32_t code);
    void ClearError();
    // A transport error because a frame is over the size limit: the request
    // (refused before it was sent, or by the server unread) or the
    // response (skipped unread). Failed at once, never re-sent.
    bool IsSizeLimitError() const;

    const ProtoRpcResponseHeader& header() const { return header_; }
    ProtoRpcResponseHeader* mutable_header() { return &header_; }
    google::protobuf::Message* result() const { return result_proto_; }
    ZeroCopyBuffer::Ptr result_payload() const { return result_payload_; }
    void set_result_payload(ZeroCopyBuffer::Ptr payload) { result_payload_ = std::move(payload); }
    bool result_with_app_error() const { return result_with_app_error_; }
    void set_result_with_app_error(bool v) { result_with_app_error_ = v; }
    int response_frame_size() const { return response_frame_size_; }

   private:
    friend class ProtoRpc;
    friend class ProtoRpcClient;
    friend class ProtoRpcServer;

    ProtoRpc* owner_;
    ProtoRpcResponseHeader header_;
    google::protobuf::Message* result_proto_ = nullptr;
    bool owns_result_ = false;
    ZeroCopyBuffer::Ptr result_payload_;
    bool result_with_app_error_ = false;
    int response_frame_size_ = -1;
  };

  struct ProtoRpcIdHasher {
    size_t operator()(const ProtoRpcId& id) const {
      return static_cast<size_t>(id.incarnation_id() ^ id.request_id() ^ id.cluster_id());
    }
  };
  struct ProtoRpcIdComparator {
    bool operator()(const ProtoRpcId& a, const ProtoRpcId& b) const {
      return a.incarnation_id() == b.incarnation_id() && a.request_id() == b.request_id() &&
             a.has_cluster_id() == b.has_cluster_id() && a.cluster_id() == b.cluster_id();
    }
  };

  static Ptr CreatePtr(bool is_server);
  ~ProtoRpc() override;

  const Request& request() const { return *request_; }
  Request* mutable_request() { return request_.get(); }
  const Response& response() const { return *response_; }
  Response* mutable_response() { return response_.get(); }
  bool is_server() const { return is_server_; }

  void Reset() override;
  bool Failed() const override;
  std::string ErrorText() const override;
  void StartCancel() override;
  void SetFailed(const std::string& reason) override;
  bool IsCanceled() const override;
  void NotifyOnCancel(google::protobuf::Closure* callback) override;

  static int32_t GetMethodTimeoutMsecs(const google::protobuf::MethodDescriptor* method);
  static int32_t GetMethodTimeoutMsecs(const google::protobuf::ServiceDescriptor* service,
                                       const std::string& method_name);
  // Frame helpers: 4-byte big-endian header length, then the header.
  static ZeroCopyBuffer::Ptr MakeFrame(const google::protobuf::Message& header);
  // Removes the length and the header from the front of `frame`; 0 on
  // success, else 1 (short), 2 (negative length), 3 (length beyond the
  // frame) or 4 (header does not parse).
  static int ParseFrameHeader(ZeroCopyBuffer* frame, google::protobuf::Message* header);

  void MaybePrintTrace(const char* text) const {
    if (trace_cb_) trace_cb_(text);
  }

  // The shared pointer that owns this call; null when none does.
  Ptr self() const { return self_.lock(); }
  const std::shared_ptr<const TcpConnectionHandle>& connection() const { return connection_; }
  void set_connection(std::shared_ptr<const TcpConnectionHandle> c) { connection_ = std::move(c); }
  void set_usage_cb(std::function<void(int, int)> cb) { usage_cb_ = std::move(cb); }
  void set_progress_cb(std::function<void()> cb) { progress_cb_ = std::move(cb); }
  const std::function<void()>& progress_cb() const { return progress_cb_; }
  void set_trace_cb(std::function<void(const char*)> cb) { trace_cb_ = std::move(cb); }
  const std::function<void(const char*)>& trace_cb() const { return trace_cb_; }

 protected:
  explicit ProtoRpc(bool is_server);

 private:
  friend class ProtoRpcClient;
  friend class ProtoRpcServer;

  const bool is_server_;
  std::weak_ptr<ProtoRpc> self_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  std::shared_ptr<const TcpConnectionHandle> connection_;
  google::protobuf::Closure* done_ = nullptr;
  std::function<void(int, int)> usage_cb_;
  std::function<void()> progress_cb_;
  int64_t notification_listener_id_ = -1;
  std::function<void(const char*)> trace_cb_;
};

}  // namespace tarvex::net
