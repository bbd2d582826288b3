// The HTTP/1.1 connection under the embedded server and client.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "open_util/net/http_rpc.h"

namespace tarvex::net {

// One connected non-blocking socket carrying HTTP/1.1 messages, server or
// client side.
class HttpConnection {
 public:
  struct TerminateReason {
    enum Type : int32_t {
      kLive = 0,
      kTerminatedByPeer = 1,
      kIdleTooLong = 2,
      kShuttingDown = 3,
      kProtocolError = 4,
      kUnsupportedOperation = 5,
      kConnectionRefused = 6,
      kConnectionTimeout = 7,
      kSystemCallError = 8,
    };
    static std::string ToString(Type type);
  };

  class ReadState {
   public:
    explicit ReadState(HttpConnection* conn) : conn_(conn) {}
    // Reads once; returns the exchanges completed, in stream order.
    std::vector<HttpRpc::Ptr> HandleEpollIn();
    // Client side: the exchange whose response comes next.
    void QueuePendingRequest(HttpRpc::Ptr rpc) { request_queue_.push_back(std::move(rpc)); }
    // Bytes received and not yet consumed (tests).
    const std::string& buffer() const { return buffer_; }
    // Parses what the buffer holds (tests feed bytes directly).
    std::vector<HttpRpc::Ptr> Feed(const std::string& bytes, bool peer_closed = false);
    int64_t num_fetched() const { return num_fetched_; }

   private:
    bool ParseOne(HttpRpc::Ptr* out);
    // Consumes the complete chunks at the front of the buffer; true once the
    // last chunk and its trailer section are in.
    bool ConsumeChunks();

    HttpConnection* conn_;
    std::string buffer_;
    int64_t num_fetched_ = 0;
    std::deque<HttpRpc::Ptr> request_queue_;
    HttpRpc::Ptr current_;
    bool read_until_close_ = false;
    // A request was refused for its size: nothing more is read.
    bool refused_ = false;
    // Request body in chunked transfer coding: decoded so far.
    bool chunked_ = false;
    std::string chunked_body_;
  };

  class WriteState {
   public:
    explicit WriteState(HttpConnection* conn) : conn_(conn) {}
    void Queue(const HttpRpc::Ptr& rpc);
    void HandleEpollOut();
    bool writing() const { return writing_; }
    int64_t num_written() const { return num_written_; }

   private:
    HttpConnection* conn_;
    bool writing_ = false;
    ZeroCopyBuffer::Ptr zcbuf_;
    int64_t num_written_ = 0;
  };

  HttpConnection(int fd, TcpConnectionHandle::Ptr handle, bool is_server);
  ~HttpConnection();

  int fd() const { return fd_; }
  bool is_server() const { return is_server_; }
  const TcpConnectionHandle::Ptr& connection_handle() const { return handle_; }
  ReadState* read_state() { return &read_state_; }
  WriteState* write_state() { return &write_state_; }
  TerminateReason::Type terminate_reason() const { return terminate_reason_; }
  void set_terminate_reason(TerminateReason::Type r) { terminate_reason_ = r; }

 private:
  int fd_;
  TcpConnectionHandle::Ptr handle_;
  bool is_server_;
  TerminateReason::Type terminate_reason_ = TerminateReason::kLive;
  ReadState read_state_{this};
  WriteState write_state_{this};
};

}  // namespace tarvex::net
