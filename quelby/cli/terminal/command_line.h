// The shell's one-line editor on the full-screen terminal: the text being
// typed, the cursor, the prompt and its row; keys, history walk, Tab
// completion, secure values shown as asterisks; and the screen it prints
// command output on (wrapping lines, scrolling, the pager, y/n questions).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quelby/cli/terminal/history.h"
#include "quelby/cli/terminal/terminal.h"
#include "util/errors/error.h"

namespace quelby::cli::terminal {

using util::errors::Error;

// Line text to (replacement text, suggestions).
using CompletionHandler = std::function<std::pair<std::string, std::vector<std::string>>(const std::string&)>;

inline constexpr char kPagerFooter[] =
    "Spacebar/Ctrl-F to page down, Ctrl-B to page up. Arrow Up/Down to scroll. Press 'q' to quit.";
inline constexpr char kPagerEndFooter[] = "End of output. Press 'q' to quit.";

class CommandLine {
 public:
  std::string text;
  int64_t lineVoffset = 0;        // columns of the line hidden at the left
  int64_t cursorBytesOffset = 0;  // byte offset of the cursor in text
  int64_t cursorVOffset = 0;      // column of the cursor in the line
  int64_t cursorRuneOffset = 0;   // characters before the cursor
  int64_t width = 0, height = 0;
  uint16_t fg = ColorDefault, bg = ColorDefault;
  History* CmdsHistory = nullptr;
  int64_t CmdPromptYIndex = 0;
  CompletionHandler AutoCompletionHandler;
  std::string prompt;
  std::shared_ptr<Terminal> term;

  // Editing, in place.
  void MoveCursorTo(int64_t boffset);
  void MoveCursorOneRuneBackward();
  void MoveCursorOneRuneForward();
  void MoveCursorToBeginningOfTheLine() { MoveCursorTo(0); }
  void MoveCursorToEndOfTheLine() { MoveCursorTo(static_cast<int64_t>(text.size())); }
  void MoveCursorOneWordBackward();
  void MoveCursorOneWordForward();
  void DeleteRuneBackward();
  void DeleteRuneForward();
  void DeleteTheRestOfTheLine();
  void DeleteTheEntireLine();
  void DeleteTheLastWord();
  void InsertRune(char32_t r);
  // The character at / before the cursor and its size in bytes (0 at the end
  // / start).
  std::pair<char32_t, int> RuneUnderCursor() const;
  std::pair<char32_t, int> RuneBeforeCursor() const;
  int64_t CursorX() const { return cursorVOffset - lineVoffset; }
  void AdjustVOffset(int64_t availableWidth);
  void DrawCommandLine(int64_t startX, int64_t startY, int64_t availableWidth);
  void refreshTerminalSize();
  // Masks the values of secure parameters in text with one "*" per byte and
  // returns the unmasked line. Words are taken as Tokenize splits them.
  std::string hideSecureParameters(const std::set<std::string>& secureMap);
  // Handles one key event; true with *accepted set when it ends the read.
  bool HandleKey(const Event& ev, const std::set<std::string>& secureMap, std::string* accepted);
  // Reads one line: the accepted line, unmasked ("exit" for Ctrl-C, Ctrl-D
  // and Esc), or the terminal's error.
  util::errors::Result<std::string> ReadLine(const std::set<std::string>& secureMap, bool hideSecure);

  // Screen output. None of these keeps changes to the record's fields;
  // those that move the prompt return its new row.
  void PrintLine(int64_t x, int64_t y, uint16_t fg, uint16_t bg, const std::string& text) const;
  int64_t PrintLineOnScreen(int64_t xx, int64_t yy, const std::string& text) const;
  int64_t NumberOfLinesNeededForOutput(const std::vector<std::string>& lines) const;
  int64_t PrintLines(int64_t startX, int64_t startY, const std::vector<std::string>& lines) const;
  int64_t PrintPage(int64_t startX, int64_t startY, const std::vector<std::string>& lines) const;
  int64_t handlePagination(int64_t startX, int64_t startY, int64_t windowStart, int64_t windowEnd,
                           const std::vector<std::string>& rows) const;
  int64_t RedrawAll() const;
  int64_t ClearScreen() const;
  void scroll(int64_t promptLineIndex) const;
  bool PromptForConfirmation(const std::string& action) const;
  bool PromptForDisclaimerAcceptance(const std::string& disclaimer) const;
  void ScrollScreenByLines(int64_t numLines, int64_t width, int64_t height) const;
  void Fill(int64_t x, int64_t y, int64_t w, int64_t h, const Cell& cell) const;
  // Draws one line on the row below the prompt, over what stood there (a
  // progress line that changes in place).
  void PrintLineBelowPrompt(const std::string& text) const;

 private:
  void SetText(std::string t);
  void Recalc();
  // The rows that PrintLineOnScreen fills for each line, as texts.
  std::vector<std::string> SplitIntoRows(int64_t startX, const std::vector<std::string>& lines) const;
  int64_t PrintRows(int64_t startX, int64_t startY, const std::vector<std::string>& rows) const;
  void PrintFooter(int64_t startX, const char* footer) const;
  bool Ask(const std::string& question) const;
  int64_t PromptWidth() const;
};

// Starts the terminal, prints the header (paged when it is as high as the
// screen) and draws the prompt; the terminal's error when it cannot start.
util::errors::Result<std::shared_ptr<CommandLine>> InitCommandLine(const std::string& prompt,
                                                                   const std::string& header, History* history,
                                                                   std::shared_ptr<Terminal> term);
// Gives the terminal back; calling it again does nothing.
void ShutdownCommandLine(CommandLine* cl);
Error StartTerminalScreen(Terminal* term);
void ShutdownTerminalScreen(Terminal* term);

// The width of the command line's screen; 79 without one.
int64_t GetWidth(const CommandLine* cl);

// (column offset, character count) of text up to boffset: a tab advances to
// the next multiple of 4, other characters by their display width.
std::pair<int64_t, int64_t> CalcVOffsetCOffset(const std::string& text, int64_t boffset);
// Removes the bytes [from, to) in place.
void ByteSliceRemove(std::string* text, int64_t from, int64_t to);
int64_t GetLastWordOffset(const std::string& text);
int64_t GetNextWordOffset(const std::string& text);

// A cell buffer of exactly width * height cells: the same buffer when it
// fits, else the old cells copied into a blank one (its last cells when it
// was larger, from the start when smaller).
std::vector<Cell> MaybeCopyOldScreenBufferInNewScreenBuffer(const std::vector<Cell>& cells, int64_t width,
                                                            int64_t height);

}  // namespace quelby::cli::terminal
