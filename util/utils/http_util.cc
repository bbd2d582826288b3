#include "util/utils/http_util.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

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
      e.message_ = u->op + " " + u->url + ": " + u->inner;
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

tarvex::util::net::HttpClientOptions HttpClient::NetOptions() const {
  tarvex::util::net::HttpClientOptions o;
  o.skip_verify_cert = insecure_skip_verify;
  o.ca_file = ca_file;
  o.connect_timeout = connect_timeout;
  o.response_header_timeout = response_header_timeout;
  return o;
}

Result<HttpResponse> HttpClient::Do(const HttpRequest& req) const {
  auto url_error = [&](const std::string& inner, bool timeout) {
    UrlError u{OpName(req.method), req.url, inner, timeout};
    return Result<HttpResponse>{HttpResponse(), Error::WithValue(u.op + " \"" + u.url + "\": " + u.inner, u)};
  };
  tarvex::util::net::HttpRequest r;
  r.method = req.method;
  r.url = req.url;
  r.headers = req.headers;
  if (!req.body.empty()) r.body = req.body;
  r.timeout = timeout;
  r.proxy = proxy;
  if (proxy_func) {
    auto [chosen, perr] = proxy_func(&req);
    if (perr) return url_error(perr.Message(), false);
    if (chosen) r.proxy = chosen;
  }
  // A client per call: calls run side by side and share no connection or
  // cookie, as before.
  tarvex::util::net::HttpClient one(NetOptions());
  tarvex::util::net::HttpResponse got;
  tarvex::util::net::HttpFailure failure;
  if (!one.Do(r, &got, &failure)) return url_error(failure.detail, failure.timeout);
  HttpResponse resp;
  resp.status_code = got.status_code;
  resp.status = std::move(got.status);
  for (auto& [name, values] : got.headers)
    for (auto& v : values) resp.headers.emplace_back(name, std::move(v));
  resp.body = std::move(got.body);
  resp.read_failed = !got.read_error.empty();
  resp.read_error = std::move(got.read_error);
  if (resp.status.empty() || resp.status.find(' ') == std::string::npos)
    resp.status = std::to_string(resp.status_code) + " " + ReasonPhrase(resp.status_code);
  return {std::move(resp), Error()};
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
        // A signal cuts the wait short; wait again for what is left of it.
        const auto end = std::chrono::steady_clock::now() + limit;
        int pr;
        for (;;) {
          int wait_ms = -1;
          if (limit.count() > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
          }
          pollfd p{fd, POLLOUT, 0};
          pr = ::poll(&p, 1, wait_ms);
          if (pr >= 0 || errno != EINTR) break;
        }
        if (pr <= 0) {
          last = pr == 0 ? "i/o timeout" : std::string("connect: ") + std::strerror(errno);
          ::close(fd);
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
  glog::V(2).Infoln("Host : ", hp);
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
    glog::Errorln("Unable to get cluster config: ", cerr.Message());
    return false;
  }
  auto [id, ierr] = ReadNodeId();
  if (ierr) {
    glog::Errorln("Unable to read node Id from cluster config proto: ", ierr.Message());
    return false;
  }
  glog::V(2).Infoln("Node Id : ", id);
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
  glog::Infoln("Redirecting to Socks addr : ", proxy, " for url : ", req->url);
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
