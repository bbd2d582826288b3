#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "open_util/base/walltime.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/db_test_util.h"

namespace tarvex::zentor::server {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Writes values without the invariant checks: the views read any record.
void Put(testing::TestDb* t, const std::string& key, const DbValue& value) {
  ZentorWALRecord record;
  record.add_updated_keys(key);
  *record.add_updated_values() = value;
  t->db().ApplyWALRecord(record, false);
}

void Remove(testing::TestDb* t, const std::string& key) {
  ZentorWALRecord record;
  record.add_deleted_keys(key);
  t->db().ApplyWALRecord(record, false);
}

DbValue Session(int64_t id, const std::string& client) {
  DbValue value;
  SessionRecord* session = value.mutable_session_record();
  session->set_session_id(id);
  session->set_expiration_time_msec(0);
  session->set_highest_notification_id(0);
  session->set_client_name(client);
  return value;
}

std::string Render(const std::function<void(const w3::HtmlPage::Ptr&)>& view) {
  auto page = std::make_shared<w3::HtmlPage>(false);
  view(page);
  return page->ToString();
}

TEST(DbStatusPagesTest, SessionRows) {
  testing::TestDb t;
  Put(&t, "Session:1", Session(1, "bare"));
  DbValue full = Session(2, "full<1>");
  SessionRecord* session = full.mutable_session_record();
  const int64_t now_msecs = WallTime::NowUsecs() / 1000;
  session->set_expiration_time_msec(now_msecs + 3'600'000);
  session->set_creation_time_msecs(now_msecs - 86'400'000);
  session->set_client_ip_address("10.0.0.1");
  session->set_client_healthz_port(2100);
  session->set_tenant_id("t1");
  session->add_resources()->set_entity_name("k");
  Put(&t, "Session:2", full);

  const std::string html = Render([&](const auto& page) { t.db().AddSessionRecordsHtml(page); });
  EXPECT_THAT(html, HasSubstr("<h3>Session Records : 2</h3>"));
  EXPECT_THAT(html, HasSubstr("<th>SessionId</th><th>Client Name</th><th>Tenant ID</th><th>Healthz</th>"
                              "<th>Uptime</th><th>Expires (sec)</th><th>Resources</th>"
                              "<th>Unacked notifications</th><th>Size</th>"));
  const std::string bare_size = std::to_string(Session(1, "bare").ByteSizeLong());
  // No creation time, port or tenant; an expiry in the past.
  EXPECT_THAT(html, ::testing::ContainsRegex("<td>1</td><td>bare</td><td>-</td><td>N/A</td><td>N/A</td><td>- [^<]+</td>"
                                             "<td>0</td><td>0</td><td>" +
                                             bare_size + "</td>"));
  EXPECT_THAT(html, HasSubstr("<td>2</td><td>full&lt;1&gt;</td><td>t1</td><td>10.0.0.1:2100</td><td>1 d"));
}

TEST(DbStatusPagesTest, ListsLinkEachNameEscaped) {
  testing::TestDb t;
  DbValue lock;
  lock.mutable_lock_record()->set_lock_name("a&b<c");
  lock.mutable_lock_record()->set_sequencer(5);
  lock.mutable_lock_record()->add_watchers();
  Put(&t, DbUtils::GetDbKeyForLockRecord("a&b<c"), lock);
  DbValue key;
  key.mutable_key_record()->set_key("k 1");
  key.mutable_key_record()->set_version(2);
  key.mutable_key_record()->set_value("secret-value");
  Put(&t, DbUtils::GetDbKeyForKeyRecord("k 1"), key);
  DbValue ns;
  ns.mutable_name_space_record()->set_name_space("ns");
  ns.mutable_name_space_record()->add_registered_constituents();
  Put(&t, DbUtils::GetDbKeyForNamespaceRecord("ns"), ns);

  const std::string html = Render([&](const auto& page) {
    t.db().AddLockRecordsHtml(page, "http://h:1?lock_name");
    t.db().AddKeyRecordsHtml(page, "http://h:1?key_name");
    t.db().AddNamespaceRecordsHtml(page, "http://h:1?ns_name");
  });
  EXPECT_THAT(html, HasSubstr("<h3>Lock Records : 1</h3>"));
  EXPECT_THAT(html, HasSubstr("<th>Lock Name</th><th>Sqeuencer</th><th>Requesters</th><th>Watchers</th>"));
  EXPECT_THAT(html, HasSubstr("<td><a href=http://h:1?lock_name=a%26b%3Cc>a&amp;b&lt;c</a></td><td>5</td>"
                              "<td>0</td><td>1</td>"));
  EXPECT_THAT(html, HasSubstr("<td><a href=http://h:1?key_name=k%201>k 1</a></td><td>2</td><td>12</td><td>0</td>"));
  EXPECT_THAT(html, Not(HasSubstr("secret-value")));
  EXPECT_THAT(html, HasSubstr("<td><a href=http://h:1?ns_name=ns>ns</a></td><td>1</td><td>0</td>"));
}

TEST(DbStatusPagesTest, OneRecordViews) {
  testing::TestDb t;
  DbValue lock;
  LockRecord* record = lock.mutable_lock_record();
  record->set_lock_name("L");
  record->set_sequencer(9);
  LockRecord::LockRequester* held = record->add_requesters();
  held->set_session_id(1);
  held->set_request_id(2);
  held->set_constituent_id(3);
  held->set_is_exclusive(true);
  held->set_is_held(true);
  LockRecord::LockRequester* waiting = record->add_requesters();
  waiting->set_session_id(4);
  waiting->set_request_id(5);
  LockRecord::Watcher* watcher = record->add_watchers();
  watcher->set_session_id(6);
  watcher->set_request_id(7);
  Put(&t, DbUtils::GetDbKeyForLockRecord("L"), lock);
  DbValue ns;
  NamespaceRecord::Constituent* constituent = ns.mutable_name_space_record()->add_registered_constituents();
  constituent->set_constituent_id(8);
  constituent->set_session_id(1);
  constituent->set_data("xyz");
  Put(&t, DbUtils::GetDbKeyForNamespaceRecord("ns"), ns);

  const std::string html = Render([&](const auto& page) {
    t.db().AddOneLockRecordHtml(page, "L");
    t.db().AddOneNamespaceRecordHtml(page, "ns");
    t.db().AddOneLockRecordHtml(page, "<none>");
    t.db().AddOneKeyRecordHtml(page, "nokey");
    t.db().AddOneNamespaceRecordHtml(page, "nons");
    t.db().AddOpclockRecordsHtml(page);
  });
  EXPECT_THAT(html, HasSubstr("<h3>Lock=L, sequencer=9, requesters=2, watchers=1</h3>\n<h3>Requesters</h3>"));
  EXPECT_THAT(html, HasSubstr("<tr><td>1</td><td>2</td><td>3</td><td>1</td><td>0</td><td>1</td><td>0</td></tr>\n"
                              "<tr><td>4</td><td>5</td><td>0</td><td>0</td><td>0</td><td>0</td><td>0</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<h3>Watchers</h3>\n<table>\n<tr><th>SessionId</th><th>RequestId</th></tr>\n"
                              "<tr><td>6</td><td>7</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<h3>Namespace=ns, contituents=1, watchers=0</h3>\n<h3>Registered Constituents</h3>"));
  EXPECT_THAT(html, HasSubstr("<tr><td>8</td><td>1</td><td>3</td><td>-1</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<h3>Lock &lt;none&gt; not found!</h3>"));
  EXPECT_THAT(html, HasSubstr("<h3>Key nokey not found!</h3>"));
  EXPECT_THAT(html, HasSubstr("<h3>Namespace nons not found!</h3>"));
  EXPECT_THAT(html, HasSubstr("<h3>Opclock record not found!</h3>"));
}

TEST(DbStatusPagesTest, OpClocksAndCacheBuckets) {
  testing::TestDb t;
  DbValue clocks;
  OpClock* clock = clocks.mutable_op_clock_record()->add_op_clocks();
  clock->set_constituent_id(1);
  clock->set_incarnation_id(2);
  clock->set_operation_id(3);
  Put(&t, DbUtils::GetDbKeyForOpClockRecord(), clocks);
  DbValue empty_bucket;
  empty_bucket.mutable_op_clock_bucket_cache_record()->set_duration_secs(60);
  Put(&t, DbUtils::GetDbKeyForOpClockBucketCacheRecord(60), empty_bucket);
  DbValue bucket;
  bucket.mutable_op_clock_bucket_cache_record()->set_duration_secs(3600);
  bucket.mutable_op_clock_bucket_cache_record()->add_opclock_vector_list()->set_timestamp_msecs(10);
  bucket.mutable_op_clock_bucket_cache_record()->add_opclock_vector_list()->set_timestamp_msecs(20);
  Put(&t, DbUtils::GetDbKeyForOpClockBucketCacheRecord(3600), bucket);

  const std::string html = Render([&](const auto& page) {
    t.db().AddOpclockRecordsHtml(page);
    t.db().AddOpclockCacheRecordsHtml(page);
  });
  EXPECT_THAT(html, HasSubstr("<h3>Opclocks=1</h3>\n<table>\n<tr><th>ConstituentId</th><th>IncarnationId</th>"
                              "<th>OperationId</th></tr>\n<tr><td>1</td><td>2</td><td>3</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<h3>Opclock Cache Buckets : 2</h3>"));
  EXPECT_THAT(html, HasSubstr("<tr><td>60</td><td>0</td><td>-1</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<tr><td>3600</td><td>2</td><td>20</td></tr>"));
}

TEST(DbStatusPagesTest, LockHoldersOfLiveSessions) {
  testing::TestDb t;
  DbValue lock;
  lock.mutable_lock_record()->set_lock_name("L");
  lock.mutable_lock_record()->set_sequencer(1);
  for (int64_t session : {1, 2}) {
    LockRecord::LockRequester* requester = lock.mutable_lock_record()->add_requesters();
    requester->set_session_id(session);
    requester->set_is_held(session == 1);
  }
  Put(&t, DbUtils::GetDbKeyForLockRecord("L"), lock);
  DbValue holder = Session(1, "holder");
  holder.mutable_session_record()->set_client_ip_address("10.1.1.1");
  Put(&t, "Session:1", holder);
  Put(&t, "Session:2", Session(2, "waiter"));

  stub::ZentorLockInfoResp::LockInfo info;
  t.db().GetLockInfo("L", &info);
  ASSERT_EQ(info.lock_holders_size(), 1);
  EXPECT_EQ(info.lock_holders(0).client_name(), "holder");
  EXPECT_EQ(info.lock_holders(0).client_ip_address(), "10.1.1.1");

  Remove(&t, "Session:1");
  stub::ZentorLockInfoResp::LockInfo none;
  t.db().GetLockInfo("L", &none);
  t.db().GetLockInfo("absent", &none);
  t.db().GetLockInfo("", &none);
  EXPECT_EQ(none.lock_holders_size(), 0);
}

TEST(DbStatusPagesDeathTest, LockKeyWithoutLockRecordIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TestDb t;
  Put(&t, DbUtils::GetDbKeyForLockRecord("L"), Session(1, "x"));
  stub::ZentorLockInfoResp::LockInfo info;
  EXPECT_DEATH(t.db().GetLockInfo("L", &info), "Check failed: db_val->has_lock_record\\(\\) ");
}

}  // namespace
}  // namespace tarvex::zentor::server
