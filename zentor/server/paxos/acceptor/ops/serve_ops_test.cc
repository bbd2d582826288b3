// The served peer calls on one acceptor with chosen views 1..2 of nodes
// {1, 2, 3}: what each reply carries, what is durable before it leaves, and
// what is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <gflags/gflags.h>

#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/storage/WAL_filesystem.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

using std::chrono::milliseconds;

// A reply that has not come within this while is taken as held back.
constexpr milliseconds kNoReply(300);

// Every test here starts with instances 1 and 2 chosen, so 3 is the next instance the acceptor can
// take, 2 counts as already chosen, and 4 or more leaves a gap. The instance numbers in the calls
// below rest on this seeding.
class ServeOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.Start();
    f_.SeedChosenViews({1, 2, 3}, 2);
  }

  // Proposals order by local_num first and by node id only on a tie: [4, 3] is below [5, 2], and
  // so is [5, 1]. The tests choose their numbers by this order.
  static ProposalId P(int64_t local_num, int64_t node_id) {
    return AcceptorFixture::Proposal(local_num, node_id);
  }
  static ZeroCopyBuffer::Ptr Client(const std::string& payload) {
    return AcceptorFixture::Value(PaxosValueHeader::kClientValue, payload);
  }

  AcceptorFixture f_;
};

// Holding the disk worker separates "written" from "answered". While writes are held, a reply that
// needs one must not come; a reply that comes anyway shows that its call wrote nothing.
TEST_F(ServeOpsTest, PromiseIsDurableBeforeThePrepareReply) {
  f_.disk_worker()->Hold();
  auto prepare = f_.Prepare(2, P(5, 2), 3);
  EXPECT_FALSE(prepare->Wait(kNoReply)) << "answered before the promise was written";
  // A write is waiting at the disk worker, so the silence above comes from the held promise and
  // not from a call that is merely slow to start.
  EXPECT_GT(f_.disk_worker()->NumHeld(), 0u);
  f_.disk_worker()->Release();
  ASSERT_TRUE(prepare->Wait());
  EXPECT_EQ(prepare->app_error(), 0) << prepare->detail();
  EXPECT_EQ(PaxosUtils::ProposalCmp(prepare->result.acceptor_state().promised_proposal(), P(5, 2)),
            0);
  EXPECT_FALSE(prepare->result.has_accepted_value_proposal());
  // With nothing accepted for instance 3 the reply has neither a proposal nor a payload; the
  // payload pointer stays null rather than pointing to an empty buffer.
  EXPECT_EQ(prepare->rpc->response().result_payload(), nullptr);

  // The promise outlives a restart.
  f_.Start();
  // Proposal 4 is below the 5 promised before the restart. A fresh acceptor that had not read the
  // promise back would accept it.
  auto lower = f_.Prepare(2, P(4, 2), 3);
  ASSERT_TRUE(lower->Wait());
  EXPECT_EQ(lower->app_error(), PaxosErrorProto::kPreempted);
  EXPECT_EQ(lower->detail(), "Acceptor already promised to: [5, 2]. Proposer Sent [4, 2] ");

  // The same proposal again writes nothing: it is answered while writes are held.
  f_.disk_worker()->Hold();
  auto same = f_.Prepare(2, P(5, 2), 3);
  ASSERT_TRUE(same->Wait());
  EXPECT_EQ(same->app_error(), 0) << same->detail();
  // The reply alone could have raced with a write still on its way; the zero count shows that none
  // was queued either.
  EXPECT_EQ(f_.disk_worker()->NumHeld(), 0u);
  f_.disk_worker()->Release();
}

// The Accept comes without a Prepare before it, so this one call has to raise the promise to [5,
// 2] and store the value, both before its reply.
TEST_F(ServeOpsTest, AcceptedValueIsStoredUnderItsPromise) {
  ZeroCopyBuffer::Ptr value = Client("first value");
  f_.disk_worker()->Hold();
  auto accept = f_.Accept(2, P(5, 2), 3, value);
  EXPECT_FALSE(accept->Wait(kNoReply)) << "answered before the value was written";
  f_.disk_worker()->Release();
  ASSERT_TRUE(accept->Wait());
  EXPECT_EQ(accept->app_error(), 0) << accept->detail();
  // The reply shows the state from before the store.
  EXPECT_FALSE(accept->result.acceptor_state().instance_range().has_unchosen_instance());
  // Unlike the stored value, the promise raised by this same call is already visible in its reply.
  EXPECT_EQ(PaxosUtils::ProposalCmp(accept->result.acceptor_state().promised_proposal(), P(5, 2)),
            0);

  // The first round reads what the running acceptor holds, the second what it recovers from disk.
  // Both must give the same proposal, bytes and unchosen instance.
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
    if (restarted) f_.Start();
    // Each round needs a proposal no lower than the last promise: 6 raises it from 5, then 7
    // raises it from the 6 that survived the restart. The accepted proposal stays [5, 2]
    // throughout, as promising does not restamp a stored value.
    auto prepare = f_.Prepare(2, P(restarted ? 7 : 6, 2), 3);
    ASSERT_TRUE(prepare->Wait());
    ASSERT_EQ(prepare->app_error(), 0) << prepare->detail();
    EXPECT_EQ(
        PaxosUtils::ProposalCmp(prepare->result.accepted_value_proposal(), P(5, 2)), 0);
    ASSERT_NE(prepare->rpc->response().result_payload(), nullptr);
    EXPECT_EQ(prepare->rpc->response().result_payload()->ToString(), value->ToString());
    EXPECT_EQ(prepare->result.acceptor_state().instance_range().unchosen_instance(), 3);
  }
}

// Under a promise already durable an Accept writes only its value and a
// MarkChosen only the chosen record: each reply still waits for that write,
// and what it wrote outlives a restart.
TEST_F(ServeOpsTest, RepliesUnderADurablePromiseWaitForTheirOwnWrite) {
  ZeroCopyBuffer::Ptr value = Client("value");
  // This makes [5, 2] durable first. The Accept below uses the same proposal, so the write it is
  // held up by can only be that of the value.
  auto prepare = f_.Prepare(2, P(5, 2), 3);
  ASSERT_TRUE(prepare->Wait());
  ASSERT_EQ(prepare->app_error(), 0) << prepare->detail();

  f_.disk_worker()->Hold();
  auto accept = f_.Accept(2, P(5, 2), 3, value);
  EXPECT_FALSE(accept->Wait(kNoReply)) << "Accept answered before the value was written";
  EXPECT_GT(f_.disk_worker()->NumHeld(), 0u);
  f_.disk_worker()->Release();
  ASSERT_TRUE(accept->Wait());
  EXPECT_EQ(accept->app_error(), 0) << accept->detail();

  f_.disk_worker()->Hold();
  // A MarkChosen names the value by its SHA-1 digest instead of sending the bytes again; the
  // acceptor compares it with what it stored in the Accept above.
  auto mark = f_.MarkChosen(2, P(5, 2), 3, Sha1Checksum(*value));
  EXPECT_FALSE(mark->Wait(kNoReply)) << "MarkChosen answered before the choice was written";
  EXPECT_GT(f_.disk_worker()->NumHeld(), 0u);
  f_.disk_worker()->Release();
  ASSERT_TRUE(mark->Wait());
  EXPECT_EQ(mark->app_error(), 0) << mark->detail();

  f_.Start();
  // The restart leaves only what is on disk, so 3 here means that the chosen record itself was
  // written, not just the accepted value.
  EXPECT_EQ(f_.State().range->max_chosen_instance(), 3);
}

// The lease starts with the Accept and lasts 7000 ms on the fixture's clock, which moves only by
// AdvanceMs in this test. The steps stand at 0, 0, 6999, 7000 and 7001 ms after it. At 7000 ms,
// with 0 ms left, node 3 is still refused; it passes at 7001.
TEST_F(ServeOpsTest, LeasedAcceptorRefusesOtherProposersUntilTheLeaseRunsOut) {
  auto accept = f_.Accept(2, P(5, 2), 3, Client("v"));
  ASSERT_TRUE(accept->Wait());
  ASSERT_EQ(accept->app_error(), 0) << accept->detail();
  ASSERT_TRUE(f_.State().lease);
  EXPECT_EQ(f_.State().lease->node_id, 2);

  // advance_ms is added to the clock before the step's call, so the times add up over the table
  // and the order of the rows matters.
  struct Step {
    int64_t advance_ms;
    int64_t sender;
    int32_t want_error;
    const char* want_detail;
  } steps[] = {
      {0, 3, PaxosErrorProto::kLeasedToAnotherNode,
       "Denied because acceptor leased to node 2 for another 7000 ms. Node id of the sender is 3."},
      {0, 2, 0, ""},  // the holder passes, and a Prepare leaves the lease as it is
      {6999, 3, PaxosErrorProto::kLeasedToAnotherNode,
       "Denied because acceptor leased to node 2 for another 1 ms. Node id of the sender is 3."},
      {1, 3, PaxosErrorProto::kLeasedToAnotherNode,
       "Denied because acceptor leased to node 2 for another 0 ms. Node id of the sender is 3."},
      {1, 3, 0, ""},
  };
  // Each step takes a higher number, 6 to 10, even after a refusal. No call can then fail for a
  // lower proposal, which leaves the lease as the one reason for the errors expected here.
  int64_t local_num = 6;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "sender " << step.sender << " after +" << step.advance_ms);
    f_.AdvanceMs(step.advance_ms);
    auto prepare = f_.Prepare(step.sender, P(local_num++, step.sender), 3);
    ASSERT_TRUE(prepare->Wait());
    EXPECT_EQ(prepare->app_error(), step.want_error);
    EXPECT_EQ(prepare->detail(), step.want_detail);
    if (step.want_error != 0) {
      // A lease refusal still carries a result, so the sender learns how far this acceptor has
      // chosen.
      EXPECT_TRUE(prepare->rpc->response().result_with_app_error());
      EXPECT_EQ(prepare->result.acceptor_state().instance_range().max_chosen_instance(), 2);
    }
  }
  // Once it ran out, an Accept (of the value found by the Prepare) gives the
  // lease to its sender.
  f_.AdvanceMs(100);
  // The loop leaves local_num at 11, above the [10, 3] promised in the last step. The value is
  // again "v", since another client value for instance 3 would be refused as a mismatch.
  auto renew = f_.Accept(3, P(local_num, 3), 3, Client("v"));
  ASSERT_TRUE(renew->Wait());
  EXPECT_EQ(renew->app_error(), 0) << renew->detail();
  EXPECT_EQ(f_.State().lease->node_id, 3);
}

// This node's own lease first comes from its bid for mastership. Once it
// ran out, another node's Accept takes it over; only a node whose bid made
// it master ends there (it lost mastership).
void BidThenAcceptFromNode3(AcceptorFixture* f, bool became_master) {
  f->Start();
  f->SeedChosenViews({1, 2, 3}, 2);
  // Both nodes send a become-master value. The second can replace the first because it is of that
  // type and comes with a newer proposal, [6, 3] over the first one's local_num 5.
  const auto bid_value = [] { return AcceptorFixture::Value(PaxosValueHeader::kBecomeMaster, ""); };
  auto bid = f->Accept(AcceptorFixture::kNodeId, AcceptorFixture::Proposal(5, AcceptorFixture::kNodeId), 3,
                       bid_value());
  ASSERT_TRUE(bid->Wait());
  ASSERT_EQ(bid->app_error(), 0) << bid->detail();
  ASSERT_EQ(f->State().lease->node_id, AcceptorFixture::kNodeId);
  // This call is the whole difference between the two tests below: without it the node has only
  // bid, with it the node counts as master when its lease is taken over.
  if (became_master) f->acceptor()->NotifyMastershipAcquisition();
  // One millisecond past the 7000 ms lease, because a lease with 0 ms left still refuses other
  // nodes.
  f->AdvanceMs(7001);
  auto other = f->Accept(3, AcceptorFixture::Proposal(6, 3), 3, bid_value());
  ASSERT_TRUE(other->Wait());
  EXPECT_EQ(other->app_error(), 0) << other->detail();
  EXPECT_EQ(f->State().lease->node_id, 3);
}

// Uses plain TEST, as the helper starts and seeds the acceptor it is given.
TEST(ServeAcceptLeaseTest, LeaseOfABidPassesToTheNextSender) {
  AcceptorFixture f;
  BidThenAcceptFromNode3(&f, false);
}

TEST(ServeAcceptLeaseDeathTest, MasterWhoseLeaseRanOutEnds) {
  // The threadsafe style runs the test binary anew for the dying statement instead of carrying on
  // in a fork of this process, where threads other than the forking one would be missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fixture is built inside the statement, so the process that is expected to die owns it and
  // the parent has no acceptor to clean up.
  EXPECT_DEATH(
      {
        AcceptorFixture f;
        BidThenAcceptFromNode3(&f, true);
      },
      "This node lost mastership as lease expired.");
}

// With the promise at [5, 2], each row but the passing one breaks a different check or a different
// side of the same one. The two preempted rows cover both halves of the proposal order: a lower
// local_num from a higher node, and a tie lost on the node id.
TEST_F(ServeOpsTest, ChecksRefuseWithTheirErrorAndTheAcceptorState) {
  auto promise = f_.Prepare(2, P(5, 2), 3);
  ASSERT_TRUE(promise->Wait());
  ASSERT_EQ(promise->app_error(), 0);

  struct Case {
    const char* name;
    // Chooses the call to send: true for Accept, false for Prepare. The rows mix them because both
    // go through the same checks.
    bool accept;
    int64_t sender;
    ProposalId proposal;
    int64_t instance;
    int32_t want_error;
    const char* want_detail;
  } cases[] = {
      {"instance already chosen", false, 2, P(5, 2), 2, PaxosErrorProto::kInstanceAlreadyChosen,
       "Instance already chosen at acceptor. Request has: 2. Acceptor already chose up to: 2"},
      {"lower local_num", false, 3, P(4, 3), 3, PaxosErrorProto::kPreempted,
       "Acceptor already promised to: [5, 2]. Proposer Sent [4, 3] "},
      {"same local_num, lower node", true, 1, P(5, 1), 3, PaxosErrorProto::kPreempted,
       "Acceptor already promised to: [5, 2]. Proposer Sent [5, 1] "},
      {"sender outside the view", false, 4, P(6, 4), 3, PaxosErrorProto::kProposerNotInView,
       "Node 4 not in acceptor's view. Acceptor's view is: [1, 2, 3, ]"},
      {"equal proposal passes", false, 2, P(5, 2), 3, 0, ""},
      // Last: it schedules a catch-up from the sender, after which a catch-up
      // puller answers kRetry for the next instance.
      {"instance beyond the next", true, 2, P(5, 2), 5, PaxosErrorProto::kPreviousInstanceUnchosen,
       "Request has instance: 5. Acceptor chose up to instance: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t error = 0;
    std::string detail;
    const AcceptorState* state = nullptr;
    bool with_result = false;
    // Both calls are declared outside the branches because state points into the result of
    // whichever one was made; a call local to its branch would leave that pointer dangling at the
    // checks below.
    std::unique_ptr<PrepareCall> prepare;
    std::unique_ptr<AcceptCall> accept;
    if (c.accept) {
      accept = f_.Accept(c.sender, c.proposal, c.instance, Client("x"));
      ASSERT_TRUE(accept->Wait());
      error = accept->app_error();
      detail = accept->detail();
      state = &accept->result.acceptor_state();
      with_result = accept->rpc->response().result_with_app_error();
    } else {
      prepare = f_.Prepare(c.sender, c.proposal, c.instance);
      ASSERT_TRUE(prepare->Wait());
      error = prepare->app_error();
      detail = prepare->detail();
      state = &prepare->result.acceptor_state();
      with_result = prepare->rpc->response().result_with_app_error();
    }
    EXPECT_EQ(error, c.want_error);
    EXPECT_EQ(detail, c.want_detail);
    if (c.want_error != 0) {
      EXPECT_TRUE(with_result);
      EXPECT_EQ(state->instance_range().max_chosen_instance(), 2);
      // This matters most for the sender outside the view: its [6, 4] is higher than [5, 2], yet a
      // refused call must not raise the promise.
      EXPECT_EQ(PaxosUtils::ProposalCmp(state->promised_proposal(), P(5, 2)), 0);
    }
  }
  // No refusal stored anything or gave a lease.
  AcceptorFixture::Snapshot snapshot = f_.State();
  // An Accept that stored its value in spite of the refusal would show up as an unchosen instance.
  EXPECT_FALSE(snapshot.range->has_unchosen_instance());
  EXPECT_FALSE(snapshot.lease);
}

TEST_F(ServeOpsTest, NextInstanceIsRefusedWhileCatchUpKnowsItChosenElsewhere) {
  // A proposer that has chosen up to 5 tells this acceptor (chosen up to 2).
  auto ahead = f_.Prepare(2, P(5, 2), 6);
  // Asking for instance 6 implies that 1 to 5 are chosen. The refusal is not all that happens: the
  // acceptor keeps 5 as the highest instance to catch up to, and the next call runs into that.
  ASSERT_TRUE(ahead->Wait());
  EXPECT_EQ(ahead->app_error(), PaxosErrorProto::kPreviousInstanceUnchosen);
  // Instance 3 is the right next one by the acceptor's own range, but it is known to be chosen
  // elsewhere, so voting on it would be pointless; the proposer is told to retry.
  auto next = f_.Prepare(2, P(5, 2), 3);
  ASSERT_TRUE(next->Wait());
  EXPECT_EQ(next->app_error(), PaxosErrorProto::kRetry);
  EXPECT_EQ(next->detail(),
            "Instance number in request (3) is not compatible with the maximum instance discovered "
            "by catchup puller (5).");
  // This refusal has no result attached, unlike those of the constraint checks, so a caller must
  // not read an acceptor state from it.
  EXPECT_FALSE(next->rpc->response().result_with_app_error());
}

// On a master the puller is gone: its own Accept ahead of a lost
// MarkChosen, or a MarkChosen from a proposer further on, is refused or
// served without a catch-up, and the node lives on.
TEST_F(ServeOpsTest, MasterAheadOfItsAcceptorNeedsNoCatchUp) {
  // Must come before the calls below, which would otherwise set off a catch-up, as in the
  // preceding test.
  f_.acceptor()->NotifyMastershipAcquisition();
  auto promise = f_.Prepare(1, P(5, 1), 3);
  ASSERT_TRUE(promise->Wait());
  ASSERT_EQ(promise->app_error(), 0) << promise->detail();
  // Instance 4 skips 3, which is still unchosen here. The master gets the ordinary refusal with
  // its own range and can then go on with 3.
  auto ahead = f_.Accept(1, P(5, 1), 4, Client("next"));
  ASSERT_TRUE(ahead->Wait());
  EXPECT_EQ(ahead->app_error(), PaxosErrorProto::kPreviousInstanceUnchosen);
  EXPECT_EQ(ahead->detail(), "Request has instance: 4. Acceptor chose up to instance: 2");

  const ZeroCopyBuffer::Ptr value = Client("third");
  auto accept = f_.Accept(1, P(5, 1), 3, value);
  ASSERT_TRUE(accept->Wait());
  ASSERT_EQ(accept->app_error(), 0) << accept->detail();
  // The trailing 5 puts the proposer further on than this acceptor. The mark still applies to
  // instance 3 alone, so the highest chosen becomes 3 and not 5.
  auto mark = f_.MarkChosen(1, P(5, 1), 3, Sha1Checksum(*value), 5);
  ASSERT_TRUE(mark->Wait());
  EXPECT_EQ(mark->app_error(), 0) << mark->detail();
  EXPECT_EQ(f_.State().range->max_chosen_instance(), 3);
}

TEST_F(ServeOpsTest, MalformedAcceptIsRefusedNotFatal) {
  // Puts the changed flag back when the test ends, so the small record limit does not leak into
  // other tests. Note that the 5000 byte value below is under 8192 and still too large, as a value
  // may not fill the whole record.
  gflags::FlagSaver saver;
  // Values must leave room for the log's headers within its record limit.
  FLAGS_wal_filesystem_max_record_size_bytes = 8192;
  // The raw payloads are built with an explicit length because they begin with zero bytes, which
  // would end a C string at once. The literal is split after \x09 so that the letters a and b are
  // not read as further hex digits.
  struct Case {
    const char* name;
    ZeroCopyBuffer::Ptr payload;
  } cases[] = {
      {"no value", nullptr},
      {"header length past the end", ZeroCopyBuffer::FromString(std::string("\0\0\0\x09" "ab", 6))},
      {"header without value_type", ZeroCopyBuffer::FromString(std::string("\0\0\0\0xyz", 7))},
      {"view payload that does not parse", [] {
         // The header is valid and the value goes through the normal serializer, so the view body
         // is the only part that can fail to parse.
         auto header = std::make_shared<PaxosValueHeader>();
         header->set_value_type(PaxosValueHeader::kView);
         auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
         value->header = header;
         value->client_value = ZeroCopyBuffer::FromString("\xff\xff\xff");
         return PaxosUtils::SerializePaxosValue(value);
       }()},
      {"value over the log's record limit", Client(std::string(5000, 'v'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Proposal 9 is above the 8 used by the Prepare after the loop. Had one of these Accepts
    // raised the promise before its value was checked, that Prepare would be preempted.
    auto accept = f_.Accept(2, P(9, 2), 3, c.payload);
    ASSERT_TRUE(accept->Wait());
    EXPECT_EQ(accept->app_error(), PaxosErrorProto::kRetry);
    EXPECT_FALSE(accept->rpc->response().result_with_app_error());
    EXPECT_NE(accept->detail().find("Accept for instance 3 carries no valid value"),
              std::string::npos)
        << accept->detail();
  }
  // Nothing changed: the promise was not raised, nothing stored, no lease.
  auto prepare = f_.Prepare(2, P(8, 2), 3);
  ASSERT_TRUE(prepare->Wait());
  EXPECT_EQ(prepare->app_error(), 0) << prepare->detail();
  EXPECT_FALSE(prepare->result.has_accepted_value_proposal());
  EXPECT_FALSE(f_.State().lease);
}

// The cases build on each other for instance 3: "first" moves from proposal 5 to 6, "second" at 7
// is refused, and the become-master value at 8 takes the place of "first".
TEST_F(ServeOpsTest, AcceptReplacesAValueOnlyWithANewerBecomeMasterValue) {
  ZeroCopyBuffer::Ptr first = Client("first");
  auto accept = f_.Accept(2, P(5, 2), 3, first);
  ASSERT_TRUE(accept->Wait());
  ASSERT_EQ(accept->app_error(), 0);

  struct Case {
    const char* name;
    ProposalId proposal;
    ZeroCopyBuffer::Ptr value;
    int32_t want_error;
  } cases[] = {
      {"same value, newer proposal", P(6, 2), first, 0},
      {"other client value", P(7, 2), Client("second"), PaxosErrorProto::kAcceptedValueMismatch},
      {"become-master value, newer proposal", P(8, 2),
       AcceptorFixture::Value(PaxosValueHeader::kBecomeMaster, ""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = f_.Accept(2, c.proposal, 3, c.value);
    ASSERT_TRUE(call->Wait());
    EXPECT_EQ(call->app_error(), c.want_error) << call->detail();
  }
  auto prepare = f_.Prepare(2, P(9, 2), 3);
  ASSERT_TRUE(prepare->Wait());
  // The record has both the proposal and the bytes of the last successful Accept. A stale pair,
  // such as [8, 2] with "first", would mislead a proposer that must carry on the accepted value.
  EXPECT_EQ(PaxosUtils::ProposalCmp(prepare->result.accepted_value_proposal(), P(8, 2)), 0);
  EXPECT_EQ(prepare->rpc->response().result_payload()->ToString(),
            AcceptorFixture::Value(PaxosValueHeader::kBecomeMaster, "")->ToString());
}

TEST_F(ServeOpsTest, MarkChosenComparesTheDigest) {
  ZeroCopyBuffer::Ptr value = Client("to be chosen");
  auto accept = f_.Accept(2, P(5, 2), 3, value);
  ASSERT_TRUE(accept->Wait());
  ASSERT_EQ(accept->app_error(), 0);
  const std::string digest = Sha1Checksum(*value);

  // The matching digest has to come last, since it moves the highest chosen instance from 2 to 3
  // and the other rows expect 2. The 19 byte digest is a prefix of the right one, so a comparison
  // limited to the shorter length would wrongly pass it.
  struct Case {
    const char* name;
    int64_t instance;
    std::string sha1;
    int32_t want_error;
    const char* want_detail;
    int64_t want_max_chosen;
  } cases[] = {
      {"digest of another value", 3, Sha1Checksum(*Client("other")),
       PaxosErrorProto::kAcceptedValueMismatch,
       "Accepted a different value for instance 3 with proposal [5, 2]", 2},
      {"digest of another length", 3, digest.substr(0, 19),
       PaxosErrorProto::kAcceptedValueMismatch,
       "Accepted a different value for instance 3 with proposal [5, 2]", 2},
      {"instance without a value", 4, digest, PaxosErrorProto::kNoAcceptedValue,
       "No value previously accepted for instance 4", 2},
      {"matching digest", 3, digest, 0, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mark = f_.MarkChosen(2, P(5, 2), c.instance, c.sha1);
    ASSERT_TRUE(mark->Wait());
    EXPECT_EQ(mark->app_error(), c.want_error);
    EXPECT_EQ(mark->detail(), c.want_detail);
    EXPECT_TRUE(mark->result.has_acceptor_state());
    std::shared_ptr<const InstanceRange> range = f_.State().range;
    EXPECT_EQ(range->max_chosen_instance(), c.want_max_chosen);
    // Instance 3 is held as accepted but unchosen until the matching mark; once chosen, no
    // unchosen instance is left.
    EXPECT_EQ(range->has_unchosen_instance(), c.want_max_chosen == 2);
  }
  // Marking it again is a success that writes nothing.
  f_.disk_worker()->Hold();
  auto again = f_.MarkChosen(2, P(5, 2), 3, digest);
  // The reply arrives while writes are held, so repeating a mark, for instance after a lost reply,
  // costs no disk write.
  ASSERT_TRUE(again->Wait());
  EXPECT_EQ(again->app_error(), 0);
  EXPECT_EQ(f_.disk_worker()->NumHeld(), 0u);
  f_.disk_worker()->Release();

  // Chosen for good: after a restart the instance is chosen, with its value.
  f_.Start();
  EXPECT_EQ(f_.State().range->max_chosen_instance(), 3);
  auto prepare = f_.Prepare(2, P(6, 2), 3);
  ASSERT_TRUE(prepare->Wait());
  EXPECT_EQ(prepare->app_error(), PaxosErrorProto::kInstanceAlreadyChosen);
}

// Nothing was accepted for instance 3, so the mark must fail, and the digest is mere filler of
// SHA-1 length. The one thing to write is the promise, which is what the held reply waits for.
TEST_F(ServeOpsTest, MarkChosenWithAHigherProposalRaisesThePromiseFirst) {
  f_.disk_worker()->Hold();
  auto mark = f_.MarkChosen(2, P(9, 2), 3, std::string(20, 'x'));
  EXPECT_FALSE(mark->Wait(kNoReply));
  f_.disk_worker()->Release();
  ASSERT_TRUE(mark->Wait());
  EXPECT_EQ(mark->app_error(), PaxosErrorProto::kNoAcceptedValue);
  // The promise stays at [9, 2] although the call itself failed.
  EXPECT_EQ(PaxosUtils::ProposalCmp(mark->result.acceptor_state().promised_proposal(), P(9, 2)), 0);
}

TEST_F(ServeOpsTest, QueuedAcceptsSeeEachOthersStores) {
  // The second Accept waits for the first one's durable store and reply.
  f_.disk_worker()->Hold();
  auto first = f_.Accept(2, P(5, 2), 3, Client("one"));
  // If this call were checked before the first one had stored its value, it would find no record,
  // and two values would be accepted under the same proposal.
  auto second = f_.Accept(2, P(5, 2), 3, Client("two"));
  EXPECT_FALSE(first->Wait(kNoReply));
  // Waiting on the first call has already given the second its 300 ms, so its closure can be
  // checked at once without another wait.
  EXPECT_EQ(second->reply.runs(), 0);
  f_.disk_worker()->Release();
  ASSERT_TRUE(first->Wait());
  ASSERT_TRUE(second->Wait());
  EXPECT_EQ(first->app_error(), 0);
  // Same proposal, other value: the second saw the first one's record.
  EXPECT_EQ(second->app_error(), PaxosErrorProto::kAcceptedValueMismatch);
  EXPECT_EQ(second->result.acceptor_state().instance_range().unchosen_instance(), 3);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

// Destroying the acceptor while calls are in flight drops them: no crash,
// no hang, every call's closure run or freed, and the next start recovers
// whatever became durable.
TEST_F(ServeOpsTest, DestroyedWhileCallsAreInFlight) {
  // Repeating this lets the restart hit the calls at different stages. The proposals rise by two
  // each round, from 10 to 48, so a promise recovered from an earlier round never preempts a later
  // one.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto prepare = f_.Prepare(2, P(10 + 2 * i, 2), 3);
    auto accept = f_.Accept(2, P(10 + 2 * i, 2), 3, Client("in flight"));
    auto mark = f_.MarkChosen(2, P(10 + 2 * i, 2), 3, std::string(20, 'x'));
    // Starting again tears down the acceptor while the three calls above may still be queued,
    // writing or replying.
    f_.Start();
    EXPECT_LE(accept->reply.runs(), 1);
    // A dropped call may never run its closure, but the closure must still be freed; three calls
    // give a count of three whichever way each one ended.
    EXPECT_EQ(prepare->reply.freed() + accept->reply.freed() + mark->reply.freed(), 3);
    AcceptorFixture::Snapshot state = f_.State();
    // Instance 3 can never become chosen here, whatever the timing, because the filler digest does
    // not match the value "in flight".
    EXPECT_EQ(state.range->max_chosen_instance(), 2);
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing
