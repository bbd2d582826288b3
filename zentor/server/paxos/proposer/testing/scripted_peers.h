// Test doubles of the proposer's neighbours: peer stubs scripted per node
// over a small in-memory acceptor model, a durable proposal that can hold
// its writes, and the environment that wires them to a fake runner.
//
// Threads: the test's thread only (the fake runner runs on it). Stub calls
// made by the proposer are answered at once from the model unless the node
// is held (then the test answers them) or scripted otherwise.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/testing/fake_runner.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/proposer/proposer_env.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::proposer::testing {

enum class Method { kPrepare, kAccept, kMarkChosen, kGarbageCollect };
const char* MethodName(Method method);

// One answer of a peer.
struct Answer {
  PaxosErrorProto::Type error = PaxosErrorProto::kNoError;
  // Whether the reply carries a result message at all.
  bool has_result = true;
  AcceptorState state;
  std::shared_ptr<const ProposalId> accepted_proposal;  // null: none
  std::shared_ptr<const ZeroCopyBuffer> payload;
};

// One call a stub received.
struct Call {
  Method method;
  int64_t node_id = -1;  // the receiver
  int64_t sender_node_id = -1;
  int64_t sender_cluster_id = -1;
  int64_t proposer_max_chosen = -1;  // of proposer_instance_range
  ProposalId proposal;
  int64_t instance = -1;
  std::string checksum;                          // MarkChosen
  int64_t gc_until_instance = -1;                // GarbageCollect
  std::shared_ptr<const ZeroCopyBuffer> value;  // Accept
  std::function<void(const Answer&)> answer;
};

// The acceptor side of one node, as far as the proposer can tell.
struct ModelAcceptor {
  ProposalId promised;
  std::map<int64_t, std::pair<ProposalId, std::string>> accepted;
  std::map<int64_t, std::string> chosen;
  Answer Serve(const Call& call);
  AcceptorState State() const;
  int64_t MaxChosen() const { return chosen.empty() ? -1 : chosen.rbegin()->first; }
};

class ScriptedPeers {
 public:
  // nullopt: let the model answer.
  using Script = std::function<std::optional<Answer>(const Call&)>;

  std::shared_ptr<stub::StubInterface> StubFor(int64_t node_id);

  ModelAcceptor& model(int64_t node_id) { return models_[node_id]; }
  // Calls of a method to a held node wait in pending() until answered.
  void Hold(int64_t node_id, Method method, bool hold = true) {
    if (hold) {
      held_.insert({node_id, method});
    } else {
      held_.erase({node_id, method});
    }
  }
  void SetScript(int64_t node_id, Script script) { scripts_[node_id] = std::move(script); }
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> CallsOf(Method method) const;
  std::deque<Call>& pending() { return pending_; }
  // Answers the oldest held call of the node and method from the model (or
  // with the given answer).
  bool AnswerPending(int64_t node_id, Method method, std::optional<Answer> answer = std::nullopt);
  void Receive(Call call);

 private:
  std::map<int64_t, ModelAcceptor> models_;
  std::set<std::pair<int64_t, Method>> held_;
  std::map<int64_t, Script> scripts_;
  std::vector<Call> calls_;
  std::deque<Call> pending_;
};

// Lookups answer at once; updates complete at once unless held. Updates
// may come from a constructing thread while the test releases them.
class FakeDurableProposal : public DurableProposal {
 public:
  void Lookup(std::function<void(bool, int64_t)> done) override;
  void Update(int64_t number, std::function<void()> done) override;
  // Completes the held updates in order.
  void ReleaseUpdates();
  size_t NumHeld() const;

  bool found_ = false;
  int64_t number_ = 0;
  bool hold_updates_ = false;
  std::vector<int64_t> written_;
  std::deque<std::pair<int64_t, std::function<void()>>> held_;
  mutable std::mutex mu_;
};

// A single-node-id view of members (and an optional spare), a fake runner,
// the scripted peers and a durable proposal: everything a Proposer needs.
struct FakeNeighbours {
  explicit FakeNeighbours(int64_t own_node_id);

  ProposerEnv MakeEnv();
  void SetView(const std::vector<int64_t>& members, int64_t spare = -1);

  int64_t own_node_id;
  std::shared_ptr<misc::testing::FakeRunner> runner = std::make_shared<misc::testing::FakeRunner>();
  ScriptedPeers peers;
  std::shared_ptr<FakeDurableProposal> durable = std::make_shared<FakeDurableProposal>();
  std::shared_ptr<ViewDescriptor> view = std::make_shared<ViewDescriptor>();
  // Node ids that do not resolve.
  std::set<int64_t> unresolvable;
  std::vector<std::tuple<int64_t, InstanceRange, int64_t>> catchups;
  std::shared_ptr<RpcResultInterceptor> interceptor;
  // With use_lanes, MakeEnv gives the proposer a send runner: one fake
  // runner per node, made on first use, run by the test.
  bool use_lanes = false;
  std::map<int64_t, std::shared_ptr<misc::testing::FakeRunner>> lanes;
};

// An encoded value's bytes, as a string.
std::string Bytes(const ZeroCopyBuffer& buf);

}  // namespace tarvex::zentor::server_paxos::proposer::testing
