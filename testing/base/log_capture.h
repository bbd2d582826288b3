// Collects every log line while it lives (a glog sink), or those of at
// least `min_severity`; lines may come from any thread.
#pragma once

#include <glog/logging.h>

#include <mutex>
#include <string>

namespace tarvex::testing {

class LogCapture : public google::LogSink {
 public:
  explicit LogCapture(google::LogSeverity min_severity = google::GLOG_INFO) : min_severity_(min_severity) {
    google::AddLogSink(this);
  }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    if (severity < min_severity_) return;
    std::lock_guard<std::mutex> l(mu_);
    text_.append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  const google::LogSeverity min_severity_;
  std::mutex mu_;
  std::string text_;
};

}  // namespace tarvex::testing

// The name its first callers spell.
namespace tarvex::util::misc::testing {
using ::tarvex::testing::LogCapture;
}  // namespace tarvex::util::misc::testing
