// The full-screen shell of quelby_cli as a user meets it: a tmux server of
// its own (socket in the test's directory) with one window, typed at with
// send-keys and read back from the drawn screen.
//
//   cli_runner::Tmux tmux(dir);
//   tmux.Start(cli_runner::ShellLine(dir, {"-port=...", ...}));
//   tmux.WaitRow(3, "admin@127.0.0.1> ");
//   tmux.Type("cluster destroy");  tmux.Keys({"Enter"});
//   tmux.WaitContains("(y/n)");
//   int rc = cli_runner::WaitExitCode(dir, tmux);
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cli_runner {

// Bound of every screen poll and of waiting for the program's end.
inline constexpr auto kTmuxWaitLimit = std::chrono::seconds(30);

bool HaveTmux();  // /usr/bin/tmux is there
// Single-quotes a word for the shell line that tmux runs.
std::string ShellQuote(const std::string& word);

class Tmux {
 public:
  // A socket of its own for every server: one that is still going away
  // never meets the next.
  explicit Tmux(const std::string& dir);
  ~Tmux();  // kills the server
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool Start(const std::string& shell_line, int w = 80, int h = 24);
  // Key names as tmux knows them (Enter, Tab, C-c, Up, Space, ...).
  void Keys(const std::vector<std::string>& keys);
  void Type(const std::string& text);  // literally
  void KillPane();
  void Resize(int w, int h);
  // The drawn rows, trailing blanks cut.
  std::vector<std::string> Screen();
  std::pair<int, int> Cursor();  // x, y
  // Polls the screen (every 50 ms, at most kTmuxWaitLimit) until pred holds;
  // a failure shows the last screen.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, const std::string& what);
  // Row y equals text (trailing blanks not compared).
  bool WaitRow(int y, const std::string& text);
  bool WaitContains(const std::string& text);

 private:
  static int count_;
  std::string socket_;
  bool started_ = false;
};

// The shell line of a window that runs the program named ./quelby_cli in dir
// (a link to CliPath() made here: the header's first line holds the name, so a
// long build path would wrap it) with args, in dir, TMPDIR=dir: its pid goes to
// dir/pid, the terminal's settings after it to dir/stty, its exit code to
// dir/rc; then a bounded sleep keeps the screen readable. The window's shell
// outlives a Ctrl-C that interrupts the program. redirect is appended
// to the program's words (e.g. " > out.txt").
std::string ShellLine(const std::string& dir, const std::vector<std::string>& args, const std::string& redirect = "");
// The exit code once dir/rc is written (-1 and a failure showing the screen
// when it is not within kTmuxWaitLimit).
int WaitExitCode(const std::string& dir, Tmux& tmux);

}  // namespace cli_runner
