/*
 * Pins down the stored format of the database and the behavior of the record helpers. Key and
 * record tests compare against literal text and hex, so that a changed prefix or field number
 * shows up as a failed comparison. Tables of cases run through loops that print the failing case.
 * Where a helper ends the process, EXPECT_DEATH runs the call in a child process and matches its
 * error output against a regular expression. The tests share no state; small functions build the
 * messages they need.
 */
#include "zentor/server/db/db_utils.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_util/base/string_util.h"

namespace tarvex::zentor::server {
namespace {

using Type = SessionRecord::RegisteredRequest::Type;

// The result is compared as is with the golden strings below, so its digits must come out in lower
// case.
std::string Hex(const std::string& bytes) { return HexString(bytes); }

// A malformed literal marks the test as failed but does not stop it. ASSERT_TRUE cannot be used
// here, because it returns without a value and this function returns a string.
std::string Unhex(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(HexToBinary(hex, &out)) << hex;
  return out;
}

// The wanted keys are written out as literals, so a changed prefix cannot slip through by changing
// both sides. Names go in verbatim, even when empty or holding a colon: namespace a:b with
// constituent 5 gives Constituent:a:b:5, where the last colon is the one that separates the id.
TEST(DbUtilsTest, GoldenKeys) {
  const struct {
    std::string key;
    std::string want;
  } cases[] = {
      {DbUtils::GetDbKeyForSessionRecord(42), "Session:42"},
      {DbUtils::GetDbKeyForSessionRecord(0), "Session:0"},
      {DbUtils::GetDbKeyForSessionRecord(-3), "Session:-3"},
      {DbUtils::GetDbKeyForLockRecord("leader"), "Lock:leader"},
      {DbUtils::GetDbKeyForLockRecord(""), "Lock:"},
      {DbUtils::GetDbKeyForKeyRecord("a/b c"), "Key:a/b c"},
      {DbUtils::GetDbKeyForNamespaceRecord("zentor_server"), "Namespace:zentor_server"},
      {DbUtils::GetDbKeyForConstituentRecord("zentor_server", 7), "Constituent:zentor_server:7"},
      {DbUtils::GetDbKeyForConstituentRecord("a:b", 5), "Constituent:a:b:5"},
      {DbUtils::GetDbKeyForActiveNotificationRecord(12), "ActiveNotification:12"},
      {DbUtils::GetDbKeyForOpClockBucketCacheRecord(900), "OpClocksCache:900"},
      {DbUtils::GetDbKeyForOpClockRecord(), "OpClocks:"},
      {DbUtils::GetDbKeyForSessionIdGenerator(), "IdGenSession:"},
      {DbUtils::GetDbKeyForIncarnationIdGenerator(), "IdGenIncarnation:"},
      {DbUtils::GetDbKeyForNewLockSequencerGenerator(), "NewLockSequencerGenerator:"},
      {DbUtils::GetDbKeyForActiveNotificationRecordIdGenerator(), "IdActiveNotificationGenerator:"},
      {DbUtils::GetDbKeyForDataFormatRecord(), "DataFormat:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.key, c.want);
    // Each key in the table must also pass the check, so a new key builder needs its prefix or
    // fixed key made known to SanityCheckDbKey.
    EXPECT_TRUE(DbUtils::SanityCheckDbKey(c.key)) << c.key;
  }
}

// Prefix keys accept any remainder, even none, as Key: and OpClocksCache:abc show. Fixed keys must
// match to the last character: OpClocks: passes, while OpClocks:1 and OpClocks without its colon
// do not. The colon is part of a prefix, which is why Sessions fails.
TEST(DbUtilsTest, SanityCheckDbKey) {
  const struct {
    std::string key;
    bool ok;
  } cases[] = {
      {"Key:", true},
      {"Session:", true},
      {"OpClocksCache:abc", true},
      {"Constituent:", true},
      {"ActiveNotification:x", true},
      {"Namespace:ns", true},
      {"OpClocks:", true},
      {"OpClocks:1", false},
      {"OpClocks", false},
      {"DataFormat", false},
      {"DataFormat:x", false},
      {"IdGenSession:1", false},
      {"session:1", false},
      {"KEY:a", false},
      {"Sessions", false},
      {"", false},
      {":", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DbUtils::SanityCheckDbKey(c.key), c.ok) << '"' << c.key << '"';
}

TEST(DbUtilsTest, ExtractSessionIdFromDbKey) {
  // A starting value that the refused keys do not contain, so finding 77 again after them proves
  // that the output was left alone.
  int64_t id = 77;
  EXPECT_FALSE(DbUtils::ExtractSessionIdFromDbKey("Lock:1", &id));
  EXPECT_FALSE(DbUtils::ExtractSessionIdFromDbKey("session:1", &id));
  EXPECT_EQ(id, 77);
  EXPECT_TRUE(DbUtils::ExtractSessionIdFromDbKey("Session:123", &id));
  EXPECT_EQ(id, 123);
  // The largest id goes through the key builder and back without loss.
  EXPECT_TRUE(DbUtils::ExtractSessionIdFromDbKey(DbUtils::GetDbKeyForSessionRecord(INT64_MAX), &id));
  EXPECT_EQ(id, INT64_MAX);
  // The whole remainder must be one decimal number that fits in 64 signed bits. A trailing letter,
  // a trailing space and a hex prefix break the first condition. The last case breaks the second:
  // it has 20 digits, while INT64_MAX has 19.
  for (const char* bad : {"Session:12a", "Session:1 ", "Session:0x1", "Session:99999999999999999999"}) {
    EXPECT_DEATH(DbUtils::ExtractSessionIdFromDbKey(bad, &id),
                 "Check failed: ToInteger\\(key.c_str\\(\\) \\+ strlen\\(kSessionPrefixStr\\), session_id\\)")
        << bad;
  }
}

// The stored bytes of each kind of value and of a transaction. A change here
// breaks every existing log and checkpoint.
TEST(RecordTest, GoldenEncodings) {
  const struct {
    const char* text;
    // The expected bytes in hex. A field that was set is written even when it is zero or false, so
    // version: 0 of the key record appears as 10 00. Numbers are protobuf varints: 300 becomes ac
    // 02, and -1 takes ten bytes, nine times ff and then 01.
    const char* hex;
  } values[] = {
      {"session_record { session_id: 42 expiration_time_msec: 1000 highest_notification_id: 3 "
       "highest_notification_id_sent_to_client: 2 unacked_queued_notification_vec { active_notification_record_id: 7 "
       "session_local_id: 3 request_id: 9 } resources { type: kLivenessRegistration entity_name: \"ns\" request_id: 5 "
       "} client_name: \"c\" tenant_id: \"t\" }",
       "0a21082a10e80718032a08080412026e731805320163520608071003180958026a0174"},
      {"lock_record { lock_name: \"L\" sequencer: 4 requesters { session_id: 1 request_id: 2 constituent_id: 3 "
       "is_exclusive: true is_force: false is_held: true priority_type: kHighPriority avoid_holder_of_lock: \"M\" } "
       "watchers { session_id: 1 request_id: 6 } persistent: true }",
       "12200a014c10043a04080110064211080110021803200128003801580362014d4801"},
      {"key_record { key: \"k\" version: 0 value: \"v\" watchers { session_id: 2 request_id: 8 } }",
       "1a0e0a016b10001a0176320408021008"},
      {"name_space_record { name_space: \"n\" registered_constituents { constituent_id: 5 session_id: 2 "
       "prior_registration_session_id: -1 persist_constituent_stats: false } watchers { session_id: 3 request_id: 4 } "
       "num_recently_seen_unique_constituents: 1 }",
       "221e0a016e12110805100220ffffffffffffffffff0128001a04080310042001"},
      {"op_clock_record { op_clocks { constituent_id: 1 incarnation_id: 2 operation_id: 3 } }", "2a080a06080110021803"},
      {"active_notification_record { id: 1 client_notification { key_watch_notification { key: \"k\" version: 1 } } "
       "ref_count: 2 }",
       "4a0d0801120732050a016b10011802"},
      {"session_id_generator: 1", "3001"},
      {"incarnation_id_generator: 2", "3802"},
      {"newlock_sequencer_generator: -1", "40ffffffffffffffffff01"},
      {"active_notification_record_id_generator: 300", "50ac02"},
      {"data_format_record { use_refcounted_notifications: true enable_opclock_caching: true }", "5a0408011001"},
      {"constituent_stats_record { constituent_id: 7 last_known_session_id: 9 }", "620408071009"},
      {"op_clock_bucket_cache_record { duration_secs: 900 opclock_vector_list { op_clock { constituent_id: 1 "
       "incarnation_id: 2 operation_id: 3 } timestamp_msecs: 5 } }",
       "6a0f088407120a0a060801100218031005"},
  };
  // Each value is checked in both directions. The text must serialize to exactly the wanted bytes,
  // and the literal bytes, not the ones just produced, must parse back to the same record. The
  // second half stands for data that is already in a log or checkpoint.
  for (const auto& v : values) {
    DbValue value;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(v.text, &value)) << v.text;
    ASSERT_TRUE(value.IsInitialized()) << v.text;
    EXPECT_EQ(Hex(value.SerializeAsString()), v.hex) << v.text;
    DbValue parsed;
    ASSERT_TRUE(parsed.ParseFromString(Unhex(v.hex)));
    EXPECT_EQ(parsed.ShortDebugString(), value.ShortDebugString());
  }

  // Written keys first, then their values, then the deleted keys.
  ZentorWALRecord txn;
  txn.add_updated_keys("Key:a");
  txn.add_updated_keys("Key:b");
  // Added before the values, yet last in the bytes: the encoding follows the field numbers, not
  // the order of the calls.
  txn.add_deleted_keys("Lock:x");
  // The values go in the order of the keys, so the first value belongs to Key:a and the second to
  // Key:b.
  for (const char* name : {"a", "b"}) {
    KeyRecord* key = txn.add_updated_values()->mutable_key_record();
    key->set_key(name);
    key->set_version(0);
  }
  EXPECT_EQ(Hex(txn.SerializeAsString()),
            "0a054b65793a610a054b65793a6212071a050a0161100012071a050a016210001a064c6f636b3a78");
}

TEST(RecordTest, OneKindReadsBack) {
  DbValue value;
  // ParseFromString refuses a message that lacks a required field, so the session record is filled
  // in before the round trip.
  value.mutable_session_record()->set_session_id(1);
  value.mutable_session_record()->set_expiration_time_msec(2);
  value.mutable_session_record()->set_highest_notification_id(0);
  DbValue parsed;
  ASSERT_TRUE(parsed.ParseFromString(value.SerializeAsString()));
  const google::protobuf::Reflection* reflection = parsed.GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> set;
  // ListFields returns only the fields that are set, so a size of one shows that no second kind of
  // value appeared in the parsed DbValue.
  reflection->ListFields(parsed, &set);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]->name(), "session_record");
}

// Stored values reach the log by their size only, at any depth.
TEST(DbUtilsTest, LogTextShowsValuesBySize) {
  // The logged text follows the field numbers, not the input: in the second row ref_count moves
  // behind client_notification. Sizes count the bytes after parsing: PW-planted-1 has 12, and the
  // escape at the end of the second row adds one byte, which gives 13. A value that is set but
  // empty shows as 0 bytes, while an unset one does not appear at all.
  struct Row {
    const char* text;  // a DbValue
    std::string logged;
  } rows[] = {
      {R"(key_record { key: "k" version: 3 value: "PW-planted-1" })",
       R"(key_record { key: "k" version: 3 value: "<12 bytes>" })"},
      {R"(active_notification_record { id: 4 ref_count: 2 client_notification { notification_id: 7 )"
       R"(key_watch_notification { key: "cluster_config" version: 1 value: "PW-planted-1\001" } } })",
       R"(active_notification_record { id: 4 client_notification { notification_id: 7 key_watch_notification )"
       R"({ key: "cluster_config" version: 1 value: "<13 bytes>" } } ref_count: 2 })"},
      {R"(key_record { key: "empty" version: 0 value: "" })",
       R"(key_record { key: "empty" version: 0 value: "<0 bytes>" })"},
      {R"(key_record { key: "none" version: 0 })", R"(key_record { key: "none" version: 0 })"},
  };
  for (const Row& row : rows) {
    DbValue value;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(row.text, &value)) << row.text;
    EXPECT_EQ(DbUtils::LogText(value), row.logged);
  }
}

TEST(RecordTest, DefaultsAndRequiredFields) {
  LockRecord lock;
  lock.set_sequencer(9);
  // Clear must bring back the declared default of -1, not zero. This matters for records that are
  // cleared and used again, as the removal helper does with list entries.
  lock.Clear();
  EXPECT_EQ(lock.sequencer(), -1);
  EXPECT_FALSE(lock.persistent());
  KeyRecord key;
  key.set_version(3);
  key.Clear();
  EXPECT_EQ(key.version(), -1);
  NamespaceRecord::Constituent constituent;
  EXPECT_EQ(constituent.prior_registration_session_id(), -1);
  EXPECT_TRUE(constituent.persist_constituent_stats());
  // Only constituent_id and session_id are required. The other two fields checked above have
  // defaults, so the record becomes complete as soon as both ids are set.
  EXPECT_FALSE(constituent.IsInitialized());
  constituent.set_constituent_id(1);
  EXPECT_FALSE(constituent.IsInitialized());
  constituent.set_session_id(2);
  EXPECT_TRUE(constituent.IsInitialized());

  SessionRecord session;
  EXPECT_EQ(session.highest_notification_id(), 0);
  EXPECT_EQ(session.highest_notification_id_sent_to_client(), 0);
  session.set_session_id(1);
  session.set_highest_notification_id(0);
  EXPECT_FALSE(session.IsInitialized());  // no expiration_time_msec
  session.set_expiration_time_msec(5);
  EXPECT_TRUE(session.IsInitialized());

  // Each of the six required fields of a requester in turn left out.
  for (int skip = 0; skip < 6; ++skip) {
    LockRecord::LockRequester r;
    if (skip != 0) r.set_session_id(1);
    if (skip != 1) r.set_request_id(1);
    if (skip != 2) r.set_constituent_id(1);
    if (skip != 3) r.set_is_exclusive(true);
    if (skip != 4) r.set_is_force(false);
    if (skip != 5) r.set_is_held(false);
    EXPECT_FALSE(r.IsInitialized()) << skip;
    // Filling in all six completes the same object, which shows that the field left out was the
    // only thing missing.
    r.set_session_id(1), r.set_request_id(1), r.set_constituent_id(1);
    r.set_is_exclusive(true), r.set_is_force(false), r.set_is_held(false);
    EXPECT_TRUE(r.IsInitialized()) << skip;
  }
  // Neither of these two has a required field, so an empty one counts as complete.
  EXPECT_TRUE(DataFormatRecord().IsInitialized());
  EXPECT_TRUE(OpClockRecord().IsInitialized());
}

TEST(RecordTest, UnknownResourceTypeIsKept) {
  // type = 5, entity_name = "n", request_id = 1
  SessionRecord::RegisteredRequest resource;
  // The partial form of parsing is needed because 5 is not a declared type. Protobuf then puts the
  // number among the unknown fields and leaves type unset, and as type is required, a plain
  // ParseFromString would fail.
  ASSERT_TRUE(resource.ParsePartialFromString(Unhex("080512016e1801")));
  EXPECT_FALSE(resource.has_type());
  EXPECT_FALSE(resource.IsInitialized());
  // The unknown number survives being written again but moves to the end: 08 05 came first in the
  // input and now follows the name and the request id.
  EXPECT_EQ(Hex(resource.SerializePartialAsString()), "12016e18010805");
}

// Builds a notification from its text form. Partial messages are allowed so that the tests can
// leave out required fields and let the validation, not the parser, judge them. A text that does
// not parse marks the test as failed and the function still returns.
stub::ClientNotification Notification(const char* text) {
  stub::ClientNotification n;
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  EXPECT_TRUE(parser.ParseFromString(text, &n)) << text;
  return n;
}

TEST(DbUtilsTest, ValidateDeliveredNotification) {
  // Stored form: ids need not be there.
  DbUtils::ValidateDeliveredNotification(Notification("lock_yield_notifications { lock_name: \"l\" }"), false);
  const char* delivered[] = {
      "notification_id: 1 lock_acquired_notifications { request_id: 2 }",
      "notification_id: 1 lock_watch_notifications { request_id: 2 }",
      "notification_id: 1 lock_yield_notifications { request_id: 2 }",
      "notification_id: 1 ns_watch_notifications { request_id: 2 }",
      "notification_id: 1 key_watch_notification { request_id: 2 }",
  };
  // There is nothing to compare here: a valid notification simply returns, while a failed CHECK
  // would end the whole test program.
  for (const char* text : delivered) DbUtils::ValidateDeliveredNotification(Notification(text), true);

  // The first two rows have no kind and die on the same count check whatever check_ids says; the
  // third has two kinds. The fourth has a request id but no notification id, and the remaining
  // five, one for each kind, have it the other way round.
  const struct {
    const char* text;
    bool check_ids;
    const char* message;
  } fatal[] = {
      {"notification_id: 1", false, "Check failed: count == 1 \\(0 vs. 1\\)"},
      {"notification_id: 1", true, "Check failed: count == 1 \\(0 vs. 1\\)"},
      {"lock_yield_notifications { } key_watch_notification { }", false, "Check failed: count == 1 \\(2 vs. 1\\)"},
      {"key_watch_notification { request_id: 2 }", true, "Check failed: notification.has_notification_id\\(\\) "},
      {"notification_id: 1 lock_acquired_notifications { }", true,
       "Check failed: notification.lock_acquired_notifications\\(\\).has_request_id\\(\\) "},
      {"notification_id: 1 lock_watch_notifications { }", true,
       "Check failed: notification.lock_watch_notifications\\(\\).has_request_id\\(\\) "},
      {"notification_id: 1 lock_yield_notifications { }", true,
       "Check failed: notification.lock_yield_notifications\\(\\).has_request_id\\(\\) "},
      {"notification_id: 1 ns_watch_notifications { }", true,
       "Check failed: notification.ns_watch_notifications\\(\\).has_request_id\\(\\) "},
      {"notification_id: 1 key_watch_notification { }", true,
       "Check failed: notification.key_watch_notification\\(\\).has_request_id\\(\\) "},
  };
  for (const auto& f : fatal) {
    EXPECT_DEATH(DbUtils::ValidateDeliveredNotification(Notification(f.text), f.check_ids), f.message) << f.text;
  }
}

// Builds a session whose resources have the given order, so an index in a test is the position in
// the list. Duplicates are not refused, which the duplicate test relies on. The session's own
// fields stay unset.
SessionRecord SessionWith(std::initializer_list<std::tuple<Type, const char*, int64_t>> resources) {
  SessionRecord session;
  for (const auto& [type, name, request_id] : resources) {
    SessionRecord::RegisteredRequest* r = session.add_resources();
    r->set_type(type);
    r->set_entity_name(name);
    r->set_request_id(request_id);
  }
  return session;
}

TEST(DbUtilsTest, FindResourceInSession) {
  // Neighboring entries differ in just one part of the type, name and request id, so a search that
  // ignored one of the three would return a wrong position for some case.
  const SessionRecord session = SessionWith({{SessionRecord::RegisteredRequest::kKeyWatch, "a", 1},
                                             {SessionRecord::RegisteredRequest::kLockWatch, "a", 1},
                                             {SessionRecord::RegisteredRequest::kKeyWatch, "a", 2},
                                             {SessionRecord::RegisteredRequest::kKeyWatch, "b", 1}});
  const struct {
    Type type;
    const char* name;
    int64_t request_id;
    int64_t want;
  } cases[] = {
      {SessionRecord::RegisteredRequest::kKeyWatch, "a", 1, 0},
      {SessionRecord::RegisteredRequest::kLockWatch, "a", 1, 1},
      {SessionRecord::RegisteredRequest::kKeyWatch, "a", 2, 2},
      {SessionRecord::RegisteredRequest::kKeyWatch, "b", 1, 3},
      {SessionRecord::RegisteredRequest::kLockRequest, "a", 1, -1},
      {SessionRecord::RegisteredRequest::kKeyWatch, "A", 1, -1},
      {SessionRecord::RegisteredRequest::kKeyWatch, "a", 3, -1},
  };
  for (const auto& c : cases) {
    // Without duplicates in the session, both modes must give the same answer.
    for (bool dup_check : {false, true}) {
      // Neither a position in this session nor -1, so a search that finds nothing must have
      // written the -1 itself.
      int64_t index = 99;
      EXPECT_EQ(DbUtils::FindResourceInSession(session, c.type, c.name, c.request_id, &index, dup_check), c.want >= 0);
      EXPECT_EQ(index, c.want) << c.name << " " << c.request_id;
    }
  }
  int64_t index = 99;
  EXPECT_FALSE(DbUtils::FindResourceInSession(SessionRecord(), SessionRecord::RegisteredRequest::kKeyWatch, "", 0,
                                              &index, true));
  EXPECT_EQ(index, -1);

  const SessionRecord twice = SessionWith({{SessionRecord::RegisteredRequest::kLivenessWatch, "n", 4},
                                           {SessionRecord::RegisteredRequest::kLivenessWatch, "n", 4}});
  // Two equal entries: without the duplicate check the search takes the first one, at position 0.
  EXPECT_TRUE(DbUtils::FindResourceInSession(twice, SessionRecord::RegisteredRequest::kLivenessWatch, "n", 4, &index,
                                             false));
  EXPECT_EQ(index, 0);
  // With the check the scan goes on after the match at 0. At the second match the index is no
  // longer -1, hence the 0 vs. -1 in the message.
  EXPECT_DEATH(DbUtils::FindResourceInSession(twice, SessionRecord::RegisteredRequest::kLivenessWatch, "n", 4, &index,
                                              true),
               "Check failed: \\*result_index == -1 \\(0 vs. -1\\)");
}

// Joins the names in list order, so one string comparison covers both the content and the order.
std::string Names(const google::protobuf::RepeatedPtrField<SessionRecord::RegisteredRequest>& field) {
  std::string out;
  for (const auto& r : field) out += r.entity_name();
  return out;
}

TEST(DbUtilsTest, DeleteEntryFromRepeatedFieldWithoutOrdering) {
  const struct {
    int64_t index;
    const char* want;
  } cases[] = {{0, "CB"}, {1, "AC"}, {2, "AB"}};
  // Removing index 0 from A, B, C swaps A with C and drops the last entry, which leaves CB. For
  // index 2 the last entry is swapped with itself and the order stays AB.
  for (const auto& c : cases) {
    SessionRecord session = SessionWith({{SessionRecord::RegisteredRequest::kKeyWatch, "A", 1},
                                         {SessionRecord::RegisteredRequest::kKeyWatch, "B", 2},
                                         {SessionRecord::RegisteredRequest::kKeyWatch, "C", 3}});
    // Must be taken before the removal. Swapping elements exchanges the pointers inside the field,
    // not the contents, so this address follows the removed object to the end of the list.
    const SessionRecord::RegisteredRequest* removed = &session.resources(static_cast<int>(c.index));
    DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(session.mutable_resources(), c.index);
    EXPECT_EQ(Names(session.resources()), c.want) << c.index;
    // The removed object is kept, cleared, for the next addition.
    SessionRecord::RegisteredRequest* added = session.add_resources();
    EXPECT_EQ(added, removed);
    EXPECT_FALSE(added->has_entity_name());
  }

  NamespaceRecord ns;
  ns.add_watchers()->set_session_id(1);
  // With a single entry, the first and the last are the same, and the field ends up empty.
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(ns.mutable_watchers(), 0);
  EXPECT_EQ(ns.watchers_size(), 0);

  SessionRecord session = SessionWith({{SessionRecord::RegisteredRequest::kKeyWatch, "A", 1},
                                       {SessionRecord::RegisteredRequest::kKeyWatch, "B", 2},
                                       {SessionRecord::RegisteredRequest::kKeyWatch, "C", 3}});
  // An index equal to the size is the first one out of range.
  EXPECT_DEATH(DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(session.mutable_resources(), 3),
               "Check failed: index < size \\(3 vs. 3\\)");
  // The size is held as a signed number, so -1 passes the upper bound check and is caught by the
  // second one.
  EXPECT_DEATH(DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(session.mutable_resources(), -1),
               "Check failed: index >= 0 \\(-1 vs. 0\\)");
}

}  // namespace
}  // namespace tarvex::zentor::server
