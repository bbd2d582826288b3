/*
 * Turns every stub call a proposer makes into a `Call` that carries its own `answer` closure, and
 * lets `ScriptedPeers::Receive` decide how it is answered. A hold on the node and method wins,
 * then a script, then the in-memory acceptor model. `FakeNeighbours::MakeEnv` ties these peers to
 * a fake clock, a fake durable proposal number and a resolver whose ports encode node ids.
 * Callbacks run on the caller's stack, so state is updated before a callback is invoked and locks
 * are released first.
 */
#include "zentor/server/paxos/proposer/testing/scripted_peers.h"

#include <glog/logging.h>

#include "open_util/base/zero_copy_buffer_checksum.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"

namespace tarvex::zentor::server_paxos::proposer::testing {

namespace {

// Node id and port convert both ways: node 3 resolves to port 20003, and `fetch_stub` subtracts
// the base to get 3 back.
constexpr int kBasePort = 20000;

// The fields every round RPC carries.
template <typename Arg>
Call Stamp(Method method, const Arg& arg) {
  Call call;
  call.method = method;
  call.node_id = arg.receiver_node_id();
  call.sender_node_id = arg.sender_node_id();
  call.sender_cluster_id = arg.sender_cluster_id();
  call.proposal = arg.proposal_id();
  call.instance = arg.instance_num();
  call.proposer_max_chosen = arg.proposer_instance_range().max_chosen_instance();
  return call;
}

class ScriptedStub : public stub::StubInterface {
 public:
  ScriptedStub(ScriptedPeers* peers, int64_t node_id) : peers_(peers), node_id_(node_id) {}

  void Prepare(int64_t tag, std::shared_ptr<const PrepareArg> arg, PrepareCb done) override {
    Call call = Stamp(Method::kPrepare, *arg);
    // Copies `tag` and `done`, so the call can still be answered from `pending_` long after this
    // method has returned.
    call.answer = [tag, done](const Answer& a) {
      std::shared_ptr<PrepareResult> result;
      // With `has_result` false the callback gets a null result next to the error, which lets a
      // script imitate a reply without a message.
      if (a.has_result) {
        result = std::make_shared<PrepareResult>();
        *result->mutable_acceptor_state() = a.state;
        if (a.accepted_proposal) *result->mutable_accepted_value_proposal() = *a.accepted_proposal;
      }
      done(tag, a.error, nullptr, result, a.payload);
    };
    peers_->Receive(std::move(call));
  }
  void Accept(int64_t tag, std::shared_ptr<const AcceptArg> arg, Payload value,
              AcceptCb done) override {
    Call call = Stamp(Method::kAccept, *arg);
    call.value = value;
    call.answer = [tag, done](const Answer& a) {
      std::shared_ptr<AcceptResult> result;
      if (a.has_result) {
        result = std::make_shared<AcceptResult>();
        *result->mutable_acceptor_state() = a.state;
      }
      done(tag, a.error, nullptr, result);
    };
    peers_->Receive(std::move(call));
  }
  void MarkChosen(int64_t tag, std::shared_ptr<const MarkChosenArg> arg,
                  MarkChosenCb done) override {
    Call call = Stamp(Method::kMarkChosen, *arg);
    // The call carries just the checksum of the value; `Serve` compares it with the bytes it
    // accepted earlier.
    call.checksum = arg->value_sha1_checksum();
    call.answer = [tag, done](const Answer& a) {
      std::shared_ptr<MarkChosenResult> result;
      if (a.has_result) {
        result = std::make_shared<MarkChosenResult>();
        *result->mutable_acceptor_state() = a.state;
      }
      done(tag, a.error, nullptr, result);
    };
    peers_->Receive(std::move(call));
  }
  void GarbageCollect(std::shared_ptr<const GarbageCollectArg> arg,
                      GarbageCollectCb done) override {
    // Proposal and instance keep their defaults here, so code that handles this method must not
    // read them.
    Call call;
    call.method = Method::kGarbageCollect;
    call.node_id = arg->receiver_node_id();
    call.sender_node_id = arg->sender_node_id();
    call.sender_cluster_id = arg->sender_cluster_id();
    call.gc_until_instance = arg->gc_until_instance();
    call.answer = [done](const Answer& a) {
      // Unlike the other methods, this passes an empty result even on error and ignores
      // `has_result` and `state`.
      done(a.error, nullptr, std::make_shared<GarbageCollectResult>());
    };
    peers_->Receive(std::move(call));
  }
  void PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg>,
                          PullChosenInstanceCb) override {
    LOG(FATAL) << "the proposer never pulls";
  }
  std::string remote_endpoint() const override {
    return "127.0.0.1:" + std::to_string(kBasePort + node_id_);
  }

 private:
  // Not owned: the `ScriptedPeers` must outlive its stubs.
  ScriptedPeers* const peers_;
  const int64_t node_id_;
};

}  // namespace

const char* MethodName(Method method) {
  switch (method) {
    case Method::kPrepare:
      return "Prepare";
    case Method::kAccept:
      return "Accept";
    case Method::kMarkChosen:
      return "MarkChosen";
    case Method::kGarbageCollect:
      return "GarbageCollect";
  }
  return "?";
}

std::string Bytes(const ZeroCopyBuffer& buf) { return buf.ToString(); }

AcceptorState ModelAcceptor::State() const {
  AcceptorState state;
  *state.mutable_promised_proposal() = promised;
  state.mutable_instance_range()->set_max_chosen_instance(MaxChosen());
  // Both ends are -1 while nothing is chosen. Gaps don't show: with instances 2 and 5 chosen the
  // range is 2 to 5.
  state.mutable_instance_range()->set_min_chosen_instance(chosen.empty() ? -1
                                                                          : chosen.begin()->first);
  return state;
}

Answer ModelAcceptor::Serve(const Call& call) {
  Answer a;
  // Strictly lower loses; an equal proposal passes, so a proposer can send Accept under the number
  // it has just prepared.
  const bool preempted = PaxosUtils::ProposalCmp(call.proposal, promised) < 0;
  switch (call.method) {
    case Method::kPrepare:
      if (preempted) {
        a.error = PaxosErrorProto::kPreempted;
        break;
      }
      promised = call.proposal;
      // Reports a value already accepted for this instance, with its proposal, so that the
      // proposer can carry it forward.
      if (auto it = accepted.find(call.instance); it != accepted.end()) {
        a.accepted_proposal = std::make_shared<const ProposalId>(it->second.first);
        a.payload = ZeroCopyBuffer::FromString(it->second.second);
      }
      break;
    case Method::kAccept:
      if (preempted) {
        a.error = PaxosErrorProto::kPreempted;
        break;
      }
      // Accept raises the promise too, so a higher proposal is taken even without a Prepare at
      // this node.
      promised = call.proposal;
      accepted[call.instance] = {call.proposal, Bytes(*call.value)};
      break;
    case Method::kMarkChosen: {
      // `preempted` is not consulted here: a stale proposal can still mark a value chosen,
      // provided the node accepted matching bytes.
      auto it = accepted.find(call.instance);
      if (it == accepted.end()) {
        a.error = PaxosErrorProto::kNoAcceptedValue;
      } else if (Sha1Checksum(*ZeroCopyBuffer::FromString(it->second.second)) != call.checksum) {
        a.error = PaxosErrorProto::kAcceptedValueMismatch;
      } else {
        chosen[call.instance] = it->second.second;
      }
      break;
    }
    case Method::kGarbageCollect:
      break;
  }
  // Taken after the switch, so the reply shows the call's own effect; a preempted caller sees the
  // higher promise that beat it.
  a.state = State();
  return a;
}

std::shared_ptr<stub::StubInterface> ScriptedPeers::StubFor(int64_t node_id) {
  return std::make_shared<ScriptedStub>(this, node_id);
}

std::vector<Call> ScriptedPeers::CallsOf(Method method) const {
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

void ScriptedPeers::Receive(Call call) {
  // Logged before routing, so `calls()` also contains calls that are held or scripted.
  calls_.push_back(call);
  if (held_.count({call.node_id, call.method}) != 0) {
    pending_.push_back(std::move(call));
    return;
  }
  std::optional<Answer> answer;
  // An empty script counts as none; invoking an empty `std::function` would throw.
  if (auto it = scripts_.find(call.node_id); it != scripts_.end() && it->second) {
    answer = it->second(call);
  }
  // A scripted answer skips the model, so promises and accepted values stay as they were. A node
  // seen for the first time starts with a fresh acceptor.
  if (!answer) answer = models_[call.node_id].Serve(call);
  call.answer(*answer);
}

bool ScriptedPeers::AnswerPending(int64_t node_id, Method method, std::optional<Answer> answer) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->node_id != node_id || it->method != method) continue;
    // Taken out of the queue before answering, because the callback may send a new call that lands
    // in `pending_` and invalidates the iterator.
    Call call = std::move(*it);
    pending_.erase(it);
    // The model judges the call now, not on arrival: a Prepare held while a higher one was served
    // comes back preempted. Scripts are not asked.
    if (!answer) answer = models_[node_id].Serve(call);
    call.answer(*answer);
    return true;
  }
  return false;
}

void FakeDurableProposal::Lookup(std::function<void(bool, int64_t)> done) {
  bool found;
  int64_t number;
  {
    std::lock_guard<std::mutex> l(mu_);
    found = found_;
    number = number_;
  }
  // Called without the lock, since `done` may call `Update`, which takes the same mutex.
  done(found, number);
}

void FakeDurableProposal::Update(int64_t number, std::function<void()> done) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // A held update leaves the number untouched, so `Lookup` keeps returning the previous one
    // until release.
    if (hold_updates_) {
      held_.emplace_back(number, std::move(done));
      return;
    }
    found_ = true;
    number_ = number;
    written_.push_back(number);
  }
  if (done) done();
}

void FakeDurableProposal::ReleaseUpdates() {
  for (;;) {
    std::function<void()> done;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Checked afresh each round, so an update queued by a `done` callback during the release is
      // completed as well.
      if (held_.empty()) return;
      done = std::move(held_.front().second);
      found_ = true;
      number_ = held_.front().first;
      written_.push_back(number_);
      held_.pop_front();
    }
    if (done) done();
  }
}

size_t FakeDurableProposal::NumHeld() const {
  std::lock_guard<std::mutex> l(mu_);
  return held_.size();
}

// The interceptor's clock uses a raw pointer to `runner`, so `runner` must stay declared before
// `interceptor`.
FakeNeighbours::FakeNeighbours(int64_t own)
    : own_node_id(own),
      interceptor(std::make_shared<RpcResultInterceptor>([r = runner.get()] { return r->now_usecs(); })) {}

void FakeNeighbours::SetView(const std::vector<int64_t>& members, int64_t spare) {
  // Builds a new descriptor instead of editing the old one, so holders of the earlier view see no
  // change.
  view = std::make_shared<ViewDescriptor>();
  for (int64_t id : members) view->add_node_ids(id);
  // The spare is not counted: members 1, 2, 3 with spare 4 give a target of 3.
  view->set_target_view_size(static_cast<int64_t>(members.size()));
  if (spare >= 0) view->set_spare_node_id(spare);
}

// The closures capture `this`, so the object must outlive the environment and stay in place. They
// read `view` and `unresolvable` when called, so later changes take effect.
ProposerEnv FakeNeighbours::MakeEnv() {
  ProposerEnv env;
  env.runner = runner;
  env.clock_usecs = [r = runner.get()] { return r->now_usecs(); };
  env.durable_proposal = durable;
  env.get_acceptor_state = [this](ProposerEnv::AcceptorStateCb cb) {
    cb(std::make_shared<InstanceRange>(peers.model(own_node_id).State().instance_range()), view);
  };
  // Only records the request; no chosen values are transferred.
  env.schedule_catchup = [this](int64_t node, std::shared_ptr<const InstanceRange> range,
                                int64_t max) { catchups.emplace_back(node, *range, max); };
  auto resolve_ids = [this](const std::vector<int64_t>& ids, ProposerEnv::ResolveDoneCb cb) {
    auto map = std::make_shared<ProposerEnv::ResolveMap>();
    // An unresolvable id keeps its entry, with a null endpoint.
    for (int64_t id : ids) {
      (*map)[id] = unresolvable.count(id) != 0
                       ? nullptr
                       : net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(kBasePort + id));
    }
    cb(map);
  };
  env.resolve = [resolve_ids](std::shared_ptr<const std::vector<int64_t>> ids,
                              ProposerEnv::ResolveDoneCb cb) { resolve_ids(*ids, std::move(cb)); };
  env.resolve_view = [resolve_ids](std::shared_ptr<const ViewDescriptor> v,
                                   ProposerEnv::ResolveDoneCb cb) {
    // Resolves the members only; a spare is left out.
    resolve_ids(std::vector<int64_t>(v->node_ids().begin(), v->node_ids().end()), std::move(cb));
  };
  env.fetch_stub = [this](std::shared_ptr<const net::TcpEndpoint> endpoint) {
    return peers.StubFor(static_cast<int64_t>(endpoint->port()) - kBasePort);
  };
  env.interceptor = [this] { return interceptor; };
  // Read once, here: set `use_lanes` before calling `MakeEnv`.
  if (use_lanes) {
    env.send_runner = [this](int64_t node_id) -> std::shared_ptr<thread::ClosureRunner> {
      // A reference to the map slot, so the new runner is stored and the node gets the same lane
      // next time.
      std::shared_ptr<misc::testing::FakeRunner>& lane = lanes[node_id];
      if (!lane) lane = std::make_shared<misc::testing::FakeRunner>();
      return lane;
    };
  }
  return env;
}

}  // namespace tarvex::zentor::server_paxos::proposer::testing
