/*
 * Drives the process's own terminal through ncursesw: buffered cells are copied to the curses
 * window on a flush, and what curses reads comes back as editor events. Init must succeed first;
 * until then flushing and syncing do nothing and polling fails. Init also records the old mode and
 * the leave strings in a file-wide record, which both Close and the fatal-log hook use, and
 * whichever restores first clears its flag. A resize event only reports the new size; the cell
 * buffer follows at the next Sync.
 */
#include "quelby/cli/terminal/ncurses_terminal.h"

#ifndef _XOPEN_SOURCE_EXTENDED
// Must be defined before curses.h is included, or cchar_t, wget_wch and the other wide-character
// calls may not be declared.
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <errno.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glog/glog.h"
#include "quelby/cli/terminal/stop_signals.h"
#include "quelby/cli/utils/table_utils/table_utils.h"

namespace quelby::cli::terminal {
namespace {

using util::errors::Error;

// What the fatal path needs to give the terminal back without ncurses: the
// mode before start and the terminal's own strings to leave full-screen mode.
struct Saved {
  bool active = false;
  termios mode{};
  // Filled while the terminal starts, so the fatal path needs neither an allocation nor a terminfo
  // lookup.
  char leave[512] = {0};
};
Saved saved;

// Uses plain write and tcsetattr because curses may be in any state here. The flag is cleared
// first, so a second fatal call or a later Close does not restore again.
void RestoreForFatal() {
  if (!saved.active) return;
  saved.active = false;
  size_t n = std::strlen(saved.leave);
  if (n) (void)!::write(1, saved.leave, n);
  ::tcsetattr(0, TCSANOW, &saved.mode);
}

// tigetstr returns null for a capability the terminal lacks and -1 for a name that is not a string
// capability; both add nothing.
void AppendCap(std::string* out, const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s && s != reinterpret_cast<char*>(-1)) out->append(s);
}

bool Utf8Locale() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Only the low byte selects the colour. The result -1 means the terminal's default, which
// init_pair accepts only after use_default_colors.
short ColorOf(uint16_t c) {
  switch (c & 0xFF) {
    case ColorBlack: return COLOR_BLACK;
    case ColorRed: return COLOR_RED;
    case ColorGreen: return COLOR_GREEN;
    case ColorYellow: return COLOR_YELLOW;
    case ColorBlue: return COLOR_BLUE;
    case ColorMagenta: return COLOR_MAGENTA;
    case ColorCyan: return COLOR_CYAN;
    case ColorWhite: return COLOR_WHITE;
    default: return -1;
  }
}

Event FromChar(wint_t c) {
  switch (c) {
    case 13:
    case 10: return Event::KeyEvent(KeyEnter);
    case 8: return Event::KeyEvent(KeyBackspace);
    case 27: return Event::KeyEvent(KeyEsc);
    case ' ': return Event::KeyEvent(KeySpace);
    case 127: return Event::KeyEvent(KeyBackspace2);
    default: break;
  }
  // Control characters keep their code as the key: Ctrl-C in raw mode arrives as 3 and becomes key
  // 3.
  if (c < 32) return Event::KeyEvent(static_cast<uint16_t>(c));
  return Event::Char(static_cast<char32_t>(c));
}

Event FromKeyCode(wint_t k) {
  switch (k) {
    case KEY_UP: return Event::KeyEvent(KeyArrowUp);
    case KEY_DOWN: return Event::KeyEvent(KeyArrowDown);
    case KEY_LEFT: return Event::KeyEvent(KeyArrowLeft);
    case KEY_RIGHT: return Event::KeyEvent(KeyArrowRight);
    case KEY_HOME: return Event::KeyEvent(KeyHome);
    case KEY_END: return Event::KeyEvent(KeyEnd);
    case KEY_DC: return Event::KeyEvent(KeyDelete);
    case KEY_IC: return Event::KeyEvent(KeyInsert);
    case KEY_PPAGE: return Event::KeyEvent(KeyPgup);
    case KEY_NPAGE: return Event::KeyEvent(KeyPgdn);
    case KEY_BACKSPACE: return Event::KeyEvent(KeyBackspace2);
    case KEY_ENTER: return Event::KeyEvent(KeyEnter);
    default: break;
  }
  // Editor codes count down from KeyF1 while curses codes count up: KEY_F(3) gives KeyF1 - 2.
  if (k >= static_cast<wint_t>(KEY_F(1)) && k <= static_cast<wint_t>(KEY_F(12)))
    return Event::KeyEvent(static_cast<uint16_t>(KeyF1 - (k - KEY_F(1))));
  return Event::KeyEvent(KeyNone);  // a key without a code the editor knows
}

}  // namespace

// Each check that can fail comes before screen_ is set, so an error leaves the terminal closed.
// Calling it again while open succeeds without doing anything.
Error NcursesTerminal::Init() {
  if (screen_) return {};
  if (!::isatty(0) || !::isatty(1)) return Error::New("standard input and output are not both terminals");
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0)
    return Error::New(std::string("unsupported terminal type: ") + (term ? term : ""));
  // ncurses encodes wide characters by LC_CTYPE, so the locale has to be settled before newterm.
  // The user's own locale is tried first, then C.UTF-8.
  if (!std::setlocale(LC_CTYPE, "") || !Utf8Locale()) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") || !Utf8Locale())
      return Error::New("no UTF-8 character set for the terminal");
  }
  int err = 0;
  // With an error pointer setupterm returns a failure; with null it would print a message and exit
  // the process. The entry is loaded just to read the strings below and freed again before newterm
  // loads its own.
  if (setupterm(const_cast<char*>(term), 1, &err) != OK)
    return Error::New(std::string("unknown terminal type: ") + term);
  std::string leave;
  AppendCap(&leave, "sgr0");
  AppendCap(&leave, "rmkx");
  AppendCap(&leave, "cnorm");
  AppendCap(&leave, "rmcup");
  del_curterm(cur_term);
  // Too long a sequence is dropped whole, since a cut escape sequence would garble the terminal.
  // The >= keeps room for the final NUL.
  if (leave.size() >= sizeof saved.leave) leave.clear();
  termios mode;
  // Has to be read before newterm, which changes the mode.
  if (::tcgetattr(0, &mode) != 0) return Error::New(std::string("tcgetattr: ") + std::strerror(errno));

  SCREEN* s = newterm(const_cast<char*>(term), stdout, stdin);
  if (!s) return Error::New(std::string("cannot start the terminal: ") + term);
  screen_ = s;
  saved.mode = mode;
  std::memcpy(saved.leave, leave.c_str(), leave.size() + 1);
  saved.active = true;
  glog::SetBeforeFatalFunc(RestoreForFatal);

  // raw hands Ctrl-C over as a character, and nonl keeps Enter as 13 instead of turning it into
  // 10.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // Milliseconds to wait after an Esc byte before taking it as the Esc key and not the start of a
  // key sequence.
  set_escdelay(25);
  // While a command runs only Ctrl-C signals: no quit, no suspend, and
  // nothing on the way out is dropped (the screen is repainted after).
  ::tcgetattr(0, &key_mode_);
  interrupt_mode_ = key_mode_;
  interrupt_mode_.c_lflag |= ISIG | NOFLSH;
  interrupt_mode_.c_cc[VINTR] = 3;  // Ctrl-C
  interrupt_mode_.c_cc[VQUIT] = _POSIX_VDISABLE;
  interrupt_mode_.c_cc[VSUSP] = _POSIX_VDISABLE;
  interrupt_key_ = false;
  // Colour pairs need the terminal's own default colours (-1); without them
  // the footers are drawn in reverse video.
  colors_ = has_colors() && start_color() == OK && use_default_colors() == OK;
  int h = 0, w = 0;
  getmaxyx(stdscr, h, w);
  ResizeBuffer(w, h);
  Clear();
  full_redraw_ = true;
  return {};
}

// The saved mode is set last, after endwin has made its own changes, so the mode from before Init
// is the one that stays.
void NcursesTerminal::Close() {
  if (!screen_) return;
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  interrupt_key_ = false;
  if (saved.active) {
    saved.active = false;
    ::tcsetattr(0, TCSANOW, &saved.mode);
  }
}

void NcursesTerminal::ApplyMode(bool interrupt_key) {
  ::tcsetattr(0, TCSANOW, interrupt_key ? &interrupt_mode_ : &key_mode_);
}

void NcursesTerminal::SetInterruptKey(bool on) {
  if (!screen_ || on == interrupt_key_) return;
  interrupt_key_ = on;
  ApplyMode(on);
}

// Pair 0 is the terminal's default colours, so new pairs are numbered from 1. A pair that cannot
// be made is cached as 0 and not tried again.
short NcursesTerminal::Pair(uint16_t fg, uint16_t bg) {
  if (!colors_ || (fg == ColorDefault && bg == ColorDefault)) return 0;
  auto key = std::make_pair(fg, bg);
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  short n = static_cast<short>(pairs_.size() + 1);
  if (n >= COLOR_PAIRS || init_pair(n, ColorOf(fg), ColorOf(bg)) != OK) n = 0;
  pairs_[key] = n;
  return n;
}

void NcursesTerminal::Flush() {
  if (!screen_) return;
  if (full_redraw_) {
    // Marking curscr makes the next refresh repaint the whole screen, including places where other
    // output overwrote what curses believes is there.
    clearok(curscr, TRUE);
    full_redraw_ = false;
  }
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  // Both sizes bound the loops, because the window may already have changed while the buffer waits
  // for Sync.
  for (int y = 0; y < height_ && y < rows; ++y) {
    for (int x = 0; x < width_ && x < cols;) {
      const Cell& c = back_[static_cast<size_t>(y) * width_ + x];
      int w = utils::table_utils::RuneWidth(c.ch);
      wchar_t wc[3] = {static_cast<wchar_t>(c.ch), static_cast<wchar_t>(c.comb), 0};
      // Control characters, a lone zero-width character and a wide character with no room for its
      // right half become one blank: at column 79 of 80, width 2 does not fit.
      if (c.ch < 32 || (c.ch >= 127 && c.ch < 160) || w == 0 || (w == 2 && x + 1 >= cols)) {
        wc[0] = L' ';
        wc[1] = 0;
        w = 1;
      }
      attr_t attr = A_NORMAL;
      short pair = Pair(c.fg, c.bg);
      if (!colors_ && c.bg != ColorDefault) attr |= A_REVERSE;
      cchar_t cc;
      setcchar(&cc, wc, attr, pair, nullptr);
      mvwadd_wch(stdscr, y, x, &cc);
      // A wide character also covers the next cell, so that cell is skipped and not drawn over its
      // right half.
      x += w > 1 ? w : 1;
    }
  }
  if (CursorHidden()) {
    curs_set(0);
  } else {
    curs_set(1);
    // Drawing moved the window's cursor, so it is placed only after all cells are written.
    wmove(stdscr, cursor_y_, cursor_x_);
  }
  wrefresh(stdscr);
}

void NcursesTerminal::Sync() {
  if (!screen_) return;
  int h = 0, w = 0;
  getmaxyx(stdscr, h, w);
  ResizeBuffer(w, h);
  full_redraw_ = true;
}

Event NcursesTerminal::PollEvent() {
  if (!screen_) return Event::Failure("the terminal is not started");
  // A key asked for while a command runs (the pager, a question): Ctrl-C
  // is that key for the wait.
  struct KeyWait {
    NcursesTerminal* t;
    explicit KeyWait(NcursesTerminal* term) : t(term) {
      if (t->interrupt_key_) t->ApplyMode(false);
    }
    // Runs on every way out of the poll, so the interrupt mode is back before the command goes on.
    ~KeyWait() {
      if (t->interrupt_key_) t->ApplyMode(true);
    }
  } key_wait(this);
  for (;;) {
    if (StopRequested()) return Event::Failure(kStoppedBySignal);
    // What ncurses holds (a resize, keys read ahead) comes first; only then is
    // the terminal waited for, beside the stop signals.
    wint_t c = 0;
    wtimeout(stdscr, 0);
    errno = 0;
    int r = wget_wch(stdscr, &c);
    // ERR with errno still 0 means that nothing was waiting, not that reading failed.
    if (r == ERR && errno == 0) {
      InputWait w = WaitForInput(0);
      if (w == InputWait::kStopped) return Event::Failure(kStoppedBySignal);
      if (w == InputWait::kInterrupted) continue;
      // Input is ready, so a blocking read is fine now. errno is reset so that ERR with 0 below
      // can be reported as end of input.
      wtimeout(stdscr, -1);
      errno = 0;
      r = wget_wch(stdscr, &c);
    }
    if (r == ERR) {
      // A signal cut the read short; going round again checks for a stop request first.
      if (errno == EINTR) continue;
      return Event::Failure(errno ? std::strerror(errno) : "end of terminal input");
    }
    if (r == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        int h = 0, w = 0;
        getmaxyx(stdscr, h, w);
        return Event::Resize(w, h);
      }
      return FromKeyCode(c);
    }
    return FromChar(c);
  }
}

}  // namespace quelby::cli::terminal
