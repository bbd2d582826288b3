// Db: the coordination server's whole state in memory, a map from record
// key (db_utils.h) to DbValue split into hash-map shards, made durable
// through a WriteAheadLog.
//
// Life: the constructor starts recovery from the log; once the log has
// replayed every record, the rebuilt records are checked and the session
// records handed to the recovery-done callback. From then on Update applies
// one batch to memory at once (Lookup sees it when Update returns), writes
// it to the log as one delta record and runs the batch's callback when that
// record is durable. Crossing a delta-record threshold starts a checkpoint
// that writes the whole database, one shard per runner turn.
//
// Threads: every operation must be called on `cr_`, a closure runner of
// concurrency 1 that does not block (checked at construction); no lock is
// taken. The log's callbacks are re-posted to `cr_`.
//
// Callbacks after destruction: the destructor (not to be called inside a
// closure of `cr_` that the Db posted) mutes every callback the Db handed
// out and waits for those already running; a batch's completion callback
// whose record was not yet durable never runs, and a running checkpoint
// stops.
//
// Failures: broken invariants end the process with a "Check failed: "
// line; the Db has no error returns. Lookup and Update before recovery has
// finished are fatal.
#ifndef ZENTOR_SERVER_DB_DB_H_
#define ZENTOR_SERVER_DB_DB_H_

#include <gflags/gflags_declare.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/event_driver.h"
#include "open_util/w3/html_page.h"
#include "zentor/server/db/db_checks.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_int32(desired_shard_elements);
DECLARE_int64(zentor_db_injected_delay_between_shard_checkpoints_ms);
DECLARE_int64(delta_record_size_threshold_bytes);
DECLARE_int32(delta_record_count_threshold);

namespace tarvex::zentor::server {

class Db {
 public:
  using Ptr = std::shared_ptr<Db>;
  using RecoveryDoneCallback = std::function<void(std::vector<SessionRecord>)>;
  using Shard = std::unordered_map<std::string, DbValue>;
  using Updates = std::unordered_map<std::string, std::shared_ptr<const DbValue>>;
  using Deletes = std::unordered_set<std::string>;

  // `ed` is only held (it may be null in tests). Recovery starts at once;
  // `recovery_done_cb` runs on `cr_` with every session record.
  Db(std::shared_ptr<thread::EventDriver> ed, std::shared_ptr<thread::ClosureRunner> cr,
     std::shared_ptr<storage::WriteAheadLog> wal, RecoveryDoneCallback recovery_done_cb);
  ~Db();

  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // A fresh copy of the key's value, or null when the key is absent.
  std::shared_ptr<DbValue> Lookup(const std::string& key) const;

  // One batch: applied to memory now, `done` runs on `cr_` once its delta
  // record is durable. A key both updated and deleted is only updated.
  void Update(const Updates& updates, const Deletes& deletes, std::function<void()> done);

  // Applies one transaction to memory: deletions first, then writes. With
  // `run_sanity_checks` every written value is checked afterwards.
  void ApplyWALRecord(const ZentorWALRecord& wal_record, bool run_sanity_checks);

  size_t GetShard(const std::string& key) const;
  void UpdateNumRecords(const DbValue& db_value, bool added);
  // Doubles (positive: add that many) or halves (negative) the shards.
  void ReorganizeShards(int num_shards_to_add);
  void MaybeReorganizeShards();

  // Fatal when `ns_record` lacks the constituent registered by the session.
  void CheckConstituentPresent(const NamespaceRecord& ns_record, int64_t session_id, int64_t constituent_id) const;
  // Empty when the id is free or already of `name_space` (then recorded
  // as such); else the namespace the id is registered in, unchanged.
  std::string CheckForConflictingNsRegistrationAndUpdate(const std::string& name_space, int64_t constituent_id);

  // The invariant checks (db_checks.h), fatal on a violation.
  void SanityCheckWALRecord(const ZentorWALRecord& wal_record) const;
  void SanityCheckDbValue(const std::string& db_key, const DbValue& db_value) const;

  // What the recovery's fatal line says after its check when the log could
  // not be replayed with `error`: what went wrong, that the nodes' logs
  // disagree, and what the operator can do.
  static std::string RecoveryFailureText(storage::WriteAheadLog::Error error);

  // Every stored value and the shared-notification reference counts, as
  // at the end of recovery: empty when all hold, else the failure text.
  // Tests call it after each batch (testing/db_test_util.h).
  std::string CheckAllRecords() const;

  // Read-only views for status pages and tests.
  bool recovery_done() const { return recovery_done_; }
  const std::vector<Shard>& shards() const { return shard_vec_; }
  // Every stored value, shard by shard in each shard's order.
  void VisitValues(const std::function<void(const DbValue&)>& fn) const;
  uint64_t num_elements() const { return num_elements_.load(std::memory_order_relaxed); }
  uint64_t num_session_records() const { return num_session_records_; }
  uint64_t num_lock_records() const { return num_lock_records_; }
  uint64_t num_key_records() const { return num_key_records_; }
  uint64_t num_namespace_records() const { return num_namespace_records_; }
  uint64_t num_op_clock_records() const { return num_op_clock_records_; }
  uint64_t num_op_clock_bucket_cache_records() const { return num_op_clock_bucket_cache_records_; }
  // Whether a checkpoint operation is running.
  bool checkpoint_running() const { return active_ops_.Size() > 0; }

  // Status-page views (db_status_pages.cc), after recovery: banners and
  // tables of the records, appended to `page`. A link prefix is the page's
  // address up to the one-record parameter ("http://host:port/?lock_name").
  void AddSessionRecordsHtml(const w3::HtmlPage::Ptr& page) const;
  void AddLockRecordsHtml(const w3::HtmlPage::Ptr& page, const std::string& link_prefix) const;
  void AddOneLockRecordHtml(const w3::HtmlPage::Ptr& page, const std::string& lock_name) const;
  void AddKeyRecordsHtml(const w3::HtmlPage::Ptr& page, const std::string& link_prefix) const;
  void AddOneKeyRecordHtml(const w3::HtmlPage::Ptr& page, const std::string& key_name) const;
  void AddNamespaceRecordsHtml(const w3::HtmlPage::Ptr& page, const std::string& link_prefix) const;
  void AddOneNamespaceRecordHtml(const w3::HtmlPage::Ptr& page, const std::string& name_space) const;
  void AddOpclockRecordsHtml(const w3::HtmlPage::Ptr& page) const;
  void AddOpclockCacheRecordsHtml(const w3::HtmlPage::Ptr& page) const;
  // Appends to `lock_info` the held requesters of the lock whose sessions
  // still exist: their client names and addresses.
  void GetLockInfo(const std::string& lock_name, stub::ZentorLockInfoResp::LockInfo* lock_info) const;

 private:
  class CheckpointOp;

  void PersistToWAL(ZeroCopyBuffer::PtrConst zcbuf, std::function<void()> done);
  void RecoveryCallback(ZeroCopyBuffer::PtrConst zcbuf, bool is_checkpoint);
  void RecoveryDoneCb(storage::WriteAheadLog::Error error, const RecoveryDoneCallback& recovery_done_cb);
  // Posts `fn` to `cr_` through the muter.
  void Post(std::function<void()> fn, int delay_msecs = 0);
  DbChecker Checker() const;
  const DbValue* Find(const std::string& key) const;

  const std::shared_ptr<thread::ClosureRunner> cr_;
  const std::shared_ptr<thread::EventDriver> ed_;
  const std::shared_ptr<storage::WriteAheadLog> wal_;
  bool recovery_done_ = false;
  std::vector<Shard> shard_vec_;
  bool shards_reorganized_ = false;
  // Written on cr_ only; atomic for the exported-variables callback.
  std::atomic<uint64_t> num_elements_{0};
  uint64_t num_session_records_ = 0;
  uint64_t num_lock_records_ = 0;
  uint64_t num_key_records_ = 0;
  uint64_t num_namespace_records_ = 0;
  uint64_t num_op_clock_records_ = 0;
  uint64_t num_op_clock_bucket_cache_records_ = 0;
  std::unordered_map<int64_t, std::string> ns_registration_map_;
  thread::CallbackMuter muter_;
  int64_t var_exporter_registration_id_ = -1;
  misc::BaseOp::ActiveOpSet active_ops_;
  misc::BaseOp::Context::Ptr op_context_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_DB_DB_H_
