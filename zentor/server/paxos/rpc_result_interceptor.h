// Watches the outcome of every Prepare, Accept and MarkChosen RPC the
// proposer's senders send, before the sender sees it, and keeps per peer
// node three sliding-window counts (all results, results in which the node
// itself answered, successes) and the highest max chosen instance the node
// reported, and for the process the highest proposal number a peer
// preempted this proposer with. A node whose reported promise falls back
// to the one a new acceptor starts with (local number 0) after a higher
// one has lost its acceptor's state (an emptied or
// replaced data directory, or another server given its node id): that is
// logged as an error, since until it has caught up a change of master can
// lose acknowledged writes. The view health manager asks whether nodes
// are operational or healthy and whether a spare has caught up; round-state
// initialisation asks for the preempting proposal number.
//
// Times come from the clock given at construction (monotonic by default),
// never the wall clock, so that a clock step changes nothing and tests can
// drive it.
//
// Threads: every method may be called from any thread; lock_ serialises
// them. RunWrappedCallback runs on the thread that completes the RPC.
// Destruction mutes the callbacks made by WrapRpcCallback and waits for
// those running: a result arriving later is dropped, and neither the
// interceptor nor the sender behind it sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <gflags/gflags_declare.h>
#include <glog/logging.h>

#include "open_util/base/stats.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/server/paxos/base/paxos.pb.h"

DECLARE_bool(paxos_in_test_mode);

namespace tarvex::zentor::server_paxos {

class RpcResultInterceptor {
 public:
  using Ptr = std::shared_ptr<RpcResultInterceptor>;
  using Type = PaxosErrorProto_Type;

  struct NodeStat {
    std::shared_ptr<SlidingWindowStat> responsive_window;
    std::shared_ptr<SlidingWindowStat> result_window;
    std::shared_ptr<SlidingWindowStat> success_window;
    int64_t last_max_chosen_instance = -1;
    bool unhealthy_for_test = false;
    bool promise_known = false;
    ProposalId highest_promise;
  };

  // The windows span --zentor_process_restart_time_ms, read now. 'clock_usecs'
  // (microseconds) defaults to the monotonic clock.
  explicit RpcResultInterceptor(std::function<int64_t()> clock_usecs = nullptr);
  ~RpcResultInterceptor();
  RpcResultInterceptor(const RpcResultInterceptor&) = delete;
  RpcResultInterceptor& operator=(const RpcResultInterceptor&) = delete;

  // Whether a result of this type means the node itself answered.
  static bool IsResponsive(Type type);

  void RecordHealth(int64_t node_id, Type type, int64_t max_chosen_instance);
  void RecordPreemption(int64_t node_id, int64_t local_num);
  // The promise a node's acceptor reported; an error line when it is the
  // promise of a new acceptor after a higher one.
  void RecordPromise(int64_t node_id, const ProposalId& promise);
  // -1 until a preemption is recorded.
  int64_t GetPreemptingProposalLocalNum() const;

  // At least one RPC of the node succeeded within the window.
  bool IsNodeOperational(int64_t node_id);
  // False only when results were recorded within the window and none was
  // responsive (or a test marked it, under --paxos_in_test_mode).
  bool IsNodeHealthy(int64_t node_id);
  // The spare answered within the window, reporting a max chosen instance
  // within --zentor_paxos_spare_catchup_threshold_instances of the view's.
  bool IsSpareNodeCaughtUp(int64_t spare_node_id, int64_t view_max_chosen_instance);

  void MarkNodeUnhealthyForTest(int64_t node_id);
  void MarkNodeHealthyForTest(int64_t node_id);

  // Records a sender's RPC result, then calls 'callback' with 'args'.
  // 'result' is the RPC's shared result message (may be null).
  template <typename ResultT, typename... Args>
  void RunWrappedCallback(const int64_t& node_id, const Type& type, const ResultT& result,
                          const std::function<void(Args...)>& callback, const Args&... args) {
    CHECK_GE(node_id, 0);
    const int64_t max_chosen = result ? result->acceptor_state().instance_range().max_chosen_instance() : -1;
    RecordHealth(node_id, type, max_chosen);
    if (result && result->has_acceptor_state()) RecordPromise(node_id, result->acceptor_state().promised_proposal());
    if (type == PaxosErrorProto::kPreempted) {
      if (result) {
        RecordPreemption(node_id, result->acceptor_state().promised_proposal().local_num());
      } else {
        // A peer's broken reply: counted above, never fatal.
        LOG(ERROR) << "kPreempted result without the acceptor's state from node " << node_id;
      }
    }
    callback(args...);
  }

  // The stub callback for a sender's callback of the same signature (node
  // id, type, detail, shared result[, payload]): records the result, then
  // forwards every argument unchanged. Muted with the interceptor.
  template <typename Result, typename... Rest>
  std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<Result>, Rest...)>
  WrapRpcCallback(
      std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<Result>, Rest...)> callback) {
    using Callback = std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<Result>, Rest...)>;
    Callback wrapped = [this, callback = std::move(callback)](int64_t node_id, Type type,
                                                              std::shared_ptr<std::string> detail,
                                                              std::shared_ptr<Result> result, Rest... rest) {
      RunWrappedCallback(node_id, type, result, callback, node_id, type, detail, result, rest...);
    };
    muter_.Wrap(&wrapped);
    return wrapped;
  }

 private:
  // The node's entry, made on first use; lock_ held exclusively.
  NodeStat* FetchNodeStat(int64_t node_id);
  // Whether the window counted anything up to now.
  bool HasEvents(const SlidingWindowStat& window, int64_t now) const;

  const std::function<int64_t()> clock_usecs_;
  const int64_t window_usecs_;
  mutable thread::SpinLock lock_;
  std::unordered_map<int64_t, std::shared_ptr<NodeStat>> node_stats_;
  int64_t preempting_proposal_local_num_ = -1;
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::zentor::server_paxos
