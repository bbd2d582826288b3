/*
 * Builds, prints and serializes the shared record of one HTTP exchange. The request and response
 * each keep a raw pointer to the owning HttpRpc and read the exchange's type, side and connection
 * through it, so neither may be used after the HttpRpc is gone. A transport puts a function into
 * send_func_; Send() consumes that function and passes it a shared pointer to the whole exchange.
 * Serialize() turns a message into wire bytes from whatever fields are set at that moment.
 */
#include "open_util/net/http_rpc.h"

#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"

namespace tarvex::net {

namespace {
// Gives std::make_shared in CreatePtr a public constructor to call, since that of HttpRpc is
// protected. Exchanges must live in a shared_ptr because Send() calls shared_from_this().
class HttpRpcImpl : public HttpRpc {
 public:
  HttpRpcImpl(bool is_server, int64_t id) : HttpRpc(is_server, id) {}
};
}  // namespace

HttpRpc::HttpRpc(bool is_server, int64_t rpc_id)
    : is_server_(is_server),
      rpc_id_(rpc_id),
      request_(std::make_shared<Request>(this)),
      response_(std::make_shared<Response>(this)),
      creation_time_(std::chrono::steady_clock::now()) {}

HttpRpc::Ptr HttpRpc::CreatePtr(bool is_server, int64_t rpc_id) {
  return std::make_shared<HttpRpcImpl>(is_server, rpc_id);
}

const char* HttpRpc::RequestTypeToString(int32_t type) {
  switch (type) {
    case kDelete: return "DELETE";
    case kGet: return "GET";
    case kHead: return "HEAD";
    case kPatch: return "PATCH";
    case kPost: return "POST";
    case kPut: return "PUT";
    default: return "UNKNOWN";
  }
}

// Tries each enum value against its printed name, so it relies on Type being consecutive from
// kDelete (0) to kPut (5). The match is case-sensitive: "GET" yields kGet, while "get" returns
// false and leaves '*type' untouched.
bool HttpRpc::ParseRequestType(const std::string& text, Type* type) {
  for (int32_t t = kDelete; t <= kPut; ++t) {
    if (text == RequestTypeToString(t)) {
      *type = static_cast<Type>(t);
      return true;
    }
  }
  return false;
}

// Codes outside the table still get a text, so the status line stays well formed: 204 prints as
// "Unknown Reason".
const char* HttpRpc::StatusCodeToString(int32_t code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP version not supported";
    default: return "Unknown Reason";
  }
}

void HttpRpc::Message::AppendHeaderFields(const ZeroCopyBuffer::Ptr& out) const {
  for (const auto& [name, value] : header_map) {
    out->Append(StringPrintf("%s: %s\r\n", name.c_str(), value.c_str()));
  }
}

bool HttpRpc::Message::GetHeaderField(const std::string& name, std::string* value) const {
  auto it = header_map.find(name);
  if (it == header_map.end()) return false;
  if (value) *value = it->second;
  return true;
}

void HttpRpc::Message::SetHeaderField(std::string name, std::string value) {
  auto it = header_map.find(name);
  if (it != header_map.end()) {
    it->second = std::move(value);
  } else {
    header_map.emplace(std::move(name), std::move(value));
  }
}

namespace {

constexpr char kUnknownEndpoint[] = "unknown_endpoint";

// The texts of the two ends of an exchange: {local, remote}.
std::pair<std::string, std::string> EndpointTexts(const HttpRpc& rpc) {
  const auto& h = rpc.connection_handle();
  // Without a connection both ends are unknown; with one, a missing endpoint makes just that end
  // unknown.
  if (!h) return {kUnknownEndpoint, kUnknownEndpoint};
  auto text = [](const TcpEndpoint::PtrConst& e) { return e ? e->ToString() : std::string(kUnknownEndpoint); };
  return {text(h->local_endpoint()), text(h->remote_endpoint())};
}

}  // namespace

std::string HttpRpc::Request::DebugString() const {
  auto [local, remote] = EndpointTexts(*owner_);
  // A server received the request from its peer; a client sends it there.
  const std::string& from = owner_->is_server() ? remote : local;
  const std::string& to = owner_->is_server() ? local : remote;
  return StringPrintf("HTTP request %s from %s to %s. body_zcbuf_size=%ld", uri.c_str(), from.c_str(),
                      to.c_str(), body ? static_cast<long>(body->size()) : 0L);
}

std::string HttpRpc::Response::DebugString() const {
  auto [local, remote] = EndpointTexts(*owner_);
  // The reverse of the request's direction: a server's response leaves from the local end.
  const std::string& from = owner_->is_server() ? local : remote;
  const std::string& to = owner_->is_server() ? remote : local;
  return StringPrintf("HTTP response %s from %s to %s with status %d (%s). body_zcbuf_size=%ld",
                      owner_->request()->uri.c_str(), from.c_str(), to.c_str(), status_code,
                      StatusCodeToString(status_code), body ? static_cast<long>(body->size()) : 0L);
}

bool HttpRpc::Request::IsLocal() const {
  const auto& h = owner_->connection_handle();
  if (!h) return true;
  const auto local = h->local_endpoint();
  const auto remote = h->remote_endpoint();
  // An unknown end counts as not local, unlike a missing connection, which counts as local. The
  // comparison below looks at addresses and ignores ports.
  if (!local || !remote) return false;
  return local->ip().IpAddrStr(false) == remote->ip().IpAddrStr(false);
}

std::string HttpRpc::Request::RemoteEndpointIpString() const {
  const auto& h = owner_->connection_handle();
  if (!h || !h->remote_endpoint()) return "";
  return h->remote_endpoint()->ip().IpAddrStr(false);
}

ZeroCopyBuffer::Ptr HttpRpc::Request::Serialize() const {
  auto out = std::make_shared<ZeroCopyBuffer>();
  out->Append(StringPrintf("%s %s HTTP/%s\r\n", RequestTypeToString(owner_->type()), uri.c_str(),
                           version.c_str()));
  // A body that is set but empty still writes a length of 0; a null body writes no length line
  // here.
  if (body) out->Append(StringPrintf("Content-Length: %ld\r\n", body->size()));
  AppendHeaderFields(out);
  // HTTP/1.1 requires a Host header, so a placeholder is added if none is set. The map ignores
  // letter case, so a header stored as "host" is found too.
  if (header_map.find("Host") == header_map.end() && version == "1.1") out->Append("Host: www\r\n");
  out->Append(std::string("\r\n"));
  if (body) out->Append(*body);
  return out;
}

ZeroCopyBuffer::Ptr HttpRpc::Response::Serialize() const {
  auto out = std::make_shared<ZeroCopyBuffer>();
  // The status line says 1.1 whatever 'version' holds.
  out->Append(StringPrintf("HTTP/1.1 %d %s\r\n", status_code, StatusCodeToString(status_code)));
  if (body) {
    out->Append(StringPrintf("Content-Length: %ld\r\n", body->size()));
  } else if (status_code >= 200 && status_code != 204 && status_code != 304 &&
             header_map.find("Content-Length") == header_map.end()) {
    // Without a length an HTTP/1.1 peer reads the body until the connection
    // closes, which a kept-alive connection never does.
    out->Append(std::string("Content-Length: 0\r\n"));
  }
  AppendHeaderFields(out);
  out->Append(std::string("\r\n"));
  // A HEAD answer announces the length of the body but must not carry its bytes.
  if (body && owner_->type() != kHead && status_code != 204) out->Append(*body);
  return out;
}

void HttpRpc::Request::Send(std::function<void()> done_cb, int32_t timeout_msecs) {
  CHECK(send_func_);
  // The LL suffix makes the product 64-bit: 3,000,000 ms is 3,000,000,000 us, which would overflow
  // an int32_t.
  if (timeout_msecs > 0) deadline_usecs = MonotonicTime::NowUsecs() + timeout_msecs * 1000LL;
  auto fn = std::move(send_func_);
  // A moved-from std::function has an unspecified value, so it is cleared explicitly. A second
  // Send() then stops at the CHECK above, and the function may safely drop its own state while it
  // runs.
  send_func_ = nullptr;
  fn(owner_->shared_from_this(), std::move(done_cb));
}

void HttpRpc::Response::Send() {
  CHECK(send_func_);
  auto fn = std::move(send_func_);
  send_func_ = nullptr;
  fn(owner_->shared_from_this());
}

void HttpRpc::Response::Send(int32_t code, ZeroCopyBuffer::PtrConst b) {
  status_code = code;
  body = std::move(b);
  Send();
}

void HttpRpc::Response::Send(int32_t code, const std::string& text) {
  // The detail follows the text directly, without a separator: "t" with detail " (why)" sends "t
  // (why)".
  Send(code, ZeroCopyBuffer::FromString(text + detail_text));
}

}  // namespace tarvex::net
