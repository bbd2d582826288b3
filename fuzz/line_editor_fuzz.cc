// The shell's line editor driven by key bytes as a terminal sends them:
// control characters, escape sequences for the cursor and paging keys,
// UTF-8 text (valid or not) and resizes, on an in-memory screen of the size
// the first two bytes give. Lines are read until the keys run out; each
// accepted line is printed (a long output goes through the pager, which
// reads keys too). Nothing may crash or loop.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/terminal/memory_terminal.h"

namespace t = quelby::cli::terminal;

namespace {

// The events of the bytes, as the terminal's key decoding gives them.
void Script(const uint8_t* p, size_t n, t::MemoryTerminal* term) {
  size_t i = 0;
  auto key = [&](uint16_t k) { term->PushKey(k); };
  while (i < n) {
    uint8_t c = p[i++];
    if (c == 0x1B && i + 1 < n && p[i] == '[') {
      uint8_t f = p[i + 1];
      i += 2;
      switch (f) {
        case 'A': key(t::KeyArrowUp); continue;
        case 'B': key(t::KeyArrowDown); continue;
        case 'C': key(t::KeyArrowRight); continue;
        case 'D': key(t::KeyArrowLeft); continue;
        case 'H': key(t::KeyHome); continue;
        case 'F': key(t::KeyEnd); continue;
        case '2': key(t::KeyInsert); continue;
        case '3': key(t::KeyDelete); continue;
        case '5': key(t::KeyPgup); continue;
        case '6': key(t::KeyPgdn); continue;
        default: key(t::KeyEsc); continue;
      }
    }
    if (c == 0xFF && i + 1 < n) {
      // A resize to 1-128 columns by 1-64 rows.
      term->ResizeTerminal(1 + p[i] % 128, 1 + p[i + 1] % 64);
      i += 2;
      continue;
    }
    if (c == 0xFE && i < n) {
      key(static_cast<uint16_t>(t::KeyF1 - p[i++] % 12));
      continue;
    }
    switch (c) {
      case 13:
      case 10: key(t::KeyEnter); continue;
      case 8: key(t::KeyBackspace); continue;
      case 27: key(t::KeyEsc); continue;
      case ' ': key(t::KeySpace); continue;
      case 127: key(t::KeyBackspace2); continue;
      default: break;
    }
    if (c < 32) {
      key(c);
      continue;
    }
    // UTF-8: a whole sequence is one character; a stray byte stands alone.
    char32_t r = c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more && i + more <= n) {
      char32_t v = c & (0x3F >> more);
      bool ok = true;
      for (int k = 0; k < more; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (p[i + k] & 0x3F);
      }
      if (ok) {
        r = v;
        i += more;
      }
    }
    term->Push(t::Event::Char(r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::QuietStderr quiet;
  auto term = std::make_shared<t::MemoryTerminal>(1 + data[0] % 128, 1 + data[1] % 64);
  Script(data + 2, size - 2, term.get());
  t::History history;
  history.lines = {"cluster status", "user create name=a password=s3cret", "\xe4\xb8\xad\xe6\x96\x87 x"};
  history.index = static_cast<int64_t>(history.lines.size());
  auto [cl, err] = t::InitCommandLine("quelby> ", "header line\nsecond", &history, term);
  if (err) return 0;
  cl->AutoCompletionHandler = [](const std::string& line) {
    return std::make_pair(line + "x", std::vector<std::string>{line, line + "a", "b"});
  };
  const std::set<std::string> secure = {"password", "secret"};
  for (int lines = 0; lines < 10000 && term->pending() > 0; ++lines) {
    auto [line, rerr] = cl->ReadLine(secure, lines % 2 == 0);
    if (rerr) break;
    history.AddHistory(line);
    if (line == "clear") {
      cl->CmdPromptYIndex = cl->ClearScreen();
      continue;
    }
    // Output as the shell prints it: paged, a progress line, a question.
    std::vector<std::string> out(line.size() % 3 == 0 ? 200 : 2, line);
    cl->CmdPromptYIndex = cl->PrintPage(0, cl->CmdPromptYIndex + 1, out);
    cl->PrintLineBelowPrompt(line);
    if (line.size() % 5 == 0) cl->PromptForConfirmation("destroy the cluster");
    cl->term->Invalidate();
    cl->CmdPromptYIndex = cl->RedrawAll();
  }
  t::ShutdownCommandLine(cl.get());
  return 0;
}
