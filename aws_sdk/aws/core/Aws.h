#pragma once

#include <string>

namespace Aws {

namespace Utils {
namespace Logging {
enum class LogLevel { Off = 0, Fatal, Error, Warn, Info, Debug, Trace };
}
}  // namespace Utils

struct LoggingOptions {
  Utils::Logging::LogLevel logLevel = Utils::Logging::LogLevel::Off;
  std::string defaultLogPrefix = "aws_sdk_";
};

struct SDKOptions {
  LoggingOptions loggingOptions;
};

// Process-wide set-up (libcurl, libxml2) and tear-down; calls may nest.
void InitAPI(const SDKOptions& options);
void ShutdownAPI(const SDKOptions& options);

}  // namespace Aws
