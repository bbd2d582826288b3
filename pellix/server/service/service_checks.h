// Questions to a running cluster service about itself: its health page, its
// flag page, its initialisation page and its control script's "status"
// output; and the window during which a watched service may stay unhealthy.
// The catalogue entry's operations of the same names call these with the
// entry's name, port and script.
#ifndef PELLIX_SERVER_SERVICE_SERVICE_CHECKS_H_
#define PELLIX_SERVER_SERVICE_SERVICE_CHECKS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"

namespace pellix::server::service {

using util::errors::Error;
using util::errors::Result;
using TimePoint = std::chrono::system_clock::time_point;

// The clock and the sleep of the checks; tests put fake ones in.
struct ChecksClock {
  std::function<TimePoint()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
};
ChecksClock& CheckClock();
// Puts the real clock and sleep back.
void ResetCheckClock();

// The initialisation wait's limits.
inline constexpr std::chrono::seconds kInitWaitLongest{120};
inline constexpr std::chrono::seconds kInitWaitProgressLogPeriod{60};
inline constexpr std::chrono::seconds kInitWaitPollPeriod{5};
inline constexpr std::chrono::seconds kInitWaitResponseHeaderTimeout{10};
inline constexpr std::chrono::seconds kInitWaitConnectTimeout{1};

// The health-check time-out of a service, from service_healthz_timeout_secs_map.
int64_t GetHealthzTimeoutSec(const std::string& serviceName);
// Any answer of http://ip:port/healthz means healthy.
Error CheckServiceHealthz(const std::string& serviceName, const std::string& ip, int32_t port);
// Whether the service's flag page shows --flagname=true.
std::pair<bool, Error> IsBooleanGflagSetToTrue(const std::string& serviceName, int32_t port,
                                               const std::string& flagname, const std::string& ip);

// deadline becomes now plus the threshold.
void ExtendHealthzDeadline(const std::string& serviceName, int64_t unhealthyTimeThresholdSecs, TimePoint* deadline);
// Whether now is later than the deadline (a deadline never set has passed).
bool HasHealthzDeadlineElapsed(const std::string& serviceName, TimePoint deadline);

// Polls /initializedz of each address until no more than maxUninitialized
// addresses remain; gives up after kInitWaitLongest.
bool defaultWaitForInitFunc(const std::string& serviceNameStr, int32_t port, const std::vector<std::string>& ips,
                            int64_t maxUninitialized);
// defaultWaitForInitFunc on 127.0.0.1 alone, none allowed to stay.
bool waitForLocalhostInitFunc(const std::string& serviceNameStr, int32_t port, const std::vector<std::string>& ips,
                              int64_t maxUninitialized);

// Runs the control script with "status" under service_status_timeout_secs
// and returns the process ids it printed, ascending.
Result<std::vector<int64_t>> ServiceStatus(const std::string& serviceName, const std::string& scriptPath);
// The process ids in a control script's status output, ascending.
std::vector<int64_t> ParseStatusPids(const std::string& output);

}  // namespace pellix::server::service

#endif  // PELLIX_SERVER_SERVICE_SERVICE_CHECKS_H_
