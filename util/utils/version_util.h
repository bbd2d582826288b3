// Software versions, current time, size units and memory.
#ifndef UTIL_UTILS_VERSION_UTIL_H_
#define UTIL_UTILS_VERSION_UTIL_H_

#include <chrono>
#include <cstdint>
#include <source_location>
#include <string>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

inline constexpr int64_t KKiBUnit = 1024;
inline constexpr int64_t KMiBUnit = KKiBUnit * 1024;
inline constexpr int64_t KGiBUnit = KMiBUnit * 1024;
inline constexpr int64_t KTiBUnit = KGiBUnit * 1024;
inline constexpr int64_t KPiBUnit = KTiBUnit * 1024;
inline constexpr int64_t KEiBUnit = KPiBUnit * 1024;

Result<std::string> GetSwPackageVersion(const std::string& fileName);
std::string GetSwVersionFromPackageUrl(const std::string& url);
// Comma-separated constraints (=, !=, >, <, >=, <=, ~>); an unparsable
// constraint text is an unrecoverable failure.
bool CheckSemVersionConstraints(const std::string& version, const std::string& constraints);
int64_t CurrentTimeInMillis();
// Logs "Spent <d> running <caller>" unless time tracking is disabled.
void TimeTrack(std::chrono::steady_clock::time_point start,
               std::source_location loc = std::source_location::current());
std::string ConvertBytesToHumanReadableUnits(const int64_t* bytes);
std::string ConvertBytesPerSecondToBandwidthString(const int64_t* bytesPerSecond);
Result<int64_t> GetTotalMemoryInKB();
Result<int64_t> GetTotalMemoryInGB();

void RegisterVersionFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_VERSION_UTIL_H_
