#include "util/utils/http_util.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/cluster_config.h"
#include "util/utils/file_util.h"
#include "util/utils/net_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/panic.h"

#include <nlohmann/json.hpp>

namespace util::utils {
namespace {

struct HttpFlags {
  bool* use_socks_proxy;
  bool* socks_redirect_in_test_mode;
  int64_t* socks_proxy_connection_timeout_seconds;
};

constexpr goflag::FlagDef kHttpFlags[] = {
    {"use_socks_proxy", goflag::FlagType::kBool, "true", "Use socks proxy for communication."},
    {"socks_redirect_in_test_mode", goflag::FlagType::kBool, "false",
     "Skip nodeip check for socks proxy redirect in test mode"},
    {"socks_proxy_connection_timeout_seconds", goflag::FlagType::kInt, "30", "Socks proxy connection timeout."},
    {"curl_post_using_file", goflag::FlagType::kBool, "true", "If true, curl post uses a file. Default is true."},
    {"curl_http_connection_timeout_seconds", goflag::FlagType::kInt, "5",
     "Http connection timeout when using curl comand."},
};

// The flags this file reads, made on first use.
HttpFlags& Flags() {
  static HttpFlags* f = [] {
    goflag::RegisterFlagTable(kHttpFlags);
    auto* x = new HttpFlags;
    x->use_socks_proxy = &goflag::MustVar<bool>("use_socks_proxy");
    x->socks_redirect_in_test_mode = &goflag::MustVar<bool>("socks_redirect_in_test_mode");
    x->socks_proxy_connection_timeout_seconds = &goflag::MustVar<int64_t>("socks_proxy_connection_timeout_seconds");
    return x;
  }();
  return *f;
}

const bool kRegistered = (RegisterHttpFlags(), true);

// The node's SOCKS proxy port, as the node configuration declares it.
int SocksPort() {
  static const int port = tarvex::configs::NodeConfigProto().socks_grpc_proxy_port();
  return port;
}

void CurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t WriteBody(char* p, size_t size, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, size * n);
  return size * n;
}

// Where the header lines go; done once the blank line after them came.
struct HeaderSink {
  HttpResponse* resp;
  bool done = false;
};

size_t WriteHeader(char* p, size_t size, size_t n, void* ud) {
  auto* sink = static_cast<HeaderSink*>(ud);
  HttpResponse* resp = sink->resp;
  std::string line(p, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  sink->done = line.empty();
  if (line.rfind("HTTP/", 0) == 0) {
    resp->headers.clear();
    auto sp = line.find(' ');
    resp->status = sp == std::string::npos ? "" : line.substr(sp + 1);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    resp->headers.emplace_back(line.substr(0, colon), v);
  }
  return size * n;
}

std::string OpName(const std::string& method) {
  std::string m = method;
  for (size_t i = 0; i < m.size(); ++i) m[i] = i == 0 ? std::toupper(m[i]) : std::tolower(m[i]);
  return m;
}

const char* ReasonPhrase(int64_t code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

// Host part of a URL ("host:port" or "[v6]:port").
std::string UrlHostPart(const std::string& url) {
  auto scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string hp = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  auto at = hp.rfind('@');
  if (at != std::string::npos) hp = hp.substr(at + 1);
  return hp;
}

Result<std::pair<std::string, std::string>> SplitHostPort(const std::string& hp) {
  auto missing = [&] { return Error::New("address " + hp + ": missing port in address"); };
  if (!hp.empty() && hp[0] == '[') {
    auto close = hp.find(']');
    if (close == std::string::npos) return {{}, Error::New("address " + hp + ": missing ']' in address")};
    if (close + 1 >= hp.size() || hp[close + 1] != ':') return {{}, missing()};
    return {{hp.substr(1, close - 1), hp.substr(close + 2)}, Error()};
  }
  auto colon = hp.rfind(':');
  if (colon == std::string::npos) return {{}, missing()};
  if (hp.find(':') != colon) return {{}, Error::New("address " + hp + ": too many colons in address")};
  return {{hp.substr(0, colon), hp.substr(colon + 1)}, Error()};
}

}  // namespace

void RegisterHttpFlags() { goflag::RegisterFlagTable(kHttpFlags); }
bool UseSocksProxy() { return *Flags().use_socks_proxy; }
int SocksProxyConnectionTimeoutSeconds() { return goflag::SaturatedInt(*Flags().socks_proxy_connection_timeout_seconds); }

HttpBaseError ConvertNetErrToBaseErr(const util::errors::Error& err) {
  if (!err) Panic("err is nil");
  HttpBaseError e(err.Message());
  e.timedout_ = true;
  for (util::errors::Error x = err; x; x = x.Unwrap()) {
    if (const UrlError* u = x.As<UrlError>()) {
      e.timeout_error_ = u->timeout;
      e.connection_error_ = !u->timeout;
      e.message_ = u->op + " \"" + u->url + "\": " + u->inner;
      break;
    }
  }
  return e;
}

HttpBaseError StatusError(int64_t code, const std::string& status, const std::string& body) {
  HttpBaseError e("[" + status + "] " + body);
  e.http_status_code_ = code;
  e.body_ = body;
  return e;
}

Result<HttpResponse> HttpClient::Do(const HttpRequest& req) const {
  CurlInit();
  std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
  HttpResponse resp;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::optional<std::string> px = proxy;
  if (proxy_func) {
    auto [chosen, perr] = proxy_func(&req);
    if (perr) {
      UrlError u{OpName(req.method), req.url, perr.Message(), false};
      return {resp, util::errors::Error::WithValue(u.op + " \"" + u.url + "\": " + u.inner, u)};
    }
    if (chosen) px = chosen;
  }
  curl_easy_setopt(c.get(), CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, req.method.c_str());
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &resp.body);
  curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, WriteHeader);
  HeaderSink sink{&resp};
  curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &sink);
  // Ends the call when the headers have not all come within the limit.
  struct HeaderWait {
    HeaderSink* sink;
    std::chrono::steady_clock::time_point end;
    bool expired = false;
  } wait{&sink, std::chrono::steady_clock::now() + response_header_timeout};
  if (response_header_timeout.count() > 0) {
    curl_xferinfo_callback cb = [](void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
      auto* w = static_cast<HeaderWait*>(ud);
      if (w->sink->done || std::chrono::steady_clock::now() < w->end) return 0;
      w->expired = true;
      return 1;
    };
    curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, cb);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &wait);
    curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(c.get(), CURLOPT_PROXY, px ? px->c_str() : "");
  if (!px) curl_easy_setopt(c.get(), CURLOPT_NOPROXY, "*");
  if (connect_timeout.count() > 0) curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, long(connect_timeout.count()));
  if (timeout.count() > 0) curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, long(timeout.count()));
  if (!ca_file.empty()) curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca_file.c_str());
  if (insecure_skip_verify) {
    curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
  }
  struct curl_slist* hdrs = nullptr;
  for (const auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
  hdrs = curl_slist_append(hdrs, "Expect:");
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, hdrs);
  CURLcode rc = curl_easy_perform(c.get());
  curl_slist_free_all(hdrs);
  long code = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &code);
  if (rc != CURLE_OK && wait.expired) {
    UrlError u{OpName(req.method), req.url, "net/http: timeout awaiting response headers", true};
    return {HttpResponse(), util::errors::Error::WithValue(u.op + " \"" + u.url + "\": " + u.inner, u)};
  }
  if (rc != CURLE_OK) {
    std::string inner = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (code > 0 && (rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE || rc == CURLE_OPERATION_TIMEDOUT)) {
      // The reply started; its body could not be read to the end.
      resp.status_code = code;
      resp.read_failed = true;
      resp.read_error = inner;
      return {resp, Error()};
    }
    UrlError u{OpName(req.method), req.url, inner, rc == CURLE_OPERATION_TIMEDOUT};
    return {resp, util::errors::Error::WithValue(u.op + " \"" + u.url + "\": " + u.inner, u)};
  }
  resp.status_code = code;
  if (resp.status.empty() || resp.status.find(' ') == std::string::npos)
    resp.status = std::to_string(code) + " " + ReasonPhrase(code);
  return {resp, Error()};
}

DialFunc TimeoutDialer(std::chrono::milliseconds limit) {
  return [limit](const std::string& network, const std::string& address) -> Result<int> {
    auto [hp, err] = SplitHostPort(address);
    if (err) return {-1, Error::New("dial " + network + " " + address + ": " + err.Message())};
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = network == "tcp4" ? AF_INET : network == "tcp6" ? AF_INET6 : AF_UNSPEC;
    if (int g = ::getaddrinfo(hp.first.c_str(), hp.second.c_str(), &hints, &res); g != 0)
      return {-1, Error::New("dial " + network + " " + address + ": lookup " + hp.first + ": " + gai_strerror(g))};
    std::string last = "no address";
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
      int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
      if (fd < 0) continue;
      int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
      if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int pr = ::poll(&p, 1, static_cast<int>(limit.count() > 0 ? limit.count() : -1));
        if (pr == 0) {
          ::close(fd);
          last = "i/o timeout";
          continue;
        }
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        r = soerr == 0 ? 0 : -1;
        errno = soerr;
      }
      if (r == 0) {
        ::freeaddrinfo(res);
        int fl = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        return {fd, Error()};
      }
      last = std::string("connect: ") + std::strerror(errno);
      ::close(fd);
    }
    ::freeaddrinfo(res);
    return {-1, Error::New("dial " + network + " " + address + ": " + last)};
  };
}

std::shared_ptr<HttpClient> Socks5TimeoutClient(const std::string& proxyHost, int proxyPort,
                                                std::chrono::milliseconds timeout) {
  if (proxyHost.empty() || proxyPort <= 0 || proxyPort > 65535) return nullptr;
  auto c = std::make_shared<HttpClient>();
  c->connect_timeout = timeout;
  c->proxy = "socks5://" + PrepareIpForUrlFormatting(proxyHost) + ":" + std::to_string(proxyPort);
  return c;
}

bool SocksRedirectNeeded(const std::string* url) {
  if (!url) {
    glog::Error("URL is null in SocksRedirectNeeded");
    return false;
  }
  std::string hp = UrlHostPart(*url);
  glog::V(2).Info("Host : " + hp);
  auto [split, err] = SplitHostPort(hp);
  if (err) {
    glog::Error("Unable to split host/port: " + err.Message() + " in host " + hp);
    return false;
  }
  const std::string& host = split.first;
  if (host == "127.0.0.1" || host == "localhost" || host == "::1" || !ParseIP(host)) return false;
  if (*Flags().socks_redirect_in_test_mode) return true;
  auto [cfg, cerr] = ParseCachedClusterConfigFromDataZentorDir();
  if (cerr) {
    glog::Error("Unable to get cluster config: " + cerr.Message());
    return false;
  }
  auto [id, ierr] = ReadNodeId();
  if (ierr) {
    glog::Error("Unable to read node Id from cluster config proto: " + ierr.Message());
    return false;
  }
  glog::V(2).Info("Node Id : ", id);
  for (const auto& n : cfg->node_vec()) {
    if (n.id() == id) {
      glog::V(2).Info("Socks returning false");
      continue;
    }
    if (n.ip().empty()) continue;
    auto ip = ParseIP(n.ip());
    if (ip && host == ip->String()) {
      glog::V(2).Info("Socks returning true");
      return true;
    }
  }
  return false;
}

Result<std::optional<std::string>> SocksProxyDecider(const HttpRequest* req) {
  if (!req) {
    glog::Error("Request is null in SomeProxy");
    return {std::nullopt, Error()};
  }
  if (!SocksRedirectNeeded(&req->url) || !*Flags().use_socks_proxy || !IsServiceIdentityEnabled())
    return {std::nullopt, Error()};
  std::string proxy = "socks5://" + PrepareIpForUrlFormatting("localhost") + ":" + std::to_string(SocksPort());
  glog::Info("Redirecting to Socks addr : " + proxy + " for url : " + req->url);
  return {proxy, Error()};
}

std::pair<std::string, HttpBaseError> ParseResponseBytes(const HttpResponse* resp, std::optional<bool> allowNoContent) {
  if (!resp) Panic("Response cannot be nil");
  if (resp->read_failed) {
    glog::Infof("Error while reading body of response: %s", resp->read_error);
    return {"", ConvertNetErrToBaseErr(Error::New(resp->read_error))};
  }
  if (resp->status_code == 200 || resp->status_code == 202) return {resp->body, HttpBaseError()};
  if (resp->status_code == 204 && allowNoContent.value_or(false)) return {"", HttpBaseError()};
  return {"", StatusError(resp->status_code, resp->status, resp->body)};
}

HttpBaseError MakeHttpJsonDoCall(const HttpClient* client, HttpRequest* req,
                                 const std::function<util::errors::Error(const std::string&)>* unmarshal) {
  if (!req) return HttpBaseError("Nil request parameter passed as the parameter");
  if (!client)
    return HttpBaseError("Nil client argument passed for the " + req->method + " request to the URL " + req->url);
  if (!unmarshal || !*unmarshal)
    return HttpBaseError("Nil result argument passed for the " + req->method + " request to the URL " + req->url);
  req->headers.emplace_back("Accept", "application/json");
  auto [resp, err] = client->Do(*req);
  if (err) return ConvertNetErrToBaseErr(err);
  auto [body, perr] = ParseResponseBytes(&resp);
  if (perr) return perr;
  if (util::errors::Error derr = (*unmarshal)(body))
    return HttpBaseError("Unmarshaling error for the " + req->method + " request to the URL " + req->url + ": " +
                         derr.Message());
  return HttpBaseError();
}

bool IsServiceIdentityEnabled() {
  const std::string& path = Paths().service_identity_file;
  if (!RegularFileExists(path)) {
    glog::V(1).Info("Could not find JSON file." + path);
    return false;
  }
  auto [data, err] = ReadFile(path);
  nlohmann::json j;
  if (!err) j = nlohmann::json::parse(data, nullptr, false);
  if (err || j.is_discarded() || !j.is_object() ||
      (j.contains("globalEnabled") && !j["globalEnabled"].is_boolean())) {
    glog::Warning("Unable to read from service identity file ", err ? err.Message() : "invalid JSON");
    glog::Info("Error encountered but enabling service identity (Secure by default).");
    return true;
  }
  return j.value("globalEnabled", false);
}

}  // namespace util::utils
