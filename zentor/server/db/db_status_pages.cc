// The database's views for the master's status page, and the lock-holder
// query. They only read.
#include <glog/logging.h>

#include <functional>
#include <string>
#include <vector>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/w3/html_common.h"
#include "open_util/w3/html_table.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"

namespace tarvex::zentor::server {

namespace {

using w3::HtmlPage;
using w3::HtmlTable;

// A record table: the titles in row 0, data rows numbered from 1; ten rows
// a page, no search box, a quarter of the page wide, sorted on column 0, every
// cell centred, the titles bold.
std::shared_ptr<HtmlTable> CreateHtmlTable(const std::vector<std::string>& titles) {
  auto table = std::make_shared<HtmlTable>("");
  table->num_header_rows_ = 1;
  table->page_length_ = 10;
  table->searchable_ = false;
  table->width_pct_ = 25;
  table->SetSortColumn(0, HtmlTable::kAscending);
  table->SetDefaultHeaderRowAttribute("style:font-weight", "bold");
  table->SetDefaultDataRowAttribute("align", "center");
  for (size_t col = 0; col < titles.size(); ++col) table->SetColumnAttribute(static_cast<int>(col), "align", "center");
  for (size_t col = 0; col < titles.size(); ++col) table->SetCell(0, static_cast<int>(col), titles[col]);
  return table;
}

// Fills one data row, a cell per text.
void AddRow(HtmlTable* table, int row, const std::vector<std::string>& cells) {
  // Writes only the row it is given; callers count the rows themselves, from 1, since row 0 holds
  // the titles.
  for (size_t col = 0; col < cells.size(); ++col) table->SetCell(row, static_cast<int>(col), cells[col]);
}

// Num() is for 64-bit ids and versions, Count() for the int that protobuf's _size() methods
// return; the format has to match the argument's width.
std::string Num(int64_t value) { return StringPrintf("%ld", value); }
std::string Count(int value) { return StringPrintf("%d", value); }
std::string Flag(bool value) { return value ? "1" : "0"; }
std::string DurationMsecs(int64_t msecs) {
  // The formatter takes microseconds: 1,500 ms go in as 1,500,000. The value may be negative, as
  // for a session whose expiry has passed.
  return WallTime::UsecsToReadableString(msecs * WallTime::kNumUsecsInMsec, true);
}

// "<a href=PREFIX=NAME>NAME</a>": the name percent-encoded in the target
// and escaped in the text.
w3::Markup NameLink(const std::string& link_prefix, const std::string& name) {
  // The target stands without quotes, so a space in a name would end it early; percent-encoding
  // prevents that. For the name "a b" the target ends in "=a%20b" while the visible text stays "a
  // b". The prefix has to bring everything before the equals sign.
  return w3::Markup("<a href=" + w3::HtmlCommon::EscapeString(link_prefix) + "=" +
                    w3::HtmlCommon::PctEncode(name) + ">" + w3::HtmlCommon::EscapeString(name) + "</a>");
}

// A template because the watchers of locks, keys and namespaces are separate message types; an
// entry only needs session_id() and request_id(). An empty list still yields a table with its
// titles.
template <typename List>
void AddIdTable(const HtmlPage::Ptr& page, const List& list) {
  std::shared_ptr<HtmlTable> table = CreateHtmlTable({"SessionId", "RequestId"});
  int row = 1;
  for (const auto& entry : list) AddRow(table.get(), row++, {Num(entry.session_id()), Num(entry.request_id())});
  page->AddComponent(table);
}

// One row of a record list: for a linked list the name, then the cells.
struct ListRow {
  // Used only when AddRecordList() gets a link prefix; callers without one put their first column
  // into `cells`.
  std::string name;
  std::vector<std::string> cells;
};

// A banner and a table with a row for each value `row_of` takes (true).
// With a link prefix, column 0 links each row's name.
void AddRecordList(const Db& db, const HtmlPage::Ptr& page, const std::string& banner,
                   const std::vector<std::string>& titles, const std::string* link_prefix,
                   const std::function<bool(const DbValue&, ListRow*)>& row_of) {
  // Each list scans the whole database and lets `row_of` pick the records of its type, so the cost
  // grows with the number of all records, not only the listed ones. With a link prefix, `titles`
  // needs one entry more than `cells`, for the name in front.
  page->AddBanner(banner, "", "");
  std::shared_ptr<HtmlTable> table = CreateHtmlTable(titles);
  int row = 1;
  db.VisitValues([&](const DbValue& value) {
    ListRow list_row;
    // A value that is not taken leaves `row` alone, so the table has no gaps where records of
    // other types lie in between.
    if (!row_of(value, &list_row)) return;
    int col = 0;
    // With a link the name takes column 0 and the cells start at 1; without one they start at 0.
    if (link_prefix) table->SetCellMarkup(row, col++, NameLink(*link_prefix, list_row.name));
    for (const std::string& cell : list_row.cells) table->SetCell(row, col++, cell);
    ++row;
  });
  page->AddComponent(table);
}

}  // namespace

// Visits shard by shard, so the order follows the layout and not the names; the tables sort on
// column 0 themselves. `fn` runs in the middle of the iteration and must not lead to a change of
// the shards.
void Db::VisitValues(const std::function<void(const DbValue&)>& fn) const {
  for (const Shard& shard : shard_vec_) {
    for (const auto& entry : shard) fn(entry.second);
  }
}

void Db::AddSessionRecordsHtml(const HtmlPage::Ptr& page) const {
  // Read once, so that uptime and expiry in all rows refer to the same moment.
  const int64_t now_msecs = WallTime::NowUsecs() / WallTime::kNumUsecsInMsec;
  // The number in the banner is the database's running counter, while the rows come from a scan.
  // The two agree only as long as each update keeps the counter right.
  AddRecordList(*this, page, StringPrintf("Session Records : %ld", static_cast<int64_t>(num_session_records_)),
                {"SessionId", "Client Name", "Tenant ID", "Healthz", "Uptime", "Expires (sec)", "Resources",
                 "Unacked notifications", "Size"},
                nullptr, [now_msecs](const DbValue& value, ListRow* row) {
                  if (!value.has_session_record()) return false;
                  const SessionRecord& session = value.session_record();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                  const int unacked = session.legacy_unacked_notifications_deprecated_size() +
                                      session.unacked_queued_notification_vec_size();
#pragma GCC diagnostic pop
                  // Fields that may be unset show "-" or "N/A" instead of a default that looks
                  // real: an unset creation time taken as 0 would give an uptime of decades.
                  // Expiry is the stored time minus now and turns negative once it has passed. The
                  // size is that of the encoded value, without its key.
                  row->cells = {
                      Num(session.session_id()), session.client_name(),
                      session.has_tenant_id() ? session.tenant_id() : "-",
                      session.has_client_healthz_port()
                          ? session.client_ip_address() + ":" + Count(session.client_healthz_port())
                          : "N/A",
                      session.has_creation_time_msecs() ? DurationMsecs(now_msecs - session.creation_time_msecs())
                                                        : "N/A",
                      DurationMsecs(session.expiration_time_msec() - now_msecs), Count(session.resources_size()),
                      Count(unacked), StringPrintf("%lu", value.ByteSizeLong())};
                  return true;
                });
}

void Db::AddLockRecordsHtml(const HtmlPage::Ptr& page, const std::string& link_prefix) const {
  // `link_prefix` is handed on by address, which is what turns on the link column; the pointer is
  // used only during the call. Four titles stand for the linked name and three cells.
  AddRecordList(*this, page, StringPrintf("Lock Records : %ld", static_cast<int64_t>(num_lock_records_)),
                {"Lock Name", "Sqeuencer", "Requesters", "Watchers"}, &link_prefix,
                [](const DbValue& value, ListRow* row) {
                  // Records of all types share the shards, so each list has to skip the values of
                  // the others.
                  if (!value.has_lock_record()) return false;
                  const LockRecord& lock = value.lock_record();
                  *row = {lock.lock_name(),
                          {Num(lock.sequencer()), Count(lock.requesters_size()), Count(lock.watchers_size())}};
                  return true;
                });
}

void Db::AddOneLockRecordHtml(const HtmlPage::Ptr& page, const std::string& lock_name) const {
  // The name is first turned into the database key of a lock record. Only a missing entry is
  // handled; a value found under that key is read as a lock record without asking for its type.
  std::shared_ptr<DbValue> value = Lookup(DbUtils::GetDbKeyForLockRecord(lock_name));
  if (!value) {
    page->AddBanner(StringPrintf("Lock %s not found!", lock_name.c_str()), "", "");
    return;
  }
  const LockRecord& lock = value->lock_record();
  page->AddBanner(StringPrintf("Lock=%s, sequencer=%ld, requesters=%d, watchers=%d", lock_name.c_str(),
                               lock.sequencer(), lock.requesters_size(), lock.watchers_size()), "", "");
  page->AddBanner("Requesters", "", "");
  std::shared_ptr<HtmlTable> requesters =
      CreateHtmlTable({"SessionId", "RequestId", "ConstituentId", "Exclusive", "Force", "Held", "Persistent"});
  int row = 1;
  // Holders and waiters are in the same list; the "Held" column, 1 or 0, tells them apart. Rows
  // are added in the record's order, but the table is set to sort by session id.
  for (const LockRecord::LockRequester& requester : lock.requesters()) {
    AddRow(requesters.get(), row++,
           {Num(requester.session_id()), Num(requester.request_id()), Num(requester.constituent_id()),
            Flag(requester.is_exclusive()), Flag(requester.is_force()), Flag(requester.is_held()),
            Flag(requester.persistent())});
  }
  page->AddComponent(requesters);
  page->AddBanner("Watchers", "", "");
  AddIdTable(page, lock.watchers());
}

void Db::AddKeyRecordsHtml(const HtmlPage::Ptr& page, const std::string& link_prefix) const {
  // Of the stored data only the length in bytes is listed, so large values do not swell the page.
  AddRecordList(*this, page, StringPrintf("Key Records : %ld", static_cast<int64_t>(num_key_records_)),
                {"Key", "Version", "Data bytes", "Watchers"}, &link_prefix, [](const DbValue& value, ListRow* row) {
                  if (!value.has_key_record()) return false;
                  const KeyRecord& key = value.key_record();
                  *row = {key.key(),
                          {Num(key.version()), StringPrintf("%lu", key.value().size()), Count(key.watchers_size())}};
                  return true;
                });
}

void Db::AddOneKeyRecordHtml(const HtmlPage::Ptr& page, const std::string& key_name) const {
  std::shared_ptr<DbValue> value = Lookup(DbUtils::GetDbKeyForKeyRecord(key_name));
  // A name that is not in the database gives a banner and no tables, as on the other single-record
  // pages.
  if (!value) {
    page->AddBanner(StringPrintf("Key %s not found!", key_name.c_str()), "", "");
    return;
  }
  const KeyRecord& key = value->key_record();
  page->AddBanner(
      StringPrintf("Key=%s, version=%ld, watchers=%d", key_name.c_str(), key.version(), key.watchers_size()), "", "");
  page->AddBanner("Watchers", "", "");
  // The banner's watcher count and these rows come from the same looked-up value, so they match
  // each other.
  AddIdTable(page, key.watchers());
}

void Db::AddNamespaceRecordsHtml(const HtmlPage::Ptr& page, const std::string& link_prefix) const {
  // Constituents and watchers appear here as counts only; AddOneNamespaceRecordHtml() lists them
  // one by one.
  AddRecordList(*this, page,
                StringPrintf("Namespace Records : %ld", static_cast<int64_t>(num_namespace_records_)),
                {"Namespace", "Constituents", "Watchers"}, &link_prefix, [](const DbValue& value, ListRow* row) {
                  if (!value.has_name_space_record()) return false;
                  const NamespaceRecord& ns = value.name_space_record();
                  *row = {ns.name_space(), {Count(ns.registered_constituents_size()), Count(ns.watchers_size())}};
                  return true;
                });
}

void Db::AddOneNamespaceRecordHtml(const HtmlPage::Ptr& page, const std::string& name_space) const {
  std::shared_ptr<DbValue> value = Lookup(DbUtils::GetDbKeyForNamespaceRecord(name_space));
  // The return is needed: the lines below dereference `value`, which is null for an unknown
  // namespace.
  if (!value) {
    page->AddBanner(StringPrintf("Namespace %s not found!", name_space.c_str()), "", "");
    return;
  }
  const NamespaceRecord& ns = value->name_space_record();
  page->AddBanner(StringPrintf("Namespace=%s, contituents=%d, watchers=%d", name_space.c_str(),
                               ns.registered_constituents_size(), ns.watchers_size()), "", "");
  page->AddBanner("Registered Constituents", "", "");
  std::shared_ptr<HtmlTable> constituents = CreateHtmlTable({"ConstituentId", "SessionId", "Data Bytes", "PriorSessionId"});
  int row = 1;
  // A constituent's data is shown by its length, and the prior session id is printed as stored,
  // with the field's default if none was set.
  for (const NamespaceRecord::Constituent& constituent : ns.registered_constituents()) {
    AddRow(constituents.get(), row++,
           {Num(constituent.constituent_id()), Num(constituent.session_id()),
            StringPrintf("%lu", constituent.data().size()), Num(constituent.prior_registration_session_id())});
  }
  page->AddComponent(constituents);
  page->AddBanner("Watchers", "", "");
  AddIdTable(page, ns.watchers());
}

void Db::AddOpclockRecordsHtml(const HtmlPage::Ptr& page) const {
  // The key takes no argument: there is one such record for the whole database, and it holds the
  // clocks of all constituents. Until it has been written, the page says that it was not found.
  std::shared_ptr<DbValue> value = Lookup(DbUtils::GetDbKeyForOpClockRecord());
  if (!value) {
    page->AddBanner("Opclock record not found!", "", "");
    return;
  }
  const OpClockRecord& record = value->op_clock_record();
  page->AddBanner(StringPrintf("Opclocks=%d", record.op_clocks_size()), "", "");
  std::shared_ptr<HtmlTable> table = CreateHtmlTable({"ConstituentId", "IncarnationId", "OperationId"});
  int row = 1;
  // One row per clock, so the number of rows equals the count in the banner above.
  for (const OpClock& op_clock : record.op_clocks()) {
    AddRow(table.get(), row++, {Num(op_clock.constituent_id()), Num(op_clock.incarnation_id()), Num(op_clock.operation_id())});
  }
  page->AddComponent(table);
}

void Db::AddOpclockCacheRecordsHtml(const HtmlPage::Ptr& page) const {
  // The cache is spread over several records, unlike the opclock record itself, so this view scans
  // for them. Buckets have no page of their own, hence no link prefix.
  AddRecordList(*this, page,
                StringPrintf("Opclock Cache Buckets : %ld", static_cast<int64_t>(num_op_clock_bucket_cache_records_)),
                {"Bucket duration(secs)", "Entries", "Last timestamp(msecs)"}, nullptr,
                [](const DbValue& value, ListRow* row) {
                  if (!value.has_op_clock_bucket_cache_record()) return false;
                  const OpClockVectorCacheBucket& bucket = value.op_clock_bucket_cache_record();
                  const int entries = bucket.opclock_vector_list_size();
                  // The last timestamp is that of the list's final entry. An empty bucket has
                  // none, and reading index entries - 1 would mean index -1, so it shows -1
                  // instead.
                  row->cells = {Num(bucket.duration_secs()), Count(entries),
                                Num(entries > 0 ? bucket.opclock_vector_list(entries - 1).timestamp_msecs() : -1)};
                  return true;
                });
}

// Appends the lock's current holders to `lock_info` and clears nothing already there. An empty
// name, an unknown lock and a lock nobody holds all leave it unchanged, so the caller cannot tell
// these cases apart.
void Db::GetLockInfo(const std::string& lock_name, stub::ZentorLockInfoResp::LockInfo* lock_info) const {
  if (lock_name.empty()) return;
  std::shared_ptr<DbValue> db_val = Lookup(DbUtils::GetDbKeyForLockRecord(lock_name));
  if (!db_val) return;
  // A value of another type under a lock's key means the database is inconsistent; the process
  // ends here instead of reporting a lock without holders.
  CHECK(db_val->has_lock_record());
  for (const LockRecord::LockRequester& requester : db_val->lock_record().requesters()) {
    // Requesters still waiting are left out. With three requesters of which two hold the lock, and
    // one of those two without a session record, a single holder is reported.
    if (!requester.is_held()) continue;
    std::shared_ptr<DbValue> session_value = Lookup(DbUtils::GetDbKeyForSessionRecord(requester.session_id()));
    // The request stores only the session's id; name and address live in the session record.
    // Without that record there is nothing to report, so the holder is skipped.
    if (!session_value) continue;
    const SessionRecord& session = session_value->session_record();
    // Added only after both tests above, since an entry cannot be skipped once it is in the
    // response. Name and address are copied only if set, so an entry may lack either and the
    // receiver can see that.
    stub::ZentorLockInfoResp::LockInfo::LockHolderInfo* holder = lock_info->add_lock_holders();
    if (session.has_client_name()) holder->set_client_name(session.client_name());
    if (session.has_client_ip_address()) holder->set_client_ip_address(session.client_ip_address());
  }
}

}  // namespace tarvex::zentor::server
