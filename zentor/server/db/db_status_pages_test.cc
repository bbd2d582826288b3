/*
 * Checks the HTML that the Db status views produce, and the answers of GetLockInfo, against
 * records put straight into a test database. A test stores its records with Put, runs one or more
 * views over a fresh page through Render or RenderRaw, and compares the text with fragments built
 * by Banner, Head and Row. Render strips the cell attributes so that those fragments match, while
 * the test about the attributes themselves reads the raw page. Matching is on exact text, so a
 * change of spacing, quoting or column order in the page builders fails here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // The key and its value go into two separate lists of the record, so one entry is added to each
  // to keep them paired.
  ZentorWALRecord record;
  record.add_updated_keys(key);
  *record.add_updated_values() = value;
  t->db().ApplyWALRecord(record, false);
}

// Takes the same direct route as Put, so a test can delete a session while a lock record still
// names it.
void Remove(testing::TestDb* t, const std::string& key) {
  ZentorWALRecord record;
  record.add_deleted_keys(key);
  t->db().ApplyWALRecord(record, false);
}

// The smallest session the pages are tested with. Expiration time 0 lies in the past, and address,
// port, tenant and creation time stay unset, so the page has to fall back to its placeholders.
DbValue Session(int64_t id, const std::string& client) {
  DbValue value;
  SessionRecord* session = value.mutable_session_record();
  session->set_session_id(id);
  session->set_expiration_time_msec(0);
  session->set_highest_notification_id(0);
  session->set_client_name(client);
  return value;
}

// How the page builders write a banner, a header row and a data row.
std::string Banner(const std::string& text) {
  // The text goes in as given, so a caller expecting special characters must pass them already
  // escaped, as in "Lock &lt;none&gt; not found!".
  return "<p >\n<table text=\"black\" bgcolor=\"#aabbff\" width=\"100%\" align=\"center\">\n"
         "<tr align=\"center\">\n<td><font size=\"+3\">" +
         text + "</font></td>\n</tr>\n</table> </p>\n";
}

// Builds one table row with a line per cell. Cells("td", {"1", "2"}) gives "<tr>\n<td >1</td>\n<td
// >2</td>\n</tr>\n". The space before the bracket is what remains of a tag once
// WithoutCellAttributes has emptied it.
std::string Cells(const char* element, const std::vector<std::string>& cells) {
  std::string row = "<tr>\n";
  for (const std::string& cell : cells) row += std::string("<") + element + " >" + cell + "</" + element + ">\n";
  return row + "</tr>\n";
}
std::string Head(const std::vector<std::string>& cells) { return Cells("th", cells); }
std::string Row(const std::vector<std::string>& cells) { return Cells("td", cells); }

// The rows of the first table after 'banner'.
std::string TableAfter(const std::string& html, const std::string& banner) {
  // Without the banner the result is an empty string, which then fails the caller's comparison
  // instead of stopping the test here.
  const size_t at = html.find(Banner(banner));
  if (at == std::string::npos) return "";
  // A banner is itself a table, so the closing tag is searched for from the header onwards;
  // starting at the banner would find the banner's own end. The view must write a header after the
  // banner, because substr throws when the start is npos.
  const size_t head = html.find("<thead>", at);
  return html.substr(head, html.find("</table>", head) - head);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// Every record table centres its cells and makes its titles bold; the
// rendering with those attributes taken out, so the rows read plainly.
std::string WithoutCellAttributes(std::string html) {
  // Title cells occur with their two attributes in either order, so both spellings are reduced to
  // the same plain tag.
  ReplaceAll(&html, "<td align='center'>", "<td >");
  ReplaceAll(&html, "<th align='center' style:font-weight='bold'>", "<th >");
  ReplaceAll(&html, "<th style:font-weight='bold' align='center'>", "<th >");
  return html;
}

// Each call gets its own page, and views called inside one lambda append to that page in call
// order. Tests use this to check several views with a single rendering.
std::string RenderRaw(const std::function<void(const w3::HtmlPage::Ptr&)>& view) {
  auto page = std::make_shared<w3::HtmlPage>("", false, false);
  view(page);
  return page->ToString();
}

std::string Render(const std::function<void(const w3::HtmlPage::Ptr&)>& view) {
  return WithoutCellAttributes(RenderRaw(view));
}

// Works on the raw page, since Render would remove the very attributes checked here. Tables and
// scripts are counted separately, so a table that lacks its script settings is noticed.
TEST(DbStatusPagesTest, RecordTablesAreSortedPagedCentredAndBold) {
  testing::TestDb t;
  DbValue clocks;
  OpClock* clock = clocks.mutable_op_clock_record()->add_op_clocks();
  clock->set_constituent_id(7);
  Put(&t, DbUtils::GetDbKeyForOpClockRecord(), clocks);
  DbValue lock;
  lock.mutable_lock_record()->set_lock_name("l");
  lock.mutable_lock_record()->add_requesters()->set_session_id(4);
  Put(&t, DbUtils::GetDbKeyForLockRecord("l"), lock);
  // A list view, a one-record view with two tables and a fixed-record view.
  const std::string html = RenderRaw([&](const auto& page) {
    t.db().AddLockRecordsHtml(page, "p");
    t.db().AddOneLockRecordHtml(page, "l");
    t.db().AddOpclockRecordsHtml(page);
  });
  // The settings expected for every table: ascending order on the first column, no filter box, and
  // ten rows per page, with -1 standing for the choice labelled All.
  const std::string script =
      "'aaSorting': [[ 0, 'asc' ]],\n'bFilter': false,\n"
      "'aLengthMenu': [[10, 10, 25, 50, -1], [10, 10, 25, 50, 'All']],\n'iDisplayLength': 10,\n";
  size_t tables = 0;
  // Record tables start with an id attribute and banners with a text attribute, so this search
  // skips the banners. Starting again at at + 1 moves past the current match.
  for (size_t at = html.find("<table id='"); at != std::string::npos; at = html.find("<table id='", at + 1)) {
    ++tables;
    const size_t end = html.find("</table>", at);
    const std::string table = html.substr(at, end - at);
    EXPECT_THAT(table, HasSubstr(" width=25% cellpadding=0")) << table;
    EXPECT_THAT(table, ::testing::ContainsRegex("<th (align='center' style:font-weight='bold'|"
                                                "style:font-weight='bold' align='center')>"))
        << table;
    // A cell with empty attributes would be one that the centring missed.
    EXPECT_THAT(table, Not(::testing::ContainsRegex("<t[hd] >"))) << table;
  }
  // Lock list, requesters, watchers (titles only), op clocks.
  EXPECT_EQ(tables, 4u) << html;
  size_t scripts = 0;
  for (size_t at = html.find(script); at != std::string::npos; at = html.find(script, at + 1)) ++scripts;
  EXPECT_EQ(scripts, 4u) << html;
  EXPECT_THAT(html, HasSubstr("<td align='center'>7</td>\n"));
}

TEST(DbStatusPagesTest, SessionRows) {
  testing::TestDb t;
  Put(&t, "Session:1", Session(1, "bare"));
  // The angle brackets in the name show that client names are escaped in the cell, as
  // full&lt;1&gt;.
  DbValue full = Session(2, "full<1>");
  SessionRecord* session = full.mutable_session_record();
  // The clock gives microseconds and the record holds milliseconds, hence the division. Expiry is
  // set one hour ahead and creation exactly one day back, which makes the uptime cell begin with
  // "1 d".
  const int64_t now_msecs = WallTime::NowUsecs() / 1000;
  session->set_expiration_time_msec(now_msecs + 3'600'000);
  session->set_creation_time_msecs(now_msecs - 86'400'000);
  session->set_client_ip_address("10.0.0.1");
  session->set_client_healthz_port(2100);
  session->set_tenant_id("t1");
  session->add_resources()->set_entity_name("k");
  Put(&t, "Session:2", full);

  const std::string html = Render([&](const auto& page) { t.db().AddSessionRecordsHtml(page); });
  EXPECT_THAT(TableAfter(html, "Session Records : 2"),
              HasSubstr("<thead>" + Head({"SessionId", "Client Name", "Tenant ID", "Healthz", "Uptime",
                                          "Expires (sec)", "Resources", "Unacked notifications", "Size"})));
  // The Size column is the encoded size of the whole DbValue, not just of the session inside it,
  // so the same value is built again and measured.
  const std::string bare_size = std::to_string(Session(1, "bare").ByteSizeLong());
  // No creation time, port or tenant; an expiry in the past.
  EXPECT_THAT(html, ::testing::ContainsRegex(
                        "<tr>\n<td >1</td>\n<td >bare</td>\n<td >-</td>\n<td >N/A</td>\n<td >N/A</td>\n"
                        "<td >- [^<]+</td>\n<td >0</td>\n<td >0</td>\n<td >" +
                        bare_size + "</td>\n</tr>\n"));
  // The match stops after "1 d" because the rest of the uptime depends on how long the test has
  // been running.
  EXPECT_THAT(html, HasSubstr("<tr>\n<td >2</td>\n<td >full&lt;1&gt;</td>\n<td >t1</td>\n<td >10.0.0.1:2100</td>\n"
                              "<td >1 d"));
}

TEST(DbStatusPagesTest, ListsLinkEachNameEscaped) {
  testing::TestDb t;
  DbValue lock;
  // One name needs two escapings: a%26b%3Cc within the link address and a&amp;b&lt;c as the
  // visible text.
  lock.mutable_lock_record()->set_lock_name("a&b<c");
  lock.mutable_lock_record()->set_sequencer(5);
  // An empty watcher is enough, because the list shows how many there are and nothing about them.
  lock.mutable_lock_record()->add_watchers();
  Put(&t, DbUtils::GetDbKeyForLockRecord("a&b<c"), lock);
  DbValue key;
  key.mutable_key_record()->set_key("k 1");
  key.mutable_key_record()->set_version(2);
  // The list must show the length of a value, 12 here, and never the value itself, which the later
  // negative check confirms.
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
  EXPECT_THAT(TableAfter(html, "Lock Records : 1"),
              HasSubstr("<thead>" + Head({"Lock Name", "Sqeuencer", "Requesters", "Watchers"})));
  EXPECT_THAT(html, HasSubstr(Row({"<a href=http://h:1?lock_name=a%26b%3Cc>a&amp;b&lt;c</a>", "5", "0", "1"})));
  EXPECT_THAT(html, HasSubstr(Row({"<a href=http://h:1?key_name=k%201>k 1</a>", "2", "12", "0"})));
  EXPECT_THAT(html, Not(HasSubstr("secret-value")));
  EXPECT_THAT(html, HasSubstr(Row({"<a href=http://h:1?ns_name=ns>ns</a>", "1", "0"})));
}

// Puts found and missing records on one page. The missing names come last, and each has its own
// banner text, so the checks cannot be confused with one another.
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
  // Sets the session and request alone, so the other five cells of this row must print as 0. For
  // the first requester the flags that are true print as 1.
  LockRecord::LockRequester* waiting = record->add_requesters();
  waiting->set_session_id(4);
  waiting->set_request_id(5);
  LockRecord::Watcher* watcher = record->add_watchers();
  watcher->set_session_id(6);
  watcher->set_request_id(7);
  Put(&t, DbUtils::GetDbKeyForLockRecord("L"), lock);
  DbValue ns;
  // The record's own name is left unset, so the "ns" in the expected banner has to come from the
  // name passed to the view.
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
  EXPECT_THAT(html, HasSubstr(Banner("Lock=L, sequencer=9, requesters=2, watchers=1") + Banner("Requesters")));
  EXPECT_THAT(TableAfter(html, "Requesters"),
              HasSubstr(Row({"1", "2", "3", "1", "0", "1", "0"}) + Row({"4", "5", "0", "0", "0", "0", "0"})));
  // Compares the complete table, so an extra row or column fails as well as a wrong one.
  EXPECT_EQ(TableAfter(html, "Watchers"), "<thead>" + Head({"SessionId", "RequestId"}) + "</thead> <tbody>\n" +
                                              Row({"6", "7"}) + "</tbody> ");
  EXPECT_THAT(html, HasSubstr(Banner("Namespace=ns, contituents=1, watchers=0") + Banner("Registered Constituents")));
  // The 3 is the length of "xyz"; as with key values, the data itself is not printed.
  EXPECT_THAT(html, HasSubstr(Row({"8", "1", "3", "-1"})));
  EXPECT_THAT(html, HasSubstr(Banner("Lock &lt;none&gt; not found!")));
  EXPECT_THAT(html, HasSubstr(Banner("Key nokey not found!")));
  EXPECT_THAT(html, HasSubstr(Banner("Namespace nons not found!")));
  EXPECT_THAT(html, HasSubstr(Banner("Opclock record not found!")));
}

TEST(DbStatusPagesTest, OpClocksAndCacheBuckets) {
  testing::TestDb t;
  DbValue clocks;
  OpClock* clock = clocks.mutable_op_clock_record()->add_op_clocks();
  clock->set_constituent_id(1);
  clock->set_incarnation_id(2);
  clock->set_operation_id(3);
  Put(&t, DbUtils::GetDbKeyForOpClockRecord(), clocks);
  // A bucket without vectors has no timestamp to show, so its row is 60, 0 and -1.
  DbValue empty_bucket;
  empty_bucket.mutable_op_clock_bucket_cache_record()->set_duration_secs(60);
  Put(&t, DbUtils::GetDbKeyForOpClockBucketCacheRecord(60), empty_bucket);
  DbValue bucket;
  bucket.mutable_op_clock_bucket_cache_record()->set_duration_secs(3600);
  // With two vectors the row shows the count 2 and the later timestamp, 20.
  bucket.mutable_op_clock_bucket_cache_record()->add_opclock_vector_list()->set_timestamp_msecs(10);
  bucket.mutable_op_clock_bucket_cache_record()->add_opclock_vector_list()->set_timestamp_msecs(20);
  Put(&t, DbUtils::GetDbKeyForOpClockBucketCacheRecord(3600), bucket);

  const std::string html = Render([&](const auto& page) {
    t.db().AddOpclockRecordsHtml(page);
    t.db().AddOpclockCacheRecordsHtml(page);
  });
  EXPECT_EQ(TableAfter(html, "Opclocks=1"), "<thead>" + Head({"ConstituentId", "IncarnationId", "OperationId"}) +
                                                "</thead> <tbody>\n" + Row({"1", "2", "3"}) + "</tbody> ");
  const std::string buckets = TableAfter(html, "Opclock Cache Buckets : 2");
  EXPECT_THAT(buckets, HasSubstr(Row({"60", "0", "-1"})));
  EXPECT_THAT(buckets, HasSubstr(Row({"3600", "2", "20"})));
}

// GetLockInfo joins the lock's requesters with their session records. Session 1 holds the lock and
// session 2 merely waits, so one holder is expected, with name and address taken from its session.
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
  // Stops the test on a wrong count, since the next lines read entry 0.
  ASSERT_EQ(info.lock_holders_size(), 1);
  EXPECT_EQ(info.lock_holders(0).client_name(), "holder");
  EXPECT_EQ(info.lock_holders(0).client_ip_address(), "10.1.1.1");

  // The lock record still lists session 1 as holder, but without a session record there is no
  // client to report.
  Remove(&t, "Session:1");
  stub::ZentorLockInfoResp::LockInfo none;
  // A holder whose session is gone, an unknown lock and an empty name all have to leave the answer
  // without holders and must not abort.
  t.db().GetLockInfo("L", &none);
  t.db().GetLockInfo("absent", &none);
  t.db().GetLockInfo("", &none);
  EXPECT_EQ(none.lock_holders_size(), 0);
}

// Stores a session under a lock's key, which Put permits. GetLockInfo treats a value of the wrong
// kind as corruption and aborts, unlike a lock that is simply absent.
TEST(DbStatusPagesDeathTest, LockKeyWithoutLockRecordIsFatal) {
  // In this style the child process runs the test again from its start, so it does not inherit
  // threads of the parent in an unknown state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TestDb t;
  Put(&t, DbUtils::GetDbKeyForLockRecord("L"), Session(1, "x"));
  stub::ZentorLockInfoResp::LockInfo info;
  EXPECT_DEATH(t.db().GetLockInfo("L", &info), "Check failed: db_val->has_lock_record\\(\\) ");
}

}  // namespace
}  // namespace tarvex::zentor::server
