// Works out a round before its phases run: the proposal number (raised and
// made durable first after a preemption), the instance (after the local
// acceptor's max chosen instance, or after the round still marking), the
// members' and the spare's stubs, and the retry cutoff. A retry keeps the
// instance and members of the round it copies.
//
// Threads: the proposer's runner only. It has no failure outcome: when it
// finishes, op_done_cb receives the round state. Destroyed unfinished (the
// proposer going away), it calls nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "open_util/misc/base_op.h"
#include "zentor/server/paxos/proposer/paxos_round_state.h"
#include "zentor/server/paxos/proposer/muted_post.h"
#include "zentor/server/paxos/proposer/proposer.h"

namespace tarvex::zentor::server_paxos::proposer {

class Proposer::InitRoundStateOp : public misc::BaseOp {
 public:
  using RoundReadyCb = std::function<void(std::shared_ptr<const PaxosRoundState>)>;

  InitRoundStateOp(misc::BaseOp::Context::PtrConst context, Proposer* owner, ValuePtr value,
                   DoneCb value_cb, RoundReadyCb op_done_cb,
                   std::shared_ptr<const PaxosRoundState> round_for_retry);
  ~InitRoundStateOp() override;

  // The cutoff for a round of this value type, given the last majority
  // acceptance (ms, -1 for none).
  static int64_t RetryCutoffTimeMs(PaxosValueHeader::ValueType type,
                                   int64_t last_majority_acceptance_time_ms);

 protected:
  void StartImpl() override;

 private:
  void ProposalReadCb(bool found, int64_t stored);
  void ReadAcceptorStateForNextRound();
  void SetupStateFromAcceptor(std::shared_ptr<const InstanceRange> range,
                              std::shared_ptr<const ViewDescriptor> view);
  void ResolveDoneCb(std::shared_ptr<const ViewDescriptor> view,
                     std::shared_ptr<const ProposerEnv::ResolveMap> resolve_map);

  Proposer* const owner_;
  const bool is_retry_;
  std::shared_ptr<PaxosRoundState> round_state_;
};

// The endpoint a view record stores for a node, or null.
std::shared_ptr<const net::TcpEndpoint> MaybeGetEndpointFromViewRecord(const ViewDescriptor& view,
                                                                       int64_t node_id);

}  // namespace tarvex::zentor::server_paxos::proposer
