// HTTP calls from a node: an error record for failed calls, a JSON call,
// clients with time limits (one through a SOCKS5 proxy), the decision to
// send a request to a peer node through the local SOCKS5 proxy, and host
// and URL texts. The clients send through the tree's one HTTPS client,
// util/net/http_client.h.
#ifndef UTIL_UTILS_HTTP_UTIL_H_
#define UTIL_UTILS_HTTP_UTIL_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glog/fmt.h"
#include "util/net/http_client.h"
#include "util/errors/error.h"

#include "util/utils/hostfmt/host_for_url.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

class HttpBaseError {
 public:
  HttpBaseError() = default;
  explicit HttpBaseError(std::string message) : message_(std::move(message)), set_(true) {}
  explicit operator bool() const { return set_; }
  const std::string& Error() const { return message_; }
  std::string Message() const { return message_; }
  bool Timedout() const { return timedout_; }
  int64_t HttpStatusCode() const { return http_status_code_; }
  const std::string& Body() const { return body_; }
  bool IsConnectionError() const { return connection_error_; }
  bool IsTimeoutError() const { return timeout_error_; }

 private:
  friend HttpBaseError ConvertNetErrToBaseErr(const util::errors::Error& err);
  friend HttpBaseError StatusError(int64_t code, const std::string& status, const std::string& body);
  int64_t http_status_code_ = 0;
  bool connection_error_ = false;
  bool timeout_error_ = false;
  bool timedout_ = false;
  std::string message_;
  std::string body_;
  bool set_ = false;
};

// A transport failure: operation (method), URL and the inner error.
struct UrlError {
  std::string op;
  std::string url;
  std::string inner;
  bool timeout = false;
};

HttpBaseError ConvertNetErrToBaseErr(const util::errors::Error& err);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  int64_t status_code = 0;
  std::string status;  // "404 Not Found"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool read_failed = false;  // the body could not be read completely
  std::string read_error;
};

// Chooses the proxy URL for a request (none: direct).
using ProxyFunc = std::function<Result<std::optional<std::string>>(const HttpRequest*)>;

// A node's client settings, in the shape of Go's http.Client: set the
// fields, then call Do from any thread, as often and as many at once as
// wanted (each call makes its own exchange on the one client of
// util/net/http_client.h: no connection or cookie is kept between calls).
// Do blocks until the exchange ends; proxy_func runs on the calling thread
// before it and nothing is called back afterwards.
class HttpClient {
 public:
  std::chrono::milliseconds connect_timeout{0};  // 0: the library default
  std::chrono::milliseconds timeout{0};           // whole call; 0: none
  std::optional<std::string> proxy;               // fixed proxy URL; none: direct
  ProxyFunc proxy_func;                           // asked per request when set
  std::string ca_file;
  bool insecure_skip_verify = false;
  std::chrono::milliseconds response_header_timeout{0};  // wait for the reply's headers; 0: none

  // A transport failure is an error carrying a UrlError; a reply whose body
  // could not be read comes back with read_failed.
  Result<HttpResponse> Do(const HttpRequest& req) const;
  // The one client's settings that these fields make.
  tarvex::util::net::HttpClientOptions NetOptions() const;
};

// Connects to host:port within the limit; returns the socket.
using DialFunc = std::function<Result<int>(const std::string& network, const std::string& address)>;
DialFunc TimeoutDialer(std::chrono::milliseconds connectTimeout);

// Connections pass through the SOCKS5 proxy (no authentication); the limit
// bounds connecting. Null when the proxy address cannot be used.
std::shared_ptr<HttpClient> Socks5TimeoutClient(const std::string& proxyHost, int proxyPort,
                                                std::chrono::milliseconds timeout);

bool SocksRedirectNeeded(const std::string* url);
Result<std::optional<std::string>> SocksProxyDecider(const HttpRequest* req);

// unmarshal decodes the reply's JSON body into the caller's record.
HttpBaseError MakeHttpJsonDoCall(const HttpClient* client, HttpRequest* req,
                                 const std::function<util::errors::Error(const std::string&)>* unmarshal);
std::pair<std::string, HttpBaseError> ParseResponseBytes(const HttpResponse* resp,
                                                         std::optional<bool> allowNoContent = std::nullopt);

// The first argument (the host) is prepared for a URL when it is a text.
template <class First, class... A>
std::string FormatUrl(std::string_view format, const First& host, const A&... rest) {
  glog::FmtArg h(host);
  if (h.IsString()) h = glog::FmtArg(PrepareIpForUrlFormatting(h.str()));
  std::vector<glog::FmtArg> args{h, glog::FmtArg(rest)...};
  if (format.find('%') != std::string_view::npos) return glog::SprintfArgs(format, args);
  return std::string(format) + glog::SprintArgs(args);
}

bool IsServiceIdentityEnabled();
void RegisterHttpFlags();
// The node library's SOCKS settings: use_socks_proxy and
// socks_proxy_connection_timeout_seconds.
bool UseSocksProxy();
int SocksProxyConnectionTimeoutSeconds();

}  // namespace util::utils

#endif  // UTIL_UTILS_HTTP_UTIL_H_
