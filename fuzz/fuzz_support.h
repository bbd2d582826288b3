// Helpers shared by the fuzz targets: a quiet standard error while the code
// under test logs, and a command runner that answers from the fuzz input.
// One thread only (libFuzzer runs inputs one after another).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Sends standard error to /dev/null while alive, unless FUZZ_SHOW_LOGS is
// set (to see the logs of one input: FUZZ_SHOW_LOGS=1 ./x_fuzz input). A
// sanitizer report comes after the scope ends or names the saved input.
class QuietStderr {
 public:
  QuietStderr() {
    // An exception that escapes the code under test names itself first.
    static const bool hooked = [] {
      std::set_terminate([] {
        try {
          if (auto e = std::current_exception()) std::rethrow_exception(e);
        } catch (const std::exception& e) {
          Say(std::string("uncaught exception: ") + e.what());
        } catch (...) {
          Say("uncaught exception");
        }
        std::abort();
      });
      return true;
    }();
    (void)hooked;
    static const bool show = std::getenv("FUZZ_SHOW_LOGS") != nullptr;
    if (show) return;
    static const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = ::dup(2);
    if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, 2);
    Saved() = saved_;
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    Saved() = -1;
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  // Writes a line to the real standard error (a finding's reason).
  static void Say(const std::string& line) {
    const int fd = Saved() >= 0 ? Saved() : 2;
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) return;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  static int& Saved() {
    static int fd = -1;
    return fd;
  }
  int saved_ = -1;
};

// The input cut at NUL bytes: the outputs of successive tool runs.
inline std::vector<std::string> Pieces(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find('\0', start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace fuzz
