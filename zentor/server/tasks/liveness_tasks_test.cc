/*
 * Tests the liveness tasks end to end by queueing real task objects on a test executor and then
 * checking three things: the RPC answers, the database records and the notifications sent to
 * watching sessions. The fixture's Queue helpers only build a request and queue it. Nothing takes
 * effect until Run(), so a test queues one or more requests, runs them, and only then reads the
 * results. Each constituent shows up in several places that must agree: the namespace record, its
 * statistics record, the namespace's counter and the session's resource list. The fixed scenarios
 * cover these one rule at a time, and a seeded random test compares the registrations with a small
 * model.
 */
#include "zentor/server/tasks/liveness_tasks.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "testing/base/log_capture.h"
#include "zentor/server/tasks/testing/session_task_test.h"

// These limits are changed by the tests through the FLAGS_ variables, so that a handful of
// constituents or bytes is enough to reach them.
DECLARE_int32(zentor_max_num_constituents_per_namespace);
DECLARE_string(zentor_reset_num_constituents_for_namespace);
DECLARE_int32(zentor_server_max_namespace_name_bytes);
DECLARE_int32(zentor_server_max_liveness_data_bytes);

namespace tarvex::zentor::server {
namespace {

// The controller's clock and the statistics count in microseconds, so Advance(10 * kSecond) moves
// the time by ten seconds.
constexpr int64_t kSecond = 1000000;

// What a registration request may carry beyond its session, namespace and constituent. Data left
// as nullopt leaves the request field unset, which is not the same as empty data: a takeover
// without data keeps the old entry's data.
struct RegisterOptions {
  std::optional<std::string> data;
  bool is_reregister = false;
  bool persist = true;
};

// Builds requests and reads back state. The Queue helpers hand out result pointers that are filled
// in during Run(), so reading them earlier shows an unanswered message. The readers look at the
// stored records directly instead of going through the lookup tasks, so a fault in a lookup cannot
// hide one in a registration.
class LivenessTasksTest : public testing::SessionTaskTest {
 protected:
  std::pair<Call, stub::RegisterLivenessResult*> QueueRegister(int64_t session_id, const std::string& ns,
                                                               int64_t constituent_id, const RegisterOptions& o = {}) {
    auto* arg = NewArg<stub::RegisterLivenessArg>(session_id);
    arg->set_name_space(ns);
    arg->set_constituent_id(constituent_id);
    if (o.data) arg->set_data(*o.data);
    if (o.is_reregister) arg->set_is_reregister(true);
    // The field is written only to turn persistence off. With persist true the request leaves it
    // unset, so those tests also rely on the field's default being to keep the statistics.
    if (!o.persist) arg->set_persist_constituent_stats(false);
    auto* result = NewMessage<stub::RegisterLivenessResult>();
    Call call = NewCall();
    Queue(std::make_shared<Controller::RegisterLivenessTask>(t_.executor(), call.rpc.get(), arg, result, Done()));
    return {call, result};
  }
  Call QueueWatch(int64_t session_id, const std::string& ns, int64_t request_id) {
    auto* arg = NewArg<stub::WatchLivenessArg>(session_id);
    arg->set_name_space(ns);
    arg->set_request_id(request_id);
    Call call = NewCall();
    Queue(std::make_shared<Controller::WatchLivenessTask>(t_.executor(), call.rpc.get(), arg, Done()));
    return call;
  }
  // The cancel task takes the namespace and ids as plain values, because session expiry also
  // builds it without a request. The request made here therefore only supplies the session info,
  // and its other fields stay unset.
  Call QueueCancelWatch(int64_t session_id, const std::string& ns, int64_t request_id) {
    auto* arg = NewArg<stub::CancelWatchLivenessArg>(session_id);
    Call call = NewCall();
    Queue(std::make_shared<Controller::CancelWatchLivenessTask>(t_.executor(), ns, request_id, session_id,
                                                                call.rpc.get(), &arg->session_info(), Done()));
    return call;
  }
  // Sent in the name of session 1, whichever sessions hold the registrations. A cookie other than
  // 0 is refused by the task.
  std::pair<Call, stub::FetchLiveResult*> QueueFetchLive(const std::string& ns, int64_t cookie = 0) {
    auto* arg = NewArg<stub::FetchLiveArg>(1);
    arg->set_name_space(ns);
    arg->set_cookie(cookie);
    auto* result = NewMessage<stub::FetchLiveResult>();
    Call call = NewCall();
    Queue(std::make_shared<Controller::FetchLiveTask>(t_.executor(), call.rpc.get(), arg, result, Done()));
    return {call, result};
  }
  // Returns only the answer and drops the call, so a test using this helper cannot see an error
  // code. The same goes for QueueStats.
  stub::LookupConstituentHealthResult* QueueHealth(const std::string& ns, int64_t constituent_id) {
    auto* arg = NewArg<stub::LookupConstituentHealthArg>(1);
    arg->set_name_space(ns);
    arg->set_constituent_id(constituent_id);
    auto* result = NewMessage<stub::LookupConstituentHealthResult>();
    Call call = NewCall();
    Queue(
        std::make_shared<Controller::LookupConstituentHealthTask>(t_.executor(), call.rpc.get(), arg, result, Done()));
    return result;
  }
  stub::LookupConstituentStatsResult* QueueStats(const std::string& ns, const std::vector<int64_t>& ids) {
    auto* arg = NewArg<stub::LookupConstituentStatsArg>(1);
    arg->set_name_space(ns);
    for (const int64_t id : ids) arg->add_constituent_ids(id);
    auto* result = NewMessage<stub::LookupConstituentStatsResult>();
    Call call = NewCall();
    Queue(std::make_shared<Controller::LookupConstituentStatsTask>(t_.executor(), call.rpc.get(), arg, result, Done()));
    return result;
  }

  // Gives nullopt when the namespace has no record, which differs from a record whose
  // registrations or watchers are empty. Tests use the difference to show that a refused request
  // created nothing.
  std::optional<NamespaceRecord> Namespace(const std::string& ns) const {
    const auto value = t_.Lookup(DbUtils::GetDbKeyForNamespaceRecord(ns));
    if (!value) return std::nullopt;
    return value->name_space_record();
  }
  // (constituent, session, data) of each registration, in record order.
  std::vector<std::tuple<int64_t, int64_t, std::string>> Registered(const std::string& ns) const {
    std::vector<std::tuple<int64_t, int64_t, std::string>> out;
    if (const auto record = Namespace(ns)) {
      for (const auto& c : record->registered_constituents()) {
        out.emplace_back(c.constituent_id(), c.session_id(), c.data());
      }
    }
    return out;
  }
  std::optional<ConstituentStatsProto> Stats(const std::string& ns, int64_t constituent_id) const {
    const auto value = t_.Lookup(DbUtils::GetDbKeyForConstituentRecord(ns, constituent_id));
    if (!value) return std::nullopt;
    return value->constituent_stats_record();
  }
  // The -1 for a missing namespace keeps it apart from a record whose counter is 0.
  int64_t Counter(const std::string& ns) const {
    return Namespace(ns) ? Namespace(ns)->num_recently_seen_unique_constituents() : -1;
  }
  // The liveness notifications of the session since the last call:
  // (constituent, session, alive, request id).
  std::vector<std::tuple<int64_t, int64_t, bool, int64_t>> NewLiveness(int64_t session_id) {
    // Reading uses the notifications up, so tests also call this and ignore the result, to drop
    // the events of their setup before the step they check. A notification of another kind fails
    // the test.
    std::vector<std::tuple<int64_t, int64_t, bool, int64_t>> out;
    for (const auto& n : NewNotifications(session_id)) {
      EXPECT_TRUE(n.has_ns_watch_notifications()) << n.ShortDebugString();
      const auto& w = n.ns_watch_notifications();
      out.emplace_back(w.constituent_id(), w.session_id(), w.is_alive(), w.request_id());
    }
    return out;
  }
};

using Regs = std::vector<std::tuple<int64_t, int64_t, std::string>>;
using Events = std::vector<std::tuple<int64_t, int64_t, bool, int64_t>>;

TEST_F(LivenessTasksTest, FirstRegistrationCreatesNamespaceAndStatistics) {
  t_.Advance(100 * kSecond);
  auto [call, result] = QueueRegister(1, "ns", 7, {.data = "up"});
  Run();
  EXPECT_EQ(call.app_error(), ErrorProto::kNoError);
  // The getter gives -1 although the field is not set: that is the field's default, so a client
  // reads "no prior session" without asking whether the field is present.
  EXPECT_EQ(result->prior_registration_session_id(), -1);
  EXPECT_FALSE(result->has_prior_registration_session_id());
  EXPECT_EQ(Registered("ns"), (Regs{{7, 1, "up"}}));
  EXPECT_EQ(Counter("ns"), 1);
  const auto stats = Stats("ns", 7);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->constituent_id(), 7);
  EXPECT_EQ(stats->last_known_session_id(), 1);
  // Exact equality works because the stamp comes from the controller's own wall clock, which the
  // test moves with Advance.
  EXPECT_EQ(stats->last_up_time_usecs(), t_.controller()->WallNowUsecs());
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessRegistration), 1);
}

// A repeat from the holding session is either a plain retry, which must change nothing, or a
// declared re-registration, which updates the entry and tells the watchers. Both answer without an
// error.
TEST_F(LivenessTasksTest, SameSessionAgain) {
  QueueWatch(3, "ns", 1);
  QueueRegister(1, "ns", 7, {.data = "a"});
  Run();
  NewLiveness(3);
  const NamespaceRecord before = *Namespace("ns");

  // The retry brings different data, "b", yet the record must stay byte for byte the same. A
  // client that wants to change its data has to set is_reregister.
  auto [retry, retry_result] = QueueRegister(1, "ns", 7, {.data = "b"});
  Run();
  EXPECT_EQ(retry.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(retry.detail(),
            "Constituent 7 already registered with the same session id 1. This can happen if there are rpc retries.");
  EXPECT_EQ(Namespace("ns")->SerializeAsString(), before.SerializeAsString());
  EXPECT_TRUE(NewLiveness(3).empty());

  auto [again, again_result] = QueueRegister(1, "ns", 7, {.data = "c", .is_reregister = true, .persist = false});
  Run();
  EXPECT_EQ(again.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(again.detail(),
            "This is reregistration request. Constituent 7 already registered with the same session id 1.");
  EXPECT_EQ(Registered("ns"), (Regs{{7, 1, "c"}}));
  EXPECT_FALSE(Namespace("ns")->registered_constituents(0).persist_constituent_stats());
  EXPECT_EQ(NewLiveness(3), (Events{{7, 1, true, 1}}));
  // Still one resource after three requests. A second entry for the same registration would make
  // the session's expiry try to remove it twice.
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessRegistration), 1);
}

// A liveness notification carries the constituent's data only when the
// entry has some.
TEST_F(LivenessTasksTest, NotificationsCopyTheConstituentsDataWhenPresent) {
  QueueWatch(3, "ns", 1);
  QueueRegister(1, "ns", 7, {.data = "up"});
  QueueRegister(2, "ns", 8);
  Run();
  const auto notes = NewNotifications(3);
  ASSERT_EQ(notes.size(), 2u);
  // Indexed by constituent so that the checks do not depend on the order of arrival. The pointers
  // refer into 'notes', which must therefore outlive the map.
  std::map<int64_t, const stub::ClientNotification::NamespaceWatchNotification*> by_constituent;
  for (const auto& n : notes) by_constituent[n.ns_watch_notifications().constituent_id()] = &n.ns_watch_notifications();
  ASSERT_TRUE(by_constituent.count(7) && by_constituent.count(8));
  EXPECT_TRUE(by_constituent[7]->has_data());
  EXPECT_EQ(by_constituent[7]->data(), "up");
  EXPECT_EQ(by_constituent[7]->ns(), "ns");
  EXPECT_FALSE(by_constituent[8]->has_data());
}

// Session 2 takes constituent 7 from session 1. The entry, the resource and the statistics must
// all move to the new session, and the watcher hears one "alive" event with no "not alive" before
// it.
TEST_F(LivenessTasksTest, NewerSessionTakesOver) {
  QueueWatch(4, "ns", 5);
  QueueRegister(1, "ns", 7, {.data = "old"});
  Run();
  NewLiveness(4);
  t_.Advance(10 * kSecond);
  auto [call, result] = QueueRegister(2, "ns", 7);  // no data: keeps the old
  Run();
  EXPECT_EQ(call.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(result->prior_registration_session_id(), 1);
  EXPECT_EQ(Registered("ns"), (Regs{{7, 2, "old"}}));
  EXPECT_EQ(Namespace("ns")->registered_constituents(0).prior_registration_session_id(), 1);
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessRegistration), 0);
  EXPECT_EQ(Resources(2, SessionRecord::RegisteredRequest::kLivenessRegistration), 1);
  EXPECT_EQ(NewLiveness(4), (Events{{7, 2, true, 5}}));
  const auto stats = Stats("ns", 7);
  EXPECT_EQ(stats->last_known_session_id(), 2);
  // A takeover also closes the old session's up period, so a down time is recorded although the
  // constituent never left the namespace.
  EXPECT_TRUE(stats->has_last_down_time_usecs());
  // The counter is per unique constituent, not per registration, so a takeover leaves it at 1.
  EXPECT_EQ(Counter("ns"), 1);

  // The old session's end leaves the registration alone.
  QueueExpire(1);
  Run();
  EXPECT_EQ(Registered("ns"), (Regs{{7, 2, "old"}}));
  EXPECT_TRUE(NewLiveness(4).empty());

  // The same session again reports the session it took over from.
  auto [again, again_result] = QueueRegister(2, "ns", 7);
  // And an older session is refused.
  auto [older, older_result] = QueueRegister(1, "ns", 7);
  Run();
  // The prior session is kept in the registration entry, so a client whose first answer was lost
  // still learns from its retry that it replaced session 1.
  EXPECT_EQ(again_result->prior_registration_session_id(), 1);
  EXPECT_EQ(older.app_error(), ErrorProto::kClientSessionNotFound);  // session 1 has expired
  t_.AddSession(1);  // a record for the test's sake: the session check passes
  // With the session check passing, the refusal now comes from comparing ids: 1 is lower than the
  // holder's 2.
  auto [stale, stale_result] = QueueRegister(1, "ns", 7);
  Run();
  EXPECT_EQ(stale.app_error(), ErrorProto::kCriticalError);
  EXPECT_EQ(stale.detail(), "Constituent 7 already registered with a higher session id: 2. Session Id in Arg: 1");
  EXPECT_EQ(Registered("ns"), (Regs{{7, 2, "old"}}));
}

// Follows two registrations of one session and two watches of another through the expiry of both
// sessions. Expiry has to undo what the session's resource list names, and leave the persisted
// statistics in place.
TEST_F(LivenessTasksTest, ExpiryEndsTheRegistration) {
  QueueWatch(3, "ns", 1);
  QueueWatch(3, "ns", 2);  // two watches: two notifications to one session
  QueueRegister(1, "ns", 7);
  QueueRegister(1, "ns", 8, {.data = "d"});
  Run();
  EXPECT_EQ(NewLiveness(3), (Events{{7, 1, true, 1}, {7, 1, true, 2}, {8, 1, true, 1}, {8, 1, true, 2}}));
  // Gives the up period a length, so that closing it at expiry adds something to the five-minute
  // total checked below.
  t_.Advance(30 * kSecond);
  QueueExpire(1);
  Run();
  EXPECT_TRUE(Registered("ns").empty());
  auto events = NewLiveness(3);
  // The order in which expiry ends the registrations is not part of what is tested, so the events
  // are sorted by constituent and then by request id.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Events{{7, 1, false, 1}, {7, 1, false, 2}, {8, 1, false, 1}, {8, 1, false, 2}}));
  const auto stats = Stats("ns", 8);
  ASSERT_TRUE(stats);  // kept: the constituent asked to persist them
  EXPECT_EQ(stats->last_down_time_usecs(), t_.controller()->WallNowUsecs());
  EXPECT_GT(stats->total_up_time_secs_5_min(), 0);
  // Both statistics records were kept, so the counter stays at 2 with nobody registered: it
  // follows the records, not the live registrations.
  EXPECT_EQ(Counter("ns"), 2);

  // Watches go with their session; the namespace record stays.
  QueueCancelWatch(3, "ns", 2);
  Run();
  EXPECT_EQ(Namespace("ns")->watchers_size(), 1);
  // Only the watch with request id 1 is left at this point, and it goes through the internal form
  // of the cancel task.
  QueueExpire(3);
  Run();
  ASSERT_TRUE(Namespace("ns"));
  EXPECT_EQ(Namespace("ns")->watchers_size(), 0);
}

// At expiry a statistics record survives only if the constituent asked for it and the namespace is
// not crowded. A dropped record must also give its place in the counter back.
TEST_F(LivenessTasksTest, StatisticsRecordsKeptOrDropped) {
  FLAGS_zentor_max_num_constituents_per_namespace = 10;  // crowded from 9
  struct Case {
    int64_t others;  // constituents registered and kept before
    bool persist;
    bool kept;
  };
  // Constituent 7 itself counts too. With 7 others the counter is 8 and the record is kept; with 8
  // others it is 9, which is crowded, so the record goes even though persist is true.
  const Case cases[] = {{0, true, true}, {0, false, false}, {7, true, true}, {8, true, false}, {8, false, false}};
  int64_t session = 10;
  for (const Case& c : cases) {
    const std::string ns = "ns" + std::to_string(session);
    SCOPED_TRACE(ns);
    // Each case gets its own namespace, so its counter starts afresh, and its own session. The
    // others belong to session 2, so expiring the new session ends constituent 7's registration
    // alone.
    t_.AddSession(++session);
    // Ids from 100 up cannot collide with constituent 7, which would turn its registration into a
    // takeover and spoil the count.
    for (int64_t i = 0; i < c.others; ++i) QueueRegister(2, ns, 100 + i);
    QueueRegister(session, ns, 7, {.persist = c.persist});
    Run();
    const int64_t counter = Counter(ns);
    EXPECT_EQ(counter, c.others + 1);
    QueueExpire(session);
    Run();
    EXPECT_EQ(Stats(ns, 7).has_value(), c.kept);
    EXPECT_EQ(Counter(ns), c.kept ? counter : counter - 1);
  }
}

// The limit applies to constituents that are new to the namespace. Ten fill it and the eleventh is
// refused without leaving a statistics record or a session resource, while a known one still gets
// in.
TEST_F(LivenessTasksTest, NamespaceLimit) {
  FLAGS_zentor_max_num_constituents_per_namespace = 10;
  for (int64_t c = 1; c <= 10; ++c) QueueRegister(1, "ns", c);
  Run();
  EXPECT_EQ(Counter("ns"), 10);
  auto [full, full_result] = QueueRegister(1, "ns", 11);
  Run();
  EXPECT_EQ(full.app_error(), ErrorProto::kCriticalError);
  EXPECT_EQ(full.detail(), "Too many recently seen unique constituents in namespace ns: 10");
  EXPECT_FALSE(Stats("ns", 11));
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessRegistration), 10);

  // A constituent with a statistics record registers again (a takeover).
  auto [known, known_result] = QueueRegister(2, "ns", 3);
  Run();
  EXPECT_EQ(known.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(known_result->prior_registration_session_id(), 1);

  // The repair switch lets the next new constituent in.
  FLAGS_zentor_reset_num_constituents_for_namespace = "ns";
  auto [reset, reset_result] = QueueRegister(1, "ns", 11);
  Run();
  EXPECT_EQ(reset.app_error(), ErrorProto::kNoError);
  // The reset starts the count again from 0 and the new constituent makes it 1, although others
  // are already registered. The counter is then lower than the number of constituents known.
  EXPECT_EQ(Counter("ns"), 1);
}

// Size checks come before any write, so a refused request must leave no namespace record, no
// statistics and no session resource.
TEST_F(LivenessTasksTest, RefusedBeforeAnyChange) {
  struct Case {
    std::string ns;
    std::optional<std::string> data;
    std::string detail;
  };
  FLAGS_zentor_server_max_namespace_name_bytes = 4;
  FLAGS_zentor_server_max_liveness_data_bytes = 2;
  // The two long inputs are one byte over their limits, 5 against 4 and 3 against 2. In the last
  // case the name "ns" fits, so the data check is the one that answers.
  const Case cases[] = {
      {"", std::nullopt, "Namespace name is empty."},
      {"12345", std::nullopt, "The namespace name has 5 bytes, more than the limit of 4 bytes."},
      {"ns", "123", "The data of namespace ns has 3 bytes, more than the limit of 2 bytes."},
  };
  for (const Case& c : cases) {
    auto [call, result] = QueueRegister(1, c.ns, 7, {.data = c.data});
    Run();
    EXPECT_EQ(call.app_error(), ErrorProto::kCriticalError);
    EXPECT_EQ(call.detail(), c.detail);
    EXPECT_FALSE(Namespace(c.ns));
    EXPECT_FALSE(Stats(c.ns, 7));
  }
  const Call watch = QueueWatch(1, "12345", 1);
  Run();
  EXPECT_EQ(watch.app_error(), ErrorProto::kCriticalError);
  EXPECT_FALSE(Namespace("12345"));
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessRegistration), 0);
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessWatch), 0);
}

// A constituent last registered by session 3, whose registration has ended,
// cannot be registered by the older session 2: its statistics record only
// takes newer sessions.
TEST_F(LivenessTasksTest, OlderSessionAfterANewerOnesEnd) {
  QueueRegister(3, "ns", 7);
  Run();
  QueueExpire(3);
  Run();
  // No registration exists now and session 2 is still live, so only the statistics record's last
  // known session, 3, can refuse it. The second request shows that session 4 is accepted right
  // after that refusal.
  auto [older, older_result] = QueueRegister(2, "ns", 7);
  auto [newer, newer_result] = QueueRegister(4, "ns", 7);
  Run();
  EXPECT_EQ(older.app_error(), ErrorProto::kCriticalError);
  EXPECT_EQ(older.detail(), "Constituent 7 was last registered by session 3, newer than session 2.");
  EXPECT_EQ(newer.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(Registered("ns"), (Regs{{7, 4, ""}}));
  EXPECT_EQ(Counter("ns"), 1);
}

TEST_F(LivenessTasksTest, WatchErrors) {
  const Call first = QueueWatch(1, "w", 1);
  Run();
  ASSERT_TRUE(Namespace("w"));  // the watch made the record
  const Call dup = QueueWatch(1, "w", 1);
  const Call missing = QueueCancelWatch(1, "w", 2);
  // Cancelling in a namespace without a record gives the same error as an unknown request id, and
  // must not create the record as a watch would.
  const Call no_record = QueueCancelWatch(1, "none", 1);
  Run();
  EXPECT_EQ(first.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(dup.app_error(), ErrorProto::kNotificationIdAlreadyExists);
  EXPECT_EQ(dup.detail(), "Watch with app request id 1 already exists. ");
  EXPECT_EQ(missing.app_error(), ErrorProto::kRequestIdNotFound);
  EXPECT_EQ(missing.detail(), "Watch with app request id 2 not found.");
  EXPECT_EQ(no_record.app_error(), ErrorProto::kRequestIdNotFound);
  EXPECT_FALSE(Namespace("none"));
  // The refused duplicate added no second resource, so the session still holds exactly the one
  // watch.
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessWatch), 1);
}

TEST_F(LivenessTasksTest, CancelWatchRemovesItsSessionResource) {
  QueueWatch(1, "w", 1);
  QueueWatch(1, "w", 3);
  Run();
  ASSERT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessWatch), 2);
  ::tarvex::testing::LogCapture log;
  // The capture is set up before this request runs, since it has to see what the task logs. Watch
  // 1 was added first and so sits at index 0 of the session's resources. The resource count alone
  // would not show that the right entry was removed.
  const Call cancel = QueueCancelWatch(1, "w", 1);
  Run();
  EXPECT_EQ(cancel.app_error(), ErrorProto::kNoError);
  EXPECT_NE(log.text().find("Deleting resource index 0 from session record."), std::string::npos) << log.text();
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLivenessWatch), 1);
  EXPECT_EQ(Namespace("w")->watchers_size(), 1);
}

// Runs the three read-only tasks against one namespace, with a takeover, a missing constituent and
// a missing namespace among the cases.
TEST_F(LivenessTasksTest, Lookups) {
  QueueRegister(1, "ns", 1, {.data = "one"});
  QueueRegister(2, "ns", 2);
  QueueRegister(3, "ns", 3, {.data = "three"});
  Run();
  // Run in a batch of its own, so that constituent 2 already has a holder and the lookups below
  // must report session 4 rather than 2.
  QueueRegister(4, "ns", 2, {.data = "taken"});
  Run();
  // Lets the running up periods grow by a minute without touching the stored records, which is
  // what tells the brought-up-to-date copy from the stored one.
  t_.Advance(60 * kSecond);

  auto [fetch, live] = QueueFetchLive("ns");
  auto [bad_cookie, bad_live] = QueueFetchLive("ns", 1);
  auto [empty_call, empty] = QueueFetchLive("nothing");
  auto* health = QueueHealth("ns", 2);
  auto* gone = QueueHealth("ns", 9);
  auto* no_ns = QueueHealth("nothing", 1);
  // Constituent 5 has no statistics and is left out of the answer without an error. The others
  // come back in the order asked for, so two entries are expected: 1, then 3.
  auto* stats = QueueStats("ns", {1, 5, 3});
  auto* none = QueueStats("ns", {});
  // Read before the lookup runs, to compare with the record afterwards.
  const auto stored = Stats("ns", 1);
  Run();

  // The whole namespace is in this one answer, so -1 tells the client there is nothing further to
  // fetch.
  EXPECT_EQ(live->next_cookie(), -1);
  std::vector<std::tuple<int64_t, int64_t, std::string>> got;
  for (const auto& c : live->constituents()) got.emplace_back(c.constituent_id(), c.session_id(), c.data());
  EXPECT_EQ(got, Registered("ns"));
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(bad_cookie.app_error(), ErrorProto::kCriticalError);
  EXPECT_EQ(bad_cookie.detail(), "Expecting a cookie of 0. Received 1 ");
  EXPECT_EQ(bad_live->constituents_size(), 0);
  EXPECT_EQ(empty_call.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(empty->constituents_size(), 0);

  EXPECT_TRUE(health->is_alive());
  EXPECT_EQ(health->session_id(), 4);
  EXPECT_EQ(health->data(), "taken");
  EXPECT_FALSE(gone->is_alive());
  EXPECT_FALSE(no_ns->is_alive());

  ASSERT_EQ(stats->constituent_stats_size(), 2);
  EXPECT_EQ(stats->constituent_stats(0).constituent_id(), 1);
  EXPECT_EQ(stats->constituent_stats(1).constituent_id(), 3);
  // The copy counts the running up period; the stored record is unchanged.
  EXPECT_GT(stats->constituent_stats(0).total_up_time_secs_5_min(), stored->total_up_time_secs_5_min());
  EXPECT_EQ(Stats("ns", 1)->SerializeAsString(), stored->SerializeAsString());
  EXPECT_EQ(none->constituent_stats_size(), 0);
}

// Seeded mixes of registrations (new, repeated, takeovers, refused older
// ones) and expiries over a few namespaces and constituents, a few requests
// per batch; after every batch each namespace lists exactly the
// registrations that a model of "the newest live session that registered
// it, unless a newer one's registration has ended" gives. The database's
// record checks run after every batch too.
class LivenessRandomTest : public LivenessTasksTest, public ::testing::WithParamInterface<uint32_t> {};

// Applies the same random operations to the tasks and to the model, and compares them after every
// batch. The seed is in the trace, so a failing mix can be run again.
TEST_P(LivenessRandomTest, RegistrationsFollowTheNewestSession) {
  const uint32_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::vector<std::string> namespaces = {"x", "y"};
  std::vector<int64_t> sessions = {1, 2, 3, 4};
  int64_t next_session = 5;
  // Per (namespace, constituent): the holding session (0: none) and the
  // newest session that ever held it.
  std::map<std::pair<std::string, int64_t>, std::pair<int64_t, int64_t>> model;
  for (int batch = 0; batch < 200; ++batch) {
    // Sessions already expired in this batch. A later request from one would be refused for its
    // missing session, which the model does not cover, so such a pick is skipped and the batch is
    // one operation shorter.
    std::set<int64_t> expiring;
    const int ops = 1 + static_cast<int>(rng() % 4);
    for (int op = 0; op < ops; ++op) {
      const int64_t s = sessions[rng() % sessions.size()];
      if (expiring.count(s)) continue;
      if (rng() % 8 == 0) {
        QueueExpire(s);
        expiring.insert(s);
        // Only the holder is cleared. The newest session stays, as the statistics record remembers
        // it too.
        for (auto& [key, state] : model) {
          if (state.first == s) state.first = 0;
        }
        continue;
      }
      const std::string& ns = namespaces[rng() % namespaces.size()];
      const int64_t c = static_cast<int64_t>(rng() % 4);
      QueueRegister(s, ns, c, {.data = "d" + std::to_string(rng() % 3)});
      // A pair not seen before starts as {0, 0}. Session ids start at 1, so its first registration
      // is accepted from any session.
      auto& [holder, newest] = model[{ns, c}];
      // Say session 3 held the constituent and expired: holder is 0 and newest is 3, so session 2
      // is refused and session 5 accepted. While 3 still holds it, another request from 3 is a
      // retry and changes nothing.
      if (holder == 0 ? s > newest : s > holder) {
        holder = s;
        newest = s;
      }
    }
    Run();
    // Every expired session is replaced by one with a higher id, so four stay live and there is a
    // newer session to take over or to register after an expiry.
    for (const int64_t s : expiring) {
      sessions.erase(std::find(sessions.begin(), sessions.end(), s));
      t_.AddSession(next_session);
      sessions.push_back(next_session++);
    }
    for (const std::string& ns : namespaces) {
      std::vector<std::pair<int64_t, int64_t>> got;
      for (const auto& [c, session, data] : Registered(ns)) got.emplace_back(c, session);
      // The record's order depends on the order of registrations, while the model's map is sorted
      // by namespace and constituent, so only the stored list needs sorting. Data is left out of
      // the comparison.
      std::sort(got.begin(), got.end());
      std::vector<std::pair<int64_t, int64_t>> expected;
      for (const auto& [key, state] : model) {
        if (key.first == ns && state.first != 0) expected.emplace_back(key.second, state.first);
      }
      ASSERT_EQ(got, expected) << ns << " batch " << batch;
    }
  }
}

// The upper bound is exclusive, so this runs seeds 1 to 5.
INSTANTIATE_TEST_SUITE_P(Seeds, LivenessRandomTest, ::testing::Range(1u, 6u));

}  // namespace
}  // namespace tarvex::zentor::server
