/*
 * Prepares the state a round starts from as a chain of asynchronous steps. The stored proposal
 * number is looked up, then raised if needed and paired with the choice whether to run a Prepare;
 * a retry ends there, while a new round goes on to the acceptor's range and view and then to the
 * members' stubs. Each continuation passes through MutedPost, so it runs on the proposer's runner,
 * where the round state and the owner's fields are used without a lock. A raised number is made
 * durable before the chain continues.
 */
#include "zentor/server/paxos/proposer/ops/init_round_state_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "zentor/base/round_trace.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"

namespace tarvex::zentor::server_paxos::proposer {

// A retry works on its own copy, so the earlier round's state stays unchanged for whoever still
// holds it. The copy brings full_round along, and no later step clears it: a retry of a round with
// a Prepare phase prepares again.
Proposer::InitRoundStateOp::InitRoundStateOp(misc::BaseOp::Context::PtrConst context,
                                             Proposer* owner, ValuePtr value, DoneCb value_cb,
                                             RoundReadyCb op_done_cb,
                                             std::shared_ptr<const PaxosRoundState> round_for_retry)
    : misc::BaseOp(std::move(context), true),
      owner_(owner),
      is_retry_(round_for_retry != nullptr),
      round_state_(round_for_retry ? std::make_shared<PaxosRoundState>(*round_for_retry)
                                   : std::make_shared<PaxosRoundState>()) {
  // The op reads the owner's fields without a lock, which works only when both share one runner.
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  CHECK(op_done_cb);
  round_state_->paxos_value = std::move(value);
  round_state_->done_cb = std::move(value_cb);
  finish_cbs_.push_back([this, op_done_cb = std::move(op_done_cb)] { op_done_cb(round_state_); });
}

// The posted steps capture this, so those not yet started are dropped and a running one is waited
// for. It has to happen here, before round_state_ is destroyed, and not in the base class.
Proposer::InitRoundStateOp::~InitRoundStateOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Gives -1 when there is no earlier majority acceptance to count from, and for a become-master
// bid. Otherwise the two flags are added to the acceptance time: with a round trip of 100 ms and a
// restart time of 5000 ms, an acceptance at 1000000 gives 1005100.
int64_t Proposer::InitRoundStateOp::RetryCutoffTimeMs(
    PaxosValueHeader::ValueType type, int64_t last_majority_acceptance_time_ms) {
  if (last_majority_acceptance_time_ms < 0) return -1;
  switch (type) {
    case PaxosValueHeader::kBecomeMaster:
      return -1;
    case PaxosValueHeader::kLeaseRenewal:
    case PaxosValueHeader::kView:
    case PaxosValueHeader::kClientValue:
      return last_majority_acceptance_time_ms + FLAGS_zentor_network_rtt_ms +
             FLAGS_zentor_process_restart_time_ms;
    default:
      LOG(ERROR) << "Control should never reach here.";
      return -1;
  }
}

void Proposer::InitRoundStateOp::StartImpl() {
  CHECK(runner_->IsWorkerThread());
  // Worked out for a retry too, replacing the cutoff copied from the earlier round.
  round_state_->retry_cutoff_time_ms = RetryCutoffTimeMs(
      round_state_->paxos_value->header->value_type(), owner_->last_majority_acceptance_time_ms_);
  TracePrintf(true, "Looking up proposal from dshm.");
  owner_->durable_proposal_->Lookup(MutedPost(
      muter_, runner_.get(),
      std::function<void(bool, int64_t)>([this](bool found, int64_t stored) {
        ProposalReadCb(found, stored);
      })));
}

// Settles the number. With 5 stored and nothing against it, 5 is used again and nothing is
// written. A preempting 7 gives 8, and a preempting 5 gives 6, since an equal number does not win.
// An unknown accept outcome alone gives 6; together with a preempting 7 it stays at 8, because
// that number is already new.
void Proposer::InitRoundStateOp::ProposalReadCb(bool /*found*/, int64_t stored) {
  CHECK(runner_->IsWorkerThread());
  RoundTrace::Mark("round_proposal");
  TracePrintf(true, "ProposalReadCb");
  int64_t number = stored;
  const std::shared_ptr<RpcResultInterceptor> interceptor = owner_->env_.interceptor();
  // Without an interceptor the -1 lies below a stored number of 0 or more, so the preemption
  // branch is skipped.
  const int64_t preempting = interceptor ? interceptor->GetPreemptingProposalLocalNum() : -1;
  if (preempting >= number) {
    round_state_->full_round = true;
    number = preempting + 1;
    LOG(INFO) << "Using a higher proposal number " << number
              << " because this node got preempted.";
  }
  if (owner_->accept_outcome_unknown_) {
    // An earlier round may have left a value accepted under the current
    // number: a new value there needs a number of its own and a Prepare
    // (until one succeeds).
    round_state_->full_round = true;
    if (number == stored) ++number;
    LOG(INFO) << "Using proposal number " << number
              << " with a prepare phase: an earlier round gave up after its accepts";
  }
  if (!round_state_->full_round) {
    // A become-master bid always prepares; so does the first round of this
    // proposer, which cannot know what earlier incarnations left accepted.
    round_state_->full_round =
        round_state_->paxos_value->header->value_type() == PaxosValueHeader::kBecomeMaster ||
        owner_->last_majority_acceptance_time_ms_ < 0;
  }
  auto proposal = std::make_shared<ProposalId>();
  proposal->set_local_num(number);
  // The node id keeps proposals apart when two nodes pick the same local number.
  proposal->set_node_id(owner_->node_id_);
  round_state_->proposal = std::move(proposal);
  // An unchanged number came from the store and needs no write. A raised one must be durable
  // before a peer can see it, or a restart could bring back the lower number.
  if (number == stored) {
    ReadAcceptorStateForNextRound();
    return;
  }
  TracePrintf(true, "Persisting local proposal.");
  owner_->durable_proposal_->Update(
      number, MutedPost(muter_, runner_.get(),
                        std::function<void()>([this] { ReadAcceptorStateForNextRound(); })));
}

void Proposer::InitRoundStateOp::ReadAcceptorStateForNextRound() {
  CHECK(runner_->IsWorkerThread());
  // The instance, range and stubs remain those copied in the constructor; the value, its callback,
  // the cutoff and the proposal have been set anew by now.
  if (is_retry_) {
    TracePrintf(true, "Finishing op because this is a retry.");
    Finish();
    return;
  }
  TracePrintf(true, "ReadAcceptorStateForNextRound");
  owner_->env_.get_acceptor_state(
      MutedPost(muter_, runner_.get(),
                ProposerEnv::AcceptorStateCb([this](std::shared_ptr<const InstanceRange> range,
                                                    std::shared_ptr<const ViewDescriptor> view) {
                  SetupStateFromAcceptor(std::move(range), std::move(view));
                })));
}

// Picks the instance. If the round still being marked has instance 12, this one gets 13 even while
// the acceptor reports 11 as its highest chosen; going by the acceptor alone would take 12 a
// second time. With no such round, 11 gives 12, and an acceptor without chosen instances gives -1.
void Proposer::InitRoundStateOp::SetupStateFromAcceptor(
    std::shared_ptr<const InstanceRange> range, std::shared_ptr<const ViewDescriptor> view) {
  CHECK(runner_->IsWorkerThread());
  RoundTrace::Mark("round_acceptor");
  TracePrintf(true, "SetupStateFromAcceptor");
  if (!range) range = std::make_shared<InstanceRange>();
  round_state_->instance_range = range;
  const int64_t max_instance = range->max_chosen_instance();
  if (owner_->awaiting_mark_chosen_round_) {
    round_state_->instance = owner_->awaiting_mark_chosen_round_->instance + 1;
    CHECK_GT(round_state_->instance, max_instance) << "round_state_->instance > max_instance";
  } else if (max_instance < 0) {
    LOG(INFO) << "No instances found on the local acceptor. Using an instance number of -1.";
    round_state_->instance = -1;
  } else {
    round_state_->instance = max_instance + 1;
  }
  CHECK(view);
  round_state_->node_stubs.clear();
  // Members and spare are resolved in one call; ResolveDoneCb separates them again with the view,
  // which the callback keeps alive.
  auto ids = std::make_shared<std::vector<int64_t>>(view->node_ids().begin(),
                                                    view->node_ids().end());
  if (view->has_spare_node_id()) ids->push_back(view->spare_node_id());
  TracePrintf(true, "Resolving nodes in view.");
  owner_->env_.resolve(
      ids, MutedPost(muter_, runner_.get(),
                     ProposerEnv::ResolveDoneCb(
                         [this, view](std::shared_ptr<const ProposerEnv::ResolveMap> resolved) {
                           ResolveDoneCb(view, std::move(resolved));
                         })));
}

void Proposer::InitRoundStateOp::ResolveDoneCb(
    std::shared_ptr<const ViewDescriptor> view,
    std::shared_ptr<const ProposerEnv::ResolveMap> resolve_map) {
  CHECK(runner_->IsWorkerThread());
  RoundTrace::Mark("round_resolved", round_state_->instance);
  TracePrintf(true, "ResolveDoneCb");
  // Copied because the spare may be erased below and the received map is const; a null map counts
  // as empty.
  ProposerEnv::ResolveMap endpoints = resolve_map ? *resolve_map : ProposerEnv::ResolveMap();
  auto stub_for = [this, &view](int64_t node_id,
                                std::shared_ptr<const net::TcpEndpoint> endpoint) {
    if (!endpoint) endpoint = MaybeGetEndpointFromViewRecord(*view, node_id);
    return endpoint ? owner_->env_.fetch_stub(endpoint) : nullptr;
  };
  if (view->has_spare_node_id()) {
    const int64_t spare = view->spare_node_id();
    auto it = endpoints.find(spare);
    // The resolver must return an entry for the spare, even if its endpoint is null; a missing key
    // ends the process.
    CHECK(it != endpoints.end()) << "spare_iter != resolve_map->end()";
    round_state_->spare_node_id = spare;
    // A spare that is also listed as a member stays a member.
    const bool is_member = std::find(view->node_ids().begin(), view->node_ids().end(), spare) !=
                           view->node_ids().end();
    if (!is_member) {
      round_state_->spare_stub = stub_for(spare, it->second);
      // Taken out so that it does not enlarge the majority. With members 1, 2, 3 and spare 4,
      // three stubs remain and two successes suffice; four would call for three.
      endpoints.erase(it);
    }
  }
  for (const auto& [node_id, endpoint] : endpoints) {
    // A member without an endpoint is kept with a null stub: it still counts towards the size of
    // the majority, and the senders record it as kUnresolvable.
    round_state_->node_stubs[node_id] = stub_for(node_id, endpoint);
  }
  Finish();
}

// Fallback for a node the resolver gave no endpoint for. A missing entry, an empty string and text
// that Create rejects all give null, so a bad record costs one stub and not the whole round.
std::shared_ptr<const net::TcpEndpoint> MaybeGetEndpointFromViewRecord(const ViewDescriptor& view,
                                                                       int64_t node_id) {
  LOG(INFO) << "Trying to get the ip address of node " << node_id << " from "
            << "view record because all other methods of resolution failed.";
  auto it = view.node_endpoints().find(node_id);
  if (it == view.node_endpoints().end() || it->second.empty()) {
    LOG(INFO) << "Cannot resolve node " << node_id << " from view record.";
    return nullptr;
  }
  std::shared_ptr<const net::TcpEndpoint> endpoint = net::TcpEndpoint::Create(it->second);
  if (!endpoint) {
    LOG(WARNING) << "Cannot resolve node " << node_id << " from view record: bad endpoint "
                 << it->second;
    return nullptr;
  }
  LOG(INFO) << "Resolved node " << node_id << " to " << it->second << " using view record.";
  return endpoint;
}

}  // namespace tarvex::zentor::server_paxos::proposer
