// The request/response record of the embedded HTTP server and client.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::net {

// One HTTP exchange: request and response in one shared record.
class HttpRpc : public std::enable_shared_from_this<HttpRpc> {
 public:
  using Ptr = std::shared_ptr<HttpRpc>;
  using PtrConst = std::shared_ptr<const HttpRpc>;
  using HeaderMap = std::unordered_map<std::string, std::string, CaseInsensitiveStringHash,
                                       CaseInsensitiveStringEqual>;
  enum Type : int32_t { kDelete = 0, kGet = 1, kHead = 2, kPatch = 3, kPost = 4, kPut = 5 };
  // Outcome of a client exchange.
  enum RpcStatus : int32_t {
    kNotDone = 0,
    kResponseParsed = 1,
    kConnectionError = 2,
    kTimeout = 3,
  };

  class Message {
   public:
    explicit Message(HttpRpc* owner) : owner_(owner) {}
    virtual ~Message() = default;
    virtual ZeroCopyBuffer::Ptr Serialize() const = 0;
    // One log line about the message: its uri, both endpoints in the
    // direction it travels, and the body size.
    virtual std::string DebugString() const = 0;
    void AppendHeaderFields(const ZeroCopyBuffer::Ptr& out) const;
    // True when a header of that name (any letter case) is set; its value
    // goes to 'value' when given.
    bool GetHeaderField(const std::string& name, std::string* value = nullptr) const;
    // Replaces the value of a header that is set, keeping the letter case its
    // name was first stored in; adds the header otherwise.
    void SetHeaderField(std::string name, std::string value);
    // Replaces the body; an empty pointer removes it.
    void SetBodyZCBuf(ZeroCopyBuffer::PtrConst b) { body = std::move(b); }
    HttpRpc* owner() const { return owner_; }

    std::string version = "1.1";
    HeaderMap header_map;
    ZeroCopyBuffer::PtrConst body;

   protected:
    HttpRpc* owner_;
  };

  class Request : public Message {
   public:
    using Message::Message;
    ZeroCopyBuffer::Ptr Serialize() const override;
    std::string DebugString() const override;
    // Client side: sends once; 'timeout_msecs' > 0 sets the deadline.
    void Send(std::function<void()> done_cb, int32_t timeout_msecs);
    // True without a connection, or when both ends have the same address.
    bool IsLocal() const;
    // The peer's address without brackets; empty without a connection.
    std::string RemoteEndpointIpString() const;

    std::string uri;
    int64_t deadline_usecs = 0;  // monotonic clock; 0 without a time-out
    // Server side: set by the reader for a request refused for its size; it
    // is answered with this status and the connection closes.
    int32_t refused_status = 0;
    std::function<void(Ptr, std::function<void()>)> send_func_;
  };

  class Response : public Message {
   public:
    enum StatusCode : int32_t {
      kOK = 200,
      kBadRequest = 400,
      kForbidden = 403,
      kNotFound = 404,
      kMethodNotAllowed = 405,
      kPayloadTooLarge = 413,
      kTooManyRequests = 429,
      kRequestHeaderFieldsTooLarge = 431,
      kInternalServerError = 500,
      kNotImplemented = 501,
      kServiceUnavailable = 503,
      kHttpVersionNotSupported = 505,
    };
    using Message::Message;
    ZeroCopyBuffer::Ptr Serialize() const override;
    std::string DebugString() const override;
    void Send();
    void Send(int32_t status_code, ZeroCopyBuffer::PtrConst body);
    void Send(int32_t status_code, const std::string& text);

    int32_t status_code = kOK;
    std::string detail_text;
    std::function<void(Ptr)> send_func_;
  };

  static Ptr CreatePtr(bool is_server, int64_t rpc_id);
  static const char* RequestTypeToString(int32_t type);
  static const char* StatusCodeToString(int32_t code);
  static bool ParseRequestType(const std::string& text, Type* type);

  void SendRequest(std::function<void()> done_cb, int32_t timeout_msecs) {
    request_->Send(std::move(done_cb), timeout_msecs);
  }
  void SendResponse() { response_->Send(); }

  bool is_server() const { return is_server_; }
  int64_t rpc_id() const { return rpc_id_; }
  const std::shared_ptr<Request>& request() const { return request_; }
  const std::shared_ptr<Response>& response() const { return response_; }
  Type type() const { return type_; }
  void set_type(Type t) { type_ = t; }
  RpcStatus rpc_status() const { return rpc_status_; }
  void set_rpc_status(RpcStatus s) { rpc_status_ = s; }
  bool log_rpc() const { return log_rpc_; }
  void set_log_rpc(bool v) { log_rpc_ = v; }
  const TcpConnectionHandle::Ptr& connection_handle() const { return connection_handle_; }
  void set_connection_handle(TcpConnectionHandle::Ptr h) { connection_handle_ = std::move(h); }
  std::chrono::steady_clock::time_point creation_time() const { return creation_time_; }

 protected:
  HttpRpc(bool is_server, int64_t rpc_id);

 private:
  bool is_server_;
  int64_t rpc_id_;
  RpcStatus rpc_status_ = kNotDone;
  bool log_rpc_ = false;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  TcpConnectionHandle::Ptr connection_handle_;
  Type type_ = kGet;
  std::chrono::steady_clock::time_point creation_time_;
};

}  // namespace tarvex::net
