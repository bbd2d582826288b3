// SIGTERM and SIGHUP as a request to end the run: the handlers only note it
// and wake the main thread's wait, so the run ends through its own clean-up
// (terminal given back, history saved, logout sent). The readers of
// standard input and of the full-screen terminal, the y/n questions and the
// HTTP exchanges of a running command end at once once it is noted. A second
// such signal ends the process at once (the signal's default action).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quelby::cli::terminal {

// What a read ended by such a signal reports.
inline constexpr char kStoppedBySignal[] = "terminated";

// After a stop, a standard output or error that can take no output (its
// reader stopped) when checked, this long after the stop and as often again
// after, is dropped (put on /dev/null): the clean-up's writes, the
// full-screen terminal's included, cannot hold the run for ever. The checks
// run on SIGALRM.
inline constexpr unsigned kOutputGraceSeconds = 3;

// Installs the handlers. Call once, from the main thread, before it reads
// input and before the full-screen terminal starts (which then leaves them).
void CatchStopSignals();

// Whether SIGTERM or SIGHUP has arrived. Any thread, also a signal handler.
bool StopRequested();

// One ::read of fd that also ends when a stop is requested, before or during
// its wait, whichever thread took the signal: then -1 with errno EINTR, as a
// read a signal interrupted, and StopRequested() is true. The handlers write
// to a pipe polled beside fd, so a signal that comes between a caller's
// check and the wait is not lost. Main thread.
ssize_t ReadUnlessStopped(int fd, void* buf, size_t n);

// How a wait for input ended.
enum class InputWait { kReadable, kInterrupted, kStopped };

// Waits until fd is readable, another signal interrupts the wait, or a stop
// is requested (also before the wait starts), for readers that do their own
// read (the full-screen terminal). Main thread.
InputWait WaitForInput(int fd);

// Run by the waits above between their stop check and their wait; tests set
// it to deliver a signal just there. Not for production callers.
void SetBeforeWaitHookForTesting(void (*hook)());

}  // namespace quelby::cli::terminal
