/*
 * Sends one HTTP request with a libcurl easy handle of its own and waits for the reply.
 * MakeRequest loads the body into memory, sets the options and runs the transfer, during which
 * libcurl calls OnRead, OnHeader and OnWrite with a shared Transfer. Failures are not thrown: they
 * come back as status 0 with a text, which the caller has to check first.
 */
#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "aws/core/client/ClientConfiguration.h"
#include "aws/core/http/HttpClient.h"
#include "aws/core/utils/StringUtils.h"

namespace Aws {
namespace Http {

namespace {

// State of one transfer, living on the stack of MakeRequest. The two pointers stay first because
// they are initialized by position.
struct Transfer {
  HttpResponse* response;
  const std::string* upload;
  size_t upload_pos = 0;
  int64_t max_body = 0;  // 0: no cap
  bool too_large = false;
};

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  // Tested before appending, so the body does not grow past the cap: with a cap of 100 and 90
  // bytes held, a block of 20 is refused. libcurl takes the short count as a write error, and
  // too_large keeps the real reason.
  if (t->max_body > 0 &&
      static_cast<int64_t>(t->response->body.size() + size * n) > t->max_body) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->response->body.append(data, size * n);
  return size * n;
}

// Hands out the body in pieces of at most the offered size. Once all is sent it returns 0, which
// libcurl reads as the end.
size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  const size_t left = t->upload->size() - t->upload_pos;
  const size_t len = std::min(left, size * n);
  std::memcpy(buf, t->upload->data() + t->upload_pos, len);
  t->upload_pos += len;
  return len;
}

// Called for each header line, the status line included. Names are stored in lower case for later
// lookups, and a repeated header keeps its last value. The blank closing line has no colon and is
// skipped.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  HttpResponse* r = static_cast<Transfer*>(user)->response;
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    r->headers.clear();  // a new response (after 100-continue or a redirect)
    return size * n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    r->headers[Utils::StringUtils::ToLower(Utils::StringUtils::Trim(line.substr(0, colon)))] =
        Utils::StringUtils::Trim(line.substr(colon + 1));
  }
  return size * n;
}

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(const Client::ClientConfiguration& c) : config_(c) {}

  HttpResponse MakeRequest(const HttpRequest& request) const override {
    HttpResponse response;
    // A new handle per call leaves no state between requests, so this const method can run in
    // several threads.
    CURL* curl = curl_easy_init();
    if (!curl) {
      response.transport_error = "curl_easy_init failed";
      return response;
    }
    std::string body = request.GetBody();
    if (const auto& s = request.GetBodyStream()) {
      std::ostringstream buf;
      // Reads from the stream's current position to its end; the full size is needed below.
      buf << s->rdbuf();
      body = buf.str();
    }
    Transfer t{&response, &body};
    t.max_body = config_.maxResponseBytes;
    const std::string url = request.GetUri().GetURIString();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Without this, libcurl may use signals for timeouts, which is unfit for a program with
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, config_.connectTimeoutMs);
    if (config_.httpRequestTimeoutMs > 0) {
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, config_.httpRequestTimeoutMs);
    }
    if (config_.requestTimeoutMs > 0) {
      // No progress for that long ends the transfer.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // The option takes whole seconds, so the value is rounded up: 1500 ms becomes 2 seconds.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, (config_.requestTimeoutMs + 999) / 1000));
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, config_.verifySSL ? 1L : 0L);
    // 2 demands that the certificate matches the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, config_.verifySSL ? 2L : 0L);
    if (!config_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, config_.caFile.c_str());
    if (!config_.caPath.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, config_.caPath.c_str());
    std::string proxy, proxy_auth;
    if (!config_.proxyHost.empty()) {
      proxy = std::string(SchemeName(config_.proxyScheme)) + "://" + config_.proxyHost;
      if (config_.proxyPort) proxy += ":" + std::to_string(config_.proxyPort);
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
      if (!config_.proxyUserName.empty() && !config_.proxyPassword.empty()) {
        proxy_auth = config_.proxyUserName + ":" + config_.proxyPassword;
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, proxy_auth.c_str());
      }
    } else {
      curl_easy_setopt(curl, CURLOPT_PROXY, "");  // none, also not from the environment
    }
    struct curl_slist* headers = nullptr;
    bool has_type = false;
    for (const auto& [k, v] : request.GetHeaders()) {
      if (k == "content-type") has_type = true;
      headers = curl_slist_append(headers, (k + ": " + v).c_str());
    }
    // A name without a value removes a header libcurl would add itself; this one would make it
    // wait for a 100-continue before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    if (!has_type) headers = curl_slist_append(headers, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    switch (request.GetMethod()) {
      case HttpMethod::HTTP_GET:
        break;
      case HttpMethod::HTTP_HEAD:
        // A HEAD reply may announce a length but has no body; this keeps libcurl from waiting for
        // one.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        break;
      default:
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, HttpMethodName(request.GetMethod()));
        // Upload mode implies PUT, and the custom method above replaces that word. An empty body
        // is announced with size 0.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &t);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
        break;
    }
    // Blocks until the transfer ends. Everything the options point to, such as t, body and the
    // header list, has to live until then.
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      response.status = static_cast<int>(code);
    } else {
      response.status = 0;
      response.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
      response.transport_error =
          t.too_large ? "The response body exceeds the limit of " +
                            std::to_string(config_.maxResponseBytes) + " bytes"
                      : std::string(curl_easy_strerror(rc));
      // Drops what arrived before the failure, so a partial reply is not taken for a whole one.
      response.body.clear();
      response.headers.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
  }

 private:
  Client::ClientConfiguration config_;
};

}  // namespace

std::shared_ptr<HttpClient> CreateCurlHttpClient(const Client::ClientConfiguration& config) {
  // Runs once, even when several threads create clients, so the transport also works if InitAPI
  // was not called.
  static const bool init = [] { return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }();
  (void)init;
  return std::make_shared<CurlHttpClient>(config);
}

}  // namespace Http
}  // namespace Aws
