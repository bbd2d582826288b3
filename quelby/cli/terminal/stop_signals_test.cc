#include "quelby/cli/terminal/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quelby::cli::terminal {
namespace {

// How a read in a fresh process ended (its exit code).
enum Outcome { kStopped = 10, kByte = 11, kEnd = 12, kOther = 13, kHung = 14 };

enum class Input { kNone, kByte, kEnd };
enum class Send { kNothing, kOnMain, kOnOtherThread, kTwice };

struct Case {
  std::string name;
  int signal;
  bool ignored_at_start;
  Send send;  // delivered between the stop check and the wait
  Input input;
  int outcome;  // an Outcome, or the signal that ends the process
};

const Case* current = nullptr;

void Deliver() {
  static bool done = false;
  if (done) return;
  done = true;
  switch (current->send) {
    case Send::kNothing: break;
    case Send::kOnMain: ::raise(current->signal); break;
    case Send::kOnOtherThread: std::thread([] { ::raise(current->signal); }).join(); break;
    case Send::kTwice:
      ::raise(current->signal);
      ::raise(current->signal);
      break;
  }
}

// Runs in the child: a hang shows as kHung instead of a stuck test.
[[noreturn]] void ReadOnce(const Case& c) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::_exit(kHung);
  }).detach();
  current = &c;
  if (c.ignored_at_start) ::signal(c.signal, SIG_IGN);
  CatchStopSignals();
  int p[2];
  if (::pipe(p) != 0) ::_exit(kOther);
  if (c.input == Input::kByte && ::write(p[1], "x", 1) != 1) ::_exit(kOther);
  if (c.input == Input::kEnd) ::close(p[1]);
  SetBeforeWaitHookForTesting(Deliver);
  char ch;
  ssize_t n = ReadUnlessStopped(p[0], &ch, 1);
  if (n < 0 && errno == EINTR && StopRequested()) ::_exit(kStopped);
  if (n == 1 && ch == 'x' && !StopRequested()) ::_exit(kByte);
  if (n == 0 && !StopRequested()) ::_exit(kEnd);
  ::_exit(kOther);
}

// A stop signal that lands after the caller's check and before the wait
// still ends the wait at once, on whichever thread it is taken; without one
// the read is a plain read; a second signal ends the process; one ignored
// at start stays ignored.
TEST(StopSignalsTest, ReadEndsOnAStopThatComesJustBeforeItsWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"term on main", SIGTERM, false, Send::kOnMain, Input::kNone, kStopped},
      {"hup on main", SIGHUP, false, Send::kOnMain, Input::kNone, kStopped},
      {"term on another thread", SIGTERM, false, Send::kOnOtherThread, Input::kNone, kStopped},
      {"stop wins over waiting input", SIGTERM, false, Send::kOnMain, Input::kByte, kStopped},
      {"ignored at start", SIGTERM, true, Send::kOnMain, Input::kByte, kByte},
      {"no signal, input", SIGTERM, false, Send::kNothing, Input::kByte, kByte},
      {"no signal, end of input", SIGTERM, false, Send::kNothing, Input::kEnd, kEnd},
      {"second term", SIGTERM, false, Send::kTwice, Input::kNone, -SIGTERM},
      {"second hup", SIGHUP, false, Send::kTwice, Input::kNone, -SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.outcome < 0) {
      EXPECT_EXIT(ReadOnce(c), ::testing::KilledBySignal(-c.outcome), "");
    } else {
      EXPECT_EXIT(ReadOnce(c), ::testing::ExitedWithCode(c.outcome), "");
    }
  }
}

}  // namespace
}  // namespace quelby::cli::terminal
