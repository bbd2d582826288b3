#include "util/utils/cli/quelby_cli/cli_log.h"

#include "glog/glog.h"

namespace util::utils::cli::quelby_cli {

namespace {

LogSink& Sink() {
  static LogSink* sink = new LogSink;
  return *sink;
}

}  // namespace

void LogInfo(const std::string& line, std::source_location loc) {
  if (Sink()) return Sink()(LogSeverity::kInfo, 0, line);
  glog::Info(glog::FirstArg(line, loc));
}

void LogWarning(const std::string& line, std::source_location loc) {
  if (Sink()) return Sink()(LogSeverity::kWarning, 0, line);
  glog::Warning(glog::FirstArg(line, loc));
}

void LogError(const std::string& line, std::source_location loc) {
  if (Sink()) return Sink()(LogSeverity::kError, 0, line);
  glog::Error(glog::FirstArg(line, loc));
}

void VLog(int level, const std::string& line, std::source_location loc) {
  if (Sink()) return Sink()(LogSeverity::kVerbose, level, line);
  glog::VAt(level, glog::SourcePos::From(loc)).Info(line);
}

void SetLogSink(LogSink sink) { Sink() = std::move(sink); }

}  // namespace util::utils::cli::quelby_cli
