// SIGTERM and SIGHUP as a request to end the run: the handlers only note it
// and wake the main thread's blocking read, so the run ends through its own
// clean-up (terminal given back, history saved, logout sent). The readers of
// standard input and of the full-screen terminal, the y/n questions and the
// HTTP exchanges of a running command end at once once it is noted. A second
// such signal ends the process at once (the signal's default action).
#pragma once

namespace quelby::cli::terminal {

// What a read ended by such a signal reports.
inline constexpr char kStoppedBySignal[] = "terminated";

// Installs the handlers. Call once, from the main thread, before it reads
// input and before the full-screen terminal starts (which then leaves them).
void CatchStopSignals();

// Whether SIGTERM or SIGHUP has arrived. Any thread, also a signal handler.
bool StopRequested();

}  // namespace quelby::cli::terminal
