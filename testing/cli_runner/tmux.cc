#include "testing/cli_runner/tmux.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_runner.h"

namespace cli_runner {

namespace {

constexpr char kTmux[] = "/usr/bin/tmux";
// Bound of one tmux command.
constexpr std::chrono::milliseconds kRunLimit{20000};

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int Tmux::count_ = 0;

bool HaveTmux() { return ::access(kTmux, X_OK) == 0; }

std::string ShellQuote(const std::string& w) {
  std::string out = "'";
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Tmux::Tmux(const std::string& dir) : socket_(dir + "/tmux" + std::to_string(++count_) + ".sock") {}

Tmux::~Tmux() {
  if (started_) RunProgram({kTmux, "-S", socket_, "kill-server"}, {.timeout = kRunLimit});
}

bool Tmux::Start(const std::string& shell_line, int w, int h) {
  CliRun r = RunProgram({kTmux, "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "t", "-x",
                         std::to_string(w), "-y", std::to_string(h), shell_line},
                        {.timeout = kRunLimit});
  started_ = r.code == 0;
  if (!started_) ADD_FAILURE() << "tmux new-session failed (" << r.code << "): " << r.err;
  return started_;
}

void Tmux::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> a = {kTmux, "-S", socket_, "send-keys", "-t", "t"};
  a.insert(a.end(), keys.begin(), keys.end());
  RunProgram(a, {.timeout = kRunLimit});
}

void Tmux::Type(const std::string& text) {
  RunProgram({kTmux, "-S", socket_, "send-keys", "-t", "t", "-l", text}, {.timeout = kRunLimit});
}

void Tmux::KillPane() { RunProgram({kTmux, "-S", socket_, "kill-pane", "-t", "t"}, {.timeout = kRunLimit}); }

void Tmux::Resize(int w, int h) {
  RunProgram({kTmux, "-S", socket_, "resize-window", "-t", "t", "-x", std::to_string(w), "-y", std::to_string(h)},
             {.timeout = kRunLimit});
}

std::vector<std::string> Tmux::Screen() {
  std::string out = RunProgram({kTmux, "-S", socket_, "capture-pane", "-p", "-t", "t"}, {.timeout = kRunLimit}).out;
  std::vector<std::string> rows;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) rows.push_back(RTrim(l));
  return rows;
}

std::pair<int, int> Tmux::Cursor() {
  std::string out =
      RunProgram({kTmux, "-S", socket_, "display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"},
                 {.timeout = kRunLimit})
          .out;
  int x = -1, y = -1;
  std::istringstream(out) >> x >> y;
  return {x, y};
}

bool Tmux::WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, const std::string& what) {
  auto end = std::chrono::steady_clock::now() + kTmuxWaitLimit;
  std::vector<std::string> rows;
  while (std::chrono::steady_clock::now() < end) {
    rows = Screen();
    if (pred(rows)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string shown;
  for (auto& r : rows) shown += r + "\n";
  ADD_FAILURE() << "waiting for " << what << "; the screen:\n" << shown;
  return false;
}

bool Tmux::WaitRow(int y, const std::string& text) {
  std::string want = RTrim(text);
  return WaitFor([&](const auto& rows) { return y < static_cast<int>(rows.size()) && rows[y] == want; },
                 "row " + std::to_string(y) + " = '" + text + "'");
}

bool Tmux::WaitContains(const std::string& text) {
  return WaitFor(
      [&](const auto& rows) {
        for (auto& r : rows)
          if (r.find(text) != std::string::npos) return true;
        return false;
      },
      "'" + text + "'");
}

std::string ShellLine(const std::string& dir, const std::vector<std::string>& args, const std::string& redirect) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir + "/quelby_cli"))) {
    fs::create_symlink(fs::absolute(CliPath()), dir + "/quelby_cli", ec);
    if (ec) ADD_FAILURE() << "link " << dir << "/quelby_cli: " << ec.message();
  }
  // Ctrl-C while a shell command runs interrupts the terminal's whole
  // process group: the shell of the window stays, as a user's would.
  std::string cmd = "trap : INT; cd " + ShellQuote(dir) + " && TMPDIR=" + ShellQuote(dir) +
                    " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " + ShellQuote("./quelby_cli");
  for (const auto& w : args) cmd += " " + ShellQuote(w);
  // rc last: once it is there, stty is whole.
  cmd += redirect + "; rc=$?; stty -a > stty; echo $rc > rc; sleep 120";
  return cmd;
}

int WaitExitCode(const std::string& dir, Tmux& tmux) {
  auto end = std::chrono::steady_clock::now() + kTmuxWaitLimit;
  while (std::chrono::steady_clock::now() < end) {
    std::string rc = ReadFile(dir + "/rc");
    if (!rc.empty() && rc.back() == '\n') return std::atoi(rc.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string shown;
  for (auto& r : tmux.Screen()) shown += r + "\n";
  ADD_FAILURE() << "the program has not ended; the screen:\n" << shown;
  return -1;
}

}  // namespace cli_runner
