// The one synchronous HTTPS client of the tree (quelby_cli's REST calls, the
// REST client runtime of util/openapi, the node's HTTP helpers of
// util/utils/http_util), over libcurl: TLS verification on or off (against
// the system's authorities or a given CA file), an optional client
// certificate, a time-out on connecting, one on the wait for the response
// headers, one on the whole reply and one per request on the whole exchange,
// a bound on the size of a (decompressed) reply body, gzip, kept-alive
// connections, no proxy unless a request names one (SOCKS5 included), and
// the session cookie jar.
//
// Do may be called from any thread; calls on one client run one at a time.
// It returns only when the exchange has ended: no callback outlives it. The
// server's reply never throws out of libcurl's callbacks (a failure there,
// running out of memory included, ends the exchange with an error).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvex::util::net {

// Header names in canonical form mapped to their values.
using HttpHeaders = std::map<std::string, std::vector<std::string>>;

// "content-type" -> "Content-Type".
std::string CanonicalHeaderKey(const std::string& name);

struct Cookie {
  std::string name;
  std::string value;
};

// Cookies by host text ("host:port" as written in the URL): the list of the
// latest response of that host that set any cookie.
class Jar {
 public:
  void SetCookies(const std::string& url, const std::vector<Cookie>& cookies);
  std::vector<Cookie> Cookies(const std::string& url) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Cookie>> by_host_;
};

// The "host:port" part of an absolute URL as written.
std::string UrlHostKey(const std::string& url);

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // canonical names
  std::optional<std::string> body;
  // A body read from a source instead of `body`, piece by piece while it is
  // sent: it fills p with up to n bytes and returns the count (0 at the end)
  // or false with an error text. Sent with body_length as Content-Length
  // when that is set, else in chunks.
  std::function<bool(char* p, size_t n, size_t* got, std::string* err)> body_source;
  std::optional<int64_t> body_length;
  // Bounds the whole exchange, from connecting to the last body byte; zero
  // leaves only the client's wait for the response headers. Running out
  // after the headers came is a read error of the response.
  std::chrono::milliseconds timeout{0};
  // The proxy of this exchange ("socks5://host:port", "http://host:port");
  // none: a direct connection, whatever the environment says.
  std::optional<std::string> proxy;
};

struct HttpResponse {
  int status_code = 0;
  std::string status;  // "404 Not Found"
  HttpHeaders headers;
  std::string body;
  std::string read_error;  // the body could not be read (after the headers came)
  // The client's bound on the body (0: none); whoever decodes the body
  // further keeps to it.
  int64_t max_body_bytes = 0;
};

// Why an exchange got no response, in Go's url.Error form: Op "URL": Detail.
struct HttpFailure {
  std::string op;      // the method as Go writes it ("Get", "Post")
  std::string url;
  std::string detail;  // "dial tcp 10.0.0.1:80: connect: connection refused"
  bool timeout = false;  // a time limit of the client or the request ran out
  std::string Text() const { return op + " \"" + url + "\": " + detail; }
};

// The outcome of one exchange made by a background task: the response or
// the transport error.
struct HttpResult {
  std::optional<HttpResponse> Resp;
  std::optional<std::string> Err;
};

// The default bound on a reply body, after decompression.
inline constexpr int64_t kDefaultMaxResponseBytes = int64_t{64} << 20;

struct HttpClientOptions {
  bool skip_verify_cert = true;
  std::string cert_file;  // client certificate and key (PEM), both or neither
  std::string key_file;
  // With verification on: the PEM file of the authorities to trust in place
  // of the system's (and of SSL_CERT_FILE / SSL_CERT_DIR).
  std::string ca_file;
  // Bounds connecting (to the proxy when the request names one), the proxy's
  // and the TLS handshake included; zero: libcurl's own limit.
  std::chrono::milliseconds connect_timeout{0};
  // From the end of sending the request to its status line and headers;
  // zero: no bound. Also bounds connecting and sending: the exchange fails
  // when it makes no progress that long before the request is sent.
  std::chrono::milliseconds response_header_timeout{120000};
  // From the end of sending the request to the last byte of the body; zero:
  // no bound beyond the header wait.
  std::chrono::milliseconds response_timeout{0};
  // A body (as handed to the caller, after decompression) larger than this
  // fails with a read error; zero: no bound.
  int64_t max_response_bytes = kDefaultMaxResponseBytes;
  // Asked every few milliseconds while an exchange runs, on the thread in
  // Do; true ends the exchange at once (its connection closed) with the
  // error "cancelled". Empty: never.
  std::function<bool()> cancelled;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions opts);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request. True with the response; false with the transport
  // error's text when no response came (Go's form: Post "url": detail).
  bool Do(const HttpRequest& req, HttpResponse* resp, std::string* err);
  // The same, with the failure's parts.
  bool Do(const HttpRequest& req, HttpResponse* resp, HttpFailure* failure);

  Jar& jar() { return jar_; }
  const HttpClientOptions& options() const { return opts_; }

 private:
  struct Impl;
  HttpClientOptions opts_;
  Jar jar_;
  std::unique_ptr<Impl> impl_;
};

// Loads a client certificate and its key from PEM files and checks that
// they match; false with an error text in the style of Go's tls package.
bool LoadX509KeyPair(const std::string& cert_file, const std::string& key_file, std::string* err);

}  // namespace tarvex::util::net
