// Collects every log line while it lives (a glog sink); lines may come from
// any thread.
#pragma once

#include <glog/logging.h>

#include <mutex>
#include <string>

namespace tarvex::testing {

class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    std::lock_guard<std::mutex> l(mu_);
    text_.append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace tarvex::testing

// The name its first callers spell.
namespace tarvex::util::misc::testing {
using ::tarvex::testing::LogCapture;
}  // namespace tarvex::util::misc::testing
