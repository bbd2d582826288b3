// The state of one Paxos round: the value, who is asked, under which
// proposal and in which instance. Filled by InitRoundStateOp on the
// proposer's runner, then shared read-only (shared pointers to const) by the
// proposer and the phase senders; a retry starts from a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::proposer {

struct Proposer::PaxosRoundState {
  ValuePtr paxos_value;
  DoneCb done_cb;
  // Run the Prepare phase (preempted, a become-master value, or a retry of
  // a full round); otherwise the round goes straight to Accept.
  bool full_round = false;
  // One entry per view member; a null stub where no endpoint was found.
  std::unordered_map<int64_t, std::shared_ptr<stub::StubInterface>> node_stubs;
  int64_t spare_node_id = 0;
  std::shared_ptr<stub::StubInterface> spare_stub;
  std::shared_ptr<const ProposalId> proposal;
  int64_t instance = -1;
  std::shared_ptr<const InstanceRange> instance_range;
  // Failed phases are retried while the op clock (ms) is below this; -1: never.
  int64_t retry_cutoff_time_ms = -1;
};

}  // namespace tarvex::zentor::server_paxos::proposer
