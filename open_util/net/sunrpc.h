// The call record of the ONC RPC (SunRPC) server and client.
#pragma once

#include <rpc/rpc.h>

#include <functional>
#include <memory>
#include <ostream>

#include "open_util/base/fast_scoped_runner.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::net {

// One ONC RPC call: request and reply in one shared record.
class SunRpc : public std::enable_shared_from_this<SunRpc> {
 public:
  using Ptr = std::shared_ptr<SunRpc>;
  using Runner = FastScopedRunner<std::function<void()>>;

  enum Status : int32_t {
    kResponseAwaited = 0,
    kResponseParsed = 1,
    kResponseParseError = 2,
    kConnectionError = 3,
    kTimeout = 4,
    // Refused by the client: the request is over --sunrpc_max_message_size.
    kRequestTooLarge = 5,
    // The reply was over --sunrpc_max_message_size and was skipped unread.
    kResponseTooLarge = 6,
  };

  struct CallMsgDestroyer {
    void operator()(rpc_msg* msg) const;
  };
  struct AuthUnixParmsDestroyer {
    void operator()(authunix_parms* parms) const;
  };

  class Request {
   public:
    explicit Request(SunRpc* owner) : owner_(owner) {}
    // Server side: decodes the call header (and AUTH_UNIX credential).
    bool Parse(ZeroCopyBuffer::PtrConst message);
    void Send(std::function<void()> done_cb, int32_t timeout_msecs);

    const ZeroCopyBuffer::PtrConst& header_body_zcbuf() const { return header_body_zcbuf_; }
    const rpc_msg* call_msg() const { return call_msg_.get(); }
    const authunix_parms* auth_unix_parms() const { return auth_unix_parms_.get(); }
    uint32_t header_length() const { return header_length_; }
    // The call's arguments, after the header.
    ZeroCopyBuffer::Ptr Args() const;

    // Monotonic clock; 0 without a time-out.
    int64_t deadline_usecs_ = 0;
    ZeroCopyBuffer::PtrConst header_body_zcbuf_;
    uint32_t header_length_ = 0;
    std::shared_ptr<rpc_msg> call_msg_;
    std::shared_ptr<authunix_parms> auth_unix_parms_;
    std::function<void(Ptr, std::function<void()>)> send_func_;
    bool resend_after_connection_loss_ = true;

   private:
    SunRpc* owner_;
  };

  class Response {
   public:
    explicit Response(SunRpc* owner) : owner_(owner) {}
    // Client side: decodes the reply into header_body_ (and the results).
    bool Parse(ZeroCopyBuffer::PtrConst message);
    void Send(ZeroCopyBuffer::PtrConst reply);
    const std::shared_ptr<rpc_msg>& header_body() const { return header_body_; }

    ZeroCopyBuffer::PtrConst reply_zcbuf_;
    std::shared_ptr<rpc_msg> header_body_;
    std::function<void(Ptr)> send_func_;
    std::shared_ptr<const Runner> written_runner_;
    bool drop_reply_ = false;

   private:
    SunRpc* owner_;
  };

  static Ptr CreatePtr(bool is_server, int64_t rpc_id);

  void SendRequest(std::function<void()> done_cb, int32_t timeout_msecs) {
    request_->Send(std::move(done_cb), timeout_msecs);
  }
  void SendResponse(ZeroCopyBuffer::PtrConst reply) { response_->Send(std::move(reply)); }
  void SetDestructorAction(std::function<void()> action) { destructor_runner_->Reset(std::move(action)); }
  void MaybePrintTrace(const char* msg) const {
    if (trace_func_) trace_func_(msg);
  }

  // Encodes an accepted SUCCESS reply to this call: header, then 'results'
  // through 'results_xdr' (both may be null for a void result).
  ZeroCopyBuffer::Ptr MakeSuccessReply(xdrproc_t results_xdr, const void* results) const;

  bool is_server() const { return is_server_; }
  int64_t rpc_id() const { return rpc_id_; }
  Status status() const { return status_; }
  void set_status(Status s) { status_ = s; }
  Request* request() const { return request_.get(); }
  Response* response() const { return response_.get(); }
  const std::shared_ptr<TcpConnectionHandle>& connection_handle() const {
    return connection_handle_;
  }
  void set_connection_handle(std::shared_ptr<TcpConnectionHandle> h) {
    connection_handle_ = std::move(h);
  }
  const std::shared_ptr<Runner>& destructor_runner() const { return destructor_runner_; }
  void set_trace_func(std::function<void(const char*)> f) { trace_func_ = std::move(f); }
  const std::function<void(const char*)>& trace_func() const { return trace_func_; }

 protected:
  SunRpc(bool is_server, int64_t rpc_id);

 private:
  bool is_server_;
  int64_t rpc_id_;
  Status status_ = kResponseAwaited;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  std::shared_ptr<TcpConnectionHandle> connection_handle_;
  std::shared_ptr<Runner> destructor_runner_;
  std::function<void(const char*)> trace_func_;
};

std::ostream& operator<<(std::ostream& os, SunRpc::Status status);

}  // namespace tarvex::net
