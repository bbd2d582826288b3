/*
 * Serves four kinds of op-clock request against one database record, through the DbWrapper of the
 * running batch. The two writers parse the stored list into an OpClockVector, change the vector
 * and serialize it back into the same record. The two readers check the cookie, then copy clocks
 * into the result, one from the record and the other from an OpClockCache snapshot. Recording also
 * offers the merged list to that cache when caching is enabled. Removal writes the dead mark that
 * recording looks for before it accepts a clock.
 */
#include "zentor/server/tasks/op_clock_tasks.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <string>

#include "open_util/base/string_util.h"
#include "open_util/misc/mem_tracer.h"
#include "util/base/op_clock_vector.h"
#include "zentor/base/error.pb.h"
#include "zentor/base/utils.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/op_clock_cache.h"

// Holds one id at a time, and is compared with the request's constituent only when that
// constituent is stored as dead.
DEFINE_int64(zentor_server_reinstate_opclocks_for_constituent, -1,
             "Id of the constituent to reinstate the opclocks for. This is used to handle the case where a "
             "constituent got permanently removed, and we want to reinstate it.");
DEFINE_int64(zentor_simulated_record_opclock_delay_secs, 0,
             "Simulated record opclock delay used in zentor unit test. Usedto artificially adjust record timestamp "
             "for OpClock . Set to 0 to disable.");

namespace tarvex::zentor::server {
namespace {

// The mark of a dead constituent (incarnation) and of a done incarnation
// (operation).
constexpr int64_t kMaxOpClockValue = std::numeric_limits<int64_t>::max();

// The op-clock record of 'db_value' (which must hold one).
OpClockRecord* OpClockRecordOf(const std::shared_ptr<DbValue>& db_value) {
  // On a value of another kind, mutable_op_clock_record() would quietly create an empty record, so
  // the check ends the process first.
  CHECK(db_value->has_op_clock_record());
  return db_value->mutable_op_clock_record();
}

// Refuses a fetch cookie other than 0: the whole set comes in one reply.
bool CookieAccepted(int64_t cookie, const std::function<void(int32_t, const std::string&)>& set_app_error) {
  // On false the error is already set, and the caller must return without filling the result.
  if (cookie == 0) return true;
  set_app_error(ErrorProto::kCriticalError, StringPrintf("Unexpected cookie %ld received. Expecting %ld", cookie, 0L));
  return false;
}

}  // namespace

// The dead check runs before anything is written back, so a refused request leaves the stored
// clocks and the cache as they were.
void Controller::RecordOpClockTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                            std::shared_ptr<misc::MemTracer> tracer) {
  const OpClock& clock = arg_->op_clock();
  const std::string key = DbUtils::GetDbKeyForOpClockRecord();
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(key);
  OpClockRecord* record;
  if (!db_value) {
    LOG(INFO) << "Creating the opclock record for the first time.";
    db_value = db_wrapper->CreateNewDbValue(key);
    record = db_value->mutable_op_clock_record();
  } else {
    record = OpClockRecordOf(db_value);
  }

  OpClockVector vector;
  vector.Parse(record->op_clocks());
  // The loop reads the record's list while only the parsed vector changes, so removing a
  // constituent does not disturb the iteration.
  for (const OpClock& stored : record->op_clocks()) {
    if (stored.constituent_id() != clock.constituent_id() || stored.incarnation_id() != kMaxOpClockValue) continue;
    if (FLAGS_zentor_server_reinstate_opclocks_for_constituent != clock.constituent_id()) {
      SetAppError(ErrorProto::kCriticalError,
                  StringPrintf("Constituent (id %ld) for which opclock is being updated, is already marked dead.",
                               clock.constituent_id()));
      return;
    }
    // The mark is greater than any real clock, so Add() would turn the new one down as stale if
    // the mark stayed. With (1, max, max) stored and the flag at 1, a clock (1, 2, 3) is accepted
    // this way.
    vector.RemoveConstituent(clock.constituent_id());
  }
  // A stale clock is no error for the caller: the task goes on, writes the unchanged set back and
  // still offers it to the cache.
  if (!vector.Add(clock)) {
    LOG(INFO) << "OpClock could not be added. This could be stale request. " << clock.ShortDebugString();
  }
  vector.Serialize(record->mutable_op_clocks());

  const std::shared_ptr<OpClockCache>& op_clock_cache = controller_->op_clock_cache();
  CHECK(op_clock_cache);
  int64_t now_msecs = controller_->WallNowUsecs() / 1000;
  if (Utils::IsZentorInTestMode() && FLAGS_zentor_simulated_record_opclock_delay_secs > 0) {
    // A delay of 5 seconds stamps the snapshot 5000 ms early. A delay longer than the clock's
    // current value makes the time negative, and the cache is then not filled.
    now_msecs -= FLAGS_zentor_simulated_record_opclock_delay_secs * 1000;
    LOG(INFO) << "Record opclock for bucket duration : " << FLAGS_zentor_simulated_record_opclock_delay_secs
              << " Size : " << record->op_clocks_size();
  }
  // The cache takes no negative time.
  if (OpClockCache::IsOpclockCachingEnabled(db_wrapper) && now_msecs >= 0) {
    op_clock_cache->FillCache(record->op_clocks(), now_msecs);
  }
  // Runs whether or not the cache was just filled, with the same db_wrapper that carries the
  // record change.
  op_clock_cache->FlushCache(db_wrapper);
  if (tracer) {
    tracer->PrintfHelper(false, 0, "Recording OpClock: %ld, %ld, % ld", clock.constituent_id(),
                         clock.incarnation_id(), clock.operation_id());
  }
}

// The constituent stays in the list as a mark instead of being deleted, which is what lets a later
// recording be refused. An id not listed yet is added as dead, but without a record nothing is
// created and the request still succeeds.
void Controller::RemoveOpClockTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                            std::shared_ptr<misc::MemTracer> tracer) {
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(DbUtils::GetDbKeyForOpClockRecord());
  if (!db_value) return;
  OpClockRecord* record = OpClockRecordOf(db_value);
  OpClockVector vector;
  vector.Parse(record->op_clocks());
  vector.AddInl(arg_->constituent_id(), kMaxOpClockValue, kMaxOpClockValue);
  vector.Serialize(record->mutable_op_clocks());
}

void Controller::FetchOpClocksTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                            std::shared_ptr<misc::MemTracer> tracer) {
  if (!CookieAccepted(arg_->cookie(), [this](int32_t e, const std::string& d) { SetAppError(e, d); })) return;
  // Set before the lookup, so that a reply without any record also says that nothing follows.
  result_->set_next_cookie(-1);
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(DbUtils::GetDbKeyForOpClockRecord());
  if (db_value) *result_->mutable_op_clocks() = OpClockRecordOf(db_value)->op_clocks();
}

void Controller::FetchCachedOpClocksTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                                  std::shared_ptr<misc::MemTracer> tracer) {
  if (!CookieAccepted(arg_->cookie(), [this](int32_t e, const std::string& d) { SetAppError(e, d); })) return;
  result_->set_next_cookie(-1);
  const std::shared_ptr<OpClockCache>& op_clock_cache = controller_->op_clock_cache();
  if (!op_clock_cache) {
    LOG(ERROR) << "op_clock_cache was not initialized. This should not happen. ";
    return;
  }
  // An age reaching back before the epoch asks for a time no snapshot is
  // older than (an empty answer); a negative age for the newest snapshot.
  const int64_t now_msecs = controller_->WallNowUsecs() / 1000;
  int64_t age_msecs = 0;
  int64_t older_than_msecs = 0;
  // The builtins return true on overflow, and the sign of the age then picks the end of the range:
  // a huge positive age gives 0, a huge negative one the maximum. Without overflow, a time of
  // 11,000,000 ms and a duration of 600 s give 10,400,000 ms.
  if (__builtin_mul_overflow(arg_->duration_secs(), int64_t{1000}, &age_msecs)) {
    older_than_msecs = arg_->duration_secs() < 0 ? std::numeric_limits<int64_t>::max() : 0;
  } else if (__builtin_sub_overflow(now_msecs, age_msecs, &older_than_msecs)) {
    older_than_msecs = age_msecs < 0 ? std::numeric_limits<int64_t>::max() : 0;
  }
  older_than_msecs = std::max<int64_t>(older_than_msecs, 0);
  const OpClockCache::SnapshotPtr snapshot = op_clock_cache->GetOpClockVectorCacheOlderThan(older_than_msecs);
  if (snapshot) *result_->mutable_op_clocks() = snapshot->op_clock();
}

}  // namespace tarvex::zentor::server
