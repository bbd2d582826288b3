/*
 * Counts the accepted connections of the whole process against a limit derived from the soft
 * RLIMIT_NOFILE. Take() raises one shared atomic count and returns a Slot that lowers it again
 * when released. The limit is computed afresh and not stored, so after it drops the count can stay
 * above it until enough slots come back.
 */
#include "open_util/net/connection_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_int32(tcp_server_descriptor_reserve, 256,
             "Descriptors the embedded servers leave to the rest of the process: accepted "
             "connections of all listeners together stay below the soft RLIMIT_NOFILE less this "
             "(at most half the limit is reserved).");

namespace tarvex::net {

std::atomic<int64_t> ConnectionBudget::in_use_{0};

ConnectionBudget::Slot& ConnectionBudget::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // Gives back the slot held so far; overwriting it would leave the count one too high for good.
    Release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void ConnectionBudget::Slot::Release() {
  if (!held_) return;
  held_ = false;
  in_use_.fetch_sub(1);
}

int64_t ConnectionBudget::ReserveFor(int64_t soft_limit) {
  // With a soft limit of 400, a flag of 350 reserves 200 and a flag of -5 reserves 0.
  return std::clamp<int64_t>(FLAGS_tcp_server_descriptor_reserve, 0, soft_limit / 2);
}

int64_t ConnectionBudget::Limit() {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
      rl.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  const int64_t soft = static_cast<int64_t>(rl.rlim_cur);
  return soft - ReserveFor(soft);
}

int64_t ConnectionBudget::InUse() { return in_use_.load(); }

std::string ConnectionBudget::Describe() {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
    return std::to_string(Limit()) + " connections";
  }
  const int64_t soft = static_cast<int64_t>(rl.rlim_cur);
  return std::to_string(Limit()) + " connections (descriptor limit " + std::to_string(soft) +
         " less a reserve of " + std::to_string(ReserveFor(soft)) + ")";
}

ConnectionBudget::Slot ConnectionBudget::Take() {
  const int64_t limit = Limit();
  int64_t n = in_use_.load();
  // A failed exchange reloads 'n', so the limit is checked again against the current count and
  // concurrent takers cannot pass it together.
  do {
    if (n >= limit) return Slot();
  } while (!in_use_.compare_exchange_weak(n, n + 1));
  return Slot(true);
}

}  // namespace tarvex::net
