#include "quelby/cli/terminal/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace quelby::cli::terminal {
namespace {

std::atomic<bool> requested{false};
// Set while a signal passed on to the main thread to wake it is on its way.
std::atomic<bool> waking{false};
pthread_t main_thread;

void OnStopSignal(int sig) {
  const bool on_main = pthread_equal(pthread_self(), main_thread);
  if (on_main && waking.exchange(false)) return;
  if (requested.exchange(true)) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  // A blocking read of the main thread ends only when the signal interrupts it.
  if (!on_main) {
    waking.store(true);
    ::pthread_kill(main_thread, sig);
  }
}

}  // namespace

void CatchStopSignals() {
  main_thread = pthread_self();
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

}  // namespace quelby::cli::terminal
