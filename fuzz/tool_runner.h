// A command runner for the fuzz targets of the node library's tool parsers:
// the k-th run gets the k-th piece of the input (pieces cut at NUL bytes,
// taken round); a piece that starts with \x01 fails with exit status 1.
// Installed as the process-wide runner while alive; one thread only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "util/errors/error.h"
#include "util/utils/exec_util.h"
#include "util/utils/setup.h"

namespace fuzz {

class ToolRunner : public util::utils::ExecuteUtilServicer {
 public:
  using Args = util::utils::Args;
  template <class T>
  using Result = util::errors::Result<T>;

  explicit ToolRunner(std::string_view text) : pieces_(Pieces(text)) {
    previous_ = util::utils::SetExUtilsForTest(this);
  }
  ~ToolRunner() override { util::utils::SetExUtilsForTest(previous_); }
  ToolRunner(const ToolRunner&) = delete;
  ToolRunner& operator=(const ToolRunner&) = delete;

  Result<std::string> Execute(const std::string&, const Args&) override { return Next(); }
  Result<std::string> SudoExecute(const std::string&, const Args&) override { return Next(); }
  std::string SudoExecuteOrPanic(const std::string&, const Args&) override { return Next().first; }
  Result<std::string> SudoTimedExecute(int64_t, const std::string&, const Args&) override { return Next(); }
  Result<std::string> TimedExecute(int64_t, const std::string&, const Args&) override { return Next(); }
  std::tuple<std::string, std::string, util::errors::Error> ExecutePipedCommands(
      const std::vector<util::utils::PipedCommand>&) override {
    auto [out, err] = Next();
    return {out, "", err};
  }

 private:
  Result<std::string> Next() {
    const std::string& piece = pieces_[calls_++ % pieces_.size()];
    if (!piece.empty() && piece[0] == '\x01') return {piece.substr(1), util::errors::Error::New("exit status 1")};
    return {piece, util::errors::Error()};
  }

  std::vector<std::string> pieces_;
  size_t calls_ = 0;
  util::utils::ExecuteUtilServicer* previous_ = nullptr;
};

// A fatal error the reader documents for a case its callers cannot do
// without (a tool that keeps failing, no disk at all): any other one is a
// finding.
inline void ExpectFatal(const util::utils::FatalError& e, const char* prefix) {
  if (std::string(e.what()).rfind(prefix, 0) == 0) return;
  QuietStderr::Say(std::string("unexpected fatal error: ") + e.what());
  std::abort();
}

// A new empty directory /tmp/<name>.XXXXXX, removed when the process exits.
inline std::string ScratchDir(const char* name) {
  static std::vector<std::string>* dirs = [] {
    auto* v = new std::vector<std::string>;
    std::atexit([] {
      std::error_code ec;
      for (const auto& d : *dirs) std::filesystem::remove_all(d, ec);
    });
    return v;
  }();
  std::string path = std::string("/tmp/") + name + ".XXXXXX";
  if (!::mkdtemp(path.data())) std::abort();
  dirs->push_back(path);
  return path;
}

// The body of a tool-output target: the first byte picks the reader, the
// rest answers the tool runs while the logs are quiet.
inline int RunSelected(const uint8_t* data, size_t size, void (*run)(uint8_t which, const std::string& text)) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  QuietStderr quiet;
  ToolRunner runner(text);
  run(data[0], text);
  return 0;
}

}  // namespace fuzz
