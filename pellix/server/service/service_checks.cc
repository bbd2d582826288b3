#include "pellix/server/service/service_checks.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "pellix/server/service/service.h"
#include "util/goflag/flag_table.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/http_util.h"
#include "util/utils/net_util.h"

namespace pellix::server::service {
namespace {

using util::utils::HttpClient;
using util::utils::HttpRequest;

// The operands in their text form, joined by single blanks, with a newline.
std::string Joinln(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out += ' ';
    out += p;
    first = false;
  }
  return out + "\n";
}

std::string ListText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

// The client of the health and flag pages: bounded by the service's
// health-check time-out, or through the local SOCKS5 proxy when service
// identity is on.
std::shared_ptr<HttpClient> HealthzClient(const std::string& serviceName, int64_t timeoutSecs, bool verboseLog) {
  if (util::utils::UseSocksProxy() && util::utils::IsServiceIdentityEnabled()) {
    static const int port = tarvex::configs::NodeConfigProto().socks_grpc_proxy_port();
    if (verboseLog) {
      glog::V(1).Info("Socks Proxy client creation on port ", port);
    } else {
      glog::Info("Socks Proxy client creation on port ", port);
    }
    auto c = util::utils::Socks5TimeoutClient("localhost", port,
                                              std::chrono::seconds(util::utils::SocksProxyConnectionTimeoutSeconds()));
    if (c) return c;
  }
  auto c = std::make_shared<HttpClient>();
  c->timeout = std::chrono::seconds(timeoutSecs);
  return c;
}

}  // namespace

ChecksClock& CheckClock() {
  static ChecksClock clock = [] {
    ChecksClock c;
    c.now = [] { return std::chrono::system_clock::now(); };
    c.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    return c;
  }();
  return clock;
}

void ResetCheckClock() {
  CheckClock().now = [] { return std::chrono::system_clock::now(); };
  CheckClock().sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

int64_t GetHealthzTimeoutSec(const std::string& serviceName) {
  RegisterServiceFlags();
  const std::string& text = goflag::MustVar<std::string>("service_healthz_timeout_secs_map");
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  bool ok = j.is_object();
  if (ok) {
    for (const auto& [k, v] : j.items()) {
      if (!v.is_number_integer()) ok = false;
    }
  }
  if (!ok) {
    glog::Error("Failed to parse gflag: ", text);
    return 5;
  }
  if (auto it = j.find(serviceName); it != j.end()) return it->get<int64_t>();
  if (auto it = j.find("default"); it != j.end()) return it->get<int64_t>();
  return 5;
}

Error CheckServiceHealthz(const std::string& serviceName, const std::string& ip, int32_t port) {
  int64_t timeoutSecs = GetHealthzTimeoutSec(serviceName);
  auto client = HealthzClient(serviceName, timeoutSecs, true);
  std::string url = util::utils::FormatUrl("http://%s:%d/healthz", util::utils::CanonicalizeIp(ip), port);
  HttpRequest req;
  req.url = url;
  auto [resp, err] = client->Do(req);
  if (err) {
    return Error::New(Joinln({"Service", serviceName, "is unhealthy. No health response from", url, "within",
                              std::to_string(timeoutSecs)}));
  }
  return Error();
}

std::pair<bool, Error> IsBooleanGflagSetToTrue(const std::string& serviceName, int32_t port,
                                               const std::string& flagname, const std::string& ip) {
  if (flagname.empty()) return {false, Error::New("Input param for flag cannot be empty.")};
  int64_t timeoutSecs = GetHealthzTimeoutSec(serviceName);
  auto client = HealthzClient(serviceName, timeoutSecs, false);
  std::string url = util::utils::FormatUrl("http://%s:%d/flagz", util::utils::CanonicalizeIp(ip), port);
  HttpRequest req;
  req.url = url;
  auto [resp, err] = client->Do(req);
  if (err) {
    return {false, Error::New(Joinln({"Service", serviceName, "is unhealthy. No flagz response from", url, "within",
                                      std::to_string(timeoutSecs), "Error: ", err.Message()}))};
  }
  if (resp.status_code == 200) {
    if (resp.read_failed) return {false, Error::New(resp.read_error)};
    return {resp.body.find("--" + flagname + "=true") != std::string::npos, Error()};
  }
  return {false, Error::New(Joinln({"Invalid http response code", std::to_string(resp.status_code),
                                    " for flagz from service", serviceName}))};
}

namespace {
// Go's text of a point in time, to the second, in UTC.
std::string TimeText(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000 UTC", &tm);
  return buf;
}
}  // namespace

void ExtendHealthzDeadline(const std::string& serviceName, int64_t unhealthyTimeThresholdSecs, TimePoint* deadline) {
  *deadline = CheckClock().now() + std::chrono::seconds(unhealthyTimeThresholdSecs);
  glog::V(2).Info("Health Deadline for  " + serviceName + " :  " + TimeText(*deadline));
}

bool HasHealthzDeadlineElapsed(const std::string& serviceName, TimePoint deadline) {
  glog::V(2).Info("Health deadline for  " + serviceName + " :  " + TimeText(deadline));
  return CheckClock().now() > deadline;
}

bool defaultWaitForInitFunc(const std::string& serviceNameStr, int32_t port, const std::vector<std::string>& ips,
                            int64_t maxUninitialized) {
  auto& clock = CheckClock();
  const TimePoint start = clock.now();
  HttpClient client;
  client.proxy_func = util::utils::SocksProxyDecider;
  client.connect_timeout = kInitWaitConnectTimeout;
  client.response_header_timeout = kInitWaitResponseHeaderTimeout;

  std::vector<std::string> remaining = ips;
  TimePoint lastLog;
  bool logged = false;
  while (clock.now() - start < kInitWaitLongest && static_cast<int64_t>(remaining.size()) > maxUninitialized) {
    std::string msg;
    for (size_t i = remaining.size(); i-- > 0;) {
      const std::string ip = remaining[i];
      std::string url = "http://" + util::utils::PrepareIpForUrlFormatting(ip) + ":" + std::to_string(port) +
                        "/initializedz";
      HttpRequest req;
      req.url = url;
      auto [resp, err] = client.Do(req);
      if (err) {
        msg = Joinln({msg, "Error checking initialization for", serviceNameStr, ":", err.Message()});
      } else if (resp.status_code == 200) {
        glog::V(2).Info("Service " + serviceNameStr + " is initialized on " + ip);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (resp.status_code == 404) {
        glog::V(2).Info("Service " + serviceNameStr + " on " + ip + " does not have the handler for " + url);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        msg = Joinln({msg, "Initialization status for", serviceNameStr, "on", ip, "is",
                      std::to_string(resp.status_code)});
      }
    }
    TimePoint now = clock.now();
    if (!logged || now - lastLog >= kInitWaitProgressLogPeriod) {
      glog::Info(serviceNameStr + " is initialized on " + std::to_string(ips.size() - remaining.size()) + " of " +
                 std::to_string(ips.size()) + " IPs. " + msg);
      lastLog = now;
      logged = true;
    }
    clock.sleep(kInitWaitPollPeriod);
  }
  if (clock.now() - start < kInitWaitLongest) return true;
  glog::Info("Waited " + goflag::FormatDuration(kInitWaitLongest) + " for service " + serviceNameStr +
             " to initialize on remaining IPs: " + ListText(remaining));
  return false;
}

bool waitForLocalhostInitFunc(const std::string& serviceNameStr, int32_t port, const std::vector<std::string>&,
                              int64_t) {
  return defaultWaitForInitFunc(serviceNameStr, port, {"127.0.0.1"}, 0);
}

namespace {
// A decimal integer with an optional sign, nothing else.
bool ParseDecimal(const std::string& s, int64_t* out) {
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '-') return false;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *out);
  return ec == std::errc() && end == digits.data() + digits.size();
}
}  // namespace

std::vector<int64_t> ParseStatusPids(const std::string& output) {
  std::vector<int64_t> pids;
  size_t pos = 0;
  while (pos <= output.size()) {
    size_t nl = output.find('\n', pos);
    std::string line = output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? output.size() + 1 : nl + 1;
    size_t p = 0;
    while (p <= line.size()) {
      size_t sp = line.find(' ', p);
      std::string piece = line.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
      p = sp == std::string::npos ? line.size() + 1 : sp + 1;
      auto b = piece.find_first_not_of(" \t\r\n\v\f");
      if (b == std::string::npos) continue;
      piece = piece.substr(b, piece.find_last_not_of(" \t\r\n\v\f") - b + 1);
      int64_t v = 0;
      if (!ParseDecimal(piece, &v)) {
        glog::V(2).Info("Invalid process ID " + piece + " returned.");
        break;
      }
      pids.push_back(v);
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

Result<std::vector<int64_t>> ServiceStatus(const std::string& serviceName, const std::string& scriptPath) {
  RegisterServiceFlags();
  auto [out, err] = util::utils::ExUtils().TimedExecute(goflag::MustVar<int64_t>("service_status_timeout_secs"),
                                                        scriptPath, {"status"});
  if (err) return {{}, err};
  glog::V(2).Info(serviceName + " status: " + out);
  return {ParseStatusPids(out), Error()};
}



// The catalogue entry's forms.
Error Service::CheckHealthz(const std::string& ip) const { return CheckServiceHealthz(NameText(), ip, Port); }

std::pair<bool, Error> Service::IsBooleanGflagSetToTrue(const std::string& flagname, const std::string& ip) const {
  return pellix::server::service::IsBooleanGflagSetToTrue(NameText(), Port, flagname, ip);
}

void Service::ExtendHealthzDeadline() {
  TimePoint deadline{};
  pellix::server::service::ExtendHealthzDeadline(NameText(), UnhealthyTimeThresholdSecs, &deadline);
  HealthzDeadline = deadline;
}

bool Service::HasHealthzDeadlineElapsed() const {
  return pellix::server::service::HasHealthzDeadlineElapsed(NameText(), HealthzDeadline.value_or(TimePoint{}));
}

std::pair<std::vector<int64_t>, Error> Service::Status() const {
  const std::string& dir = Services().KScriptsDir.empty() ? Files().scripts_dir : Services().KScriptsDir;
  return ServiceStatus(NameText(), dir + "/" + ScriptName);
}

}  // namespace pellix::server::service
