// Log lines of the creator's CLI packages. A small seam over the logger:
// lines go to the installed sink (standard error by default).
#ifndef UTIL_UTILS_CLI_QUELBY_CLI_CLI_LOG_H_
#define UTIL_UTILS_CLI_QUELBY_CLI_CLI_LOG_H_

#include <functional>
#include <string>

namespace util::utils::cli::quelby_cli {

enum class LogSeverity { kVerbose, kInfo, kWarning, kError };

void LogInfo(const std::string& line);
void LogWarning(const std::string& line);
void LogError(const std::string& line);
void VLog(int level, const std::string& line);

// Replaces where lines go; an empty function restores the default.
// The sink sees every line, verbose ones with their level.
using LogSink = std::function<void(LogSeverity severity, int level, const std::string& line)>;
void SetLogSink(LogSink sink);

}  // namespace util::utils::cli::quelby_cli

#endif  // UTIL_UTILS_CLI_QUELBY_CLI_CLI_LOG_H_
