// The one writer of a node's replicated Paxos log. Requests (mastership
// bids and renewals, views, client records, garbage-collection requests)
// wait in three priority queues and are served one at a time: a value
// request becomes one Paxos round (initialisation, Prepare when needed,
// Accept, MarkChosen), a garbage-collection request one GarbageCollect
// fan-out.
//
// Threads: the Submit calls and GetLastChosenTimeMs may be called from any
// thread; off the proposer's runner they re-post themselves (queued, muted)
// and calls from one thread keep their order. Everything else runs on the
// runner. Done callbacks run on the runner, at most once: (true, instance)
// once a majority including this node stored the value as chosen, (false,
// instance) when the round gave up, (false, -1) for a value too large for
// the log. GetLastChosenTimeMs answers on the op clock (monotonic ms), -1
// before the first majority acceptance.
//
// Destruction mutes every callback bound to the proposer, waits for running
// ones and destroys the operations still alive: queued requests and rounds
// in flight never call their done callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/id_set_locker.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/paxos_controller_interface.h"
#include "zentor/server/paxos/proposer/proposer_env.h"

DECLARE_bool(paxos_start_next_round_before_mark_chosen_completion);

namespace tarvex::thread {
class Trigger;
}

namespace tarvex::zentor::server_paxos::proposer {

class Proposer {
 public:
  using Ptr = std::shared_ptr<Proposer>;
  using DoneCb = std::function<void(bool, int64_t)>;
  using ValuePtr = std::shared_ptr<const PaxosControllerInterface::PaxosValue>;

  struct PaxosRoundState;
  class InitRoundStateOp;
  class RpcSenderBaseOp;
  class SendPrepareOp;
  class SendAcceptOp;
  class SendMarkChosenOp;
  class SendGCOp;

  // The controller's proposer: MakeProposerEnv(context, proposer_dir).
  // Blocks until the durable proposal number has been read and its increase
  // is durable, so it must not run on the only worker of the controller's
  // event driver (checked).
  Proposer(std::shared_ptr<const ComponentContext> context, const std::string& proposer_dir);
  // Same over an environment of the caller's (tests, harnesses): it must not
  // run on the only thread that answers the durable proposal. The context
  // gives the node and cluster ids.
  Proposer(std::shared_ptr<const ComponentContext> context, ProposerEnv env);
  ~Proposer();

  Proposer(const Proposer&) = delete;
  Proposer& operator=(const Proposer&) = delete;

  void SubmitViewRecord(std::shared_ptr<const ViewDescriptor> view, DoneCb done_cb);
  void SubmitBecomeMasterRecord(DoneCb done_cb);
  void SubmitLeaseRenewalRecord(DoneCb done_cb);
  // The header must be of kind kClientValue with a client value type (a
  // finalize-checkpoint record with start_checkpoint_instance >= 0): a
  // caller's invariant, fatal otherwise.
  void SubmitClientRecord(std::shared_ptr<const PaxosValueHeader> header,
                          std::shared_ptr<const ZeroCopyBuffer> client_value, DoneCb done_cb);
  void SubmitGarbageCollectionRequest(int64_t gc_until_instance);
  void GetLastChosenTimeMs(std::function<void(int64_t)> cb);

  static std::string RoundToStr(const std::shared_ptr<const PaxosRoundState>& round);

  // The largest encoded value (4-byte length, header, payload) a round may
  // carry: below the log's record limit and the RPC payload limit, with room
  // for the acceptor's own framing.
  static int64_t MaxEncodedValueBytes();

  int64_t node_id() const { return node_id_; }
  int64_t cluster_id() const { return cluster_id_; }
  const std::shared_ptr<thread::ClosureRunner>& cr() const { return cr_; }

 private:
  friend class InitRoundStateOp;
  friend class RpcSenderBaseOp;
  friend class SendPrepareOp;
  friend class SendAcceptOp;
  friend class SendMarkChosenOp;
  friend class SendGCOp;

  using Request = std::pair<ValuePtr, DoneCb>;
  using RequestPtr = std::shared_ptr<Request>;

  enum class QueueKind { kMastership, kView, kClient };

  void SetupProposalDuringInit(bool found, int64_t stored, thread::Trigger* trigger);
  int64_t NowMs() const { return env_.clock_usecs() / 1000; }
  static int RetryDelayMs();

  // Runs fn on cr_: at once when already there, else queued and muted.
  bool RepostIfForeign(std::function<void()> fn);
  // A closure on cr_ after delay_ms, muted.
  void AddDelayed(std::function<void()> fn, int delay_ms);

  // A become-master or lease-renewal value: an empty client value.
  void EnqueueMastershipRecord(PaxosValueHeader::ValueType type, DoneCb done_cb);
  void Enqueue(QueueKind kind, ValuePtr value, DoneCb done_cb);
  RequestPtr DequeNextRequestFromQueues();
  void MaybeHandleNextRequest();

  // Round driving.
  void KickoffPaxosRound(ValuePtr value, DoneCb done_cb, bool retry);
  void KickoffPrepare();
  void PrepareDoneCb(bool success, std::shared_ptr<const ZeroCopyBuffer> value);
  void KickoffAccept(std::shared_ptr<const ZeroCopyBuffer> value_for_acceptance);
  void AcceptDoneCb(bool own_value, std::shared_ptr<const ZeroCopyBuffer> value, bool success);
  // A failed phase: retried after the retry delay while the round's cutoff
  // lies ahead, else the round fails.
  void PhaseFailed(const char* phase, bool accepts_sent);
  void RetryRound();
  void MarkChosenPreamble(bool own_value, std::shared_ptr<const std::string> checksum);
  void KickoffMarkChosen(bool own_value, std::shared_ptr<const std::string> checksum);
  void MarkChosenDoneCbOrRetry(bool own_value, std::shared_ptr<const std::string> checksum,
                               bool success);
  void UnblockNextRound();
  void GCDoneCb();

  const std::shared_ptr<const ComponentContext> context_;
  ProposerEnv env_;
  std::shared_ptr<thread::ClosureRunner> cr_;
  int64_t node_id_ = -1;
  int64_t cluster_id_ = -1;

  std::list<Request> mastership_queue_;
  std::list<Request> view_queue_;
  std::list<Request> client_queue_;

  std::shared_ptr<const PaxosRoundState> awaiting_acceptance_round_;
  std::shared_ptr<const PaxosRoundState> awaiting_mark_chosen_round_;
  std::shared_ptr<SendGCOp> pending_gc_op_;

  const int64_t proposal_key_ = 0;
  std::shared_ptr<DurableProposal> durable_proposal_;
  std::shared_ptr<thread::IDSetLocker<int64_t>> mark_chosen_locker_;
  int64_t last_majority_acceptance_time_ms_ = -1;
  // A round gave up after its Accepts went out: an instance may hold a value
  // accepted under the current proposal without being known chosen, so every
  // round prepares under a higher proposal before it proposes, until one
  // Prepare phase succeeds.
  bool accept_outcome_unknown_ = false;

  thread::CallbackMuter muter_;
  misc::BaseOp::Context::PtrConst op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
};

}  // namespace tarvex::zentor::server_paxos::proposer
