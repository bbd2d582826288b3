#include "quelby/cli/terminal/stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace quelby::cli::terminal {
namespace {

std::atomic<bool> requested{false};
// Set while a signal passed on to the main thread to wake it is on its way.
std::atomic<bool> waking{false};
pthread_t main_thread;
// Written once by the first stop and never drained: readable from then on.
int wake_read = -1;
int wake_write = -1;
void (*before_wait)() = nullptr;
// Where standard output and error go once nobody takes them after a stop.
int null_fd = -1;

// From the stop on, every kOutputGraceSeconds: a standard output or error
// that can take nothing (its reader stopped: a terminal nobody reads, a full
// pipe) is put on /dev/null, so a write blocked there, and the clean-up's
// own (the terminal given back, the last lines), end instead of waiting for
// ever.
void OnOutputDeadline(int) {
  const int saved_errno = errno;
  for (int fd : {1, 2}) {
    pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 0 && null_fd >= 0) ::dup2(null_fd, fd);
  }
  ::alarm(kOutputGraceSeconds);
  errno = saved_errno;
}

void WatchOutput() {
  struct sigaction action = {};
  action.sa_handler = OnOutputDeadline;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(kOutputGraceSeconds);
}

void OnStopSignal(int sig) {
  const int saved_errno = errno;
  const bool on_main = pthread_equal(pthread_self(), main_thread);
  if (on_main && waking.exchange(false)) {
    errno = saved_errno;
    return;
  }
  if (requested.exchange(true)) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  if (wake_write >= 0) (void)!::write(wake_write, "x", 1);
  WatchOutput();
  // Other blocking calls of the main thread end only when the signal
  // interrupts them.
  if (!on_main) {
    waking.store(true);
    ::pthread_kill(main_thread, sig);
  }
  errno = saved_errno;
}

}  // namespace

void CatchStopSignals() {
  main_thread = pthread_self();
  int fds[2];
  if (wake_read < 0 && ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = fds[0];
    wake_write = fds[1];
  }
  if (null_fd < 0) null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int sig : {SIGTERM, SIGHUP}) {
    struct sigaction old_action;
    if (::sigaction(sig, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;  // no SA_RESTART: the read is interrupted
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

bool StopRequested() { return requested.load(); }

InputWait WaitForInput(int fd) {
  for (;;) {
    if (StopRequested()) return InputWait::kStopped;
    if (before_wait) before_wait();
    // A negative descriptor (no handlers installed) is left out by poll.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (StopRequested()) return InputWait::kStopped;
    if (r < 0 && errno == EINTR) return InputWait::kInterrupted;
    // An error of poll itself: the read that follows reports it.
    if (r < 0 || fds[0].revents) return InputWait::kReadable;
  }
}

ssize_t ReadUnlessStopped(int fd, void* buf, size_t n) {
  for (;;) {
    switch (WaitForInput(fd)) {
      case InputWait::kReadable: return ::read(fd, buf, n);
      case InputWait::kInterrupted: continue;
      case InputWait::kStopped: errno = EINTR; return -1;
    }
  }
}

void SetBeforeWaitHookForTesting(void (*hook)()) { before_wait = hook; }

}  // namespace quelby::cli::terminal
