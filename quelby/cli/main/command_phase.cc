#include "quelby/cli/main/command_phase.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "glog/glog.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/main/terminal_io.h"
#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/terminal/ncurses_terminal.h"
#include "quelby/cli/terminal/stop_signals.h"
#include "quelby/cli/utils/print_help_utils.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace quelby::cli::main {
namespace {

constexpr size_t kMaxShellLine = 65536;

bool IsHelpWordAnyCase(const std::string& w) {
  std::string l = w;
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return commands::IsHelpWord(l);
}

enum class LineRead { kLine, kLastLine, kEnd, kTooLong };

// One shell line as a line scanner gives it: a last line without a line feed
// counts; an over-long line, a read error, the end of input or SIGTERM/SIGHUP
// ends the shell.
LineRead ReadShellLine(std::string* line) {
  line->clear();
  for (;;) {
    if (terminal::StopRequested()) return LineRead::kEnd;
    char c;
    ssize_t n = terminal::ReadUnlessStopped(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 && !line->empty() ? LineRead::kLastLine : LineRead::kEnd;
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return LineRead::kLine;
    }
    line->push_back(c);
    if (line->size() >= kMaxShellLine) return LineRead::kTooLong;
  }
}

// SIGINT while a shell command runs cancels that command; at the prompt it
// does nothing. Set by the signal task, read by any thread.
struct ShellInterrupts {
  std::atomic<bool> running{false};
  std::atomic<bool> requested{false};
};
ShellInterrupts interrupts;

void OnInterrupt() {
  if (interrupts.running.load()) interrupts.requested.store(true);
}

// One shell command with Ctrl-C as its interrupt (on the full-screen
// terminal too); whatever was asked to stop has stopped when it ends.
class InterruptibleCommand {
 public:
  explicit InterruptibleCommand(terminal::Terminal* term) : term_(term) {
    interrupts.requested.store(false);
    interrupts.running.store(true);
    if (term_) term_->SetInterruptKey(true);
  }
  ~InterruptibleCommand() {
    if (term_) term_->SetInterruptKey(false);
    interrupts.running.store(false);
    interrupts.requested.store(false);
  }
  InterruptibleCommand(const InterruptibleCommand&) = delete;
  InterruptibleCommand& operator=(const InterruptibleCommand&) = delete;

 private:
  terminal::Terminal* term_;
};

int64_t NowMsecs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Phase {
  const CommandPhaseContext& pc;
  std::unique_ptr<context::ClientContext> ctx;
  std::set<std::string> secure;

  explicit Phase(const CommandPhaseContext& c) : pc(c) {
    context::EntityMap entities = commands::RegisterAllCommands();
    ctx = std::make_unique<context::ClientContext>();
    ctx->QuelbyService = pc.service;
    DispatchTables tables = BuildDispatchTables(entities, pc.words.empty() ? nullptr : &pc.words);
    ctx->EntitiesNameAliasMap = std::move(tables.entity_aliases);
    ctx->OpsNameAliasMap = std::move(tables.op_aliases);
    secure = std::move(tables.secure);
    // Names alone mask their values after any words (see hideSecureParameters),
    // the password flags' among them, for one misplaced after the command.
    secure.insert(tables.secure_names.begin(), tables.secure_names.end());
    secure.insert({"password", "new-password", "confirm-password"});
    ctx->SupportedEntities = std::move(entities);
    ctx->PrintFormat = pc.output;
    utils::SetShouldPrintHelpFunc(commands::ShouldPrintHelp);
  }

  int OneShot() {
    std::vector<std::string> words = pc.words;
    for (size_t i = 0; i < words.size(); ++i) {
      if (IsHelpWordAnyCase(words[i])) return HelpMode(words);
      if (i < 2) continue;
      if (secure.count(words[0] + " " + words[1] + " " + words[i])) {
        // A bare secure parameter: asked without echo at a terminal, else
        // one line of standard input, so scripts keep it off the command line.
        std::string value, err;
        bool terminal = ::isatty(0);
        bool ok = terminal ? ReadPassword(record::GoSprintf(" %s: ", {words[i]}), &value, &err)
                           : ReadSecretLine(&value, &err);
        if (!ok) {
          Print(record::GoSprintf("Error: %s\n", {err}));
          return 1;
        }
        if (terminal) Print("\n");
        words[i] = words[i] + "=" + value;
      }
    }
    if (terminal::StopRequested()) return 1;
    // SIGTERM/SIGHUP ends the command's exchanges and waits.
    ctx->Cancelled = ShellCommandCancelled;
    int code;
    {
      InterruptibleCommand running(nullptr);
      code = commands::RunCommand(ctx.get(), words);
    }
    std::string masked = context::hideSecureParameters(words, secure);
    if (pc.history) pc.history->AddHistory(masked);
    if (pc.server == "127.0.0.1") sendCommandToSyslog(pc.username, pc.domain, masked);
    // A question the stop answered "no" is no success either.
    return terminal::StopRequested() ? 1 : code;
  }

  // 0 once the help is printed (also after an unknown word's error), 1 when
  // it could not be written.
  int HelpMode(const std::vector<std::string>& words) {
    utils::OutputLost = false;
    if (!words.empty() && words.back() == "show-hidden") {
      std::vector<std::string> rest(words.begin(), words.end() - 1);
      commands::PrintCommandHelp(rest, ctx->EntitiesNameAliasMap, ctx->SupportedEntities, ctx->OpsNameAliasMap,
                                 pc.output, true, nullptr);
    } else {
      commands::PrintCommandHelp(words, ctx->EntitiesNameAliasMap, ctx->SupportedEntities, ctx->OpsNameAliasMap,
                                 pc.output, false, nullptr);
    }
    return utils::OutputLost ? 1 : 0;
  }

  void RunShellLine(const std::string& user, const std::string& line) {
    std::vector<std::string> words = util::utils::Tokenize(line);
    {
      InterruptibleCommand running(ctx->CmdLine ? ctx->CmdLine->term.get() : nullptr);
      commands::RunCommand(ctx.get(), words);
    }
    if (!words.empty()) sendCommandToSyslog(user, pc.domain, context::hideSecureParameters(words, secure));
  }

  // The full-screen shell; the line-based one when the terminal cannot start.
  // From here on SIGINT cancels the running command instead of ending the
  // process: a shell ends only by its own exit words or keys and the end of
  // its input.
  int Shell(const std::string& user, const std::string& prompt) {
    util::utils::SetInterruptHandler(OnInterrupt);
    ctx->Cancelled = ShellCommandCancelled;
    auto [cl, err] = terminal::InitCommandLine(prompt, pc.header, pc.history,
                                               std::make_shared<terminal::NcursesTerminal>());
    if (!cl) return FallbackShell(user, prompt);
    if (pc.add_cleanup) pc.add_cleanup([cl = cl] { terminal::ShutdownCommandLine(cl.get()); });
    ctx->CmdLine = cl.get();
    ctx->IsInteractiveMode = true;
    const context::ClientContext* c = ctx.get();
    cl->AutoCompletionHandler = [c](const std::string& line) { return c->GetSuggestionsFor(line); };
    for (;;) {
      auto [line, rerr] = cl->ReadLine(secure, ctx->HideSecure);
      if (rerr) {
        // The terminal is gone: give it back before saying why.
        terminal::ShutdownCommandLine(cl.get());
        Print("Error: " + rerr.Message() + "\n");
        return 1;
      }
      if (util::utils::TrimSpace(line) == "clear") {
        cl->CmdPromptYIndex = cl->ClearScreen();
        continue;
      }
      if (line == "exit" || line == "quit") return 0;
      RunShellLine(user, line);
      // Anything else written to the terminal meanwhile (a log line on
      // standard error) is painted over.
      cl->term->Invalidate();
      cl->CmdPromptYIndex = cl->RedrawAll();
    }
  }

  // The line-based shell: reads lines until "exit", "quit" or the end of input.
  // It is a shell too: commands that confirm ask, and read the answer as the
  // next line of the same input (its end answers no).
  int FallbackShell(const std::string& user, const std::string& prompt) {
    ctx->IsInteractiveMode = true;
    Print("Tarvex Command Line Interface.\nVersion: 1.0\n"
          "This command line tool helps to run any cluster management operations.\n");
    for (;;) {
      // Output nobody can read any more (a closed pipe, a full device) ends
      // the shell as a failure rather than running the rest of its input.
      if (!Print(prompt)) return 1;
      std::string line;
      LineRead r = ReadShellLine(&line);
      if (r == LineRead::kEnd) break;
      if (r == LineRead::kTooLong) {
        // The rest of a script is not run: that is no success.
        Print(record::GoSprintf("\nError: an input line of %d bytes or more: it and the rest of the input are not run.\n",
                                {static_cast<int>(kMaxShellLine)}));
        Print("Exiting Tarvex CLI Shell.\n");
        return 1;
      }
      std::string t = util::utils::TrimSpace(line);
      if (t == "exit" || t == "quit") break;
      RunShellLine(user, t);
      if (r == LineRead::kLastLine || terminal::StopRequested()) break;
    }
    Print("Exiting Tarvex CLI Shell.\n");
    return terminal::StopRequested() ? 1 : 0;
  }
};

}  // namespace

bool ShellCommandCancelled() {
  return interrupts.requested.load() || (interrupts.running.load() && terminal::StopRequested());
}

std::string AuditRecord(const std::string& user, const std::string& domain, int64_t msecs,
                        const std::string& masked) {
  return "User: " + user + " Domain: " + domain + " Timestamp: " + std::to_string(msecs) + " Command: " + masked;
}

void sendCommandToSyslog(const std::string& user, const std::string& domain, const std::string& masked) {
  const char* env = std::getenv("QUELBY_CLI_SYSLOG_SOCKET");
  std::string path = env && *env ? env : "/dev/log";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    glog::Error("Error in instantiating syslog writer");
    return;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = -1;
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    glog::Error("Error in instantiating syslog writer");
    return;
  }
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string msg = record::GoSprintf("<%d>%s %s[%d]: %s\n",
                                      {14, stamp, "cli_audit", static_cast<int>(::getpid()),
                                       AuditRecord(user, domain, NowMsecs(), masked)});
  (void)::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
  ::close(fd);
}

DispatchTables BuildDispatchTables(const context::EntityMap& entities, const std::vector<std::string>* words) {
  DispatchTables t;
  for (const auto& [key, e] : entities)
    e.Ops.VisitSecureParams([&](const char*, const char*, const char* param) { t.secure_names.insert(param); });
  if (words == nullptr) {
    t.entity_aliases = commands::GenerateEntitiesAliasesMap(entities);
    t.op_aliases = commands::GenerateOpsAliasesMap(entities);
    t.secure = commands::GenerateSecureParameterMap(entities);
    return t;
  }
  if (words->empty()) return t;
  // As in the full maps, a later entity's name overwrites an earlier one's.
  const std::string& w0 = (*words)[0];
  for (const auto& [key, e] : entities)
    if (e.Name == w0 || (!e.ShortName.empty() && e.ShortName == w0)) t.entity_aliases[w0] = key;
  if (words->size() < 2) return t;
  const std::string& w1 = (*words)[1];
  for (const auto& [en, e] : entities) {
    e.Ops.VisitNames([&](const char* key, const char* name, const char* shortName) {
      if (w1 == name || (*shortName && w1 == shortName)) t.op_aliases[w1] = key;
    });
    if (e.Name != w0 && (e.ShortName.empty() || e.ShortName != w0)) continue;
    e.Ops.VisitSecureParams([&](const char* opName, const char* opShortName, const char* param) {
      if (w1 == opName || (*opShortName && w1 == opShortName)) t.secure.insert(w0 + " " + w1 + " " + param);
    });
  }
  return t;
}

int RunCommandPhase(const CommandPhaseContext& ctx) {
  Phase phase(ctx);
  if (!ctx.words.empty()) return phase.OneShot();
  std::string user = ctx.username;
  if (ctx.session_user && ctx.session_user->User && ctx.session_user->User->UserParameters.Username)
    user = *ctx.session_user->User->UserParameters.Username;
  return phase.Shell(user, user + "@" + ctx.server + "> ");
}

}  // namespace quelby::cli::main
