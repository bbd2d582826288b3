#include "quelby/cli/main/command_phase.h"

#include <errno.h>
#include <unistd.h>

#include "glog/glog.h"
#include "quelby/cli/main/terminal_io.h"
#include "quelby/server/utils/errors.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::main {
namespace {

constexpr size_t kMaxShellLine = 65536;

bool IsHelpWord(const std::string& w) {
  std::string l = w;
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::string("help").compare(0, l.size(), l) == 0;
}

void PrintError(const CommandPhaseContext& ctx, const std::string& message) {
  if (ctx.output == "json" || ctx.output == "prettyjson") {
    std::string json = record::ToJsonString(
        server::utils::MakeCommandError(message, server::utils::ErrorCode::kAppError));
    Print((ctx.output == "prettyjson" ? record::IndentJson(json) : json) + "\n");
  } else {
    Print(message);
  }
}

enum class LineRead { kLine, kLastLine, kEnd };

// One shell line as a line scanner gives it: a last line without a line feed
// counts; an over-long line, a read error or the end of input ends the shell.
LineRead ReadShellLine(std::string* line) {
  line->clear();
  for (;;) {
    char c;
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 && !line->empty() ? LineRead::kLastLine : LineRead::kEnd;
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return LineRead::kLine;
    }
    line->push_back(c);
    if (line->size() >= kMaxShellLine) return LineRead::kEnd;
  }
}

// The fallback shell: reads lines until "exit", "quit" or the end of input.
int FallbackShell(const CommandPhaseContext& ctx, const std::string& prompt) {
  Print("Tarvex Command Line Interface.\nVersion: 1.0\n"
        "This command line tool helps to run any cluster management operations.\n");
  for (;;) {
    Print(prompt);
    std::string line;
    LineRead r = ReadShellLine(&line);
    if (r == LineRead::kEnd) break;
    std::string t = util::utils::TrimSpace(line);
    if (t == "exit" || t == "quit") break;
    RunCommand(ctx, util::utils::Tokenize(t));
    if (r == LineRead::kLastLine) break;
  }
  Print("Exiting Tarvex CLI Shell.\n");
  return 0;
}

}  // namespace

int RunCommand(const CommandPhaseContext& ctx, const std::vector<std::string>& words) {
  if (words.empty()) return 0;
  PrintError(ctx, glog::Sprintf("Unsupported entity command: %q, Try \"help\".\n", words[0]));
  return 1;
}

int RunCommandPhase(const CommandPhaseContext& ctx) {
  const auto& words = ctx.words;
  if (!words.empty()) {
    for (const auto& w : words) {
      if (IsHelpWord(w)) return 0;  // help mode: nothing is registered to print
    }
    int code = RunCommand(ctx, words);
    std::string masked;
    for (size_t i = 0; i < words.size(); ++i) masked += (i ? " " : "") + words[i];
    if (ctx.history) ctx.history->AddHistory(masked);
    return code;
  }
  std::string user = ctx.username;
  if (ctx.session_user && ctx.session_user->User && ctx.session_user->User->UserParameters.Username)
    user = *ctx.session_user->User->UserParameters.Username;
  return FallbackShell(ctx, user + "@" + ctx.server + "> ");
}

}  // namespace quelby::cli::main
