// Feature enablers of two and three constituents against the in-process
// coordination server: the list's creation, the state writes and their
// races, the four enable modes, legacy marking, read-only mode, the
// services rule and the restart crash.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gflags/gflags.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "open_util/misc/var_exporter.h"
#include "pellix/base/feature_enabler.h"
#include "pellix/base/testing/constituents_fixture.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix {
namespace {

using testing::ConstituentsTest;
using testing::Flag;
using testing::Inbox;
using testing::kBarrierFeature;
using testing::kLegacyFeature;
using testing::kLimit;
using testing::kStopTheWorldFeature;
using testing::kStrictFeature;
using testing::kTwoServicesFeature;
using testing::Tag;
using zentor::ErrorProto;
using Constituent = ConstituentsTest::Constituent;

using FeatureEnablerTest = ConstituentsTest;

// Null means the list has no transition entry for the feature. The pointer leads into `list`, so
// it is valid only while that list lives unchanged.
const FeatureTransitionStateProto* StateOf(const FeatureListProto& list, const std::string& name) {
  auto it = list.feature_state_map().find(Tag(name));
  return it == list.feature_state_map().end() ? nullptr : &it->second;
}
// Gives 0 both for a missing entry and for an entry without sessions. Tests that must tell these
// apart call StateOf as well.
int Recorded(const FeatureListProto& list, const std::string& name) {
  const FeatureTransitionStateProto* state = StateOf(list, name);
  return state ? state->constituent_to_feature_disabled_session_map_size() : 0;
}
// Counts repeats instead of stopping at the first match, so an expected 1 also catches a tag added
// twice: tags 5, 7, 5 give 2 for tag 5.
int TimesListed(const FeatureListProto& list, const std::string& program, const std::string& name) {
  auto it = list.exec_name_to_feature_map().find(program);
  if (it == list.exec_name_to_feature_map().end()) return 0;
  int n = 0;
  for (int tag : it->second.tag_number_vec()) n += tag == Tag(name);
  return n;
}
bool Initialized(Constituent* c) { return c->initialized->WaitFor(1).size() == 1; }

// The flags a new cluster starts with.
std::unordered_set<std::string> AutoEnabledFlags() {
  std::unordered_set<std::string> names;
  const auto* descriptor = FeatureListProto::descriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    // Reading the option from the descriptor keeps the expected set in step with the proto when a
    // flag gains or loses it.
    if (field->options().GetExtension(auto_enable_on_new_clusters)) names.insert(field->name());
  }
  return names;
}
std::unordered_set<std::string> EnabledFlags(const FeatureListProto& list) {
  std::unordered_set<std::string> names;
  const auto* descriptor = FeatureListProto::descriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    // The type test must come first: GetBool ends the process on a field that isn't a singular
    // bool, and the list also has map fields.
    if (field->type() == google::protobuf::FieldDescriptor::TYPE_BOOL &&
        list.GetReflection()->GetBool(list, field)) {
      names.insert(field->name());
    }
  }
  return names;
}

TEST_F(FeatureEnablerTest, NewClusterGetsTheListOnceWhileAllRaceToCreateIt) {
  // Without at least one automatic flag both cases below would want the empty set, and the option
  // would go untested.
  ASSERT_GE(AutoEnabledFlags().size(), 1u);
  ASSERT_TRUE(AutoEnabledFlags().count(testing::kAutoEnabledFeature));
  struct Case {
    bool allow_auto_enabled;
    std::unordered_set<std::string> want;
  } cases[] = {{true, AutoEnabledFlags()}, {false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allow_auto_enabled);
    Reset();
    FLAGS_feature_enabler_allow_auto_enabled_features = c.allow_auto_enabled;
    WriteClusterConfig(ClusterConfig(3));
    // Version -1 stands for a list that doesn't exist yet, so this concerns the creating writes.
    // Holding all three makes them compete: one is accepted and the other two are answered kStale.
    HoldWrites("feature_list", 3, -1);
    auto all = NewConstituents({1, 2, 3}, {});
    for (Constituent* k : all) ASSERT_TRUE(Initialized(k));
    ASSERT_TRUE(WaitForAnsweredWrites("feature_list", 3));
    EXPECT_EQ(CountWrites("feature_list", ErrorProto::kNoError), 1);
    EXPECT_EQ(CountWrites("feature_list", ErrorProto::kStale), 2);
    auto stored = StoredList();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->second, 0) << "created once, never rewritten";
    EXPECT_EQ(EnabledFlags(stored->first), c.want);
    // The two that lost the race must end up with the winner's list, not with the one they tried
    // to write.
    for (Constituent* k : all) EXPECT_EQ(EnabledFlags(*k->enabler->feature_list_proto()), c.want);
  }

  // A cluster that has a list keeps it, whatever the options say now.
  Reset();
  FLAGS_feature_enabler_allow_auto_enabled_features = true;
  WriteClusterConfig(ClusterConfig(1));
  // The list stored beforehand has every flag off, so a flag found on at the end could only come
  // from the late constituent.
  ASSERT_EQ(Update("feature_list", FeatureListProto().SerializeAsString(), -1), ErrorProto::kNoError);
  Constituent* late = NewConstituent(1, {});
  ASSERT_TRUE(Initialized(late));
  ASSERT_TRUE(WaitForAnsweredWrites("feature_list", 1));
  // The constituent still tries to create the list. The stale answer is what protects the stored
  // one, and it must not lead to a second attempt.
  EXPECT_EQ(late->client->CountWrites("feature_list", ErrorProto::kStale), 1);
  EXPECT_TRUE(EnabledFlags(StoredList()->first).empty());
}

TEST_F(FeatureEnablerTest, UnitTestModeCreatesTheListWithEveryFlagOn) {
  FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test = false;
  FLAGS_pellix_feature_enabler_checks_disable_for_unit_test = true;
  // With automatic enabling off, the flags found on can't be explained by that option and must
  // come from unit test mode.
  FLAGS_feature_enabler_allow_auto_enabled_features = false;
  WriteClusterConfig(ClusterConfig(1));
  Constituent* a = NewConstituent(1, {});
  ASSERT_TRUE(Initialized(a));
  // The 2 stands for the fields that aren't flags, the maps exec_name_to_feature_map and
  // feature_state_map. Another field that isn't a bool would change this number.
  EXPECT_EQ(EnabledFlags(StoredList()->first).size(),
            static_cast<size_t>(FeatureListProto::descriptor()->field_count() - 2));
}

TEST_F(FeatureEnablerTest, ConcurrentStateWritesRetryOnStaleAndNoneIsLost) {
  WriteClusterConfig(ClusterConfig(3));
  // Storing the list first puts it at version 0, so the writes that follow compete over the state
  // and not over the creation.
  ASSERT_EQ(Update("feature_list", FeatureListProto().SerializeAsString(), -1), ErrorProto::kNoError);
  // The first state write of each constituent, all from version 0.
  HoldWrites("feature_list", 3, 0);
  auto all = NewConstituents({1, 2, 3}, {kStrictFeature});
  // Enabled only once all three recordings made it into the list.
  ASSERT_TRUE(WaitForFlag(kStrictFeature));
  // Of three writes from version 0 one is accepted and two go stale. Those two must be repeated on
  // the newer list, so there are at least three accepted writes, and more stale ones if the
  // retries collide again.
  EXPECT_GE(CountWrites("feature_list", ErrorProto::kStale, 0), 2) << "state writes lost races";
  EXPECT_GE(CountWrites("feature_list", ErrorProto::kNoError, 0), 3);
  const FeatureListProto list = StoredList()->first;
  EXPECT_EQ(StateOf(list, kStrictFeature), nullptr) << "the entry goes with the enabling";
  EXPECT_EQ(TimesListed(list, "pellix", kStrictFeature), 1);
  for (Constituent* k : all) {
    auto enabled = std::make_shared<Inbox<bool>>(kLimit);
    ASSERT_TRUE(Initialized(k));
    // The stored flag is already on here, though this enabler may not have seen it yet. The
    // callback has to come in both cases.
    k->enabler->WaitForFeatureEnablement(kStrictFeature, [enabled] { enabled->Push(true); });
    EXPECT_EQ(enabled->Next(), true);
    // Read after the callback arrived, because only then is the enabler's own copy sure to have
    // caught up with the stored list.
    EXPECT_TRUE(Flag(*k->enabler->feature_list_proto(), kStrictFeature));
  }
}

TEST_F(FeatureEnablerTest, StrictVersionChecksWaitForEveryConstituentAndNoUpgrade) {
  // The target is two constituents and an upgrade is running, so two separate conditions hold the
  // feature back. The test lifts them one at a time.
  WriteClusterConfig(ClusterConfig(2, /*upgrade=*/true));
  Constituent* a = NewConstituent(1, {kStrictFeature});
  auto one = WaitForList([](const FeatureListProto& l) { return Recorded(l, kStrictFeature) == 1; });
  ASSERT_TRUE(one);
  EXPECT_FALSE(Flag(*one, kStrictFeature));
  EXPECT_TRUE(Initialized(a)) << "strict features do not hold initialisation back";

  NewConstituent(2, {kStrictFeature});
  auto two = WaitForList([](const FeatureListProto& l) { return Recorded(l, kStrictFeature) == 2; });
  ASSERT_TRUE(two);
  EXPECT_FALSE(Flag(*two, kStrictFeature)) << "no enabling during an upgrade";
  // Both recordings are in and only the upgrade blocks, so the entry has to stay, still kDisabled,
  // for a later pass to complete.
  EXPECT_EQ(StateOf(*two, kStrictFeature)->state(), FeatureTransitionStateProto::CurrentState::kDisabled);

  // Nothing but the configuration changes here. The enablers must look at the recorded state again
  // on that event, since no constituent joins any more.
  WriteClusterConfig(ClusterConfig(2));
  ASSERT_TRUE(WaitForFlag(kStrictFeature));
  EXPECT_EQ(StateOf(StoredList()->first, kStrictFeature), nullptr);
}

TEST_F(FeatureEnablerTest, StopTheWorldHoldsInitialisationUntilEnabled) {
  WriteClusterConfig(ClusterConfig(2));
  Constituent* a = NewConstituent(1, {kStopTheWorldFeature});
  // Waiting for the recording proves that the first constituent has processed its feature. The
  // empty inbox below then means it is held back, not merely slow.
  ASSERT_TRUE(WaitForList([](const FeatureListProto& l) { return Recorded(l, kStopTheWorldFeature) == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(a->initialized->Pending(), 0u);

  // The second recording reaches the target of 2, which turns the flag on and releases both
  // constituents.
  Constituent* b = NewConstituent(2, {kStopTheWorldFeature});
  ASSERT_TRUE(WaitForFlag(kStopTheWorldFeature));
  EXPECT_TRUE(Initialized(a));
  EXPECT_TRUE(Initialized(b));
  EXPECT_TRUE(Flag(*a->enabler->feature_list_proto(), kStopTheWorldFeature));
}

TEST_F(FeatureEnablerTest, TransitionBarrierWaitsUntilNoOldSessionIsAlive) {
  WriteClusterConfig(ClusterConfig(2));
  auto old = NewConstituents({1, 2}, {kBarrierFeature});
  // Reaching the target doesn't enable a barrier feature. It moves the entry to kTransition and
  // keeps both recorded sessions, which are the ones that must end first.
  auto transition = WaitForList([](const FeatureListProto& l) {
    const FeatureTransitionStateProto* s = StateOf(l, kBarrierFeature);
    return s && s->state() == FeatureTransitionStateProto::CurrentState::kTransition;
  });
  ASSERT_TRUE(transition);
  EXPECT_FALSE(Flag(*transition, kBarrierFeature));
  EXPECT_EQ(Recorded(*transition, kBarrierFeature), 2);
  for (Constituent* k : old) {
    EXPECT_EQ(k->transitions->Next(), "transition");
    EXPECT_TRUE(Initialized(k)) << "initialised before the barrier closed";
  }

  // Constituent 1 restarts with a new session while 2's old one lives on.
  Drop(old[0]);
  // Only the enabler goes. The client stays and keeps the old session alive, which is what still
  // blocks the barrier.
  old[1]->enabler.reset();
  Constituent* restarted = NewConstituent(1, {kBarrierFeature});
  // Gives a wrong enabling time to show while one of the two old sessions still lives.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(Flag(StoredList()->first, kBarrierFeature));
  EXPECT_EQ(restarted->initialized->Pending(), 0u) << "held back while in transition";

  // The last old session ends: the next recheck enables the feature.
  old[1]->client.reset();
  ASSERT_TRUE(WaitForFlag(kBarrierFeature));
  EXPECT_EQ(StateOf(StoredList()->first, kBarrierFeature), nullptr);
  EXPECT_TRUE(Initialized(restarted));
  // It met the entry already in kTransition. Only a change seen from kDisabled to kTransition asks
  // for a restart, otherwise a restarted process would be told to restart again.
  EXPECT_EQ(restarted->transitions->Pending(), 0u) << "its first value never restarts it";
  for (Constituent* k : old) EXPECT_EQ(k->transitions->All().size(), 1u);
}

TEST_F(FeatureEnablerTest, LegacyFeatureMarkedLater) {
  // The target is 2 but a single constituent joins, so a legacy feature that waited for the count
  // would never be enabled here.
  WriteClusterConfig(ClusterConfig(2));
  Constituent* a = NewConstituent(1, {});
  ASSERT_TRUE(Initialized(a));
  auto enabled = std::make_shared<Inbox<bool>>(kLimit);
  // Registered before the feature is marked, so this covers a callback that has to wait, unlike
  // one added when the stored flag is already on.
  a->enabler->WaitForFeatureEnablement(kLegacyFeature, [enabled] { enabled->Push(true); });
  a->enabler->MarkFeatureReadyPostUpgradeUnsafe(kLegacyFeature);
  // Marking again must change nothing: the program still lists the tag once.
  a->enabler->MarkFeatureReadyPostUpgradeUnsafe(kLegacyFeature);
  EXPECT_EQ(enabled->Next(), true);
  const FeatureListProto list = StoredList()->first;
  EXPECT_TRUE(Flag(list, kLegacyFeature)) << "no count, no sessions";
  EXPECT_EQ(TimesListed(list, "pellix", kLegacyFeature), 1);
  EXPECT_EQ(StateOf(list, kLegacyFeature), nullptr);
}

TEST_F(FeatureEnablerTest, ReadOnlyModeObservesAndWritesNothing) {
  // No list yet: none is made, and the enabler waits.
  WriteClusterConfig(ClusterConfig(1));
  Constituent* watcher = NewConstituent(1, {}, /*read_only=*/true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Shows that the watcher left the list uncreated, where an ordinary constituent would have
  // written one by now.
  EXPECT_EQ(std::get<0>(Lookup("feature_list")), ErrorProto::kNonExistent);
  EXPECT_EQ(watcher->initialized->Pending(), 0u);

  // A list written by another constituent initialises it at that version.
  FeatureListProto list;
  list.GetReflection()->SetBool(&list, FeatureListProto::descriptor()->FindFieldByName(kStrictFeature),
                                true);
  // The test itself creates the list, at version 0. The final version check relies on this being
  // the only write to it.
  ASSERT_EQ(Update("feature_list", list.SerializeAsString(), -1), ErrorProto::kNoError);
  ASSERT_TRUE(Initialized(watcher));
  EXPECT_TRUE(Flag(*watcher->enabler->feature_list_proto(), kStrictFeature));
  // More events, a configuration and an approval state, still write nothing.
  WriteClusterConfig(ClusterConfig(1, false, "6.8"));
  ASSERT_EQ(Update("feature_flag_state_key", FeatureApprovalState().SerializeAsString(), -1),
            ErrorProto::kNoError);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Counts the calls made and not just the accepted ones, so an attempt that was refused would
  // show up too.
  EXPECT_EQ(watcher->client->NumUpdateCalls(), 0);
  EXPECT_EQ(StoredList()->second, 0);
}

TEST_F(FeatureEnablerTest, ExportsTheFlagsUnderItsName) {
  WriteClusterConfig(ClusterConfig(1));
  Constituent* a = NewConstituent(1, {kStrictFeature});
  ASSERT_TRUE(WaitForFlag(kStrictFeature));
  ASSERT_TRUE(Initialized(a));
  auto vars = std::make_shared<Inbox<std::shared_ptr<misc::VarExporterProto>>>(kLimit);
  // The exported value may lag behind the enabler, so a false one is retried. The pauses alone add
  // up to 100 times 50 ms, about 5 seconds, before the test fails.
  for (int attempt = 0; attempt < 100; ++attempt) {
    misc::VarExporter::GetExportedVariables(
        [vars](const std::shared_ptr<misc::VarExporterProto>& v) { vars->Push(v); });
    auto got = vars->Next();
    ASSERT_TRUE(got);
    auto it = (*got)->key_value_pair_map().find(std::string("feature_enabler/") + kStrictFeature);
    // Only the value may lag. The variable itself has to exist from the first attempt on, under
    // the prefix and the feature's name.
    ASSERT_NE(it, (*got)->key_value_pair_map().end());
    if (it->second.val_bool()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  FAIL() << "the enabled flag is never exported true";
}

// A program that may not set a feature is refused that feature, and the
// enabler goes on with the others.
TEST_F(FeatureEnablerTest, ServicesRuleRefusesAProgramNotAllowed) {
  // The rows cover a program outside the allowed services, an allowed one that joins another
  // program's feature, and a second program for a feature limited to one.
  struct Case {
    const char* what;
    std::string feature;
    std::string program;
    std::string listed_program;  // already requesting the feature; empty: none
    bool refused;
    std::string log;
  } cases[] = {
      {"not among the allowed services", kTwoServicesFeature, "pellix", "", true,
       "is being set on a service which is not allowed. Service: pellix, Expected services: "},
      {"allowed, names without regard to case", kTwoServicesFeature, "MORVANE_EXEC", "NERIX_EXEC",
       false, ""},
      {"a second program for a feature of one", kStrictFeature, "pellix", "other_exec", true,
       "is being set on more than one service. Service names: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ::tarvex::testing::LogCapture log;
    FLAGS_pellix_feature_enabler_unit_test_program_name = c.program;
    WriteClusterConfig(ClusterConfig(1));
    FeatureListProto list;
    // Makes it look as if another program had already requested the feature, so the rule meets a
    // list with an earlier claim.
    if (!c.listed_program.empty()) {
      (*list.mutable_exec_name_to_feature_map())[c.listed_program].add_tag_number_vec(Tag(c.feature));
    }
    ASSERT_EQ(Update("feature_list", list.SerializeAsString(), -1), ErrorProto::kNoError);
    // The legacy feature needs no count, so its flag serves as the signal to look at the list. It
    // also shows that a refusal doesn't stop the features requested next to it.
    Constituent* a = NewConstituent(1, {c.feature, kLegacyFeature});
    auto done = WaitForFlag(kLegacyFeature);
    ASSERT_TRUE(done);
    const FeatureListProto stored = StoredList()->first;
    EXPECT_EQ(TimesListed(stored, c.program, c.feature), c.refused ? 0 : 1);
    EXPECT_EQ(Recorded(stored, c.feature), c.refused ? 0 : 1);
    // Off in the allowed case as well: the single recording there doesn't complete the feature,
    // although the configuration is for one node.
    EXPECT_FALSE(Flag(stored, c.feature));
    if (!c.log.empty()) {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
    EXPECT_TRUE(Initialized(a));
  }
}

// The mode rules on a transition state the cluster already holds: the pass
// of one constituent, and the list it leaves.
TEST_F(FeatureEnablerTest, ModeRulesOnAStoredTransitionState) {
  using CurrentState = FeatureTransitionStateProto::CurrentState;
  // In the second row sessions 7 and 8 are stored and constituent 1 adds its own, which makes 3
  // against a target of 1. The flag stays off, so the count must match the target and not merely
  // reach it.
  struct Case {
    const char* what;
    const char* feature;
    CurrentState::Type state;
    std::vector<std::pair<int64_t, int64_t>> sessions;  // constituent, session
    int nodes;
    bool upgrade;
    bool want_flag;
    int want_recorded;  // -1: the entry is gone
  } cases[] = {
      {"legacy during an upgrade: the entry goes, the flag stays off", kLegacyFeature, CurrentState::kDisabled,
       {{7, 11}}, 1, true, false, -1},
      {"more recorded than the target never completes", kStrictFeature, CurrentState::kDisabled,
       {{7, 11}, {8, 12}}, 1, false, false, 3},
      {"a restarted constituent replaces its own session", kStrictFeature, CurrentState::kDisabled, {{1, 424242}},
       2, false, false, 1},
      {"barrier with no old session alive: enabled, also during an upgrade", kBarrierFeature,
       CurrentState::kTransition, {{7, 987654321}}, 1, true, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    FeatureListProto list;
    // The index operator creates the entry, and the reference points into `list`. Everything set
    // through it must be in place before the list is serialised below.
    FeatureTransitionStateProto& stored = (*list.mutable_feature_state_map())[Tag(c.feature)];
    stored.set_state(c.state);
    for (auto [constituent, session] : c.sessions) {
      (*stored.mutable_constituent_to_feature_disabled_session_map())[constituent] = session;
    }
    // Stored before the constituent starts, so that its first pass already finds the prepared
    // state.
    ASSERT_EQ(Update("feature_list", list.SerializeAsString(), -1), ErrorProto::kNoError);
    WriteClusterConfig(ClusterConfig(c.nodes, c.upgrade));
    Constituent* a = NewConstituent(1, {c.feature});
    // The real session is needed to tell a fresh recording of constituent 1 from the stored one,
    // which carries 424242.
    const int64_t own_session = a->client->SessionId();
    // The predicate must reject the list as it was stored, or the wait would end before the
    // constituent has acted. In the third row flag and count match from the start, 1 recorded of
    // 2, and only the session comparison makes it wait for the replacement.
    auto after = WaitForList([&](const FeatureListProto& l) {
      if (Flag(l, c.feature) != c.want_flag) return false;
      const FeatureTransitionStateProto* s = StateOf(l, c.feature);
      if (c.want_recorded < 0) return s == nullptr;
      if (!s || Recorded(l, c.feature) != c.want_recorded) return false;
      auto own = s->constituent_to_feature_disabled_session_map().find(1);
      return own != s->constituent_to_feature_disabled_session_map().end() && own->second == own_session;
    });
    EXPECT_TRUE(after);
    // In the last row the entry was in kTransition from the beginning, so even the barrier feature
    // must not report a transition.
    EXPECT_EQ(a->transitions->Pending(), 0u);
  }
}

using FeatureEnablerDeathTest = ConstituentsTest;

// Only the transition barrier sets kTransition: a feature of the modes that
// count recordings and finds its entry there ends the process.
TEST_F(FeatureEnablerDeathTest, ACountingFeatureFoundInTransitionEndsTheProcess) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking,
  // which matters because the fixture's server and clients may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* feature : {kStrictFeature, kStopTheWorldFeature}) {
    SCOPED_TRACE(feature);
    // A child that survives leaves with exit(0) after 30 seconds. EXPECT_DEATH doesn't accept exit
    // code 0, so a missing check fails the test instead of hanging it.
    EXPECT_DEATH(
        {
          FeatureListProto list;
          (*list.mutable_feature_state_map())[Tag(feature)].set_state(
              FeatureTransitionStateProto::CurrentState::kTransition);
          Update("feature_list", list.SerializeAsString(), -1);
          WriteClusterConfig(ClusterConfig(1));
          NewConstituent(1, {feature});
          std::this_thread::sleep_for(std::chrono::seconds(30));
          LOG(INFO) << "still running";
          exit(0);
        },
        "feature_state.state\\(\\) == FeatureTransitionStateProto::CurrentState::kDisabled");
  }
}

TEST_F(FeatureEnablerDeathTest, TransitionEndsTheProcessAfterTheDelay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two constituents are needed to reach the target of 2 and so kTransition. The first has no
  // restart callback and therefore crashes after the interval, while the second has one and is
  // only told.
  EXPECT_DEATH(
      {
        FLAGS_pellix_feature_enabler_crash_after_transition_interval = 300;
        WriteClusterConfig(ClusterConfig(2));
        NewConstituent(1, {kBarrierFeature}, false, /*restart_cb=*/false);
        NewConstituent(2, {kBarrierFeature});
        std::this_thread::sleep_for(std::chrono::seconds(30));
        LOG(INFO) << "still running";
        exit(0);
      },
      "Crashing as feature snap_tree_ticket_sharding_supported Changed from kDisabled state to "
      "kTransition state. This is expected behavior.");
}

TEST_F(FeatureEnablerDeathTest, MisuseEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(NewConstituent(-1, {}), "constituent_id_ >= 0");
  // The flags are changed in the child process only, so the later checks in this test still run
  // with the fixture's values.
  EXPECT_DEATH(
      {
        FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test = false;
        FLAGS_this_binary_is_a_unit_test = false;
        NewConstituent(1, {});
      },
      "Unit tests are not recommended in release mode.");
  // Read-only mode can't record anything, so requesting a feature is refused at construction
  // instead of being ignored.
  EXPECT_DEATH(NewConstituent(1, {kStrictFeature}, /*read_only=*/true),
               "Check failed: requested_features_.empty\\(\\) Cannot request feature enablement in "
               "read-only mode. Requested features size: 1");
  // The rows fail for different reasons: an unknown field, a field that isn't a flag, a feature of
  // another mode, and a legacy feature on a read-only enabler.
  struct Case {
    const char* name;
    bool read_only;
    const char* death;
  } cases[] = {
      {"no_such_feature", false, "Check failed: field "},
      {"exec_name_to_feature_map", false,
       "Check failed: field->type\\(\\) == google::protobuf::FieldDescriptor::TYPE_BOOL "},
      {kStrictFeature, false,
       "Feature: pellix_feature_enabler_unit_test_strict_versions_mode Should not be enabled using "
       "MarkFeatureReadyPostUpgradeUnsafe\\(\\). Please use Feature enabler constructor "
       "initialization."},
      {kLegacyFeature, true,
       "Check failed: !read_only_mode_ Features cannot be requested in read-only mode: "
       "morvane_vmware_backup_megafile_ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built outside EXPECT_DEATH, so a crash during construction can't pass for the expected one.
    // The id grows with the enablers already made, which gives each row its own constituent.
    Constituent* k = NewConstituent(enablers_.size() + 1, {}, c.read_only);
    EXPECT_DEATH(k->enabler->MarkFeatureReadyPostUpgradeUnsafe(c.name), c.death);
  }
}

}  // namespace
}  // namespace tarvex::pellix
