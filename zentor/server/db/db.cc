/*
 * Keeps a key-value database in memory, split over hash shards, and makes it durable through a
 * write-ahead log. Construction replays the log into the shards; reads and writes are refused by a
 * CHECK until that replay has ended and every record has been checked. A write is turned into one
 * log record, applied to memory, then appended to the log, and its callback runs on the runner
 * once the log reports it durable. When the log's delta records grow past a threshold, a
 * checkpoint writes out every shard, one per turn of the runner. The shards carry no lock and rely
 * on a runner of concurrency 1.
 */
#include "zentor/server/db/db.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <sstream>
#include <utility>

#include "open_util/base/walltime.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "open_util/misc/var_exporter.h"
#include "zentor/server/db/db_utils.h"

DEFINE_int32(desired_shard_elements, 200,
             "Target average number of elements per shard. This is used for deciding whether to reorganize "
             "the shard vector.");
DEFINE_int64(zentor_db_injected_delay_between_shard_checkpoints_ms, 0,
             "Used from tests to inject a delay between checkpointing consecutive shards.");
DEFINE_int64(delta_record_size_threshold_bytes, 31457280,
             "Threshold at which a checkpoint on the db is triggered. Since db is backed by WALPaxos, which puts "
             "all its data in memory, this flag limits the total memory consumption because of delta records.");
DEFINE_int32(delta_record_count_threshold, 5000, "Number of delta records at which a checkpoint is triggered.");

namespace tarvex::zentor::server {

using storage::WriteAheadLog;

namespace {

ZeroCopyBuffer::Ptr Serialize(const ZentorWALRecord& wal_record) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  LOG_IF(FATAL, !wal_record.SerializeToZeroCopyStream(zcbuf->MakeProtoSerializer().get()))
      << "Check failed: wal_record.SerializeToZeroCopyStream( zcbuf->MakeProtoSerializer().get()) ";
  return zcbuf;
}

}  // namespace

// Writes the whole database between the log's start- and finalize-
// checkpoint, one shard per turn of the runner.
class Db::CheckpointOp : public misc::BaseOp {
 public:
  // The op reads the owner's shards without a lock, so it must run on the very runner that changes
  // them.
  CheckpointOp(misc::BaseOp::Context::PtrConst context, Db* owner) : BaseOp(std::move(context)), owner_(owner) {
    LOG_IF(FATAL, runner_.get() != owner_->cr_.get()) << "Check failed: cr_.get() == owner_->cr_.get() ";
  }

 protected:
  void StartImpl() override { CheckpointShard(0, true); }

 private:
  // Each shard gets its own turn on the runner, so other queued work, updates included, can run
  // between two shards.
  void PostStep(uint64_t shard_index, bool ensure_exclusivity, int64_t delay_msecs) {
    std::function<void()> step = Wrap(
        [this, shard_index, ensure_exclusivity] { CheckpointShard(shard_index, ensure_exclusivity); });
    runner_->Add(std::move(step), static_cast<int>(delay_msecs));
  }

  void CheckpointShard(uint64_t shard_index, bool ensure_exclusivity) {
    // Set when shards were reorganized since the last step. A key may then have moved from an
    // unwritten shard into one already written and would be missed: hash 13 sits in shard 5 of 8
    // but in shard 1 of 4. Before shard 0 nothing has been written, so clearing the flag is
    // enough.
    if (owner_->shards_reorganized_) {
      owner_->shards_reorganized_ = false;
      if (shard_index != 0) {
        TracePrintf(false, "Checkpoint restart triggered. Starting over.");
        // False because the restart calls StartCheckpoint again while the earlier checkpoint has
        // not been finalized. The argument is read only at shard 0.
        PostStep(0, false, 0);
        return;
      }
    }
    if (shard_index == 0) {
      TracePrintf(false, "Starting checkpoint. Number of db shards: %zu. Num Delta Records: %ld, Total delta "
                  "record size: %ld",
                  owner_->shard_vec_.size(), owner_->wal_->GetDeltaCount(),
                  owner_->wal_->GetDeltaRecordTotalSizeBytes());
      LOG_IF(FATAL, !owner_->wal_->StartCheckpoint(ensure_exclusivity, nullptr))
          << "Check failed: owner_->wal_->StartCheckpoint(ensure_exclusivity) ";
    }
    CHECK(owner_->shard_vec_.size() > 0);
    // An index one past the last shard means all are written. The reorganization test above has
    // run for this step too, so a late reshuffle still restarts the checkpoint instead of
    // finalizing it.
    if (shard_index >= owner_->shard_vec_.size()) {
      // The log may answer on its own thread, after this op is gone: the
      // answer reaches the op only through the wrapped step.
      auto result = std::make_shared<WriteAheadLog::Error>(WriteAheadLog::Error::kNoError);
      // Runs on the runner. A checkpoint that could not be finalized ends the process.
      std::function<void()> finish = Wrap([this, result] {
        const WriteAheadLog::Error err = *result;
        CHECK(err == WriteAheadLog::Error::kNoError);
        Finish();
      });
      WriteAheadLog::DoneCb finalized = [runner = runner_, result, finish](WriteAheadLog::Error err) {
        *result = err;
        runner->Add(finish);
      };
      owner_->wal_->FinalizeCheckpoint(std::move(finalized), true);
      TracePrintf(false, "Finalized checkpoint. Waiting for flush.");
      return;
    }
    const Shard& shard = owner_->shard_vec_[shard_index];
    const size_t shard_size = shard.size();
    if (shard_size == 0) {
      TracePrintf(false, "Shard: %ld, skipping checkpoint as no values found.", static_cast<int64_t>(shard_index));
    } else {
      size_t num_records_processed = 0;
      int64_t total_bytes = 0;
      // One log record per key, in the same form as an update's record, so recovery can replay
      // both through ApplyWALRecord.
      for (const auto& [key, value] : shard) {
        ZentorWALRecord wal_record;
        wal_record.add_updated_keys(key);
        *wal_record.add_updated_values() = value;
        ZeroCopyBuffer::Ptr zcbuf = Serialize(wal_record);
        total_bytes += zcbuf->size();
        owner_->wal_->AddCheckpointRecord(std::move(zcbuf), nullptr, -1);
        ++num_records_processed;
      }
      CHECK(num_records_processed == shard_size);
      TracePrintf(false, "Shard: %ld, checkpointed %zu records. Total size: %ld", static_cast<int64_t>(shard_index),
                  num_records_processed, total_bytes);
    }
    PostStep(shard_index + 1, true, FLAGS_zentor_db_injected_delay_between_shard_checkpoints_ms);
  }

  Db* const owner_;
};

// Sets up the operation context and starts the log's replay; the database is usable only once
// RecoveryDoneCb has run, which also calls recovery_done_cb with the sessions found.
Db::Db(std::shared_ptr<thread::EventDriver> ed, std::shared_ptr<thread::ClosureRunner> cr,
       std::shared_ptr<WriteAheadLog> wal, RecoveryDoneCallback recovery_done_cb)
    : cr_(std::move(cr)), ed_(std::move(ed)), wal_(std::move(wal)) {
  CHECK(cr_);
  CHECK(wal_);
  CHECK_EQ(cr_->MaxConcurrency().first, 1) << "Can only run in a single threaded closure runner.";
  CHECK(!cr_->MaxConcurrency().second) << "Can only run in a single threaded closure runner";
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = cr_;
  context->active_op_mutator = active_ops_.FetchMutator();
  context->clock = [] { return WallTime::ApproxNowUsecs(); };
  context->mem_tracer_component = "DB";
  op_context_ = std::move(context);
  // Must come before the replay starts: GetShard divides by the number of shards.
  shard_vec_.resize(1);

  // Both recovery callbacks only queue work on the runner, so the shards are changed there
  // whichever thread the log calls from. Replay relies on the runner keeping the order: records as
  // they were read, then the end of recovery.
  WriteAheadLog::RecordCbNoTs record_cb = [this](ZeroCopyBuffer::PtrConst zcbuf, bool is_checkpoint) {
    Post([this, zcbuf = std::move(zcbuf), is_checkpoint] { RecoveryCallback(zcbuf, is_checkpoint); });
  };
  WriteAheadLog::DoneCb done_cb = [this, recovery_done_cb = std::move(recovery_done_cb)](WriteAheadLog::Error error) {
    Post([this, error, recovery_done_cb] { RecoveryDoneCb(error, recovery_done_cb); });
  };
  muter_.Wrap(&record_cb);
  muter_.Wrap(&done_cb);
  wal_->InitiateRecovery(std::move(record_cb), std::move(done_cb), nullptr);

  // Touches no shard: the entry count is an atomic and the other two figures come from the log.
  misc::VarExporter::FillCallback fill = [this](const misc::VarExporter::Ptr& vars) {
    vars->Export("num_delta_records", static_cast<long>(wal_->GetDeltaCount()));
    vars->Export("total_delta_record_size_bytes", static_cast<long>(wal_->GetDeltaRecordTotalSizeBytes()));
    vars->Export("num_entries_in_db", static_cast<unsigned long>(num_elements_.load(std::memory_order_relaxed)));
  };
  muter_.Wrap(&fill);
  var_exporter_registration_id_ = misc::VarExporter::Register("db", std::move(fill));
  CHECK_GE(var_exporter_registration_id_, 0);
}

Db::~Db() {
  // The order matters. Callbacks that hold this object are muted and waited for first, then the
  // operations are destroyed while the shards and the log they point to still exist.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  active_ops_.DestroyOps();
  CHECK_GE(var_exporter_registration_id_, 0);
  misc::VarExporter::Unregister(var_exporter_registration_id_);
}

// Every closure queued here passes through the muter, because it usually captures this object and
// must not run once destruction has begun.
void Db::Post(std::function<void()> fn, int delay_msecs) {
  muter_.Wrap(&fn);
  if (delay_msecs > 0) {
    cr_->Add(std::move(fn), delay_msecs);
  } else {
    cr_->Add(std::move(fn));
  }
}

// The pointer leads into the shard itself, so it is good only until the map next changes; null
// when the key is absent.
const DbValue* Db::Find(const std::string& key) const {
  const Shard& shard = shard_vec_[GetShard(key)];
  auto it = shard.find(key);
  return it == shard.end() ? nullptr : &it->second;
}

// Hands out a copy, which later updates do not alter, or null when the key is absent.
std::shared_ptr<DbValue> Db::Lookup(const std::string& key) const {
  CHECK(recovery_done_);
  const DbValue* value = Find(key);
  return value ? std::make_shared<DbValue>(*value) : nullptr;
}

// Memory changes at once, durability comes later: a lookup made before `done` runs already sees
// the new values. Whoever must not reveal a change before it is durable has to wait for `done`.
void Db::Update(const Updates& updates, const Deletes& deletes, std::function<void()> done) {
  CHECK(recovery_done_);
  if (VLOG_IS_ON(1)) {
    std::ostringstream line;
    line << "Updates: ";
    for (const auto& [key, value] : updates) line << key << ":" << (value ? value->ByteSizeLong() : 0) << ", ";
    line << "Deletes: ";
    for (const auto& key : deletes) line << key << ", ";
    VLOG(1) << line.str();
  }
  ZentorWALRecord wal_record;
  for (const auto& [key, value] : updates) {
    // A null value ends the process; removal is expressed through the deletes only.
    CHECK(value) << key;
    wal_record.add_updated_keys(key);
    *wal_record.add_updated_values() = *value;
  }
  // A key the batch deletes and then writes again ends up written.
  for (const auto& key : deletes) {
    if (updates.count(key) == 0) wal_record.add_deleted_keys(key);
  }
  // Applied and checked before it is logged, so a record that fails the checks ends the process
  // without reaching the log.
  ApplyWALRecord(wal_record, true);
  PersistToWAL(Serialize(wal_record), std::move(done));
}

// Appends one delta record, then decides whether the log has grown enough for a checkpoint. A
// failed append ends the process, so `done` runs only on success.
void Db::PersistToWAL(ZeroCopyBuffer::PtrConst zcbuf, std::function<void()> done) {
  WriteAheadLog::DoneCb durable = [this, done = std::move(done)](WriteAheadLog::Error error) {
    Post([error, done] {
      CHECK(error == WriteAheadLog::Error::kNoError);
      if (done) done();
    });
  };
  muter_.Wrap(&durable);
  wal_->AddDeltaRecord(std::move(zcbuf), std::move(durable), true);

  const int64_t delta_bytes = wal_->GetDeltaRecordTotalSizeBytes();
  const int64_t delta_count = wal_->GetDeltaCount();
  // Both limits are exceeded only when passed: with the default of 5000, a count of 5000 starts
  // nothing and 5001 does.
  const bool size_exceeded = delta_bytes > FLAGS_delta_record_size_threshold_bytes;
  const bool count_exceeded = delta_count > FLAGS_delta_record_count_threshold;
  if (!size_exceeded && !count_exceeded) return;
  // Skipping loses nothing, since the totals are tested again after the next update.
  if (wal_->checkpointing()) {
    LOG(INFO) << "Checkpoint already running.";
    return;
  }
  if (size_exceeded) LOG(INFO) << "Checkpointing as delta record size threshold exceeded." << delta_bytes;
  if (count_exceeded) LOG(INFO) << "Checkpointing as delta record count threshold exceeded." << delta_count;
  // The update that crossed the threshold is already in the shards, so the checkpoint includes it.
  auto op = std::make_shared<CheckpointOp>(op_context_, this);
  op->Start(nullptr, true);
}

// The one place where records change the shards, for live updates and for replay. Deletes go
// first, then updates. Replay passes false and leaves the value checks to the full pass in
// RecoveryDoneCb.
void Db::ApplyWALRecord(const ZentorWALRecord& wal_record, bool run_sanity_checks) {
  // Runs before anything changes, so the record is judged against the state it is about to be
  // applied to.
  SanityCheckWALRecord(wal_record);
  for (const std::string& key : wal_record.deleted_keys()) {
    Shard& shard = shard_vec_[GetShard(key)];
    auto it = shard.find(key);
    if (it == shard.end()) {
      LOG(INFO) << "Trying to delete a non-existent key " << key;
      continue;
    }
    // Must precede the erase, because the value tells which counter to lower.
    UpdateNumRecords(it->second, false);
    shard.erase(it);
    VLOG(1) << "Deleted " << key;
  }
  for (int i = 0; i < wal_record.updated_keys_size(); ++i) {
    const DbValue& value = wal_record.updated_values(i);
    VLOG(1) << "Applying " << DbUtils::LogText(value);
    Shard& shard = shard_vec_[GetShard(wal_record.updated_keys(i))];
    // Tells an insertion from an overwrite: a shard of 3 that stays at 3 had the key already and
    // is not counted again, while growth to 4 means a new entry.
    const size_t size_before = shard.size();
    shard[wal_record.updated_keys(i)] = value;
    if (value.has_name_space_record()) {
      // Replay comes through here too, so the map from constituent to namespace is rebuilt from
      // the stored records after a restart.
      for (const auto& constituent : value.name_space_record().registered_constituents()) {
        ns_registration_map_[constituent.constituent_id()] = value.name_space_record().name_space();
      }
    }
    if (shard.size() > size_before) UpdateNumRecords(value, true);
  }
  // Waits until the whole record is applied, because the checker looks up keys in the live map and
  // one value may refer to another of the same record.
  if (run_sanity_checks && wal_record.updated_keys_size() > 0) {
    for (int i = 0; i < wal_record.updated_keys_size(); ++i) {
      SanityCheckDbValue(wal_record.updated_keys(i), wal_record.updated_values(i));
    }
  }
  // Comes last, as it moves entries and resizes the vector, which would invalidate the shard
  // references used above.
  MaybeReorganizeShards();
}

// The result depends on the current number of shards, so changing that number requires moving
// entries, as ReorganizeShards does.
size_t Db::GetShard(const std::string& key) const { return std::hash<std::string>()(key) % shard_vec_.size(); }

void Db::UpdateNumRecords(const DbValue& db_value, bool added) {
  // Unsigned arithmetic wraps, so adding the largest value subtracts one: 5 becomes 4.
  const uint64_t d = added ? 1 : static_cast<uint64_t>(-1);
  // A separate load and store, not an atomic increment; it is correct only with a single writer,
  // the runner.
  num_elements_.store(num_elements_.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
  // Kinds without a branch, such as active notification records, count in the total only.
  if (db_value.has_session_record()) {
    num_session_records_ += d;
  } else if (db_value.has_lock_record()) {
    num_lock_records_ += d;
  } else if (db_value.has_key_record()) {
    num_key_records_ += d;
  } else if (db_value.has_name_space_record()) {
    num_namespace_records_ += d;
  } else if (db_value.has_op_clock_record()) {
    num_op_clock_records_ += d;
  } else if (db_value.has_op_clock_bucket_cache_record()) {
    num_op_clock_bucket_cache_records_ += d;
  }
}

// Doubles or halves the shards to keep the average near the flag. With 200 and 8 shards, fewer
// than 800 entries shrink to 4 and 3200 or more grow to 16; either way the average lands near 200,
// far from both limits, so the size does not flip back and forth. Two shards are never shrunk.
void Db::MaybeReorganizeShards() {
  const uint64_t n = shard_vec_.size();
  const uint64_t e = num_elements();
  const uint64_t d = static_cast<uint64_t>(FLAGS_desired_shard_elements);
  if (e < (d / 2) * n && n > 2) {
    ReorganizeShards(-static_cast<int>(n / 2));
    LOG(INFO) << "Shrank the shard_vec_. num_elements : " << e << " shard_vec_.size() : " << shard_vec_.size();
  } else if (e >= (2 * d) * n) {
    ReorganizeShards(static_cast<int>(n));
    LOG(INFO) << "Grew the shard_vec_. num_elements : " << e << " shard_vec_.size() : " << shard_vec_.size();
  }
}

// Adds shards for a positive number, removes them for a negative one, and rehashes the entries in
// place.
void Db::ReorganizeShards(int num_shards_to_add) {
  CHECK(num_shards_to_add != 0);
  // Tells a running checkpoint to start over. With none running it stays set until the next
  // checkpoint clears it at shard 0.
  shards_reorganized_ = true;
  const size_t old_count = shard_vec_.size();
  size_t new_count;
  size_t visit_count;
  if (num_shards_to_add > 0) {
    shard_vec_.resize(old_count + num_shards_to_add);
    if (old_count == 0) return;
    new_count = shard_vec_.size();
    visit_count = old_count;
  } else {
    const size_t remove = static_cast<size_t>(-static_cast<int64_t>(num_shards_to_add));
    CHECK_LT(remove, old_count);
    // When shrinking, the vector keeps its old length until the surplus shards have been emptied;
    // the cut comes at the end.
    new_count = old_count - remove;
    visit_count = old_count;
  }
  std::hash<std::string> hash;
  for (size_t i = 0; i < visit_count; ++i) {
    Shard& shard = shard_vec_[i];
    // Moved keys are erased after the loop, since erasing during it would upset the iteration.
    // Growing from 4 to 8 shards, hash 13 moves from shard 1 to 5. An entry that lands in a shard
    // visited later stays there, its index being already the new one.
    std::vector<std::string> moved;
    for (const auto& [key, value] : shard) {
      const size_t j = hash(key) % new_count;
      if (j == i) continue;
      shard_vec_[j][key] = value;
      moved.push_back(key);
    }
    for (const auto& key : moved) shard.erase(key);
  }
  if (new_count < old_count) shard_vec_.resize(new_count);
}

void Db::CheckConstituentPresent(const NamespaceRecord& ns_record, int64_t session_id,
                                 int64_t constituent_id) const {
  const std::string failure = DbChecker::CheckConstituentPresent(ns_record, session_id, constituent_id);
  if (!failure.empty()) LOG(FATAL) << failure;
}

// Returns the namespace that already holds the constituent, or an empty string when the
// registration is accepted. If 7 is held by "a", asking for "b" returns "a" and changes nothing,
// while asking for "a" again is accepted. Only memory is updated here, not the log.
std::string Db::CheckForConflictingNsRegistrationAndUpdate(const std::string& name_space, int64_t constituent_id) {
  std::string& stored = ns_registration_map_[constituent_id];
  if (!stored.empty() && stored != name_space) return stored;
  stored = name_space;
  return std::string();
}

// The checker reads the live shards through this object, so it must not outlive it.
DbChecker Db::Checker() const {
  return DbChecker([this](const std::string& key) { return Find(key); });
}

void Db::SanityCheckWALRecord(const ZentorWALRecord& wal_record) const {
  const std::string failure = Checker().CheckWALRecord(wal_record);
  if (!failure.empty()) LOG(FATAL) << failure;
}

void Db::SanityCheckDbValue(const std::string& db_key, const DbValue& db_value) const {
  const std::string failure = Checker().CheckDbValue(db_key, db_value);
  if (!failure.empty()) LOG(FATAL) << failure;
}

// Returns the failure text, empty when all is well, and leaves the reaction to the caller.
std::string Db::CheckAllRecords() const {
  return Checker().CheckAll([this](const std::function<void(const std::string&, const DbValue&)>& fn) {
    for (const Shard& shard : shard_vec_) {
      for (const auto& [key, value] : shard) fn(key, value);
    }
  });
}

// Checkpoint and delta records are applied alike, since each carries whole values per key. A
// record that does not parse ends the process.
void Db::RecoveryCallback(ZeroCopyBuffer::PtrConst zcbuf, bool is_checkpoint) {
  ZentorWALRecord wal_record;
  CHECK(wal_record.ParseFromZeroCopyStream(zcbuf->MakeProtoParser().get()));
  ApplyWALRecord(wal_record, false);
}

std::string Db::RecoveryFailureText(WriteAheadLog::Error error) {
  std::string what;
  switch (error) {
    case WriteAheadLog::Error::kMissingData:
      what = "the records read do not form one chain (the last_logical_timestamp line before names the break)";
      break;
    case WriteAheadLog::Error::kCorrupt:
      what = "a record read does not parse";
      break;
    default:
      what = "the log could not be read";
      break;
  }
  return std::string("(") + WriteAheadLog::ErrorToString(error) + ") Replaying the log failed: " + what +
         ". With the log kept through Paxos the nodes' logs disagree, after a double fault that the service does "
         "not survive (an acceptor lost records it had synced while the node holding the good copy was down); "
         "this node cannot become master on what it read. Keep every node's data directory as it is (the intact "
         "copy is the way back), start the nodes that are down, the one with the good copy among them, then "
         "restart this node. Only if no intact copy is left: start one node with "
         "--write_ahead_log_ignore_lost_records_during_recovery, which replays what its log holds and loses the "
         "writes of the missing records.";
}

void Db::RecoveryDoneCb(WriteAheadLog::Error error, const RecoveryDoneCallback& recovery_done_cb) {
  CHECK(error == WriteAheadLog::Error::kNoError) << RecoveryFailureText(error);
  // Set before the callback below, which may then read and update the database.
  recovery_done_ = true;
  // Every value, then the shared notifications' reference counts.
  const std::string failure = CheckAllRecords();
  if (!failure.empty()) LOG(FATAL) << failure;
  std::vector<SessionRecord> sessions;
  // Holds each id once, however many sessions queue it. This set and the counter below feed only
  // the log line.
  std::unordered_set<int64_t> referenced;
  size_t num_active_notification_records = 0;
  for (const Shard& shard : shard_vec_) {
    for (const auto& [key, value] : shard) {
      if (value.has_session_record()) {
        const SessionRecord& session = value.session_record();
        sessions.push_back(session);
        for (const auto& queued : session.unacked_queued_notification_vec()) {
          referenced.insert(queued.active_notification_record_id());
        }
        if (session.unacked_queued_notification_vec_size() > 0) {
          VLOG(1) << "Adding ref count from Session: " << session.ShortDebugString();
        }
      } else if (value.has_active_notification_record()) {
        VLOG(1) << "Adding ActiveNotificationRecord: " << DbUtils::LogText(value.active_notification_record());
        ++num_active_notification_records;
      }
    }
  }
  VLOG(1) << " Num map entries = " << referenced.size()
          << ", Num active notification records = " << num_active_notification_records;
  if (recovery_done_cb) recovery_done_cb(std::move(sessions));
}

}  // namespace tarvex::zentor::server
