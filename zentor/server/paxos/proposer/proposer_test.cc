/*
 * Drives a Proposer through whole Paxos rounds against scripted peers and checks what it sends, in
 * which order, and what it tells its submitters. FakeNeighbours supplies the environment: a runner
 * that the test turns by hand, a durable number, a model of each acceptor and a log of the calls
 * made. A typical test prepares the fakes, calls Start, submits records, runs the runner until it
 * is idle and then looks at the call log, the models and done_. Submitted work waits until the
 * runner is run, so a test can hold back an answer and look at the state in between.
 */
#include "zentor/server/paxos/proposer/proposer.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/storage/WAL_filesystem.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/proposer/paxos_round_state.h"
#include "zentor/server/paxos/proposer/testing/scripted_peers.h"

namespace tarvex::zentor::server_paxos::proposer {
namespace {

using testing::Answer;
using testing::Call;
using testing::FakeNeighbours;
using testing::Method;

// Node id of the proposer under test. It is a member of the views used here, because a quorum
// without it does not count.
constexpr int64_t kOwn = 1;
// Must stay one above the last instance the fixture fills in as chosen; the expected instances
// below are written relative to it.
constexpr int64_t kNextInstance = 5;

ProposalId Proposal(int64_t local_num, int64_t node_id) {
  ProposalId p;
  p.set_local_num(local_num);
  p.set_node_id(node_id);
  return p;
}

std::shared_ptr<const ProposalId> ProposalPtr(int64_t local_num, int64_t node_id) {
  return std::make_shared<const ProposalId>(Proposal(local_num, node_id));
}

// An answer that carries just an error; its other fields keep their defaults.
Answer Error(PaxosErrorProto::Type error) {
  Answer a;
  a.error = error;
  return a;
}

// A header the proposer accepts as it is: kBulkDataRecord needs no start checkpoint instance,
// unlike kFinalizeCheckpointRecord.
std::shared_ptr<const PaxosValueHeader> ClientHeader() {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  return header;
}

// The encoded client value of 'payload'.
std::string Encoded(const std::string& payload) {
  // Goes through the serializer of PaxosUtils, so comparing the result with the bytes of an Accept
  // covers the header as well as the payload.
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = ClientHeader();
  value->client_value = ZeroCopyBuffer::FromString(payload);
  return PaxosUtils::SerializePaxosValue(value)->ToString();
}

// Decodes the value a call carries, so it is meant for Accept calls, whose value is in encoded
// form.
PaxosValueHeader::ValueType TypeOf(const Call& call) {
  return PaxosUtils::ParsePaxosValue(call.value)->header->value_type();
}

// Holds the fakes, the proposer and the recorded results. State the constructor of the proposer
// reads, such as the durable number, has to be set before Start; scripts and holds can be changed
// at any point between runs.
class ProposerTest : public ::testing::Test {
 protected:
  ProposerTest() {
    // Every node has chosen 1..4, so rounds go to instance 5.
    for (int64_t id = 1; id <= 5; ++id) {
      for (int64_t i = 1; i < kNextInstance; ++i) n_.peers.model(id).chosen[i] = "old";
    }
  }
  // The proposer goes first, while done_ and the fakes still exist. By declaration order alone
  // done_ would be destroyed before proposer_, although the callbacks from Record write to it.
  ~ProposerTest() override { proposer_.reset(); }

  // A spare of -1 gives a view without one.
  void Start(const std::vector<int64_t>& members = {1, 2, 3}, int64_t spare = -1) {
    n_.SetView(members, spare);
    auto params = std::make_shared<PaxosControllerParams>();
    params->node_id = kOwn;
    params->cluster_id = 7;
    // The parameter getter is all the context needs here, because the neighbours come from MakeEnv
    // and not from the context's other getters.
    auto context = std::make_shared<ComponentContext>();
    context->params_getter = [params] { return params; };
    // The new proposer is built before the assignment destroys an old one, so a test that restarts
    // has to reset proposer_ first or two would share the durable number for a moment.
    proposer_ = std::make_unique<Proposer>(context, n_.MakeEnv());
  }

  void Run() { n_.runner->RunReady(); }

  Proposer::DoneCb Record() {
    return [this](bool ok, int64_t instance) { done_.emplace_back(ok, instance); };
  }
  void SubmitClient(const std::string& payload) {
    proposer_->SubmitClientRecord(ClientHeader(), ZeroCopyBuffer::FromString(payload), Record());
  }
  // Runs one client record through a whole round with every node answering.
  void CompleteOneRound(const std::string& payload) {
    // Returns when the runner has nothing ready, which is short of the end of the round if an
    // answer is held or a retry is due later.
    SubmitClient(payload);
    Run();
  }

  // Declared before proposer_, so the fakes exist before it.
  FakeNeighbours n_{kOwn};
  std::unique_ptr<Proposer> proposer_;
  // One (ok, instance) pair per finished request, in the order the callbacks ran. The instance is
  // -1 for a value refused before it was proposed.
  std::vector<std::pair<bool, int64_t>> done_;
  // Puts back the flags a test has changed, so that they do not leak into the next one.
  gflags::FlagSaver saver_;
};

// With nothing stored the first start writes 1; the two restarts read 1 and 2 and write 2 and 3.
// Raising the number on each start keeps a restarted proposer from using a number it may already
// have proposed under.
TEST_F(ProposerTest, FirstStartStoresOneAndEachRestartOneMore) {
  Start();
  EXPECT_EQ(n_.durable->written_, std::vector<int64_t>{1});
  // The durable store belongs to n_, so it outlives the proposer and plays the part of the disk
  // across the restart.
  proposer_.reset();
  Start();
  proposer_.reset();
  Start();
  EXPECT_EQ(n_.durable->written_, (std::vector<int64_t>{1, 2, 3}));
  // Starts at 0 so that the -1 expected below can only come from the callback. It is the answer of
  // a proposer under which nothing has been chosen yet.
  int64_t last = 0;
  proposer_->GetLastChosenTimeMs([&last](int64_t ms) { last = ms; });
  Run();
  EXPECT_EQ(last, -1);
}

// The stored 5 has to become a durable 6 before the constructor may return. As it blocks until
// then, it runs on a thread of its own while this one waits for the held update to show up.
TEST_F(ProposerTest, ConstructorReturnsOnlyOnceTheRaisedNumberIsDurable) {
  n_.durable->found_ = true;
  n_.durable->number_ = 5;
  n_.durable->hold_updates_ = true;
  n_.SetView({1, 2, 3});
  std::atomic<bool> constructed{false};
  std::thread t([&] {
    Start();
    constructed = true;
  });
  while (n_.durable->NumHeld() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(constructed);
  // Has to come before the join, since the other thread cannot finish until the update is
  // confirmed.
  n_.durable->ReleaseUpdates();
  t.join();
  EXPECT_TRUE(constructed);
  EXPECT_EQ(n_.durable->written_, std::vector<int64_t>{6});
}

// Holding the MarkChosen answers stops the round in its last phase. Nodes 2 and 3 are a majority
// of three, yet the submitter has to wait for node 1 too, so when it hears of success its local
// acceptor already knows the value.
TEST_F(ProposerTest, SubmitterIsToldOnlyAfterAMajorityWithItsOwnNodeMarkedChosen) {
  Start();
  for (int64_t id : {1, 2, 3}) n_.peers.Hold(id, Method::kMarkChosen);
  CompleteOneRound("abc");
  const std::vector<Call> accepts = n_.peers.CallsOf(Method::kAccept);
  ASSERT_EQ(accepts.size(), 3u);
  for (const Call& c : accepts) {
    EXPECT_EQ(c.instance, kNextInstance);
    EXPECT_EQ(testing::Bytes(*c.value), Encoded("abc"));
  }
  const std::vector<Call> marks = n_.peers.CallsOf(Method::kMarkChosen);
  ASSERT_EQ(marks.size(), 3u);
  // The digest covers the encoded value, header included, and not just the payload.
  EXPECT_EQ(marks[0].checksum, Sha1Checksum(*ZeroCopyBuffer::FromString(Encoded("abc"))));

  // Every receiver gets the same proposal, instance and range; only the
  // receiver differs.
  std::set<int64_t> receivers;
  for (const Call& c : n_.peers.calls()) {
    EXPECT_EQ(c.sender_node_id, kOwn);
    EXPECT_EQ(c.sender_cluster_id, 7);
    // An empty store makes the first number 1. Comparing serialized bytes also catches a field
    // that is set on one side only.
    EXPECT_EQ(c.proposal.SerializeAsString(), Proposal(1, kOwn).SerializeAsString());
    EXPECT_EQ(c.instance, kNextInstance);
    EXPECT_EQ(c.proposer_max_chosen, kNextInstance - 1);
    if (c.method == Method::kAccept) receivers.insert(c.node_id);
  }
  EXPECT_EQ(receivers, (std::set<int64_t>{1, 2, 3}));

  ASSERT_TRUE(n_.peers.AnswerPending(2, Method::kMarkChosen));
  ASSERT_TRUE(n_.peers.AnswerPending(3, Method::kMarkChosen));
  Run();
  EXPECT_TRUE(done_.empty()) << "a majority without this node is not enough";
  ASSERT_TRUE(n_.peers.AnswerPending(1, Method::kMarkChosen));
  Run();
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0], std::make_pair(true, kNextInstance));
}

// Quorum of one phase (Prepare here: the first round of a proposer always
// prepares), for the answers in their order of arrival.
struct QuorumRow {
  std::vector<int64_t> members;
  std::vector<std::pair<int64_t, int>> answers;  // node, error number
  // kWaiting means neither an Accept nor a callback so far, kSucceeded that Accept went out, and
  // kFailed that the submitter was told false without any Accept.
  enum Outcome { kWaiting, kSucceeded, kFailed } outcome;
  // Sets the flag that keeps a lost phase open until the remaining members have answered.
  bool wait_for_all = false;
};

class QuorumTest : public ProposerTest, public ::testing::WithParamInterface<QuorumRow> {};

// The Prepare answers are held and then released one by one with a run after each, so the phase
// sees them in the row's order. It succeeds with more than half of the members including node 1,
// and fails once that is out of reach. With members 1, 2 and 3, two votes from 2 and 3 still wait,
// and a refusal by 1 then fails the phase despite them.
TEST_P(QuorumTest, DecidesOnAStrictMajorityIncludingItsOwnNode) {
  const QuorumRow& row = GetParam();
  FLAGS_zentor_paxos_proposer_wait_for_all_replies_during_failure = row.wait_for_all;
  Start(row.members);
  for (int64_t id : row.members) n_.peers.Hold(id, Method::kPrepare);
  SubmitClient("x");
  Run();
  for (const auto& [node, error] : row.answers) {
    const auto type = static_cast<PaxosErrorProto::Type>(error);
    // std::nullopt lets the node's model give its normal answer; an error number replaces it.
    ASSERT_TRUE(n_.peers.AnswerPending(
        node, Method::kPrepare,
        type == PaxosErrorProto::kNoError ? std::nullopt : std::optional<Answer>(Error(type))));
    Run();
  }
  const bool accepted = !n_.peers.CallsOf(Method::kAccept).empty();
  switch (row.outcome) {
    case QuorumRow::kWaiting:
      EXPECT_FALSE(accepted);
      EXPECT_TRUE(done_.empty());
      break;
    case QuorumRow::kSucceeded:
      EXPECT_TRUE(accepted);
      break;
    // The failure arrives without any Advance: this proposer has had no value accepted yet, so no
    // retry window is open.
    case QuorumRow::kFailed:
      EXPECT_FALSE(accepted);
      ASSERT_EQ(done_.size(), 1u);
      EXPECT_EQ(done_[0], std::make_pair(false, kNextInstance));
      break;
  }
}

// Kept as int and not as the enum, so rows can mix these with numbers the enum does not define.
constexpr int kOk = PaxosErrorProto::kNoError;
constexpr int kTimeout = PaxosErrorProto::kTimeout;
constexpr int kLeased = PaxosErrorProto::kLeasedToAnotherNode;

// A strict majority of four is three. After votes from 1 and 2 and a timeout from 3, node 4 could
// still give the third vote, so that row waits; when 4 times out as well, two votes are the most
// possible and the phase fails. In the rows with wait_for_all, the timeouts of 2 and 3 have
// already lost the phase, but it ends only when node 1 has answered too.
INSTANTIATE_TEST_SUITE_P(
    Rows, QuorumTest,
    ::testing::Values(
        QuorumRow{{1}, {{1, kOk}}, QuorumRow::kSucceeded},
        QuorumRow{{1}, {{1, kTimeout}}, QuorumRow::kFailed},
        QuorumRow{{1, 2}, {{2, kOk}}, QuorumRow::kWaiting},
        QuorumRow{{1, 2}, {{2, kOk}, {1, kOk}}, QuorumRow::kSucceeded},
        QuorumRow{{1, 2, 3}, {{2, kOk}, {3, kOk}}, QuorumRow::kWaiting},
        QuorumRow{{1, 2, 3}, {{2, kOk}, {3, kOk}, {1, kOk}}, QuorumRow::kSucceeded},
        QuorumRow{{1, 2, 3}, {{2, kOk}, {3, kOk}, {1, kLeased}}, QuorumRow::kFailed},
        QuorumRow{{1, 2, 3}, {{2, kTimeout}, {3, kTimeout}}, QuorumRow::kFailed},
        QuorumRow{{1, 2, 3}, {{1, kOk}, {2, kTimeout}}, QuorumRow::kWaiting},
        QuorumRow{{1, 2, 3, 4}, {{1, kOk}, {2, kOk}, {3, kTimeout}}, QuorumRow::kWaiting},
        QuorumRow{{1, 2, 3, 4}, {{1, kOk}, {2, kOk}, {3, kTimeout}, {4, kTimeout}},
                  QuorumRow::kFailed},
        QuorumRow{{1, 2, 3, 4, 5}, {{2, kOk}, {1, kOk}, {5, kOk}}, QuorumRow::kSucceeded},
        // An undefined error number is that peer's failure.
        QuorumRow{{1, 2, 3}, {{2, 16}, {3, 99}}, QuorumRow::kFailed},
        QuorumRow{{1, 2, 3}, {{2, kTimeout}, {3, kTimeout}}, QuorumRow::kWaiting, true},
        QuorumRow{{1, 2, 3}, {{2, kTimeout}, {3, kTimeout}, {1, kOk}}, QuorumRow::kFailed, true}));

// Two Prepares go out instead of three. The missing endpoint costs node 3 its vote, and nodes 1
// and 2 are still a majority of three.
TEST_F(ProposerTest, MemberWithoutEndpointFailsAtOnceAndTwoOthersStillDecide) {
  n_.unresolvable.insert(3);
  Start();
  CompleteOneRound("v");
  EXPECT_EQ(n_.peers.CallsOf(Method::kPrepare).size(), 2u);
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_TRUE(done_[0].first);
}

// Every quorum needs this node's own acceptor: without a send runner, where
// a phase's sends go out one after another, it is sent to first, whatever
// the view's order.
class OwnFirstTest : public ProposerTest,
                     public ::testing::WithParamInterface<std::vector<int64_t>> {};

// Two rounds are run because the second one goes straight to Accept, so Prepare is checked once
// per view and the other two phases twice.
TEST_P(OwnFirstTest, EveryPhaseSendsToItsOwnAcceptorFirst) {
  Start(GetParam());
  CompleteOneRound("first");
  CompleteOneRound("second");
  ASSERT_EQ(done_.size(), 2u);
  for (Method method : {Method::kPrepare, Method::kAccept, Method::kMarkChosen}) {
    // The log of one method is a row of blocks, each as long as the view. With three members and
    // two rounds there are six Accepts, and calls 0 and 3 must both go to node 1.
    const std::vector<Call> calls = n_.peers.CallsOf(method);
    ASSERT_FALSE(calls.empty());
    // Each phase's calls are consecutive: the first of each is this node.
    for (size_t i = 0; i < calls.size(); i += GetParam().size()) {
      EXPECT_EQ(calls[i].node_id, kOwn) << "call " << i << " of method " << static_cast<int>(method);
    }
  }
}

// Where node 1 stands last, as in {3, 2, 1}, following the view's order would send to it after its
// peers and fail the test.
INSTANTIATE_TEST_SUITE_P(Views, OwnFirstTest,
                         ::testing::Values(std::vector<int64_t>{1, 2, 3},
                                           std::vector<int64_t>{3, 2, 1},
                                           std::vector<int64_t>{2, 1},
                                           std::vector<int64_t>{5, 4, 3, 2, 1},
                                           std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));

// With a send runner, a phase's calls to the other members go to their
// lanes and the own acceptor is called in place: no peer's send waits for
// another's on the proposer's runner, a lane that does not run holds no
// round up, and a lane delivers its node's calls in the order they were
// made.
class LaneTest : public ProposerTest {
 protected:
  // Set ahead of Start, which builds the environment through MakeEnv.
  LaneTest() { n_.use_lanes = true; }
  // Runs the proposer and the given nodes' lanes until none has work.
  void RunWithLanes(const std::set<int64_t>& ids) {
    // A single pass is not enough: an answer that arrives on a lane gives the proposer's runner
    // new work, and that can fill the lanes again. The loop ends after a pass in which nothing
    // ran.
    for (bool busy = true; busy;) {
      busy = n_.runner->RunReady() > 0;
      for (const int64_t id : ids) {
        // A lane comes into being with the first call for its node, so there may be none yet.
        // Lanes of nodes missing from ids are left alone, which is how a test stalls a peer.
        auto lane = n_.lanes.find(id);
        if (lane != n_.lanes.end() && lane->second->RunReady() > 0) busy = true;
      }
    }
  }
  // Method and instance of the calls that reached node_id, in order of arrival. Calls still
  // waiting in a lane are not among them.
  std::vector<std::pair<Method, int64_t>> CallsTo(int64_t node_id) const {
    std::vector<std::pair<Method, int64_t>> out;
    for (const Call& c : n_.peers.calls()) {
      if (c.node_id == node_id) out.emplace_back(c.method, c.instance);
    }
    return out;
  }
};

// Run turns the proposer's runner but no lane, so whatever has reached a node after it was called
// in place. The calls for 2 and 3 exist by then, but only as work queued in their lanes.
TEST_F(LaneTest, PeerCallsWaitInTheirLanesWhileTheOwnAcceptorIsCalledInPlace) {
  Start({1, 2, 3}, 4);
  SubmitClient("v");
  Run();
  // The first round prepares: only the own acceptor has been called.
  ASSERT_EQ(n_.peers.calls().size(), 1u);
  EXPECT_EQ(n_.peers.calls()[0].node_id, kOwn);
  EXPECT_EQ(n_.peers.calls()[0].method, Method::kPrepare);
  EXPECT_EQ(n_.lanes.count(kOwn), 0u) << "the own acceptor has no lane";
  ASSERT_EQ(n_.lanes.count(2), 1u);
  ASSERT_EQ(n_.lanes.count(3), 1u);
  RunWithLanes({2, 3, 4});
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0], std::make_pair(true, kNextInstance));
  const std::vector<std::pair<Method, int64_t>> peer_round = {
      {Method::kPrepare, kNextInstance}, {Method::kAccept, kNextInstance},
      {Method::kMarkChosen, kNextInstance}};
  EXPECT_EQ(CallsTo(2), peer_round);
  EXPECT_EQ(CallsTo(3), peer_round);
  // The spare gets Accept and MarkChosen through its own lane.
  EXPECT_EQ(CallsTo(4), (std::vector<std::pair<Method, int64_t>>{
                            {Method::kAccept, kNextInstance}, {Method::kMarkChosen, kNextInstance}}));
}

// Nodes 1 and 2 are majority enough to choose instances 5 and 6 while lane 3 stands still. Once it
// runs, it delivers five calls in the order they were made; the second round adds no Prepare,
// because the one from the first round still stands.
TEST_F(LaneTest, AStalledLaneHoldsNoRoundAndDeliversItsCallsInOrder) {
  Start({1, 2, 3});
  SubmitClient("a");
  RunWithLanes({2});
  SubmitClient("b");
  RunWithLanes({2});
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_EQ(done_[1], std::make_pair(true, kNextInstance + 1));
  EXPECT_TRUE(CallsTo(3).empty());
  n_.lanes.at(3)->RunReady();
  EXPECT_EQ(CallsTo(3), (std::vector<std::pair<Method, int64_t>>{
                            {Method::kPrepare, kNextInstance},
                            {Method::kAccept, kNextInstance},
                            {Method::kMarkChosen, kNextInstance},
                            {Method::kAccept, kNextInstance + 1},
                            {Method::kMarkChosen, kNextInstance + 1}}));
  // Node 3's late answers belong to rounds that are over and must not call a submitter a second
  // time.
  Run();
  EXPECT_EQ(done_.size(), 2u);
}

// The calls to 2 and 3 are already queued in their lanes when the proposer is destroyed. A queued
// call therefore has to find out that its proposer is gone before it sends, or it would work on a
// dead object.
TEST_F(LaneTest, NothingIsSentOnceTheProposerIsGone) {
  Start({1, 2, 3});
  SubmitClient("v");
  Run();
  ASSERT_EQ(n_.peers.calls().size(), 1u);
  proposer_.reset();
  n_.lanes.at(2)->RunReady();
  n_.lanes.at(3)->RunReady();
  EXPECT_EQ(n_.peers.calls().size(), 1u);
}

// Node 4 is the spare. Its held Accept does not delay the round, and with the marks of 2, 3 and 4
// held only node 1 has answered MarkChosen. If the spare counted, its answer would make two of
// three and finish the round; it takes node 2's answer to do that.
TEST_F(ProposerTest, TheSpareGetsAcceptAndMarkChosenButNeverCounts) {
  Start({1, 2, 3}, 4);
  n_.peers.Hold(4, Method::kAccept);
  n_.peers.Hold(4, Method::kMarkChosen);
  n_.peers.Hold(2, Method::kMarkChosen);
  n_.peers.Hold(3, Method::kMarkChosen);
  CompleteOneRound("v");
  for (const Call& c : n_.peers.CallsOf(Method::kPrepare)) EXPECT_NE(c.node_id, 4);
  EXPECT_EQ(n_.peers.CallsOf(Method::kAccept).size(), 4u);
  ASSERT_EQ(n_.peers.CallsOf(Method::kMarkChosen).size(), 4u);
  ASSERT_TRUE(n_.peers.AnswerPending(4, Method::kMarkChosen));
  Run();
  EXPECT_TRUE(done_.empty()) << "the spare's answer counted";
  ASSERT_TRUE(n_.peers.AnswerPending(2, Method::kMarkChosen));
  Run();
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0], std::make_pair(true, kNextInstance));
}

// A member without an endpoint counts as a failed vote; a spare without one has no vote to lose,
// so the round runs as if the view had no spare.
TEST_F(ProposerTest, AnUnresolvedSpareIsLeftOutWithoutAnError) {
  n_.unresolvable.insert(4);
  Start({1, 2, 3}, 4);
  CompleteOneRound("v");
  for (const Call& c : n_.peers.calls()) EXPECT_NE(c.node_id, 4);
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0], std::make_pair(true, kNextInstance));
}

// What the Prepare phase hands to Accept, for the values acceptors report.
struct AdoptRow {
  // Becomes part of the test's name, so it has to be unique and made of characters googletest
  // allows there.
  std::string name;
  // Per answering node (2, then 3): an accepted (local_num, node, payload).
  std::vector<std::optional<std::tuple<int64_t, int64_t, std::string>>> reported;
  std::string expected_payload;  // "" for the round's own value
};

class AdoptTest : public ProposerTest, public ::testing::WithParamInterface<AdoptRow> {};

// A Prepare answer can report a value that the peer accepted earlier, and the round then has to
// propose the one with the highest proposal instead of its own. Proposals compare by local_num
// first and by node id second: (4, 3) beats (3, 2) and also (4, 2).
TEST_P(AdoptTest, ProposesTheValueOfTheHighestAcceptedProposal) {
  const AdoptRow& row = GetParam();
  // The round's number must lie above the reported proposals, since an answer that reports a
  // higher one is treated as that peer's failure.
  n_.durable->found_ = true;
  n_.durable->number_ = 10;  // rounds propose under (11, 1)
  Start();
  for (int64_t id : {1, 2, 3}) n_.peers.Hold(id, Method::kPrepare);
  SubmitClient("own");
  Run();
  // Nodes 2 and 3 answer first; the own node's answer decides.
  int64_t node = 2;
  for (const auto& reported : row.reported) {
    if (reported) {
      const auto& [local_num, from, payload] = *reported;
      // Placed in the model before the held Prepare is answered, so that the answer reports it.
      n_.peers.model(node).accepted[kNextInstance] = {Proposal(local_num, from), Encoded(payload)};
    }
    ASSERT_TRUE(n_.peers.AnswerPending(node, Method::kPrepare));
    Run();
    ++node;
  }
  ASSERT_TRUE(n_.peers.AnswerPending(kOwn, Method::kPrepare));
  Run();
  const std::vector<Call> accepts = n_.peers.CallsOf(Method::kAccept);
  ASSERT_FALSE(accepts.empty());
  const std::string expected = Encoded(row.expected_payload.empty() ? "own" : row.expected_payload);
  EXPECT_EQ(testing::Bytes(*accepts[0].value), expected);
  ASSERT_EQ(done_.size(), 1u);
  // Another value chosen in its instance: the submitter's was not.
  EXPECT_EQ(done_[0], std::make_pair(row.expected_payload.empty(), kNextInstance));
  EXPECT_EQ(n_.peers.model(kOwn).chosen[kNextInstance], expected);
}

// In the last row both peers report (4, 3) with different values, which correct Paxos nodes do not
// do. It pins the comparison as strictly greater: A from node 2, which answers first, is not
// replaced by an equal proposal.
INSTANTIATE_TEST_SUITE_P(
    Rows, AdoptTest,
    ::testing::Values(
        AdoptRow{"NoneReported", {std::nullopt, std::nullopt}, ""},
        AdoptRow{"OneReported", {std::make_tuple(3, 2, "A"), std::nullopt}, "A"},
        AdoptRow{"HigherSecond", {std::make_tuple(3, 2, "A"), std::make_tuple(4, 3, "B")}, "B"},
        AdoptRow{"HigherFirst", {std::make_tuple(4, 3, "B"), std::make_tuple(3, 2, "A")}, "B"},
        AdoptRow{"SameNumberHigherNode",
                 {std::make_tuple(4, 2, "A"), std::make_tuple(4, 3, "B")}, "B"},
        AdoptRow{"TieKeepsTheFirst", {std::make_tuple(4, 3, "A"), std::make_tuple(4, 3, "B")},
                 "A"}),
    [](const ::testing::TestParamInfo<AdoptRow>& info) { return info.param.name; });

// A client record reports false when an earlier value takes its instance, as in AdoptTest. A
// request to become master reports true in the same situation, although the value chosen is not
// its own.
TEST_F(ProposerTest, BecomeMasterChoosesAFoundValueAndReportsSuccess) {
  n_.durable->found_ = true;
  n_.durable->number_ = 10;
  // Both peers hold the earlier value, so a majority meets it whichever of them answers first.
  for (int64_t id : {2, 3}) {
    n_.peers.model(id).accepted[kNextInstance] = {Proposal(4, 3), Encoded("earlier")};
  }
  Start();
  proposer_->SubmitBecomeMasterRecord(Record());
  Run();
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0], std::make_pair(true, kNextInstance));
  EXPECT_EQ(n_.peers.model(kOwn).chosen[kNextInstance], Encoded("earlier"));
}

// A peer's Prepare answer that breaks the protocol is its failure; the
// round goes on with the others.
struct RefusalRow {
  std::string name;
  // Null makes an answer that names no accepted proposal.
  std::shared_ptr<const ProposalId> accepted_proposal;
  std::string payload;
};

class PrepareRefusalTest : public ProposerTest, public ::testing::WithParamInterface<RefusalRow> {};

// Node 3 is held while node 2 gives the malformed answer. If that counted as a vote, nodes 1 and 2
// would be a majority and Accept would go out at once. The round must wait for node 3 instead, and
// then propose its own value and not the one from the refused answer.
TEST_P(PrepareRefusalTest, CountsAsThatPeersFailure) {
  const RefusalRow& row = GetParam();
  n_.durable->found_ = true;
  n_.durable->number_ = 10;
  Start();
  n_.peers.SetScript(2, [&row](const Call& call) -> std::optional<Answer> {
    // Returning std::nullopt leaves the other methods to the node's model, so node 2 misbehaves in
    // Prepare alone.
    if (call.method != Method::kPrepare) return std::nullopt;
    Answer a;
    a.accepted_proposal = row.accepted_proposal;
    a.payload = ZeroCopyBuffer::FromString(row.payload);
    return a;
  });
  n_.peers.Hold(3, Method::kPrepare);
  CompleteOneRound("own");
  EXPECT_TRUE(n_.peers.CallsOf(Method::kAccept).empty()) << "the bad answer counted";
  ASSERT_TRUE(n_.peers.AnswerPending(3, Method::kPrepare));
  Run();
  const std::vector<Call> accepts = n_.peers.CallsOf(Method::kAccept);
  ASSERT_FALSE(accepts.empty());
  EXPECT_EQ(testing::Bytes(*accepts[0].value), Encoded("own"));
}

// The round runs under 11, so a report of 12 is out of range. The last three payloads break the
// encoding at successive points: two bytes are too short for the length, a length of 9 is followed
// by 2 bytes, and a length of 2 fits but its bytes are no valid header. The sizes given to
// std::string are needed because the literals contain zero bytes, at which they would otherwise
// end.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrepareRefusalTest,
    ::testing::Values(RefusalRow{"ValueWithoutProposal", nullptr, Encoded("theirs")},
                      RefusalRow{"ProposalAboveTheRounds", ProposalPtr(12, 2), Encoded("theirs")},
                      RefusalRow{"ShortValue", ProposalPtr(3, 2), std::string("\0\0", 2)},
                      RefusalRow{"LengthPastTheEnd", ProposalPtr(3, 2), std::string("\0\0\0\x09xy", 6)},
                      RefusalRow{"HeaderDoesNotParse", ProposalPtr(3, 2),
                                 std::string("\0\0\0\x02\xff\xff", 6)}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return info.param.name; });

// Nodes 2 and 3 have promised (20, 3), so the first round, under number 1, is refused. The next
// one has to go above the number it lost to, 20 + 1 = 21, and must store 21 before sending it: a
// number used before it is durable could be used again after a restart.
TEST_F(ProposerTest, PreemptedProposerPreparesAgainAboveThePreemptingNumber) {
  Start();
  for (int64_t id : {2, 3}) n_.peers.model(id).promised = Proposal(20, 3);
  CompleteOneRound("first");
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_FALSE(done_[0].first);

  // Set after Start, whose constructor would otherwise wait for its own held update.
  n_.durable->hold_updates_ = true;
  SubmitClient("second");
  Run();
  const size_t prepares_before = n_.peers.CallsOf(Method::kPrepare).size();
  EXPECT_EQ(n_.durable->NumHeld(), 1u);
  // Ten seconds go by to show that no timer gets the round past the wait for the store.
  n_.runner->Advance(10'000'000);
  EXPECT_EQ(n_.peers.CallsOf(Method::kPrepare).size(), prepares_before)
      << "prepared before the new number was durable";
  n_.durable->ReleaseUpdates();
  Run();
  const std::vector<Call> prepares = n_.peers.CallsOf(Method::kPrepare);
  ASSERT_GT(prepares.size(), prepares_before);
  EXPECT_EQ(prepares.back().proposal.local_num(), 21);
  EXPECT_EQ(n_.durable->number_, 21);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_EQ(done_[1], std::make_pair(true, kNextInstance));
}

// Node 2 refuses the instance and reports that it has chosen 1 to 9. That answer becomes a
// catch-up request with node 2 as its source, its range, and 9 as its highest chosen instance.
TEST_F(ProposerTest, InstanceAlreadyChosenSchedulesACatchUpFromThatPeer) {
  Start();
  n_.peers.SetScript(2, [](const Call& call) -> std::optional<Answer> {
    Answer a = Error(PaxosErrorProto::kInstanceAlreadyChosen);
    a.state.mutable_instance_range()->set_min_chosen_instance(1);
    a.state.mutable_instance_range()->set_max_chosen_instance(9);
    return call.method == Method::kPrepare ? std::optional<Answer>(a) : std::nullopt;
  });
  CompleteOneRound("v");
  ASSERT_EQ(n_.catchups.size(), 1u);
  EXPECT_EQ(std::get<0>(n_.catchups[0]), 2);
  EXPECT_EQ(std::get<1>(n_.catchups[0]).max_chosen_instance(), 9);
  EXPECT_EQ(std::get<2>(n_.catchups[0]), 9);
}

// Two timeouts leave "lost?" accepted on node 1 alone, but a timeout does not tell the proposer
// whether a peer accepted the value too. It may therefore not offer another value for instance 5
// under number 1. The next round prepares under 2, finds "lost?" in its own acceptor and gets that
// chosen, so the submitter of "next" is told false.
TEST_F(ProposerTest, AfterGivingUpPastItsAcceptsTheNextRoundPreparesUnderAHigherNumber) {
  Start();
  n_.peers.SetScript(2, [](const Call& call) -> std::optional<Answer> {
    return call.method == Method::kAccept ? std::optional<Answer>(Error(PaxosErrorProto::kTimeout))
                                          : std::nullopt;
  });
  n_.peers.SetScript(3, [](const Call& call) -> std::optional<Answer> {
    return call.method == Method::kAccept ? std::optional<Answer>(Error(PaxosErrorProto::kTimeout))
                                          : std::nullopt;
  });
  CompleteOneRound("lost?");
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_FALSE(done_[0].first);
  EXPECT_EQ(n_.peers.model(kOwn).accepted.count(kNextInstance), 1u);
  // A null script hands the node back to its model, so the next round meets peers that answer.
  n_.peers.SetScript(2, nullptr);
  n_.peers.SetScript(3, nullptr);
  CompleteOneRound("next");
  const std::vector<Call> prepares = n_.peers.CallsOf(Method::kPrepare);
  EXPECT_EQ(prepares.back().proposal.local_num(), 2);
  EXPECT_EQ(n_.durable->written_, (std::vector<int64_t>{1, 2}));
  // The value that may have been chosen is chosen again; the new one waits.
  EXPECT_EQ(n_.peers.model(kOwn).chosen[kNextInstance], Encoded("lost?"));
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_EQ(done_[1], std::make_pair(false, kNextInstance));
}

// The window is measured from the last acceptance, not from the submission. The view record
// arrives 3 s into it, so 4 s are left for retries and the failure comes at 7 s.
TEST_F(ProposerTest, FailedPhasesRetryEverySecondUntilTheWindowOfTheLastAcceptanceCloses) {
  Start();
  CompleteOneRound("first");
  ASSERT_EQ(done_.size(), 1u);
  // Read after the round, which relies on the fake clock standing still during Run.
  const int64_t t0_usecs = n_.runner->now_usecs();
  n_.runner->Advance(3'000'000);
  for (int64_t id : {2, 3}) {
    n_.peers.SetScript(id, [](const Call& call) -> std::optional<Answer> {
      return call.method == Method::kAccept
                 ? std::optional<Answer>(Error(PaxosErrorProto::kTimeout))
                 : std::nullopt;
    });
  }
  auto view = std::make_shared<ViewDescriptor>(*n_.view);
  proposer_->SubmitViewRecord(view, Record());
  // Taken before Run, while the submission is merely queued, so the first attempt is part of the
  // difference checked below.
  const size_t accepts_before = n_.peers.CallsOf(Method::kAccept).size();
  Run();
  // Jumps from one due timer to the next, so the clock stands at the very moment of failure when
  // the loop ends. A negative NextDue means that nothing is scheduled and keeps the loop from
  // spinning.
  while (done_.size() < 2 && n_.runner->NextDue() >= 0) {
    n_.runner->Advance(n_.runner->NextDue() - n_.runner->now_usecs());
  }
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_FALSE(done_[1].first);
  EXPECT_EQ(n_.runner->now_usecs() - t0_usecs, 7'000'000);
  // At 3, 4, 5, 6 and 7 s after the acceptance, three members each.
  EXPECT_EQ(n_.peers.CallsOf(Method::kAccept).size() - accepts_before, 15u);
  for (size_t i = accepts_before; i < n_.peers.CallsOf(Method::kAccept).size(); ++i) {
    // A retry has to carry the same view record, not another value.
    EXPECT_EQ(TypeOf(n_.peers.CallsOf(Method::kAccept)[i]), PaxosValueHeader::kView);
  }
}

TEST_F(ProposerTest, FailedMarkChosenIsRetriedWithTheSameDigestInsideTheWindow) {
  Start();
  CompleteOneRound("first");
  int64_t last_ms = -1;
  proposer_->GetLastChosenTimeMs([&last_ms](int64_t ms) { last_ms = ms; });
  Run();
  EXPECT_EQ(last_ms, n_.runner->now_usecs() / 1000);
  // Shared by the scripts of both peers: each uses up one failure in the first attempt, which
  // leaves node 1 without a majority, and the retry then finds none left.
  int failures_left = 2;
  for (int64_t id : {2, 3}) {
    n_.peers.SetScript(id, [&failures_left](const Call& call) -> std::optional<Answer> {
      if (call.method != Method::kMarkChosen || failures_left == 0) return std::nullopt;
      --failures_left;
      return Error(PaxosErrorProto::kTimeout);
    });
  }
  SubmitClient("second");
  Run();
  EXPECT_EQ(done_.size(), 1u);
  // Stops 1 ms short of a full second; the next step of 1 ms reaches the second and sets off the
  // retry.
  n_.runner->Advance(999'000);
  EXPECT_EQ(done_.size(), 1u);
  n_.runner->Advance(1'000);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_EQ(done_[1], std::make_pair(true, kNextInstance + 1));
  const std::vector<Call> marks = n_.peers.CallsOf(Method::kMarkChosen);
  ASSERT_EQ(marks.size(), 9u);
  // Nine marks are three batches of three: 0 to 2 for the first record, 3 to 5 for the failed
  // attempt and 6 to 8 for the retry. Comparing 3 with 8 compares the digests of the two attempts.
  EXPECT_EQ(marks[3].checksum, marks[8].checksum);
  EXPECT_EQ(marks[8].instance, kNextInstance + 1);
}

// Node 1's held Prepare keeps "first" in its round while four requests queue up behind it.
// Submitted as client, view, lease renewal, become master, they must run as lease renewal, become
// master, view, client. The two mastership requests overtake the others but not each other, and
// the view overtakes the client record.
TEST_F(ProposerTest, MastershipRequestsGoFirstAndKeepTheirOrder) {
  Start();
  n_.peers.Hold(kOwn, Method::kPrepare);
  SubmitClient("first");
  Run();
  SubmitClient("client");
  proposer_->SubmitViewRecord(std::make_shared<ViewDescriptor>(*n_.view), Record());
  proposer_->SubmitLeaseRenewalRecord(Record());
  proposer_->SubmitBecomeMasterRecord(Record());
  Run();
  // Lifting the hold affects later calls; the Prepare already pending still has to be answered by
  // hand.
  n_.peers.Hold(kOwn, Method::kPrepare, false);
  ASSERT_TRUE(n_.peers.AnswerPending(kOwn, Method::kPrepare));
  Run();
  std::vector<PaxosValueHeader::ValueType> order;
  for (const Call& c : n_.peers.CallsOf(Method::kAccept)) {
    // Looking at one receiver gives one entry per round.
    if (c.node_id == kOwn) order.push_back(TypeOf(c));
  }
  EXPECT_EQ(order, (std::vector<PaxosValueHeader::ValueType>{
                       PaxosValueHeader::kClientValue, PaxosValueHeader::kLeaseRenewal,
                       PaxosValueHeader::kBecomeMaster, PaxosValueHeader::kView,
                       PaxosValueHeader::kClientValue}));
  ASSERT_EQ(done_.size(), 5u);
  for (size_t i = 0; i < done_.size(); ++i) {
    EXPECT_EQ(done_[i], std::make_pair(true, kNextInstance + static_cast<int64_t>(i)));
  }
}

TEST_F(ProposerTest, NextRoundWaitsForMarkChosenUnlessTheFlagLetsItOverlap) {
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap);
    FLAGS_paxos_start_next_round_before_mark_chosen_completion = overlap;
    // Each pass gets new fakes, so the chosen instances set by the fixture's constructor have to
    // be filled in again. The reset at the end of the loop makes sure no proposer is still using
    // the old ones.
    n_ = FakeNeighbours(kOwn);
    for (int64_t id = 1; id <= 3; ++id) {
      for (int64_t i = 1; i < kNextInstance; ++i) n_.peers.model(id).chosen[i] = "old";
    }
    done_.clear();
    Start();
    for (int64_t id : {1, 2, 3}) n_.peers.Hold(id, Method::kMarkChosen);
    SubmitClient("a");
    SubmitClient("b");
    Run();
    const std::vector<Call> accepts = n_.peers.CallsOf(Method::kAccept);
    // With the flag the second round is accepted in the next instance
    // while the first still marks; its MarkChosen waits for the lock.
    EXPECT_EQ(accepts.size(), overlap ? 6u : 3u);
    if (overlap) {
      EXPECT_EQ(accepts.back().instance, kNextInstance + 1);
    }
    EXPECT_EQ(n_.peers.CallsOf(Method::kMarkChosen).size(), 3u);
    for (int64_t id : {1, 2, 3}) ASSERT_TRUE(n_.peers.AnswerPending(id, Method::kMarkChosen));
    Run();
    ASSERT_GE(done_.size(), 1u);
    EXPECT_EQ(done_[0], std::make_pair(true, kNextInstance));
    const std::vector<Call> marks = n_.peers.CallsOf(Method::kMarkChosen);
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_EQ(marks.back().instance, kNextInstance + 1);
    // The hold is still on, so the second round's marks wait as well and need a second batch of
    // answers.
    for (int64_t id : {1, 2, 3}) ASSERT_TRUE(n_.peers.AnswerPending(id, Method::kMarkChosen));
    Run();
    ASSERT_EQ(done_.size(), 2u);
    EXPECT_EQ(done_[1], std::make_pair(true, kNextInstance + 1));
    proposer_.reset();
  }
}

// The request counts as finished with the first answer, even if that is an error such as
// kCannotGarbageCollect. Until then the client record behind it stays queued, and node 3's later
// answer changes nothing.
TEST_F(ProposerTest, GarbageCollectionGoesToTheMembersAndTheNextRequestFollowsTheFirstAnswer) {
  Start({1, 2, 3}, 4);
  for (int64_t id : {1, 2, 3, 4}) n_.peers.Hold(id, Method::kGarbageCollect);
  // Garbage collection takes no callback, so done_ counts the client record alone.
  proposer_->SubmitGarbageCollectionRequest(3);
  SubmitClient("after");
  Run();
  const std::vector<Call> gcs = n_.peers.CallsOf(Method::kGarbageCollect);
  ASSERT_EQ(gcs.size(), 3u);
  for (const Call& c : gcs) {
    EXPECT_NE(c.node_id, 4);
    EXPECT_EQ(c.gc_until_instance, 3);
  }
  EXPECT_TRUE(n_.peers.CallsOf(Method::kPrepare).empty());
  ASSERT_TRUE(n_.peers.AnswerPending(2, Method::kGarbageCollect,
                                     Error(PaxosErrorProto::kCannotGarbageCollect)));
  Run();
  ASSERT_EQ(done_.size(), 1u) << "the client record did not follow";
  ASSERT_TRUE(n_.peers.AnswerPending(3, Method::kGarbageCollect));
  Run();
  EXPECT_EQ(done_.size(), 1u);
}

// With no member to ask there will be no first answer, so the request has to end by itself or it
// would block the queue. The failure of the request behind it shows that the queue moved on.
TEST_F(ProposerTest, GarbageCollectionWithNoMemberResolvedEndsAtOnce) {
  n_.unresolvable = {1, 2, 3};
  Start();
  proposer_->SubmitGarbageCollectionRequest(3);
  proposer_->SubmitBecomeMasterRecord(Record());
  Run();
  EXPECT_TRUE(n_.peers.CallsOf(Method::kGarbageCollect).empty());
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_FALSE(done_[0].first);  // nobody to ask either
}

// An encoded value may be as long as the log's largest record less 4096 bytes, here 8192 - 4096 =
// 4096. A payload of 5000 bytes exceeds that and is refused with instance -1 before a peer is
// called. One of 4000 leaves 96 bytes for the encoding around it and passes.
TEST_F(ProposerTest, ValueTooLargeForTheLogIsRefusedBeforeItIsProposed) {
  FLAGS_wal_filesystem_max_record_size_bytes = 8192;
  Start();
  ASSERT_EQ(Proposer::MaxEncodedValueBytes(), 8192 - 4096);
  SubmitClient(std::string(5000, 'x'));
  Run();
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0], std::make_pair(false, int64_t{-1}));
  EXPECT_TRUE(n_.peers.calls().empty());
  SubmitClient(std::string(4000, 'x'));
  Run();
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_TRUE(done_[1].first);
}

// One request is waiting for node 1 and the other is still queued when the proposer is destroyed.
// Neither callback may run afterwards, whether through the late answer or through a timer due
// within the next 60 s.
TEST_F(ProposerTest, DestructionCallsNoCallbackOfQueuedOrRunningRequests) {
  Start();
  n_.peers.Hold(kOwn, Method::kPrepare);
  SubmitClient("running");
  SubmitClient("queued");
  Run();
  proposer_.reset();
  n_.peers.AnswerPending(kOwn, Method::kPrepare);
  n_.runner->Advance(60'000'000);
  EXPECT_TRUE(done_.empty());
}

// The five records are submitted on one thread and processed on another. The join makes sure all
// are queued before Run, and they must then fill instances 5 to 9 in the order of submission.
TEST_F(ProposerTest, SubmissionsFromAnotherThreadKeepTheirOrder) {
  Start();
  std::thread t([this] {
    for (int i = 0; i < 5; ++i) SubmitClient("v" + std::to_string(i));
  });
  t.join();
  Run();
  ASSERT_EQ(done_.size(), 5u);
  std::vector<std::string> chosen;
  for (int64_t i = kNextInstance; i < kNextInstance + 5; ++i) {
    chosen.push_back(n_.peers.model(kOwn).chosen[i]);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chosen[i], Encoded("v" + std::to_string(i)));
}

// The client record layer passes only valid headers: anything else is this
// node's own fault.
TEST_F(ProposerTest, InvalidClientHeadersEndTheProcess) {
  Start();
  // A client_type of -1 and a start of -2 leave their fields unset. A start of -1 is really
  // written to the header, as a value the proposer has to refuse.
  auto header = [](PaxosValueHeader::ValueType type, int client_type, int64_t start) {
    auto h = std::make_shared<PaxosValueHeader>();
    h->set_value_type(type);
    if (client_type >= 0) {
      h->set_client_value_type(static_cast<PaxosValueHeader::ClientValueType>(client_type));
    }
    if (start != -2) h->set_start_checkpoint_instance(start);
    return h;
  };
  const auto kClient = PaxosValueHeader::kClientValue;
  const int kFinalize = PaxosValueHeader::kFinalizeCheckpointRecord;
  const struct {
    std::shared_ptr<PaxosValueHeader> header;
    // A regular expression that the dying process's error output has to match.
    const char* message;
  } rows[] = {
      {header(PaxosValueHeader::kView, PaxosValueHeader::kBulkDataRecord, -2), "not valid"},
      {header(kClient, -1, -2), "not valid"},
      {header(kClient, PaxosValueHeader::kNumClientValueTypes, -2), "not valid"},
      {header(kClient, kFinalize, -2), "has_start_checkpoint_instance"},
      {header(kClient, kFinalize, -1), "start_checkpoint_instance"},
  };
  // EXPECT_DEATH runs its statement in a child process, so the proposer here stays usable for the
  // valid headers below. Run belongs to the statement so that a check made on the runner is
  // reached too.
  for (const auto& row : rows) {
    EXPECT_DEATH(
        {
          proposer_->SubmitClientRecord(row.header, ZeroCopyBuffer::FromString("v"), Record());
          Run();
        },
        row.message);
  }
  for (int type : {PaxosValueHeader::kStartCheckpointRecord, PaxosValueHeader::kBulkDataRecord}) {
    proposer_->SubmitClientRecord(header(kClient, type, -2), ZeroCopyBuffer::FromString("v"),
                                  Record());
  }
  // 0 is the lowest start instance that is allowed, next to the -1 refused above.
  proposer_->SubmitClientRecord(header(kClient, kFinalize, 0), ZeroCopyBuffer::FromString("v"),
                                Record());
  Run();
  // The valid records are the ones counted here, because what the child processes did happened to
  // their own copy of done_.
  EXPECT_EQ(done_.size(), 3u);
}

// The log text prints the enums as numbers, so renumbering a value type breaks the expected
// strings.
TEST(RoundToStrTest, NamesInstanceTypesProposalAndMembers) {
  auto round = std::make_shared<Proposer::PaxosRoundState>();
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kFinalizeCheckpointRecord);
  value->header = header;
  round->paxos_value = value;
  round->instance = 12;
  round->proposal = std::make_shared<ProposalId>(Proposal(3, 1));
  // The members printed under View are the keys of node_stubs, so a null stub is good enough.
  round->node_stubs[1] = nullptr;
  EXPECT_EQ(Proposer::RoundToStr(round),
            "{Instance: 12, Type(PaxosValueHeader::value_type): 4, Client Value Type: 3, "
            "Proposal: [3, 1], View: 1, }");
  // The value shares this header, so the change shows in the round. The client value type is still
  // set, but it is printed for client values only and has to vanish from the text.
  header->set_value_type(PaxosValueHeader::kBecomeMaster);
  EXPECT_EQ(Proposer::RoundToStr(round),
            "{Instance: 12, Type(PaxosValueHeader::value_type): 1, Proposal: [3, 1], View: 1, }");
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::proposer
