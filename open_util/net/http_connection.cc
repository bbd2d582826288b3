/*
 * Moves HTTP/1.1 messages over one non-blocking socket, for a server or a client. Bytes read by
 * HandleEpollIn go to Feed, which appends them to a buffer and calls ParseOne until no whole
 * message is left; ConsumeChunks decodes chunked request bodies on the way. In the other direction
 * Queue serializes one message and HandleEpollOut writes it in as many calls as the socket needs.
 * Both halves report the end of the connection through the shared terminate_reason_, so a caller
 * has to look at it after each call. On the client side Queue also enters the exchange in the read
 * half's queue, which is how a response finds its request.
 */
#include "open_util/net/http_connection.h"

#include <algorithm>
#include <cctype>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_int64(http_server_max_header_bytes, 65536,
             "Largest request line and header block the HTTP server reads; a larger one is "
             "answered with 431 and the connection closes.");
DEFINE_int64(http_server_max_body_bytes, int64_t{64} << 20,
             "Largest request body the HTTP server reads; a larger one is answered with 413 "
             "and the connection closes.");

DEFINE_int32(http_connection_send_buffer_size, 0,
             "Set the send buffer size of HTTP connection's if > 0. The default is left disabled "
             "to allow the Linux kernel to auto adjust the size. The sysctl net.core.wmem_max "
             "should be appropriately set though on the machine to increase the max possible "
             "value.");
DECLARE_int32(zero_copy_buffer_page_size);

namespace tarvex::net {

namespace {
// A header block longer than this without its end is refused.
constexpr size_t kMaxHeaderBytes = 1 << 20;

// Trims what the C locale calls white space at both ends.
std::string Trim(const std::string& s) {
  // The second loop stops at b, so a string of white space alone gives an empty one. The casts
  // matter because isspace is undefined for negative char values.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Splits at every single space: two in a row give an empty field.
std::vector<std::string> SplitAtSpaces(const std::string& s) {
  std::vector<std::string> fields;
  // A string with n spaces gives n + 1 fields, so the result is never empty: "GET  / HTTP/1.1"
  // gives "GET", "", "/" and "HTTP/1.1".
  for (size_t pos = 0;;) {
    const size_t sp = s.find(' ', pos);
    fields.push_back(s.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
    if (sp == std::string::npos) return fields;
    pos = sp + 1;
  }
}

// Linux does not keep TCP_QUICKACK set for good, so the option is set again after reads and writes
// and not just once in the constructor. A failure is only logged, as it costs latency and not
// correctness.
void SetQuickAck(int fd) {
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one)) != 0) {
    PLOG(WARNING) << "Could not disable delayed acks on " << fd;
  }
}
}  // namespace

std::string HttpConnection::TerminateReason::ToString(Type type) {
  switch (type) {
    case kLive: return "Is live";
    case kTerminatedByPeer: return "Terminated by peer";
    case kIdleTooLong: return "Idle too long";
    case kShuttingDown: return "Shutting down";
    case kProtocolError: return "Protocol error";
    case kUnsupportedOperation: return "Unsupported operation";
    case kConnectionRefused: return "Connection refused";
    case kConnectionTimeout: return "Connection timeout";
    case kSystemCallError: return "System call error";
  }
  // Reached only by a value outside the enum, such as one cast from an integer. LOG(FATAL) ends
  // the process, so the return below it never runs.
  LOG(FATAL) << "Unknown reason " << static_cast<int>(type);
  return std::string();
}

// Takes over fd, which the destructor closes. With a negative fd no option is set and nothing is
// closed, so the parser can be driven through Feed alone. An option that cannot be set is logged
// and the connection goes on.
HttpConnection::HttpConnection(int fd, TcpConnectionHandle::Ptr handle, bool is_server)
    : fd_(fd), handle_(std::move(handle)), is_server_(is_server) {
  if (fd_ >= 0) {
    int one = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one)) != 0) {
      PLOG(WARNING) << "Could not enable TCP keepalives on " << fd_;
    }
    if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0) {
      PLOG(WARNING) << "Could not disable Nagle's algorithm on " << fd_;
    }
    SetQuickAck(fd_);
    // With the flag at 65536, 32768 is passed and the kernel reports 65536. Setting SO_SNDBUF also
    // ends the kernel's own tuning for this socket, so 0 must skip the call.
    if (FLAGS_http_connection_send_buffer_size > 0) {
      // The kernel doubles what it is given.
      int size = FLAGS_http_connection_send_buffer_size / 2;
      if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        PLOG(WARNING) << "Could not set the send buffer size on " << fd_;
      }
    }
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) {
    if (TEMP_FAILURE_RETRY(close(fd_)) != 0) PLOG(FATAL) << "Closing socket " << fd_ << " failed";
  }
  // The handle is shared and may outlive this object; the flag tells its other holders that the
  // connection has ended.
  if (handle_) handle_->set_alive(false);
}

// Reads once, sized by what the kernel reports as pending, and leaves all parsing to Feed. A read
// of 0 bytes is the end of the stream and is passed on as peer_closed; EAGAIN leaves the
// connection live with nothing parsed.
std::vector<HttpRpc::Ptr> HttpConnection::ReadState::HandleEpollIn() {
  int available = 0;
  if (ioctl(conn_->fd_, FIONREAD, &available) != 0) {
    PLOG(WARNING) << "Unable to find the amount of data that can be read from " << conn_->fd_;
    available = 0;
  }
  // At the end of the stream FIONREAD gives 0, yet the buffer needs at least one byte: a read of
  // length 0 returns 0 too, and a live connection would look closed. std::max covers a page size
  // flag of 0 or less.
  if (available < 1) available = std::max(1, FLAGS_zero_copy_buffer_page_size);
  std::string chunk(available, '\0');
  ssize_t n = TEMP_FAILURE_RETRY(read(conn_->fd_, chunk.data(), chunk.size()));
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      PLOG(ERROR) << "Failed to read from socket " << conn_->fd_;
      conn_->terminate_reason_ = TerminateReason::kSystemCallError;
      return {};
    }
    SetQuickAck(conn_->fd_);
    return {};
  }
  if (n > 0) SetQuickAck(conn_->fd_);
  chunk.resize(n);
  return Feed(chunk, n == 0);
}

// Loops because one read can carry several messages or just part of one. Messages completed before
// an error are still returned, with terminate_reason_ set. Once the connection has ended, further
// bytes are dropped.
std::vector<HttpRpc::Ptr> HttpConnection::ReadState::Feed(const std::string& bytes,
                                                          bool peer_closed) {
  std::vector<HttpRpc::Ptr> out;
  if (conn_->terminate_reason_ != TerminateReason::kLive) return out;
  buffer_ += bytes;
  for (;;) {
    HttpRpc::Ptr rpc;
    if (!ParseOne(&rpc)) break;
    out.push_back(std::move(rpc));
  }
  if (peer_closed && conn_->terminate_reason_ == TerminateReason::kLive) {
    // A response without a length ends with the stream: ParseOne has left it in current_, and what
    // was buffered since is its body. Another message that is only half received is not returned.
    if (read_until_close_ && current_) {
      CHECK(!current_->is_server());
      current_->response()->body = ZeroCopyBuffer::FromString(std::move(buffer_));
      // A moved-from string has an unspecified value, so it is cleared before anything relies on
      // it being empty.
      buffer_.clear();
      out.push_back(std::move(current_));
      current_.reset();
      read_until_close_ = false;
      ++num_fetched_;
    }
    conn_->terminate_reason_ = TerminateReason::kTerminatedByPeer;
  }
  return out;
}

// Parses one message from the front of the buffer; false when more bytes are
// needed or the connection ended.
bool HttpConnection::ReadState::ParseOne(HttpRpc::Ptr* out) {
  auto fail = [this](TerminateReason::Type reason) {
    conn_->terminate_reason_ = reason;
    return false;
  };
  // While read_until_close_ is set the buffer holds body bytes, which must not be parsed as a
  // status line.
  if (conn_->terminate_reason_ != TerminateReason::kLive || read_until_close_) return false;
  // The refused request's body was not read to its end, so later bytes cannot be framed and are
  // thrown away.
  if (refused_) {
    buffer_.clear();
    return false;
  }
  // A server refuses an oversized request with an answer, then reads no more.
  auto refuse = [&](HttpRpc::Ptr rpc, int32_t status) {
    LOG(WARNING) << "Refusing a request on " << conn_->fd_ << " with status " << status;
    rpc->request()->refused_status = status;
    // The version is still empty when the header block itself was too large, as nothing of it was
    // parsed.
    if (rpc->request()->version.empty()) rpc->request()->version = "1.1";
    rpc->set_connection_handle(conn_->handle_);
    *out = std::move(rpc);
    // rpc came by value, so dropping current_ leaves the exchange alive in *out. The framing state
    // goes with it, or the rest of this body would be taken for a new header block.
    current_.reset();
    chunked_ = false;
    chunked_body_.clear();
    buffer_.clear();
    refused_ = true;
    ++num_fetched_;
    return true;
  };
  // No message is in progress, so a header block comes next. current_ stays set while a body is
  // incomplete, which keeps the header from being parsed twice.
  if (!current_) {
    size_t end = buffer_.find("\r\n\r\n");
    const size_t header_limit =
        conn_->is_server_ ? static_cast<size_t>(std::max<int64_t>(0, FLAGS_http_server_max_header_bytes))
                          : kMaxHeaderBytes;
    // Once the end is found only the header block counts, not the body bytes behind it; until then
    // the whole buffer does. With a limit of 65536, 65537 bytes without a blank line are refused.
    if (end == std::string::npos ? buffer_.size() > header_limit : end > header_limit) {
      if (conn_->is_server_) {
        return refuse(HttpRpc::CreatePtr(true, num_fetched_),
                      HttpRpc::Response::kRequestHeaderFieldsTooLarge);
      }
      return fail(TerminateReason::kProtocolError);
    }
    if (end == std::string::npos) return false;
    std::string head = buffer_.substr(0, end);
    std::vector<std::string> lines;
    // The blank line is not part of head, so the last line has no CRLF and the final round takes
    // the rest.
    for (size_t pos = 0;;) {
      size_t nl = head.find("\r\n", pos);
      lines.push_back(head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
      if (nl == std::string::npos) break;
      pos = nl + 2;
    }
    const std::vector<std::string> fields = SplitAtSpaces(Trim(lines[0]));
    // Further fields are ignored, which lets a reason phrase hold spaces: "HTTP/1.1 404 Not Found"
    // has four. "HTTP/1.1 200 " fails, because Trim takes the last space before the split.
    if (fields.size() < 3) return fail(TerminateReason::kProtocolError);
    HttpRpc::Ptr rpc;
    HttpRpc::Message* msg;
    if (conn_->is_server_) {
      rpc = HttpRpc::CreatePtr(true, num_fetched_);
      HttpRpc::Type type;
      if (!HttpRpc::ParseRequestType(fields[0], &type)) {
        return fail(TerminateReason::kUnsupportedOperation);
      }
      rpc->set_type(type);
      rpc->request()->uri = fields[1];
      // At least one character must follow the slash, so "HTTP/" alone is turned down. The number
      // itself is not checked here, unlike on the client side.
      if (fields[2].size() <= 5 || fields[2].compare(0, 5, "HTTP/") != 0) {
        return fail(TerminateReason::kUnsupportedOperation);
      }
      rpc->request()->version = fields[2].substr(5);
      rpc->set_connection_handle(conn_->handle_);
      msg = rpc->request().get();
    } else {
      // A response nobody asked for has no exchange to go to. The front entry is popped only after
      // the whole header block has parsed, so a failure before that leaves it queued.
      if (request_queue_.empty()) return fail(TerminateReason::kProtocolError);
      rpc = request_queue_.front();
      if (fields[0].compare(0, 5, "HTTP/") != 0) return fail(TerminateReason::kUnsupportedOperation);
      const std::string version = Trim(fields[0].substr(5));
      if (version != "1.0" && version != "1.1") {
        LOG(INFO) << "Invalid HTTP version found: " << version;
        return fail(TerminateReason::kUnsupportedOperation);
      }
      int32_t code = 0;
      if (!ToInteger(fields[1].c_str(), &code) || code < 0) {
        return fail(TerminateReason::kProtocolError);
      }
      rpc->response()->status_code = code;
      rpc->response()->version = version;
      msg = rpc->response().get();
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string line = Trim(lines[i]);
      size_t colon = line.find(':');
      if (colon == std::string::npos) return fail(TerminateReason::kProtocolError);
      // The split is at the first colon, so a value may hold more of them: "X-A:  b:c " gives X-A
      // and b:c. A name seen twice keeps the later value.
      msg->header_map[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    auto te = msg->header_map.find("Transfer-Encoding");
    if (te != msg->header_map.end()) {
      if (!conn_->is_server_) {
        LOG(ERROR) << "Client does not support receiving content through "
                   << "chunked Transfer-Encoding. Try sending a HTTP 1.0 "
                   << "request to the server.";
        return fail(TerminateReason::kProtocolError);
      }
      // Only the chunked coding alone is decoded; a length given as well
      // makes the framing ambiguous.
      if (ToLower(te->second) != "chunked" || msg->header_map.count("Content-Length")) {
        LOG(ERROR) << "Server does not support Transfer-Encoding: " << te->second;
        return fail(TerminateReason::kProtocolError);
      }
      chunked_ = true;
      chunked_body_.clear();
    }
    // The 4 covers the blank line and leaves the body at the front of the buffer.
    buffer_.erase(0, end + 4);
    if (!conn_->is_server_) request_queue_.pop_front();
    current_ = rpc;
  }
  HttpRpc::Message* msg = conn_->is_server_
                              ? static_cast<HttpRpc::Message*>(current_->request().get())
                              : static_cast<HttpRpc::Message*>(current_->response().get());
  // A response to HEAD has no body even when it gives a Content-Length, so waiting for one would
  // stall the client.
  const bool head = current_->type() == HttpRpc::kHead;
  if (chunked_ && !head) {
    // What is buffered beyond the limit (with room for one chunk-size line)
    // is refused before a giant chunk is waited for.
    if (conn_->is_server_ && static_cast<int64_t>(chunked_body_.size() + buffer_.size()) >
                                 FLAGS_http_server_max_body_bytes + 4096 + 2) {
      return refuse(current_, HttpRpc::Response::kPayloadTooLarge);
    }
    // False means either that more bytes are needed or that the coding is broken;
    // terminate_reason_ tells the two apart. The limit is tested before completeness, so a body is
    // refused as soon as its decoded part is too large.
    const bool complete = ConsumeChunks();
    if (conn_->terminate_reason_ != TerminateReason::kLive) return false;
    if (conn_->is_server_ &&
        static_cast<int64_t>(chunked_body_.size()) > FLAGS_http_server_max_body_bytes) {
      return refuse(current_, HttpRpc::Response::kPayloadTooLarge);
    }
    if (!complete) return false;
    chunked_ = false;
    msg->body = ZeroCopyBuffer::FromString(std::move(chunked_body_));
    chunked_body_.clear();
    *out = std::move(current_);
    current_.reset();
    ++num_fetched_;
    return true;
  }
  chunked_ = false;
  auto it = msg->header_map.find("Content-Length");
  // -1 stands for no Content-Length: a request then has no body, and a response body lasts until
  // the peer closes.
  int64_t length = -1;
  if (it != msg->header_map.end()) {
    if (!ToInteger(it->second.c_str(), &length) || length < 0) {
      current_.reset();
      return fail(TerminateReason::kProtocolError);
    }
  }
  // Tested before the body is waited for. A length equal to the limit passes, and so does -1.
  if (conn_->is_server_ && length > FLAGS_http_server_max_body_bytes) {
    return refuse(current_, HttpRpc::Response::kPayloadTooLarge);
  }
  if (!head) {
    if (length >= 0) {
      // The header is already gone from the buffer and current_ keeps the exchange, so the next
      // Feed comes straight back to this test.
      if (static_cast<int64_t>(buffer_.size()) < length) return false;
      msg->body = ZeroCopyBuffer::FromString(buffer_.substr(0, length));
      buffer_.erase(0, length);
    } else if (!conn_->is_server_) {
      read_until_close_ = true;
      return false;
    }
  }
  *out = std::move(current_);
  current_.reset();
  ++num_fetched_;
  return true;
}

// Moves one whole chunk per round and leaves a partial one for the next call. For
// "5\r\nhello\r\n0\r\n\r\n" the first round finds eol 1 and size 5, takes 5 bytes from offset 3
// and erases 10; the second sees size 0 and an empty trailer line, erases 5 and returns true.
bool HttpConnection::ReadState::ConsumeChunks() {
  // Longest chunk-size line (size and extensions) or trailer section taken.
  constexpr size_t kMaxChunkLine = 4096;
  auto fail = [this] {
    conn_->terminate_reason_ = TerminateReason::kProtocolError;
    return false;
  };
  for (;;) {
    size_t eol = buffer_.find("\r\n");
    if (eol == std::string::npos) return buffer_.size() > kMaxChunkLine ? fail() : false;
    if (eol > kMaxChunkLine) return fail();
    std::string size_text = buffer_.substr(0, eol);
    size_t ext = size_text.find(';');
    // An extension is cut off unread: "1a;name=value" leaves 1a, which is 26.
    if (ext != std::string::npos) size_text.resize(ext);
    size_text = Trim(size_text);
    // At most 15 hex digits, so the size cannot overflow.
    if (size_text.empty() || size_text.size() > 15 ||
        size_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      LOG(ERROR) << "Bad chunk size line on " << conn_->fd_;
      return fail();
    }
    // The digits were checked above, so stoull does not throw. The value is below 2^60, so data +
    // size + 2 cannot wrap in 64 bits.
    const uint64_t size = std::stoull(size_text, nullptr, 16);
    const size_t data = eol + 2;
    if (size == 0) {
      // Trailer fields up to an empty line; they are checked and dropped.
      size_t pos = data;
      // Nothing is erased before the empty line is found, so an unfinished trailer is read again
      // from the size line on the next call.
      for (;;) {
        size_t nl = buffer_.find("\r\n", pos);
        if (nl == std::string::npos) {
          return buffer_.size() - data > kMaxChunkLine ? fail() : false;
        }
        if (nl == pos) {
          buffer_.erase(0, nl + 2);
          return true;
        }
        if (buffer_.substr(pos, nl - pos).find(':') == std::string::npos) return fail();
        pos = nl + 2;
        if (pos - data > kMaxChunkLine) return fail();
      }
    }
    if (buffer_.size() < data + size + 2) return false;
    if (buffer_.compare(data + size, 2, "\r\n") != 0) {
      LOG(ERROR) << "Chunk data not followed by CRLF on " << conn_->fd_;
      return fail();
    }
    chunked_body_.append(buffer_, data, size);
    buffer_.erase(0, data + size + 2);
  }
}

// Takes one message at a time: the checks end the process while an earlier one is unsent, so a
// caller must look at writing() first. For a client, the order of these calls is the order in
// which responses are matched.
void HttpConnection::WriteState::Queue(const HttpRpc::Ptr& rpc) {
  CHECK(rpc);
  CHECK(!writing_);
  CHECK(!zcbuf_);
  if (conn_->is_server_) {
    zcbuf_ = rpc->response()->Serialize();
  } else {
    conn_->read_state_.QueuePendingRequest(rpc);
    zcbuf_ = rpc->request()->Serialize();
  }
  writing_ = true;
}

void HttpConnection::WriteState::HandleEpollOut() {
  CHECK(writing_);
  CHECK(zcbuf_);
  CHECK_GT(zcbuf_->size(), 0);
  auto [all, n] = zcbuf_->WriteToDescriptor(conn_->fd_);
  if (n > 0) {
    CHECK_LE(n, zcbuf_->size());
    // Only the unsent rest stays, so the next call starts at the right byte: 30 of 100 bytes sent
    // leaves 70.
    zcbuf_->Erase(0, n);
  }
  if (all || n > 0) SetQuickAck(conn_->fd_);
  if (zcbuf_->size() == 0) {
    zcbuf_.reset();
    writing_ = false;
    // Counts whole messages, not calls; one dropped by the error branch below is not counted.
    ++num_written_;
    return;
  }
  if (!all && errno != EAGAIN && errno != EWOULDBLOCK) {
    writing_ = false;
    zcbuf_.reset();
    // Both codes mean that the peer is gone, an ordinary end that is not worth a warning.
    if (errno == EPIPE || errno == ECONNRESET) {
      conn_->terminate_reason_ = TerminateReason::kTerminatedByPeer;
    } else {
      PLOG(WARNING) << "Error writing to " << conn_->fd_;
      conn_->terminate_reason_ = TerminateReason::kSystemCallError;
    }
  }
}

}  // namespace tarvex::net
