#include "util/utils/cli/quelby_cli/cli_log.h"

#include <cstdio>

namespace util::utils::cli::quelby_cli {

namespace {

LogSink& Sink() {
  static LogSink* sink = new LogSink;
  return *sink;
}

void Emit(LogSeverity severity, int level, const std::string& line) {
  if (Sink()) {
    Sink()(severity, level, line);
    return;
  }
  if (severity == LogSeverity::kVerbose) return;
  static const char kLetters[] = "VIWE";
  std::fprintf(stderr, "%c %s\n", kLetters[static_cast<int>(severity)], line.c_str());
}

}  // namespace

void LogInfo(const std::string& line) { Emit(LogSeverity::kInfo, 0, line); }
void LogWarning(const std::string& line) { Emit(LogSeverity::kWarning, 0, line); }
void LogError(const std::string& line) { Emit(LogSeverity::kError, 0, line); }
void VLog(int level, const std::string& line) { Emit(LogSeverity::kVerbose, level, line); }

void SetLogSink(LogSink sink) { Sink() = std::move(sink); }

}  // namespace util::utils::cli::quelby_cli
