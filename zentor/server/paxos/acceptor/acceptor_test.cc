// Start-up and recovery of the acceptor, its state reads and the catch-up
// store.
#include <gtest/gtest.h>

#include <string>

#include "open_util/thread/trigger.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

ProposalId P(int64_t local_num, int64_t node_id) {
  return AcceptorFixture::Proposal(local_num, node_id);
}

TEST(AcceptorStartTest, FreshDirectoryGivesTheDefaultPromiseAndNoInstances) {
  AcceptorFixture f;
  // The second round starts the same fixture again and expects the same state, so neither the
  // first start nor its refused Prepare may leave anything behind that changes the outcome.
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "restarted" : "first start");
    f.Start();
    AcceptorFixture::Snapshot state = f.State();
    EXPECT_EQ(state.range->min_chosen_instance(), -1);
    EXPECT_EQ(state.range->max_chosen_instance(), -1);
    EXPECT_FALSE(state.range->has_unchosen_instance());
    EXPECT_FALSE(state.view);
    EXPECT_FALSE(state.lease);
    EXPECT_EQ(f.acceptor()->GetLatestViewUnsafe(), "Unable to get current view details.");
    EXPECT_FALSE(f.acceptor()->supports_grpc());
    EXPECT_FALSE(f.acceptor()->paxos_supports_grpc());
    // Without instances every Prepare is refused; the reply shows the
    // default promise (0, own node id).
    auto prepare = f.Prepare(2, P(1, 2), 1);
    ASSERT_TRUE(prepare->Wait());
    EXPECT_EQ(prepare->app_error(), PaxosErrorProto::kPreviousInstanceUnchosen);
    EXPECT_EQ(prepare->detail(), "Request has instance: 1. Acceptor chose up to instance: -1");
    EXPECT_EQ(PaxosUtils::ProposalCmp(prepare->result.acceptor_state().promised_proposal(),
                                      P(0, AcceptorFixture::kNodeId)),
              0);
  }
}

TEST(AcceptorStartTest, FormClusterWritesTheFoundingView) {
  AcceptorFixture f;
  // A restart with form_cluster set must find the founding record and keep it. A second founding
  // would show up as a max_chosen_instance above 1.
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "restarted with form_cluster again" : "first start");
    f.Start(true);
    AcceptorFixture::Snapshot state = f.State();
    EXPECT_EQ(state.range->min_chosen_instance(), 1);
    EXPECT_EQ(state.range->max_chosen_instance(), 1);
    ASSERT_TRUE(state.view);
    ASSERT_EQ(state.view->node_ids_size(), 1);
    EXPECT_EQ(state.view->node_ids(0), AcceptorFixture::kNodeId);
    EXPECT_EQ(state.view->target_view_size(), 3);
    EXPECT_EQ(state.view->node_endpoints().at(AcceptorFixture::kNodeId), "127.0.0.1:22222");
    EXPECT_TRUE(f.acceptor()->supports_grpc());
    EXPECT_TRUE(f.acceptor()->paxos_supports_grpc());
    EXPECT_EQ(f.acceptor()->GetLatestViewUnsafe(),
              "View: [1]. Target view size: 3 supports_grpc : 1 paxos_supports_grpc : 1");
  }
  // The founding record is chosen at instance 1 under (1, own node id).
  auto prepare = f.Prepare(1, P(2, 1), 1);
  ASSERT_TRUE(prepare->Wait());
  EXPECT_EQ(prepare->app_error(), PaxosErrorProto::kInstanceAlreadyChosen);
}

// Chosen views fill instances 1 to 4 and an accept leaves 5 unchosen. The second Start has to
// rebuild both from the store, which gives a range of 1 to 4 with unchosen instance 5.
TEST(AcceptorStartTest, RecoveryRestoresTheChosenRunAndTheUnchosenInstance) {
  AcceptorFixture f;
  f.Start();
  f.SeedChosenViews({1, 2, 3}, 4);
  // A lease renewal is used as the value so that the unchosen record carries no view of its own.
  // The view seen after the restart therefore comes from the chosen run.
  auto accept = f.Accept(2, P(5, 2), 5, AcceptorFixture::Value(PaxosValueHeader::kLeaseRenewal, ""));
  ASSERT_TRUE(accept->Wait());
  ASSERT_EQ(accept->app_error(), 0) << accept->detail();

  f.Start();
  AcceptorFixture::Snapshot state = f.State();
  EXPECT_EQ(state.range->min_chosen_instance(), 1);
  EXPECT_EQ(state.range->max_chosen_instance(), 4);
  EXPECT_EQ(state.range->unchosen_instance(), 5);
  ASSERT_TRUE(state.view);
  EXPECT_EQ(state.view->node_ids_size(), 3);
  // The lease is memory only.
  EXPECT_FALSE(state.lease);
  EXPECT_EQ(f.acceptor()->GetLatestViewUnsafe(),
            "View: [1, 2, 3]. Target view size: 3 supports_grpc : 1 paxos_supports_grpc : 1");
}

TEST(AcceptorStartTest, OnlyAnUnchosenInstanceIsRestored) {
  AcceptorFixture f;
  // The record is written straight to the store, without going through an accept. Its value holds
  // a view, but the state must show none, because an unchosen value may still be replaced.
  f.WriteRecords({{3, AcceptorFixture::Record(3, false, AcceptorFixture::ViewValue({1}))}});
  f.Start();
  AcceptorFixture::Snapshot state = f.State();
  EXPECT_EQ(state.range->min_chosen_instance(), -1);
  EXPECT_EQ(state.range->max_chosen_instance(), -1);
  EXPECT_EQ(state.range->unchosen_instance(), 3);
  EXPECT_FALSE(state.view);
}

// A store that breaks the acceptor's own invariants is never served from.
TEST(AcceptorStartDeathTest, InconsistentStoreEndsStartUp) {
  // The threadsafe style starts the child by running the test binary afresh up to the death
  // statement, which matters when the process may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto v = [] { return AcceptorFixture::ViewValue({1, 2, 3}); };
  auto rec = [&v](int64_t instance, bool chosen) {
    return std::make_pair(instance, AcceptorFixture::Record(instance, chosen, v()));
  };
  // The run 1, 2, 4 spans four instances but has three records. With 1 and 2 chosen the unchosen
  // instance has to be 3, so 5 fails. For 3 and 4 both unchosen, the check fails on the second one
  // found. The last case stores a record for instance 3 under key 2.
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, Acceptor::InstanceState::PtrConst>> records;
    const char* fatal_text;
  } cases[] = {
      {"gap in the chosen run", {rec(1, true), rec(2, true), rec(4, true)},
       "total_entries_in_map == expected_entries"},
      {"unchosen instance not next to the run", {rec(1, true), rec(2, true), rec(5, false)},
       "unchosen_instance == max_chosen_instance \\+ 1"},
      {"two unchosen instances", {rec(3, false), rec(4, false)}, "unchosen_instance < 0"},
      {"key differs from the record's instance",
       {{2, AcceptorFixture::Record(3, true, v())}},
       "instance_id == instance_state->header.instance\\(\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is built inside the statement, so the store is written and opened in the child
    // that is expected to die.
    EXPECT_DEATH(
        {
          AcceptorFixture f;
          f.WriteRecords(c.records);
          f.Start();
        },
        c.fatal_text);
  }
}

// With instances 1 and 2 seeded, the next one is 3. The good record comes last because storing it
// moves the run on; the refusals before it must leave 3 as the next instance.
TEST(AcceptorCatchupDataTest, StoresOnlyTheNextChosenRecord) {
  AcceptorFixture f;
  f.Start();
  f.SeedChosenViews({1, 2, 3}, 2);

  auto chosen = [](int64_t instance, bool is_chosen, ZeroCopyBuffer::Ptr value) {
    return AcceptorFixture::Record(instance, is_chosen, std::move(value));
  };
  const auto good = AcceptorFixture::Value(PaxosValueHeader::kLeaseRenewal, "");
  struct Case {
    const char* name;
    // The explicit length in the unparsable case is needed because the literal starts with zero
    // bytes, and a plain C string would end at the first of them.
    Acceptor::InstanceState::PtrConst record;
    bool want;
  } cases[] = {
      {"not the next instance", chosen(4, true, good), false},
      {"not chosen", chosen(3, false, good), false},
      {"value that does not parse", chosen(3, true, ZeroCopyBuffer::FromString(std::string("\0\0\0\x05", 4))),
       false},
      {"the next chosen record", chosen(3, true, good), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thread::Trigger done;
    // Starting from the opposite of the wanted answer makes the case fail if the callback never
    // sets it.
    bool accepted = !c.want;
    f.acceptor()->AcceptCatchupData(c.record->header.instance(), c.record, [&](bool ok) {
      accepted = ok;
      done.Invoke();
    });
    // The callback writes to locals of this loop round by reference, so the round has to wait for
    // it before reading the answer.
    done.Wait(1);
    EXPECT_EQ(accepted, c.want);
  }
  // Only the last case moved the maximum from 2 to 3; the refused record for instance 4 left no
  // trace.
  EXPECT_EQ(f.State().range->max_chosen_instance(), 3);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing
