#include "quelby/cli/terminal/command_line.h"

#include <algorithm>
#include <cctype>

#include "glog/glog.h"
#include "quelby/cli/utils/secure_params.h"
#include "quelby/cli/utils/table_utils/table_utils.h"
#include "util/utils/string_util.h"

namespace quelby::cli::terminal {
namespace {

using utils::table_utils::DecodeRune;
using utils::table_utils::RuneWidth;

// Columns a character takes when it starts at column col.
int64_t Advance(uint32_t r, int64_t col) {
  if (r == '\t') return (col / 4 + 1) * 4 - col;
  return RuneWidth(r);
}

// Byte offsets where the characters of text start.
std::vector<size_t> Starts(const std::string& text, size_t limit) {
  std::vector<size_t> out;
  for (size_t i = 0; i < limit && i < text.size();) {
    out.push_back(i);
    DecodeRune(text, &i);
  }
  return out;
}

std::pair<char32_t, int> RuneAt(const std::string& text, size_t off) {
  if (off >= text.size()) return {0, 0};
  size_t i = off;
  uint32_t r = DecodeRune(text, &i);
  return {r, static_cast<int>(i - off)};
}

}  // namespace

std::pair<int64_t, int64_t> CalcVOffsetCOffset(const std::string& text, int64_t boffset) {
  int64_t col = 0, count = 0;
  size_t end = static_cast<size_t>(std::clamp<int64_t>(boffset, 0, static_cast<int64_t>(text.size())));
  for (size_t i = 0; i < end;) {
    uint32_t r = DecodeRune(text, &i);
    col += Advance(r, col);
    ++count;
  }
  return {col, count};
}

void ByteSliceRemove(std::string* text, int64_t from, int64_t to) {
  text->erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

int64_t GetLastWordOffset(const std::string& text) {
  std::vector<size_t> starts = Starts(text, text.size());
  bool seen = false;
  for (size_t k = starts.size(); k-- > 0;) {
    auto [r, n] = RuneAt(text, starts[k]);
    if (util::utils::IsSpaceRune(r)) {
      if (seen) return static_cast<int64_t>(starts[k] + n);
    } else {
      seen = true;
    }
  }
  return 0;
}

int64_t GetNextWordOffset(const std::string& text) {
  bool passed = false;
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    uint32_t r = DecodeRune(text, &i);
    if (util::utils::IsSpaceRune(r)) passed = true;
    else if (passed) return static_cast<int64_t>(at);
  }
  return static_cast<int64_t>(text.size());
}

void CommandLine::Recalc() {
  cursorBytesOffset = std::clamp<int64_t>(cursorBytesOffset, 0, static_cast<int64_t>(text.size()));
  auto [v, c] = CalcVOffsetCOffset(text, cursorBytesOffset);
  cursorVOffset = v;
  cursorRuneOffset = c;
}

void CommandLine::SetText(std::string t) {
  text = std::move(t);
  cursorBytesOffset = static_cast<int64_t>(text.size());
  Recalc();
}

void CommandLine::MoveCursorTo(int64_t boffset) {
  cursorBytesOffset = boffset;
  Recalc();
}

void CommandLine::MoveCursorOneRuneBackward() {
  if (cursorBytesOffset == 0) return;
  MoveCursorTo(cursorBytesOffset - RuneBeforeCursor().second);
}

void CommandLine::MoveCursorOneRuneForward() {
  if (cursorBytesOffset >= static_cast<int64_t>(text.size())) return;
  MoveCursorTo(cursorBytesOffset + RuneUnderCursor().second);
}

void CommandLine::MoveCursorOneWordBackward() {
  if (cursorBytesOffset == 0) return;
  MoveCursorTo(GetLastWordOffset(text.substr(0, cursorBytesOffset)));
}

void CommandLine::MoveCursorOneWordForward() {
  if (cursorBytesOffset >= static_cast<int64_t>(text.size())) return;
  MoveCursorTo(cursorBytesOffset + GetNextWordOffset(text.substr(cursorBytesOffset)));
}

void CommandLine::DeleteRuneBackward() {
  if (cursorBytesOffset == 0) return;
  int n = RuneBeforeCursor().second;
  ByteSliceRemove(&text, cursorBytesOffset - n, cursorBytesOffset);
  MoveCursorTo(cursorBytesOffset - n);
}

void CommandLine::DeleteRuneForward() {
  if (cursorBytesOffset >= static_cast<int64_t>(text.size())) return;
  int n = RuneUnderCursor().second;
  ByteSliceRemove(&text, cursorBytesOffset, cursorBytesOffset + n);
  Recalc();
}

void CommandLine::DeleteTheRestOfTheLine() {
  text.resize(static_cast<size_t>(cursorBytesOffset));
  Recalc();
}

void CommandLine::DeleteTheEntireLine() {
  text.clear();
  cursorBytesOffset = cursorVOffset = cursorRuneOffset = 0;
}

void CommandLine::DeleteTheLastWord() {
  if (cursorBytesOffset == 0) return;
  int64_t w = GetLastWordOffset(text);
  text.resize(static_cast<size_t>(w));
  MoveCursorTo(w);
}

void CommandLine::InsertRune(char32_t r) {
  std::string enc;
  AppendUtf8(&enc, r);
  text.insert(static_cast<size_t>(cursorBytesOffset), enc);
  MoveCursorTo(cursorBytesOffset + static_cast<int64_t>(enc.size()));
}

std::pair<char32_t, int> CommandLine::RuneUnderCursor() const {
  return RuneAt(text, static_cast<size_t>(cursorBytesOffset));
}

std::pair<char32_t, int> CommandLine::RuneBeforeCursor() const {
  if (cursorBytesOffset <= 0) return {0, 0};
  std::vector<size_t> starts = Starts(text, static_cast<size_t>(cursorBytesOffset));
  size_t last = starts.back();
  auto [r, n] = RuneAt(text, last);
  return {r, static_cast<int>(cursorBytesOffset - static_cast<int64_t>(last))};
}

void CommandLine::AdjustVOffset(int64_t availableWidth) {
  int64_t w = availableWidth < 0 ? width - 1 : availableWidth;
  lineVoffset = std::max<int64_t>(0, cursorVOffset + 4 - w);
}

void CommandLine::DrawCommandLine(int64_t startX, int64_t startY, int64_t availableWidth) {
  AdjustVOffset(availableWidth);
  if (availableWidth <= 0) return;  // a prompt as wide as the screen leaves no room
  Fill(startX, startY, availableWidth, 1, Cell{U' ', 0, fg, bg});
  int64_t col = 0;
  int64_t last_x = -1;  // cell of the last character drawn
  for (size_t i = 0; i < text.size();) {
    uint32_t r = DecodeRune(text, &i);
    int64_t w = Advance(r, col);
    int64_t c = col - lineVoffset;
    col += w;
    if (w == 0) {
      if (last_x >= 0) term->AddCombining(static_cast<int>(last_x), static_cast<int>(startY), r);
      continue;
    }
    if (c + w > availableWidth) {
      int64_t x = startX + availableWidth - 1;
      // A wide character just before the arrow's cell would cover it.
      const Cell* before = term->At(static_cast<int>(x - 1), static_cast<int>(startY));
      if (x - 1 >= startX && before && RuneWidth(before->ch) == 2)
        term->SetCell(static_cast<int>(x - 1), static_cast<int>(startY), U' ', fg, bg);
      term->SetCell(static_cast<int>(x), static_cast<int>(startY), U'\u2192', fg, bg);
      break;
    }
    if (c < 0) {
      last_x = -1;
      continue;
    }
    if (r == '\t' || r < 32 || (r >= 127 && r < 160)) {
      last_x = -1;  // drawn as blanks
      continue;
    }
    term->SetCell(static_cast<int>(startX + c), static_cast<int>(startY), r, fg, bg);
    last_x = startX + c;
  }
  if (lineVoffset != 0) term->SetCell(static_cast<int>(startX), static_cast<int>(startY), U'\u2190', fg, bg);
}

void CommandLine::refreshTerminalSize() {
  term->Flush();
  term->Sync();
  width = term->Width();
  height = term->Height();
}

std::string CommandLine::hideSecureParameters(const std::set<std::string>& secureMap) {
  std::string line = text;
  auto spans = util::utils::TokenizeSpans(text);
  if (spans.size() < 3) return line;
  std::string entity = text.substr(spans[0].first, spans[0].second);
  std::string op = text.substr(spans[1].first, spans[1].second);
  for (size_t k = 2; k < spans.size(); ++k) {
    auto [off, len] = spans[k];
    std::string word = text.substr(off, len);
    size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    if (!utils::IsSecureParamName(secureMap, entity, op, word.substr(0, eq))) continue;
    for (size_t b = off + eq + 1; b < off + len; ++b) text[b] = '*';
  }
  return line;
}

bool CommandLine::HandleKey(const Event& ev, const std::set<std::string>& secureMap, std::string* accepted) {
  switch (ev.key) {
    case KeyCtrlA:
    case KeyHome: MoveCursorToBeginningOfTheLine(); break;
    case KeyCtrlE:
    case KeyEnd: MoveCursorToEndOfTheLine(); break;
    case KeyCtrlB: MoveCursorOneWordBackward(); break;
    case KeyCtrlF: MoveCursorOneWordForward(); break;
    case KeyArrowLeft: MoveCursorOneRuneBackward(); break;
    case KeyArrowRight: MoveCursorOneRuneForward(); break;
    case KeyBackspace:
    case KeyBackspace2: DeleteRuneBackward(); break;
    case KeyDelete: DeleteRuneForward(); break;
    case KeyCtrlK: DeleteTheRestOfTheLine(); break;
    case KeyCtrlU: DeleteTheEntireLine(); break;
    case KeyCtrlW: DeleteTheLastWord(); break;
    case KeySpace: InsertRune(U' '); break;
    case KeyArrowUp: SetText(CmdsHistory ? CmdsHistory->GetPrev() : ""); break;
    case KeyArrowDown: SetText(CmdsHistory ? CmdsHistory->GetNext() : ""); break;
    case KeyTab: {
      std::pair<std::string, std::vector<std::string>> got{text, {}};
      if (AutoCompletionHandler) got = AutoCompletionHandler(text);
      if (got.second.size() >= 2) {
        std::string joined;
        for (size_t k = 0; k < got.second.size(); ++k) joined += (k ? " " : "") + got.second[k];
        PrintPage(0, CmdPromptYIndex + 1, {joined});
      } else {
        Fill(0, CmdPromptYIndex + 1, width, height - (CmdPromptYIndex + 1), Cell{U' ', 0, fg, bg});
      }
      SetText(got.first);
      break;
    }
    case KeyEnter: {
      std::string command = hideSecureParameters(secureMap);
      if (CmdsHistory) CmdsHistory->AddHistory(text);
      DeleteTheEntireLine();
      *accepted = command;
      return true;
    }
    case KeyCtrlC:
    case KeyCtrlD:
    case KeyEsc: *accepted = "exit"; return true;
    case KeyNone:
      if (ev.ch != 0) InsertRune(ev.ch);
      break;
    default: break;
  }
  return false;
}

util::errors::Result<std::string> CommandLine::ReadLine(const std::set<std::string>& secureMap, bool hideSecure) {
  for (;;) {
    Event ev = term->PollEvent();
    if (ev.type == EventType::kError) return {"", Error::New(ev.error)};
    if (ev.type == EventType::kKey) {
      std::string accepted;
      if (HandleKey(ev, secureMap, &accepted)) return {accepted, Error()};
    } else if (ev.type == EventType::kResize) {
      refreshTerminalSize();
    }
    if (hideSecure) {
      std::string real = hideSecureParameters(secureMap);
      CmdPromptYIndex = RedrawAll();
      text = std::move(real);
    } else {
      CmdPromptYIndex = RedrawAll();
    }
  }
}

Error StartTerminalScreen(Terminal* term) { return term->Init(); }

void ShutdownTerminalScreen(Terminal* term) { term->Close(); }

util::errors::Result<std::shared_ptr<CommandLine>> InitCommandLine(const std::string& prompt,
                                                                   const std::string& header, History* history,
                                                                   std::shared_ptr<Terminal> term) {
  auto cl = std::make_shared<CommandLine>();
  cl->prompt = prompt;
  cl->term = std::move(term);
  if (Error err = StartTerminalScreen(cl->term.get())) {
    glog::Error("Unable to initialize the terminal info library. Some of the  advanced command line features, e.g. "
                "history, auto-completion, and pagination will not work.");
    return {nullptr, err};
  }
  cl->width = cl->term->Width();
  cl->height = cl->term->Height();
  cl->fg = cl->bg = ColorDefault;
  cl->CmdsHistory = history;
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = header.find('\n', start);
    lines.push_back(header.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  cl->CmdPromptYIndex = cl->PrintPage(0, 0, lines);
  cl->CmdPromptYIndex = cl->RedrawAll();
  return {cl, Error()};
}

void ShutdownCommandLine(CommandLine* cl) {
  if (cl && cl->term) ShutdownTerminalScreen(cl->term.get());
}

int64_t GetWidth(const CommandLine* cl) { return cl ? cl->width : 79; }

}  // namespace quelby::cli::terminal
