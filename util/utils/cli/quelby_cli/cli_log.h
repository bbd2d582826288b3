// Log lines of the creator's CLI packages: the leveled logger, or a sink
// that a test installs in its place.
#ifndef UTIL_UTILS_CLI_QUELBY_CLI_CLI_LOG_H_
#define UTIL_UTILS_CLI_QUELBY_CLI_CLI_LOG_H_

#include <functional>
#include <source_location>
#include <string>

namespace util::utils::cli::quelby_cli {

enum class LogSeverity { kVerbose, kInfo, kWarning, kError };

void LogInfo(const std::string& line, std::source_location loc = std::source_location::current());
void LogWarning(const std::string& line,
                std::source_location loc = std::source_location::current());
void LogError(const std::string& line, std::source_location loc = std::source_location::current());
// An info line written only at verbosity `level` or more.
void VLog(int level, const std::string& line,
          std::source_location loc = std::source_location::current());

// Replaces the logger; an empty function restores it. The sink sees every
// line, verbose ones with their level whatever the verbosity.
using LogSink = std::function<void(LogSeverity severity, int level, const std::string& line)>;
void SetLogSink(LogSink sink);

}  // namespace util::utils::cli::quelby_cli

#endif  // UTIL_UTILS_CLI_QUELBY_CLI_CLI_LOG_H_
