/*
 * Sends one HTTP request at a time through libcurl and words its header names and many of its
 * errors as Go's net/http does. Do fills an easy handle from the request and drives it on a shared
 * multi handle, which keeps connections open between requests; callbacks gather headers, cookies
 * and body pieces in a Transfer on Do's stack. The loop applies several time limits and
 * cancellation itself, and the code after it turns the outcome into a failure or a response,
 * possibly with read_error set. Cookies pass through a jar keyed by host. A separate function
 * checks a certificate against its key.
 */
#include "util/net/http_client.h"

#include <curl/curl.h>
#include <errno.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace tarvex::util::net {

// Raises the first letter and each letter after a dash and lowers the rest: content-type gives
// Content-Type, x-request-ID gives X-Request-Id. Request and reply names both pass through here,
// so the literal comparisons elsewhere match whatever spelling came in.
std::string CanonicalHeaderKey(const std::string& name) {
  std::string out = name;
  bool upper = true;
  for (char& c : out) {
    if (c == ' ') return name;  // Go leaves names with blanks alone
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// Reduces a URL to host and port: user@host:8080/a?b gives host:8080. The port stays in the key,
// so two ports of one host keep separate cookies. The path is cut off first, so an @ in it cannot
// be mistaken for the end of user details.
std::string UrlHostKey(const std::string& url) {
  size_t p = url.find("://");
  size_t start = p == std::string::npos ? 0 : p + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = host.rfind('@');
  return at == std::string::npos ? host : host.substr(at + 1);
}

// The new list replaces the host's old one as a whole: with a and b stored, a reply that sets only
// a leaves only a. A reply without cookies changes nothing.
void Jar::SetCookies(const std::string& url, const std::vector<Cookie>& cookies) {
  if (cookies.empty()) return;
  std::lock_guard<std::mutex> l(mu_);
  by_host_[UrlHostKey(url)] = cookies;
}

std::vector<Cookie> Jar::Cookies(const std::string& url) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = by_host_.find(UrlHostKey(url));
  return it == by_host_.end() ? std::vector<Cookie>{} : it->second;
}

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Bounds on the headers of one reply: a server cannot fill memory with them.
constexpr size_t kMaxHeaderBytes = 1 << 20;
// The body is kept in pieces of this size while it comes: growing one string
// would copy it and hold twice its size for a moment.
constexpr size_t kPieceBytes = 64 << 10;

struct Transfer {
  HttpResponse* resp;
  int64_t max_body = 0;  // 0: no bound
  bool headers_done = false;
  std::vector<Cookie> cookies;
  bool decoded = false;  // curl decompressed the body
  size_t header_bytes = 0;
  std::vector<std::string> pieces;
  size_t body_bytes = 0;
  std::string failure;  // why a callback ended the transfer

  // The body's pieces joined into the response, freed as they are copied.
  void JoinBody() {
    // With the full size reserved, no append below reallocates. If this throws, Do reports it as
    // read_error.
    resp->body.reserve(body_bytes);
    for (std::string& p : pieces) {
      resp->body += p;
      std::string().swap(p);
    }
    pieces.clear();
  }
};

// Runs a callback's work; anything it throws becomes the transfer's failure
// and the value that tells libcurl to stop, as no exception may cross it.
template <class F>
size_t Guarded(Transfer* t, size_t fail_value, F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    t->failure = "out of memory while reading the response";
  } catch (const std::exception& e) {
    t->failure = std::string("reading the response failed: ") + e.what();
  } catch (...) {
    t->failure = "reading the response failed";
  }
  return fail_value;
}

size_t OnHeaderLine(Transfer* t, char* data, size_t len) {
  // The count is not reset by a new status line, so a run of 1xx answers is bounded too.
  t->header_bytes += len;
  if (t->header_bytes > kMaxHeaderBytes) {
    t->failure = "net/http: server response headers exceeded " + std::to_string(kMaxHeaderBytes) + " bytes";
    // A count other than the one handed in makes libcurl stop with a write error; failure keeps
    // the real reason for Do to report.
    return 0;
  }
  std::string line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 1xx answers): start over.
    t->resp->headers.clear();
    t->cookies.clear();
    t->headers_done = false;
    // HTTP/1.1 404 Not Found gives the status 404 Not Found and the code 404, as atoi stops at the
    // blank. A line without a blank gives the code 0.
    size_t sp = line.find(' ');
    std::string status = sp == std::string::npos ? "" : line.substr(sp + 1);
    t->resp->status_code = std::atoi(status.c_str());
    t->resp->status = status;
    return len;
  }
  if (line.empty()) {
    // The blank line after a 1xx answer does not end the headers, since the final status is still
    // to come.
    if (t->resp->status_code >= 200) t->headers_done = true;
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return len;
  std::string name = CanonicalHeaderKey(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  size_t b = value.find_first_not_of(" \t");
  value = b == std::string::npos ? "" : value.substr(b);
  t->resp->headers[name].push_back(value);
  if (name == "Set-Cookie") {
    // Attributes after the first semicolon are dropped. The first = splits the pair, so a=b=c is a
    // with the value b=c, and a pair without a name is ignored.
    std::string pair = value.substr(0, value.find(';'));
    size_t eq = pair.find('=');
    if (eq != std::string::npos && eq > 0) {
      auto trim = [](std::string s) {
        size_t a = s.find_first_not_of(" \t"), z = s.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : s.substr(a, z - a + 1);
      };
      std::string v = trim(pair.substr(eq + 1));
      // The length test keeps a lone quote, which is both first and last, from being cut.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      t->cookies.push_back({trim(pair.substr(0, eq)), v});
    }
  }
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* ctx) {
  auto* t = static_cast<Transfer*>(ctx);
  return Guarded(t, 0, [&] { return OnHeaderLine(t, data, size * n); });
}

struct BodySource {
  const HttpRequest* req;
  bool done = false;
  std::string err;  // the source failed
};

// libcurl calls this when it has room for more of a streamed body. Returning 0 ends the body; done
// records that, so the source is not called again and Do can tell that a body of unknown length is
// out. No exception may pass through libcurl, so a throw becomes an error text and an abort.
size_t OnReadBody(char* data, size_t size, size_t n, void* ctx) {
  auto* src = static_cast<BodySource*>(ctx);
  if (src->done) return 0;
  size_t got = 0;
  std::string err;
  bool ok = false;
  try {
    ok = src->req->body_source(data, size * n, &got, &err);
  } catch (const std::exception& e) {
    err = std::string("body read failed: ") + e.what();
  } catch (...) {
    err = "body read failed";
  }
  if (!ok) {
    src->err = err.empty() ? "body read failed" : err;
    return CURL_READFUNC_ABORT;
  }
  if (got == 0) src->done = true;
  return std::min(got, size * n);
}

size_t OnBodyBytes(Transfer* t, const char* data, size_t len) {
  // Tested before anything is stored: with a limit of 10 and 8 bytes held, 2 more are kept and 3
  // more end the transfer. When libcurl decompresses the reply, the limit counts decompressed
  // bytes.
  if (t->max_body > 0 && t->body_bytes + len > static_cast<size_t>(t->max_body)) {
    t->failure = "response body exceeds the limit of " + std::to_string(t->max_body) + " bytes";
    return 0;
  }
  for (size_t off = 0; off < len;) {
    // A piece is filled up to its capacity and never beyond, so it does not reallocate. With 4 KiB
    // of room left, 16 KiB is split into 4 for this piece and 12 for a new one.
    if (t->pieces.empty() || t->pieces.back().size() == t->pieces.back().capacity()) {
      t->pieces.emplace_back();
      t->pieces.back().reserve(kPieceBytes);
    }
    std::string& p = t->pieces.back();
    size_t take = std::min(len - off, p.capacity() - p.size());
    p.append(data + off, take);
    off += take;
  }
  t->body_bytes += len;
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* ctx) {
  auto* t = static_cast<Transfer*>(ctx);
  return Guarded(t, 0, [&] { return OnBodyBytes(t, data, size * n); });
}

std::string GoOp(const std::string& method) {
  std::string op = method;
  for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  return op;
}

// These OpenSSL results mean that no trusted issuer was found for the chain. Others, such as an
// expired certificate, keep libcurl's own text.
bool IsUnknownAuthority(long verify) {
  switch (verify) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return true;
    default:
      return false;
  }
}

std::string HostPort(const std::string& url) { return UrlHostKey(url); }

}  // namespace

struct HttpClient::Impl {
  // Holds the open connections between requests, as each request has its own short-lived easy
  // handle.
  CURLM* multi = nullptr;
  std::mutex mu;  // one request at a time over the shared connections
};

HttpClient::HttpClient(HttpClientOptions opts) : opts_(std::move(opts)), impl_(new Impl) {
  // A function-local static is initialised once even when several threads create clients, and
  // libcurl needs this before the first handle.
  static CurlGlobal global;
  impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

bool HttpClient::Do(const HttpRequest& req, HttpResponse* resp, std::string* err) {
  HttpFailure failure;
  if (Do(req, resp, &failure)) return true;
  *err = failure.Text();
  return false;
}

// True means that an answer's headers arrived, even when the body failed; resp->read_error then
// says why. False means that the exchange was cancelled or ended before the headers were complete,
// and failure says how. The lock is held throughout, so a second caller waits for the whole
// exchange.
bool HttpClient::Do(const HttpRequest& req, HttpResponse* resp, HttpFailure* failure) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  *resp = HttpResponse();
  *failure = HttpFailure{GoOp(req.method), req.url, "", false};
  auto fail = [failure](std::string detail, bool timeout = false) {
    failure->detail = std::move(detail);
    failure->timeout = timeout;
    return false;
  };
  CURL* easy = curl_easy_init();
  if (!easy) return fail("cannot create a transfer");
  Transfer t{resp};
  t.max_body = opts_.max_response_bytes;
  resp->max_body_bytes = opts_.max_response_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (req.proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, req.proxy->c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");  // the environment's exceptions do not apply
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
  if (opts_.connect_timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts_.connect_timeout.count()));
  // A redirect is returned as the answer; following it is left to the caller.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);  // the path goes out as built, like Go's client
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (opts_.skip_verify_cert) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opts_.ca_file.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, opts_.ca_file.c_str());
      // Clears a directory that may be built into libcurl, so that ca_file alone decides which
      // roots count.
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    } else {
      // Like Go's crypto/x509: SSL_CERT_FILE and SSL_CERT_DIR replace the system roots.
      if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) curl_easy_setopt(easy, CURLOPT_CAINFO, f);
      if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) curl_easy_setopt(easy, CURLOPT_CAPATH, d);
    }
  }
  if (req.timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (!opts_.cert_file.empty() && !opts_.key_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSLCERT, opts_.cert_file.c_str());
    curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(easy, CURLOPT_SSLKEY, opts_.key_file.c_str());
    curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
  }

  bool caller_encoding = false, caller_type = false, caller_accept = false;
  struct curl_slist* hdrs = nullptr;
  for (auto& [k, v] : req.headers) {
    std::string name = CanonicalHeaderKey(k);
    caller_encoding |= name == "Accept-Encoding";
    caller_type |= name == "Content-Type";
    caller_accept |= name == "Accept";
    hdrs = curl_slist_append(hdrs, (name + ": " + v).c_str());
  }
  // A name with nothing after the colon takes out the header libcurl would add itself, such as the
  // form type on a POST. For Expect this also avoids the pause for a 100 Continue before a larger
  // body.
  if (!caller_type) hdrs = curl_slist_append(hdrs, "Content-Type:");
  if (!caller_accept) hdrs = curl_slist_append(hdrs, "Accept:");
  hdrs = curl_slist_append(hdrs, "Expect:");
  hdrs = curl_slist_append(hdrs, "User-Agent: Go-http-client/1.1");
  std::vector<Cookie> cookies = jar_.Cookies(req.url);
  if (!cookies.empty()) {
    std::string line = "Cookie: ";
    for (size_t i = 0; i < cookies.size(); ++i) line += (i ? "; " : "") + cookies[i].name + "=" + cookies[i].value;
    hdrs = curl_slist_append(hdrs, line.c_str());
  }
  // libcurl then asks for gzip and decodes it. With an Accept-Encoding from the caller the body is
  // handed over as it came.
  if (!caller_encoding) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  // libcurl keeps the pointer and does not copy the list. The list already has entries, so an
  // append further down leaves its head, and with it this option, valid.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hdrs);

  size_t body_size = req.body ? req.body->size() : 0;
  BodySource source{&req};
  const bool streamed = static_cast<bool>(req.body_source);
  if (streamed) {
    body_size = req.body_length ? static_cast<size_t>(*req.body_length) : 0;
    // Without a length curl sends the body in chunks (HTTP/1.1).
    if (!req.body_length) hdrs = curl_slist_append(hdrs, "Transfer-Encoding: chunked");
  }
  // A GET that carries a body sends it, as Go's client does.
  if (req.method == "GET" && (!req.body || req.body->empty())) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // This changes only the word in the request line; CURLOPT_POST below is what makes libcurl
    // send a body. A DELETE without one skips both branches.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (streamed) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnReadBody);
      curl_easy_setopt(easy, CURLOPT_READDATA, &source);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(req.body_length ? *req.body_length : -1));
      curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    } else if (req.body || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
      // The bytes are not copied, so req.body has to stay alive during the transfer; the size set
      // above lets them contain NULs. A POST without a body still gets a pointer, or libcurl would
      // turn to its read callback.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body ? req.body->data() : "");
    }
  }

  CURLM* multi = impl_->multi;
  curl_multi_add_handle(multi, easy);
  using Clock = std::chrono::steady_clock;
  const auto header_timeout = opts_.response_header_timeout;
  const auto reply_timeout = opts_.response_timeout;
  // Before the request is out, no progress for this long ends the exchange
  // (a server that never finishes the handshake or stops reading).
  const auto send_stall = std::max<std::chrono::milliseconds>(header_timeout, std::chrono::seconds(1));
  // Empty until the request is out. Before that the loop applies only the stall limit, afterwards
  // the header and reply limits, both counted from this moment.
  std::optional<Clock::time_point> sent_at;
  Clock::time_point progress_at = Clock::now();
  long last_request_size = -1;
  curl_off_t last_uploaded = -1;
  bool header_timed_out = false, reply_timed_out = false, send_stalled = false, cancelled = false;
  int running = 1;
  int64_t shortest = header_timeout.count();
  for (int64_t other : {static_cast<int64_t>(req.timeout.count()), static_cast<int64_t>(reply_timeout.count())})
    if (other > 0 && (shortest <= 0 || other < shortest)) shortest = other;
  // A quarter of the shortest limit, kept between 1 and 20 ms: 40 ms gives 10, 30 s gives 20. This
  // keeps a limit or a cancellation from being noticed much too late.
  int poll_ms = static_cast<int>(std::clamp<int64_t>(shortest / 4, 1, 20));
  while (running) {
    curl_multi_perform(multi, &running);
    // Tested before the limits, so a transfer that has just finished is not reported as timed out
    // or cancelled.
    if (!running) break;
    if (opts_.cancelled && opts_.cancelled()) {
      cancelled = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (!sent_at) {
      long request_size = 0;
      curl_off_t uploaded = 0;
      curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
      curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      // A stream of unknown length is out once its source reported the end; with a known length
      // the uploaded bytes are compared as well. An empty fixed body passes at once, and
      // request_size then decides.
      bool body_sent = streamed ? source.done || (req.body_length && static_cast<size_t>(uploaded) >= body_size)
                                : static_cast<size_t>(uploaded) >= body_size;
      if ((request_size > 0 && body_sent) || t.headers_done) {
        sent_at = now;  // an early answer starts the reply's clock too
      } else if (request_size != last_request_size || uploaded != last_uploaded) {
        last_request_size = request_size;
        last_uploaded = uploaded;
        progress_at = now;
      } else if (header_timeout.count() > 0 && now - progress_at > send_stall) {
        send_stalled = true;
        break;
      }
    } else if (!t.headers_done && header_timeout.count() > 0 && now - *sent_at > header_timeout) {
      header_timed_out = true;
      break;
    } else if (reply_timeout.count() > 0 && now - *sent_at > reply_timeout) {
      reply_timed_out = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, poll_ms, nullptr);
  }
  // Stays CURLE_OK when the loop was left by a break, as the transfer then has no result. The
  // flags set in the loop must therefore be looked at before rc.
  CURLcode rc = CURLE_OK;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left))
    if (m->msg == CURLMSG_DONE && m->easy_handle == easy) rc = m->data.result;
  long verify = 0;
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  curl_off_t connected_us = 0, handshaken_us = 0;  // 0: not reached
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us);
  curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
  // The handle leaves the multi handle before it is freed, and the header list goes last because
  // the handle still points to it. The details above had to be read before this.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(hdrs);

  if (cancelled) return fail("cancelled");
  if (header_timed_out || (reply_timed_out && !t.headers_done))
    return fail("net/http: timeout awaiting response headers", true);
  if (send_stalled) return fail("net/http: timeout sending request", true);
  // The headers are in, so this counts as an answer whose body broke off.
  if (reply_timed_out || (rc == CURLE_OPERATION_TIMEDOUT && t.headers_done)) {
    resp->read_error = "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
    jar_.SetCookies(req.url, t.cookies);
    return true;
  }
  const std::string dial_target = HostPort(req.proxy ? *req.proxy : req.url);
  // The connect limit ran out when it is the shorter of the two and the
  // exchange never got past connecting.
  const bool connect_limit = opts_.connect_timeout.count() > 0 &&
                             (req.timeout.count() <= 0 || opts_.connect_timeout <= req.timeout);
  // A connected_us of 0 means that not even the TCP connection stood. With 5 s to connect and 30 s
  // for the request the connect limit is the cause; the other way round the general message below
  // applies.
  if (rc == CURLE_OPERATION_TIMEDOUT && connect_limit && connected_us <= 0)
    return fail("dial tcp " + dial_target + ": i/o timeout", true);
  if (rc == CURLE_OPERATION_TIMEDOUT && connect_limit && handshaken_us <= 0 && req.url.rfind("https:", 0) == 0)
    return fail("net/http: TLS handshake timeout", true);
  if (rc == CURLE_OPERATION_TIMEDOUT && req.timeout.count() > 0)
    return fail("context deadline exceeded (Client.Timeout exceeded while awaiting headers)", true);
  // A callback's own reason, such as the body limit, goes before libcurl's text, since libcurl
  // knows it only as a write error.
  if (rc != CURLE_OK && t.headers_done) {
    // The answer came but its body could not be read or decompressed.
    resp->read_error = !t.failure.empty()                ? t.failure
                       : rc == CURLE_BAD_CONTENT_ENCODING ? "gzip: invalid header"
                                                          : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
    jar_.SetCookies(req.url, t.cookies);
    return true;
  }
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK && !source.err.empty()) return fail(source.err);
    if (!t.failure.empty()) return fail(t.failure);
    if (rc == CURLE_COULDNT_CONNECT && os_errno == ECONNREFUSED)
      return fail("dial tcp " + dial_target + ": connect: connection refused");
    if (rc == CURLE_COULDNT_RESOLVE_HOST) {
      std::string host = HostPort(req.url);
      // host:8080 becomes host; without a colon rfind gives npos and the name stays whole.
      host = host.substr(0, host.rfind(':'));
      return fail("dial tcp: lookup " + host + ": no such host");
    }
    if (rc == CURLE_PEER_FAILED_VERIFICATION && IsUnknownAuthority(verify))
      return fail("tls: failed to verify certificate: x509: certificate signed by unknown authority");
    if (rc == CURLE_PEER_FAILED_VERIFICATION)
      return fail(std::string("tls: failed to verify certificate: ") + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    return fail(errbuf[0] ? errbuf : curl_easy_strerror(rc), rc == CURLE_OPERATION_TIMEDOUT);
  }
  try {
    t.JoinBody();
  } catch (const std::bad_alloc&) {
    resp->body.clear();
    resp->read_error = "out of memory while reading the response";
  }
  if (t.decoded || !caller_encoding) {
    // Decompressed for the caller: the encoding header no longer applies.
    auto it = resp->headers.find("Content-Encoding");
    if (it != resp->headers.end() && !caller_encoding) {
      resp->headers.erase(it);
      // It counted the compressed bytes and no longer fits the body.
      resp->headers.erase("Content-Length");
    }
  }
  jar_.SetCookies(req.url, t.cookies);
  return true;
}

// Checks that both files can be opened, that each holds usable PEM and that the key belongs to the
// first certificate in its file. The loaded objects are freed again: the caller gets true, or
// false and an error text.
bool LoadX509KeyPair(const std::string& cert_file, const std::string& key_file, std::string* err) {
  auto read = [err](const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      *err = "open " + path + ": " + std::strerror(errno);
      return false;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
  };
  std::string cert_pem, key_pem;
  if (!read(cert_file, &cert_pem) || !read(key_file, &key_pem)) return false;
  BIO* cb = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  if (!cert) {
    *err = "tls: failed to find any PEM data in certificate input";
    return false;
  }
  BIO* kb = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  // No pass phrase is ever asked for: without this callback OpenSSL would
  // prompt on the terminal for an encrypted key.
  pem_password_cb* no_pass_phrase = [](char*, int, int, void*) { return 0; };
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, no_pass_phrase, nullptr);
  BIO_free(kb);
  // Failed reads leave entries in the thread's OpenSSL error queue, where a later TLS call could
  // take them for its own.
  ERR_clear_error();
  bool ok = true;
  // A BEGIN marker tells a damaged or encrypted key from a file that is no PEM at all.
  if (!key) {
    *err = key_pem.find("-----BEGIN") != std::string::npos ? "tls: failed to parse private key"
                                                           : "tls: failed to find any PEM data in key input";
    ok = false;
  } else if (X509_check_private_key(cert, key) != 1) {
    *err = "tls: private key does not match public key";
    ok = false;
  }
  ERR_clear_error();
  // Freeing a null key is allowed, so the path without a key ends here too.
  EVP_PKEY_free(key);
  X509_free(cert);
  return ok;
}

}  // namespace tarvex::util::net
