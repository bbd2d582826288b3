/*
 * Builds a small in-memory database whose records refer to each other correctly, breaks it in one
 * way at a time, and compares the text the checker returns. The records live in a sorted map that
 * serves the checker both as its reader and as the visitor of a full check. The table-driven tests
 * start each row from a fresh copy, so a failure belongs to that row's edit alone. Later tests
 * pass single records, stored values and transactions directly, over an empty map where no other
 * record is needed. The last test goes through a real database object and expects the process to
 * end with the same texts.
 */
#include "zentor/server/db/db_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/db_test_util.h"

namespace tarvex::zentor::server {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Type = SessionRecord::RegisteredRequest::Type;
using Records = std::map<std::string, DbValue>;

// The one session that has a record in the valid database. Rows that need a missing session use id
// 9 instead.
constexpr int64_t kSession = 1;

// The checker holds a reference to the map, not a copy: the map must outlive it, and later edits
// to the map are visible to it. An absent key gives null, which is how the rows that erase a
// record make a lookup fail. Pointers to map values stay valid while other entries are added.
DbChecker CheckerOver(const Records& records) {
  return DbChecker([&records](const std::string& key) -> const DbValue* {
    auto it = records.find(key);
    return it == records.end() ? nullptr : &it->second;
  });
}

// Visits entries in sorted key order, so a database with more than one broken record gives the
// same first failure on each run.
std::string CheckAll(const Records& records) {
  return CheckerOver(records).CheckAll([&records](const auto& fn) {
    for (const auto& [key, value] : records) fn(key, value);
  });
}

// Adds only the session's half of a link. The caller must add the matching watcher, requester or
// constituent to the other record, or the database is inconsistent.
void AddResource(SessionRecord* session, Type type, const std::string& name, int64_t request_id) {
  SessionRecord::RegisteredRequest* resource = session->add_resources();
  resource->set_type(type);
  resource->set_entity_name(name);
  resource->set_request_id(request_id);
}

// A template because watchers of keys, locks and namespaces, and lock requesters, are separate
// message types that share these two setters.
template <typename Entry>
void SetIds(Entry* entry, int64_t session_id, int64_t request_id) {
  entry->set_session_id(session_id);
  entry->set_request_id(request_id);
}

// The requester belongs to kSession, so a consistent database also needs a kLockRequest resource
// with the same request id in that session. The lock owns the returned message. Mind the argument
// order: held comes before exclusive, and the compiler won't notice if the two are swapped.
LockRecord::LockRequester* AddRequester(LockRecord* lock, int64_t request_id, bool held, bool exclusive) {
  LockRecord::LockRequester* requester = lock->add_requesters();
  SetIds(requester, kSession, request_id);
  requester->set_constituent_id(0);
  requester->set_is_exclusive(exclusive);
  requester->set_is_force(false);
  requester->set_is_held(held);
  return requester;
}

// One session holding a watch of key "k" (10), a request (11) and a watch
// (12) of lock "L", a registration (constituent 5) in and a watch (13) of
// namespace "ns", and one queued notification of shared record 1.
Records ValidDb() {
  // Returned by value, so each caller may damage its own copy.
  Records db;
  SessionRecord* session = db[DbUtils::GetDbKeyForSessionRecord(kSession)].mutable_session_record();
  session->set_session_id(kSession);
  session->set_expiration_time_msec(100);
  // Must equal the local id of the last queued notification, which is 1 below; setting it to 0
  // gives the failure "(0 vs. 1)".
  session->set_highest_notification_id(1);
  // The order of these resources matters to the tests: one row deletes index 0 as the key watch,
  // and another changes index 3 as the liveness registration. Append new resources at the end, or
  // adjust those rows.
  AddResource(session, SessionRecord::RegisteredRequest::kKeyWatch, "k", 10);
  AddResource(session, SessionRecord::RegisteredRequest::kLockRequest, "L", 11);
  AddResource(session, SessionRecord::RegisteredRequest::kLockWatch, "L", 12);
  // For a registration the request id field carries the constituent id, so this 5 must match the
  // constituent added to the namespace below.
  AddResource(session, SessionRecord::RegisteredRequest::kLivenessRegistration, "ns", 5);
  AddResource(session, SessionRecord::RegisteredRequest::kLivenessWatch, "ns", 13);
  // This single entry is what justifies the reference count of 1 on the shared record. Queueing
  // another one for record 1 would require a count of 2.
  SessionRecord::QueuedNotification* queued = session->add_unacked_queued_notification_vec();
  queued->set_active_notification_record_id(1);
  queued->set_session_local_id(1);
  queued->set_request_id(10);

  KeyRecord* key = db[DbUtils::GetDbKeyForKeyRecord("k")].mutable_key_record();
  key->set_key("k");
  key->set_version(3);
  SetIds(key->add_watchers(), kSession, 10);

  LockRecord* lock = db[DbUtils::GetDbKeyForLockRecord("L")].mutable_lock_record();
  lock->set_lock_name("L");
  lock->set_sequencer(4);
  // One requester that holds the lock exclusively, paired with resource 11. The watcher 12 on the
  // next line is a separate list entry and needs its own resource.
  AddRequester(lock, 11, true, true);
  SetIds(lock->add_watchers(), kSession, 12);

  NamespaceRecord* ns = db[DbUtils::GetDbKeyForNamespaceRecord("ns")].mutable_name_space_record();
  ns->set_name_space("ns");
  NamespaceRecord::Constituent* constituent = ns->add_registered_constituents();
  constituent->set_constituent_id(5);
  constituent->set_session_id(kSession);
  SetIds(ns->add_watchers(), kSession, 13);

  ActiveNotificationRecord* notification =
      db[DbUtils::GetDbKeyForActiveNotificationRecord(1)].mutable_active_notification_record();
  notification->set_id(1);
  // Equals the number of queued notifications, over all sessions, that name this record.
  notification->set_ref_count(1);
  // Exactly one kind of client notification may be set; a second kind is rejected with "count == 1
  // (2 vs. 1)".
  auto* key_watch = notification->mutable_client_notification()->mutable_key_watch_notification();
  key_watch->set_key("k");
  key_watch->set_version(3);

  // The clock list may name a constituent only once, which a broken row violates by copying this
  // entry.
  OpClock* op_clock = db[DbUtils::GetDbKeyForOpClockRecord()].mutable_op_clock_record()->add_op_clocks();
  op_clock->set_constituent_id(5);
  op_clock->set_incarnation_id(1);
  op_clock->set_operation_id(1);
  // The generator must be at least 1.
  db[DbUtils::GetDbKeyForSessionIdGenerator()].set_session_id_generator(2);
  // Has to agree with the session id of constituent 5 in the namespace record. A row that moves
  // the constituent to session 9 without touching this value fails on the mismatch.
  db[DbUtils::GetDbKeyForConstituentRecord("ns", 5)].mutable_constituent_stats_record()->set_last_known_session_id(
      kSession);
  return db;
}

// These four accessors create what they don't find: the map's operator[] inserts an empty value
// and the mutable_ call sets the record in it. Calling one after its key was erased would bring
// the key back and hide the missing record a row wants to test.
SessionRecord* Session(Records* db) { return (*db)[DbUtils::GetDbKeyForSessionRecord(kSession)].mutable_session_record(); }
LockRecord* Lock(Records* db) { return (*db)[DbUtils::GetDbKeyForLockRecord("L")].mutable_lock_record(); }
KeyRecord* Key(Records* db) { return (*db)[DbUtils::GetDbKeyForKeyRecord("k")].mutable_key_record(); }
NamespaceRecord* Ns(Records* db) { return (*db)[DbUtils::GetDbKeyForNamespaceRecord("ns")].mutable_name_space_record(); }

// Puts a value of another kind under `key`.
void Replace(Records* db, const std::string& key) {
  (*db)[key].Clear();
  (*db)[key].set_session_id_generator(1);
}

// The baseline for the tests below: because the untouched database passes, a failure there comes
// from the edit that was made.
TEST(DbCheckerTest, ValidDatabasePasses) { EXPECT_EQ(CheckAll(ValidDb()), ""); }

// Most links are broken from both ends, since the session's check and the other record's check are
// separate code. Some edits leave both records in disagreement: with the registration renumbered
// to 6, the namespace still lists 5 and the session lists 6. The expected text then also fixes
// which record is reported first.
TEST(DbCheckerTest, BrokenDatabases) {
  struct Row {
    const char* name;
    // Edits a fresh valid database in place. It should break one rule only, or an earlier check
    // may answer in place of the intended one.
    std::function<void(Records*)> breaks;
    std::string text;  // the failure text begins with it
  } rows[] = {
      {"key watcher without its resource",
       [](Records* db) { Session(db)->mutable_resources()->DeleteSubrange(0, 1); },
       "Check failed: found Resource type 0 with request id 10 not found in session 1"},
      {"key watch resource without its watcher", [](Records* db) { Key(db)->clear_watchers(); },
       "(session_id, request_id) - (1, 10) not found."},
      {"key watch of a missing key", [](Records* db) { db->erase(DbUtils::GetDbKeyForKeyRecord("k")); },
       "Check failed: db_value.has_key_record() "},
      {"key watcher of a missing session", [](Records* db) { SetIds(Key(db)->mutable_watchers(0), 9, 10); },
       "Check failed: session_db_value.has_session_record()  expected session: Session:9"},
      {"duplicate key watcher", [](Records* db) { SetIds(Key(db)->add_watchers(), kSession, 10); },
       "Check failed: request_set.size() == request_list.size() * 1ULL (1 vs. 2) "},
      {"key record under another key",
       [](Records* db) { (*db)["Key:other"] = (*db)[DbUtils::GetDbKeyForKeyRecord("k")]; },
       "Check failed: DbUtils::GetDbKeyForKeyRecord(record.key()) == db_key (Key:k vs. Key:other) "},
      {"lock request resource without its requester",
       [](Records* db) {
         // A lock without requesters is valid in itself, so the failure comes from the session,
         // whose resource 11 now points at nothing.
         Lock(db)->clear_requesters();
       },
       "(session_id, request_id) - (1, 11) not found."},
      {"lock watcher without its resource", [](Records* db) { SetIds(Lock(db)->mutable_watchers(0), kSession, 99); },
       "Check failed: found Resource type 1 with request id 99 not found in session 1"},
      {"lock watch of a missing lock", [](Records* db) { db->erase(DbUtils::GetDbKeyForLockRecord("L")); },
       "Check failed: db_value.has_lock_record() "},
      {"registration without its constituent", [](Records* db) { Ns(db)->clear_registered_constituents(); },
       "(session_id, constituent_id) - (1, 5) not found."},
      {"constituent without its registration",
       [](Records* db) { Session(db)->mutable_resources(3)->set_request_id(6); },
       "Check failed: found (ns, constituent) - (ns, 5), not found in session 1"},
      {"constituent of a missing session",
       [](Records* db) {
         // The statistics still name session 1, so keeping them would report the session id
         // mismatch that the next row expects. Erasing them lets the check reach the lookup of
         // session 9; a missing statistics record is tolerated.
         db->erase(DbUtils::GetDbKeyForConstituentRecord("ns", 5));
         Ns(db)->mutable_registered_constituents(0)->set_session_id(9);
       },
       "Check failed: session_db_value.has_session_record()  expected session: Session:9"},
      {"statistics of another session",
       [](Records* db) { Ns(db)->mutable_registered_constituents(0)->set_session_id(9); },
       "Check failed: constituent_record.has_last_known_session_id() && constituent_record.last_known_session_id() "
       "== constituent.session_id() Session id mismatch between constituent record and namespace record. "
       "constituent record:\n"},
      {"duplicate constituent",
       [](Records* db) { *Ns(db)->add_registered_constituents() = Ns(db)->registered_constituents(0); },
       "Check failed: found_constituents.size() == ns_record.registered_constituents_size() * 1ULL (1 vs. 2) "},
      {"statistics key holding another record",
       [](Records* db) { Replace(db, DbUtils::GetDbKeyForConstituentRecord("ns", 5)); },
       "Check failed: constituent_db_value.has_constituent_stats_record() "},
      {"liveness watch without its watcher", [](Records* db) { Ns(db)->clear_watchers(); },
       "(session_id, request_id) - (1, 13) not found."},
      {"liveness watch of a missing namespace",
       [](Records* db) { db->erase(DbUtils::GetDbKeyForNamespaceRecord("ns")); },
       "Check failed: db_value.has_name_space_record() "},
      {"queued notification without its record",
       [](Records* db) { db->erase(DbUtils::GetDbKeyForActiveNotificationRecord(1)); },
       "Check failed: iter != shard.end() "},
      {"notification key holding another record",
       [](Records* db) { Replace(db, DbUtils::GetDbKeyForActiveNotificationRecord(1)); },
       "Check failed: iter->second.has_active_notification_record() "},
      {"reference count above the queued notifications",
       [](Records* db) {
         (*db)[DbUtils::GetDbKeyForActiveNotificationRecord(1)].mutable_active_notification_record()->set_ref_count(2);
       },
       "Check failed: iter->second == record->ref_count() (1 vs. 2) "},
      {"notification record nobody names",
       [](Records* db) {
         // The reference stays valid through the second lookup, because a std::map doesn't move
         // its values when entries are added.
         DbValue& other = (*db)[DbUtils::GetDbKeyForActiveNotificationRecord(2)];
         other = (*db)[DbUtils::GetDbKeyForActiveNotificationRecord(1)];
         // The id has to follow the key, or the record's own check would fail first. With that
         // fixed the copy is valid alone, and only the count over all queued notifications shows
         // that nobody names record 2.
         other.mutable_active_notification_record()->set_id(2);
       },
       "Check failed: iter != notification_ref_count_map.end() "},
      {"highest notification id behind the queue", [](Records* db) { Session(db)->set_highest_notification_id(0); },
       "Check failed: session_record.highest_notification_id() == last_notification.session_local_id() (0 vs. 1) "},
      {"session under another id",
       [](Records* db) { (*db)["Session:2"] = (*db)[DbUtils::GetDbKeyForSessionRecord(kSession)]; },
       "Check failed: DbUtils::GetDbKeyForSessionRecord(session_record.session_id()) == db_key (Session:1 vs. "
       "Session:2) "},
      {"op clocks of one constituent twice",
       [](Records* db) {
         // Copying the first clock gives two entries for constituent 5, hence one distinct
         // constituent against a list of two.
         OpClockRecord* clocks = (*db)[DbUtils::GetDbKeyForOpClockRecord()].mutable_op_clock_record();
         *clocks->add_op_clocks() = clocks->op_clocks(0);
       },
       "Check failed: constituents.size() == opclock_record.op_clocks_size() * 1ULL (1 vs. 2) "},
  };
  for (const Row& row : rows) {
    Records db = ValidDb();
    row.breaks(&db);
    // Only the beginning is compared, since some texts go on with details such as a dump of the
    // record.
    EXPECT_THAT(CheckAll(db), StartsWith(row.text)) << row.name;
  }
}

TEST(DbCheckerTest, LockRequesterStates) {
  struct Requester {
    bool held;
    bool exclusive;
  };
  // Unlike the broken databases above, the text is compared in full here, and an empty text means
  // the lock is accepted.
  struct Row {
    std::vector<Requester> requesters;
    std::string text;
  } rows[] = {
      {{{true, false}, {true, false}, {false, true}}, ""},
      {{{true, true}, {false, false}, {false, true}}, ""},
      {{{false, true}, {true, true}}, "Check failed: lock_state == kFree (2 vs. 0) "},
      {{{true, true}, {true, false}}, "Check failed: lock_state == kFree (1 vs. 0) "},
      {{{true, false}, {true, true}}, "Check failed: lock_state == kFree || lock_state == kShared "},
      {{{false, true}}, "Check failed: lock_state != kFree "},
      {{}, ""},
  };
  for (const Row& row : rows) {
    Records db = ValidDb();
    LockRecord* lock = Lock(&db);
    lock->clear_requesters();
    // Collects all resources except the lock request. Request 11 must leave the session together
    // with the lock's requesters, or a valid row would still fail the full check with "(1, 11) not
    // found".
    google::protobuf::RepeatedPtrField<SessionRecord::RegisteredRequest> kept;
    for (const auto& resource : Session(&db)->resources()) {
      if (resource.type() != SessionRecord::RegisteredRequest::kLockRequest) *kept.Add() = resource;
    }
    Session(&db)->mutable_resources()->Swap(&kept);
    // Ids count up from 20, so they're distinct from each other and from 10 to 13 in the valid
    // database, and the duplicate check can't interfere. Both halves of each link are added in the
    // same step.
    for (size_t i = 0; i < row.requesters.size(); ++i) {
      AddRequester(lock, 20 + i, row.requesters[i].held, row.requesters[i].exclusive);
      AddResource(Session(&db), SessionRecord::RegisteredRequest::kLockRequest, "L", 20 + i);
    }
    EXPECT_EQ(CheckerOver(db).CheckLockRecord(DbUtils::GetDbKeyForLockRecord("L"), *lock), row.text)
        << row.requesters.size() << " requesters";
    // For an accepted lock the whole database must pass too, which also proves that the rebuilt
    // resources match the requesters from the session's side.
    if (row.text.empty()) {
      EXPECT_EQ(CheckAll(db), "");
    }
  }
}

TEST(DbCheckerTest, QueuedNotificationOrder) {
  struct Row {
    std::vector<int64_t> local_ids;
    bool legacy;
    std::string text;
  } rows[] = {
      {{4, 5, 6}, false, ""},
      {{4, 5, 7}, false, "Check failed: curr.session_local_id() == prev.session_local_id() + 1 (7 vs. 6) "},
      {{4}, true,
       "Check failed: session_record.legacy_unacked_notifications_deprecated_size() == 0 || "
       "session_record.unacked_queued_notification_vec_size() == 0 "},
  };
  for (const Row& row : rows) {
    Records db = ValidDb();
    SessionRecord* session = Session(&db);
    session->clear_unacked_queued_notification_vec();
    // All entries name shared record 1 while its reference count stays 1. That would fail a full
    // check, but the session's own check doesn't compare counts, so this test calls only that one.
    for (int64_t id : row.local_ids) {
      SessionRecord::QueuedNotification* queued = session->add_unacked_queued_notification_vec();
      queued->set_active_notification_record_id(1);
      queued->set_session_local_id(id);
      queued->set_request_id(10);
    }
    // Kept equal to the last id so that this rule holds in every row. For 4, 5, 7 it's set to 7,
    // and the gap is then the only fault: 7 where 5 + 1 = 6 was due.
    session->set_highest_notification_id(row.local_ids.back());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A session may fill the deprecated list or the new queue, not both. One entry here next to
    // the queued id 4 is enough to fail.
    if (row.legacy) session->add_legacy_unacked_notifications_deprecated()->set_notification_id(1);
#pragma GCC diagnostic pop
    EXPECT_EQ(CheckerOver(db).CheckSessionRecord(DbUtils::GetDbKeyForSessionRecord(kSession), *session), row.text);
  }
}

TEST(DbCheckerTest, ValuesAndTransactions) {
  // Lets a row build its message inside the table, as the fields can only be set through calls.
  auto value = [](const std::function<void(DbValue*)>& fill) {
    DbValue v;
    fill(&v);
    return v;
  };
  struct Row {
    std::string key;
    DbValue value;
    std::string text;
  } rows[] = {
      {"Key:x", DbValue(), "Check failed: found "},
      {"Key:x",
       value([](DbValue* v) {
         // Both records are complete and can be set side by side in one value, so the fault is
         // purely that a second field is found after the first.
         v->mutable_key_record()->set_key("x");
         v->mutable_key_record()->set_version(1);
         v->mutable_lock_record()->set_lock_name("x");
         v->mutable_lock_record()->set_sequencer(1);
       }),
       "Check failed: !found "},
      {"Key:x", value([](DbValue* v) { v->mutable_key_record()->set_key("y"); }),
       "Check failed: db_value.SerializeToZeroCopyStream( zcbuf->MakeProtoSerializer().get()) "
       "key_record.version"},
      {"IdGenSession:", value([](DbValue* v) { v->set_session_id_generator(0); }),
       "Check failed: db_value.session_id_generator() >= 1 (0 vs. 1) "},
      {"IdGenIncarnation:", value([](DbValue* v) { v->set_incarnation_id_generator(0); }),
       "Check failed: db_value.incarnation_id_generator() >= 1 (0 vs. 1) "},
      {"NewLockSequencerGenerator:", value([](DbValue* v) { v->set_newlock_sequencer_generator(-2); }),
       "Check failed: db_value.newlock_sequencer_generator() >= -1 (-2 vs. -1) "},
      {"NewLockSequencerGenerator:", value([](DbValue* v) { v->set_newlock_sequencer_generator(-1); }), ""},
      {"IdActiveNotificationGenerator:", value([](DbValue* v) { v->set_active_notification_record_id_generator(-1); }),
       "Check failed: db_value.active_notification_record_id_generator() >= 0 (-1 vs. 0) "},
      {"IdActiveNotificationGenerator:", value([](DbValue* v) { v->set_active_notification_record_id_generator(0); }),
       ""},
      {"DataFormat:", value([](DbValue* v) { v->mutable_data_format_record(); }), ""},
      {"Constituent:ns:1", value([](DbValue* v) { v->mutable_constituent_stats_record()->set_constituent_id(-4); }),
       ""},
      {"OpClocksCache:60", value([](DbValue* v) { v->mutable_op_clock_bucket_cache_record(); }), ""},
      {"Lock:x", value([](DbValue* v) {
         v->mutable_lock_record()->set_lock_name("x");
         v->mutable_lock_record()->set_sequencer(1);
       }),
       ""},
      {"ActiveNotification:0",
       value([](DbValue* v) {
         // Id 0 is invalid too, but the value already fails to serialize because of its empty key
         // watch notification, and that is reported first. The direct calls below skip this step
         // and so reach the id rule.
         v->mutable_active_notification_record()->set_id(0);
         v->mutable_active_notification_record()->set_ref_count(1);
         v->mutable_active_notification_record()->mutable_client_notification()->mutable_key_watch_notification();
       }),
       "Check failed: db_value.SerializeToZeroCopyStream"},
  };
  // With an empty map each lookup returns null, so a row can pass only if its value refers to no
  // other record, like the lock without requesters or watchers.
  Records none;
  for (const Row& row : rows) {
    const std::string text = CheckerOver(none).CheckDbValue(row.key, row.value);
    // Every string starts with the empty string, so a prefix match would accept any failure here;
    // an accepted value needs the exact comparison.
    if (row.text.empty()) {
      EXPECT_EQ(text, "") << row.key;
    } else {
      EXPECT_THAT(text, StartsWith(row.text)) << row.key;
    }
  }

  // One record is repaired step by step, and each call shows the next rule in the order of
  // checking: positive id, a client notification present, exactly one kind of it, positive
  // reference count.
  ActiveNotificationRecord notification;
  notification.set_id(0);
  notification.set_ref_count(0);
  EXPECT_EQ(CheckerOver(none).CheckActiveNotificationRecord("ActiveNotification:0", notification),
            "Check failed: record.id() > 0 (0 vs. 0) ");
  notification.set_id(3);
  EXPECT_EQ(CheckerOver(none).CheckActiveNotificationRecord("ActiveNotification:3", notification),
            "Check failed: record.has_client_notification() ");
  notification.mutable_client_notification()->mutable_key_watch_notification();
  notification.mutable_client_notification()->mutable_lock_yield_notifications();
  EXPECT_EQ(CheckerOver(none).CheckActiveNotificationRecord("ActiveNotification:3", notification),
            "Check failed: count == 1 (2 vs. 1) ");
  notification.mutable_client_notification()->clear_lock_yield_notifications();
  EXPECT_EQ(CheckerOver(none).CheckActiveNotificationRecord("ActiveNotification:3", notification),
            "Check failed: record.ref_count() > 0 (0 vs. 0) ");
  // The reference count is still 0, yet the mismatch of key 4 and id 3 is what gets reported, so
  // the key is compared before the count.
  EXPECT_EQ(CheckerOver(none).CheckActiveNotificationRecord("ActiveNotification:4", notification),
            "Check failed: db_key == DbUtils::GetDbKeyForActiveNotificationRecord(record.id()) "
            "(ActiveNotification:4 vs. ActiveNotification:3) ");

  ZentorWALRecord wal;
  EXPECT_EQ(CheckerOver(none).CheckWALRecord(wal),
            "Check failed: wal_record.updated_keys_size() || wal_record.deleted_keys_size() ");
  // The keys are out of order on purpose, and three keys against two values trip the length check
  // first.
  wal.add_updated_keys("b");
  wal.add_updated_keys("a");
  wal.add_updated_keys("c");
  wal.add_updated_values();
  wal.add_updated_values();
  EXPECT_EQ(CheckerOver(none).CheckWALRecord(wal),
            "Check failed: wal_record.updated_keys_size() == wal_record.updated_values_size() (3 vs. 2) ");
  wal.add_updated_values();
  // Updated b, a, c and deleted c, b, d share b and c: two keys, with b named as the first
  // although c was deleted first.
  wal.add_deleted_keys("c");
  wal.add_deleted_keys("b");
  wal.add_deleted_keys("d");
  EXPECT_EQ(CheckerOver(none).CheckWALRecord(wal),
            "Check failed: intersection.empty() 2 keys found in both update and delete values. First key: b");
}

TEST(DbCheckerDeathTest, DbEndsTheProcessBeforeTheBadBatchReachesTheLog) {
  // In this style the child process runs the test binary anew up to the death statement, instead
  // of going on from a bare fork, which is risky once other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TestDb t;
  auto moved = std::make_shared<DbValue>();
  // A complete, valid record for key "b". Storing it under "Key:a" leaves the key mismatch as its
  // only fault.
  moved->mutable_key_record()->set_key("b");
  moved->mutable_key_record()->set_version(1);
  // The statement runs in a child process, so this process survives and can go on using the same
  // database. The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(t.Update({{"Key:a", moved}}),
               "Check failed: DbUtils::GetDbKeyForKeyRecord\\(record.key\\(\\)\\) == db_key \\(Key:b vs. Key:a\\)");
  ZentorWALRecord both;
  both.add_updated_keys("Key:b");
  *both.add_updated_values() = *moved;
  // Keys and values have equal length and the value fits its key, so the overlap of updated and
  // deleted keys is the one rule broken.
  both.add_deleted_keys("Key:b");
  EXPECT_DEATH(t.db().ApplyWALRecord(both, false),
               "Check failed: intersection.empty\\(\\) 1 keys found in both update and delete values. First key: "
               "Key:b");
  // An empty namespace has no constituents, so any session and constituent pair is missing from
  // it.
  NamespaceRecord ns;
  EXPECT_DEATH(t.db().CheckConstituentPresent(ns, 1, 2), "\\(session_id, constituent_id\\) - \\(1, 2\\) not found.");
  EXPECT_EQ(t.store().num_delta_records(), 0u);
}

}  // namespace
}  // namespace tarvex::zentor::server
