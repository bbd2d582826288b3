/*
 * Turns RPC results into per-node window counts and answers the health questions from them. The
 * Record methods write under lock_, and the queries read the same entries under it. Recording or
 * marking a node creates its entry, while the queries only look one up and so leave unknown nodes
 * unknown. What a missing entry or an empty window means differs by query: healthy, but neither
 * operational nor caught up.
 */
#include "zentor/server/paxos/rpc_result_interceptor.h"

#include <gflags/gflags.h>

#include "open_util/base/monotonic_time.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"

DEFINE_bool(paxos_in_test_mode, false, "Flag to set paxos in test mode");

namespace tarvex::zentor::server_paxos {

namespace {
constexpr int32_t kWindowIntervals = 60;
}  // namespace

RpcResultInterceptor::RpcResultInterceptor(std::function<int64_t()> clock_usecs)
    : clock_usecs_(clock_usecs ? std::move(clock_usecs) : [] { return MonotonicTime::NowUsecs(); }),
      window_usecs_(FLAGS_zentor_process_restart_time_ms * 1000),
      lock_("") {}

RpcResultInterceptor::~RpcResultInterceptor() {
  // The wrapped callbacks hold a raw this, so they are muted and those running are awaited before
  // the members go.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

bool RpcResultInterceptor::IsResponsive(Type type) {
  switch (type) {
    case PaxosErrorProto::kTransportError:
    case PaxosErrorProto::kUnresolvable:
    case PaxosErrorProto::kTimeout:
    case PaxosErrorProto::kIncorrectNodeId:
    case PaxosErrorProto::kClusterIdMismatch:
      return false;
    // A type not listed above counts as an answer, so a new error type that means the node was not
    // reached has to be added to the list.
    default:
      return true;
  }
}

RpcResultInterceptor::NodeStat* RpcResultInterceptor::FetchNodeStat(int64_t node_id) {
  // For a new node operator[] inserts a null pointer, which is then filled through this reference.
  std::shared_ptr<NodeStat>& stat = node_stats_[node_id];
  if (!stat) {
    stat = std::make_shared<NodeStat>();
    stat->responsive_window = std::make_shared<SlidingWindowStat>(window_usecs_, kWindowIntervals);
    stat->result_window = std::make_shared<SlidingWindowStat>(window_usecs_, kWindowIntervals);
    stat->success_window = std::make_shared<SlidingWindowStat>(window_usecs_, kWindowIntervals);
  }
  return stat.get();
}

bool RpcResultInterceptor::HasEvents(const SlidingWindowStat& window, int64_t now) const {
  return window.Get(now) != 0;
}

void RpcResultInterceptor::RecordHealth(int64_t node_id, Type type, int64_t max_chosen_instance) {
  const bool is_responsive = IsResponsive(type);
  // The clock is a function supplied by the caller, so it runs before the spin lock is taken, not
  // under it.
  const int64_t now = clock_usecs_();
  thread::ScopedSpinLocker l(&lock_);
  NodeStat* stat = FetchNodeStat(node_id);
  // The counts nest: a kTimeout adds to the result window only, a kRetry also to the responsive
  // one, and a kNoError to all three.
  stat->result_window->AddValue(1, now);
  if (is_responsive) {
    stat->responsive_window->AddValue(1, now);
    // Reached for responsive results only, so the -1 of a time-out without a result is not
    // compared. A smaller value is logged and the known one kept.
    if (max_chosen_instance < stat->last_max_chosen_instance) {
      LOG(INFO) << "For node " << node_id << ", max chosen instance received:" << max_chosen_instance
                << " is smaller than previously known value:" << stat->last_max_chosen_instance
                << " this can happen for " << " rpc errors, or when there was a garbage collection on the "
                << " receiver of the rpc.";
    } else {
      stat->last_max_chosen_instance = max_chosen_instance;
    }
    if (type == PaxosErrorProto::kNoError) stat->success_window->AddValue(1, now);
  }
  // Stops the process if IsResponsive ever classes a success as unresponsive; the success window
  // would silently miss it otherwise.
  if (type == PaxosErrorProto::kNoError) CHECK(is_responsive);
}

void RpcResultInterceptor::RecordPromise(int64_t node_id, const ProposalId& promise) {
  thread::ScopedSpinLocker l(&lock_);
  NodeStat* stat = FetchNodeStat(node_id);
  if (stat->promise_known && PaxosUtils::ProposalCmp(promise, stat->highest_promise) >= 0) {
    stat->highest_promise = promise;
    return;
  }
  // Only the promise a new acceptor starts with (local number 0) counts as
  // lost state: a lower but later one can be a reply overtaken by another.
  if (stat->promise_known && promise.local_num() == 0) {
    LOG(ERROR) << "Node " << node_id << " reports the promise " << PaxosUtils::ProposalToStr(promise)
               << ", below the " << PaxosUtils::ProposalToStr(stat->highest_promise)
               << " it reported before: its acceptor lost its state (an emptied or replaced data directory, or "
               << "another server with its node id). Until it has caught up, a change of master can lose "
               << "acknowledged writes.";
  }
  // A first promise is stored whatever it is. After a loss the low promise replaces the higher
  // one, so the loss is logged once: after 5 and 0, another equal 0 returns above. A lower promise
  // with a non-zero local number, such as 3 after 5, changes nothing.
  if (!stat->promise_known || promise.local_num() == 0) {
    stat->promise_known = true;
    stat->highest_promise = promise;
  }
}

void RpcResultInterceptor::RecordPreemption(int64_t node_id, int64_t local_num) {
  thread::ScopedSpinLocker l(&lock_);
  // The value starts at -1 and only rises, so 0 can be recorded, while a repeated or negative
  // number is ignored without a log line.
  if (preempting_proposal_local_num_ < local_num) {
    preempting_proposal_local_num_ = local_num;
    LOG(INFO) << "Recording preemption by node " << node_id << " with proposal " << local_num;
    CHECK_GE(preempting_proposal_local_num_, 0);
  }
}

int64_t RpcResultInterceptor::GetPreemptingProposalLocalNum() const {
  thread::ScopedSpinLocker l(&lock_, true);
  return preempting_proposal_local_num_;
}

bool RpcResultInterceptor::IsNodeOperational(int64_t node_id) {
  const int64_t now = clock_usecs_();
  thread::ScopedSpinLocker l(&lock_);
  auto it = node_stats_.find(node_id);
  if (it == node_stats_.end() || !HasEvents(*it->second->result_window, now)) return false;
  return HasEvents(*it->second->success_window, now);
}

bool RpcResultInterceptor::IsNodeHealthy(int64_t node_id) {
  const int64_t now = clock_usecs_();
  thread::ScopedSpinLocker l(&lock_);
  auto it = node_stats_.find(node_id);
  if (it != node_stats_.end()) {
    if (FLAGS_paxos_in_test_mode && it->second->unhealthy_for_test) {
      LOG(INFO) << "Returning unhealthy node for test : " << node_id;
      return false;
    }
    // Only a window with results can make the node unhealthy here. With none, control falls
    // through to the healthy default.
    if (HasEvents(*it->second->result_window, now)) return HasEvents(*it->second->responsive_window, now);
  }
  // Warns only when no node at all has an entry, not when just this one is unknown.
  LOG_IF(WARNING, node_stats_.empty()) << "No stats found in the health " << "stat manager";
  return true;
}

bool RpcResultInterceptor::IsSpareNodeCaughtUp(int64_t spare_node_id, int64_t view_max_chosen_instance) {
  const int64_t now = clock_usecs_();
  thread::ScopedSpinLocker l(&lock_);
  auto it = node_stats_.find(spare_node_id);
  if (it == node_stats_.end() || !HasEvents(*it->second->result_window, now)) return false;
  const int64_t last = it->second->last_max_chosen_instance;
  // With a threshold of 2 and the view at 101, the limit is 99: a spare at 99 has caught up, one
  // at 98 has not.
  if (last < view_max_chosen_instance - FLAGS_zentor_paxos_spare_catchup_threshold_instances) {
    LOG(INFO) << "Spare node " << spare_node_id << " not yet caught up. " << "last seen max instance: " << last
              << ", current view max chosen instance:" << view_max_chosen_instance;
    return false;
  }
  return true;
}

void RpcResultInterceptor::MarkNodeUnhealthyForTest(int64_t node_id) {
  thread::ScopedSpinLocker l(&lock_);
  // Makes the entry if needed, so a node can be marked before its first RPC. The windows stay
  // empty.
  FetchNodeStat(node_id)->unhealthy_for_test = true;
  LOG(INFO) << "Mark node unhealthy for test : " << node_id;
}

void RpcResultInterceptor::MarkNodeHealthyForTest(int64_t node_id) {
  thread::ScopedSpinLocker l(&lock_);
  FetchNodeStat(node_id)->unhealthy_for_test = false;
  LOG(INFO) << node_id;
}

}  // namespace tarvex::zentor::server_paxos
