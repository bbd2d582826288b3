/*
 * Runs the requests that track which constituents of a namespace are alive, which session holds
 * each one and which watchers hear of changes. The tasks work through the DbWrapper handed to
 * RunImpl, on namespace records (registered constituents, watchers, a count), session records
 * listing what a session holds, and one statistics record per namespace and constituent.
 * Registering and watching write the namespace record and the session record together, and the
 * matching removal tasks undo both. When two sessions claim one constituent, the higher session id
 * wins. The fetch and lookup tasks only fill in a result.
 */
#include "zentor/server/tasks/liveness_tasks.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/misc/mem_tracer.h"
#include "open_util/net/protorpc.h"
#include "zentor/base/error.pb.h"
#include "zentor/base/utils.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/notification_utils.h"
#include "zentor/server/tasks/registration_helpers.h"

// The limit applies to the count of statistics records, not of live registrations, so a
// constituent that already has such a record can register even when the namespace is full. Nine
// tenths of this value is also the level at which removal stops keeping statistics.
DEFINE_int32(zentor_max_num_constituents_per_namespace, 4096,
             "Max number of constituents allowable in each namespace. If exceeded, liveness registration in the "
             "namespace from new constituents will fail.");
// Empty means no reset. The flag is read when a statistics record is about to be created, so
// nothing is reset until a constituent without one registers in the named namespace.
DEFINE_string(zentor_reset_num_constituents_for_namespace, "",
              "Namespace for which the number of recently seen unique constituents is reset.");
DEFINE_int32(zentor_server_max_namespace_name_bytes, 4096,
             "Longest namespace name a client may register in or watch; longer names are refused with "
             "kCriticalError.");
DEFINE_int32(zentor_server_max_liveness_data_bytes, 1048576,
             "Largest data a client may attach to a liveness registration; larger data is refused with "
             "kCriticalError.");

namespace tarvex::zentor::server {

namespace {

using DbWrapperPtr = std::shared_ptr<Controller::DbWrapper>;
using Constituent = NamespaceRecord::Constituent;

// The position of constituent 'constituent_id' in the namespace, or -1.
int64_t FindConstituent(const NamespaceRecord& ns_record, int64_t constituent_id) {
  // The scan goes on after a match so that the CHECK can prove the id is unique. A second entry
  // for the same id aborts the process rather than letting callers change one of two entries.
  int64_t index = -1;
  for (int i = 0; i < ns_record.registered_constituents_size(); ++i) {
    if (ns_record.registered_constituents(i).constituent_id() != constituent_id) continue;
    CHECK_EQ(index, -1) << "Constituent " << constituent_id << " registered twice in " << ns_record.name_space();
    index = i;
  }
  return index;
}

// Tells the namespace's watchers that 'constituent' is alive or gone.
void QueueLivenessNotificationsToSession(const std::string& ns, const Constituent& constituent, bool is_alive,
                                         const std::shared_ptr<DbValue>& ns_db_value, const DbWrapperPtr& db_wrapper) {
  CHECK(ns_db_value);
  CHECK(ns_db_value->has_name_space_record());
  CHECK(db_wrapper);
  CHECK(!ns.empty());
  const NamespaceRecord& ns_record = ns_db_value->name_space_record();
  // Without watchers there is nobody to tell, so the message, which may carry a large data field,
  // is not built at all.
  if (ns_record.watchers_size() == 0) return;
  stub::ClientNotification notification;
  auto* watch = notification.mutable_ns_watch_notifications();
  watch->set_ns(ns);
  watch->set_constituent_id(constituent.constituent_id());
  watch->set_session_id(constituent.session_id());
  watch->set_is_alive(is_alive);
  // Data is copied only when the entry has it, so a watcher can tell missing data from empty data.
  if (constituent.has_data()) watch->set_data(constituent.data());
  NotificationUtils::QueueNotifications(notification, ns_record.watchers(), db_wrapper);
}

// The constituent's statistics record, for change; created (and counted in
// the namespace) when 'can_create' and the namespace is below its limit.
ConstituentStatsProto* GetConstituentStatsRecord(const std::string& ns, int64_t constituent_id, bool can_create,
                                                 const DbWrapperPtr& db_wrapper,
                                                 const std::shared_ptr<DbValue>& ns_db_value) {
  CHECK(db_wrapper);
  // The namespace record is needed only for the count, so callers that pass can_create as false
  // may pass null for it, as the statistics lookup does.
  CHECK(!can_create || ns_db_value);
  const std::string key = DbUtils::GetDbKeyForConstituentRecord(ns, constituent_id);
  // An existing record is returned before the limit is looked at and does not change the count, so
  // a returning constituent is counted once.
  if (const std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(key)) {
    CHECK(value->has_constituent_stats_record()) << key;
    return value->mutable_constituent_stats_record();
  }
  // From here on a null result has two meanings: with can_create false the record does not exist,
  // with can_create true the namespace is at its limit.
  if (!can_create) return nullptr;
  NamespaceRecord* ns_record = ns_db_value->mutable_name_space_record();
  const std::string& reset = FLAGS_zentor_reset_num_constituents_for_namespace;
  // The reset changes the number only and deletes no statistics records, so afterwards the count
  // can be lower than the number of records. It comes before the limit test so that a full
  // namespace accepts the new constituent.
  if (!reset.empty() && reset == ns) ns_record->set_num_recently_seen_unique_constituents(0);
  // With a limit of 4096, a count of 4095 still lets a record be created and becomes 4096; the
  // next new constituent gets null. Comparing with >= also holds when the flag is set below a
  // count already reached.
  if (ns_record->num_recently_seen_unique_constituents() >= FLAGS_zentor_max_num_constituents_per_namespace) {
    return nullptr;
  }
  // The count rises together with the creation of the record, and DeleteConstituentStatsRecord
  // lowers it again. Code that creates or deletes these records elsewhere must keep the two in
  // step.
  ns_record->set_num_recently_seen_unique_constituents(ns_record->num_recently_seen_unique_constituents() + 1);
  ConstituentStatsProto* stats = db_wrapper->CreateNewDbValue(key)->mutable_constituent_stats_record();
  stats->set_constituent_id(constituent_id);
  return stats;
}

// Deletes the record and takes it off the namespace's count. Pointers obtained earlier from
// GetConstituentStatsRecord for this constituent should not be used after this call.
void DeleteConstituentStatsRecord(const std::string& ns, int64_t constituent_id, const DbWrapperPtr& db_wrapper,
                                  const std::shared_ptr<DbValue>& ns_db_value) {
  CHECK(db_wrapper);
  db_wrapper->DeleteDbValue(DbUtils::GetDbKeyForConstituentRecord(ns, constituent_id));
  CHECK(ns_db_value->has_name_space_record());
  NamespaceRecord* ns_record = ns_db_value->mutable_name_space_record();
  // The floor of 0 matters after a reset: if the count was reset and has since grown to 1,
  // deleting three older records gives 0, 0 and 0 instead of going negative.
  ns_record->set_num_recently_seen_unique_constituents(
      std::max<int64_t>(ns_record->num_recently_seen_unique_constituents() - 1, 0));
}

// Callers take an empty string as acceptance and anything else as the text of the refusal. A null
// 'data' means the request carries none.
std::string BadNamespaceArgument(const std::string& ns, const std::string* data) {
  return OversizedArgument("namespace", ns, FLAGS_zentor_server_max_namespace_name_bytes, data,
                           FLAGS_zentor_server_max_liveness_data_bytes);
}

// The namespace record under 'ns_db_key' for change, created when absent.
std::shared_ptr<DbValue> MutableOrNewNamespace(const DbWrapperPtr& db_wrapper, const std::string& ns_db_key,
                                               const std::string& ns) {
  std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(ns_db_key);
  // A new record gets its name at once, because the value must hold a namespace record to pass the
  // CHECK below and the checks in the other tasks.
  if (!value) {
    value = db_wrapper->CreateNewDbValue(ns_db_key);
    value->mutable_name_space_record()->set_name_space(ns);
  }
  CHECK(value->has_name_space_record());
  return value;
}

}  // namespace

// ---- RegisterLivenessTask ----

Controller::RegisterLivenessTask::RegisterLivenessTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                                       const stub::RegisterLivenessArg* arg,
                                                       stub::RegisterLivenessResult* result,
                                                       std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      result_(result),
      ns_db_key_(DbUtils::GetDbKeyForNamespaceRecord(arg->name_space())),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(arg->session_info().session_id())) {}

Controller::RegisterLivenessTask::~RegisterLivenessTask() = default;

// Moves the constituent between session records: it is added to the calling session, and on a
// takeover removed from the session that held it. A negative prior_session_id means nobody held
// it, so there is nothing to remove.
void Controller::RegisterLivenessTask::ManageConstituentEntryInSessions(const std::shared_ptr<DbWrapper>& db_wrapper,
                                                                        int64_t prior_session_id) {
  const int64_t session_id = client_session_info_->session_id();
  AddSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLivenessRegistration,
                     arg_->name_space(), arg_->constituent_id());
  if (prior_session_id < 0) return;
  LOG(INFO) << "Transferring the liveness of constituent " << arg_->constituent_id() << " from session "
            << prior_session_id << " to session " << session_id;
  RemoveSessionResource(db_wrapper, DbUtils::GetDbKeyForSessionRecord(prior_session_id),
                        SessionRecord::RegisteredRequest::kLivenessRegistration, arg_->name_space(),
                        arg_->constituent_id(), /*duplicate_check=*/true);
}

// Compares the caller's session s with the session p that holds the constituent. A lower s is
// refused, an equal s is a retry or a reregistration, and a higher s takes over or registers anew.
// The steps that write session records, statistics and the entry come after the last refusal.
void Controller::RegisterLivenessTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                               std::shared_ptr<misc::MemTracer> /*tracer*/) {
  const std::string& ns = arg_->name_space();
  const int64_t s = client_session_info_->session_id();
  const int64_t c = arg_->constituent_id();
  // Watchers are told the namespace's name: a registration needs one.
  if (ns.empty()) {
    SetAppError(ErrorProto::kCriticalError, "Namespace name is empty.");
    return;
  }
  // Sizes are checked before the namespace record is fetched or created, so a refused name never
  // gets a record.
  const std::string refusal = BadNamespaceArgument(ns, arg_->has_data() ? &arg_->data() : nullptr);
  if (!refusal.empty()) {
    SetAppError(ErrorProto::kCriticalError, refusal);
    return;
  }

  const std::shared_ptr<DbValue> ns_value = MutableOrNewNamespace(db_wrapper, ns_db_key_, ns);
  NamespaceRecord* ns_record = ns_value->mutable_name_space_record();
  const int64_t index = FindConstituent(*ns_record, c);
  // p must be read before the entry is changed, since the steps below still need the old holder
  // after the entry has been given to s. It is -1 when the constituent is not registered.
  const int64_t p = index >= 0 ? ns_record->registered_constituents(static_cast<int>(index)).session_id() : -1;

  // If session 8 holds the constituent and a late request from session 5 arrives, 5 < 8 and it is
  // refused, so an older session cannot take the registration back.
  if (s < p) {
    SetAppError(ErrorProto::kCriticalError,
                StringPrintf("Constituent %ld already registered with a higher session id: %ld. Session Id in Arg: %ld",
                             c, p, s));
    return;
  }
  if (s == p) {
    Constituent* entry = ns_record->mutable_registered_constituents(static_cast<int>(index));
    // A reregistration replaces the data and the persist setting and tells the watchers again.
    // Statistics and session records stay as they are, because the holder has not changed.
    if (arg_->is_reregister()) {
      entry->set_data(arg_->data());
      entry->set_persist_constituent_stats(arg_->persist_constituent_stats());
      QueueLivenessNotificationsToSession(ns, *entry, true, ns_value, db_wrapper);
      protorpc_->mutable_response()->SetErrorDetail(StringPrintf(
          "This is reregistration request. Constituent %ld already registered with the same session id %ld.", c, s));
    } else {
      // A plain repeat leaves the entry alone and notifies nobody. Only the detail text is set,
      // not an application error, so a retried call does not look like a failed one.
      protorpc_->mutable_response()->SetErrorDetail(
          StringPrintf("Constituent %ld already registered with the same session id %ld. This can happen if there "
                       "are rpc retries.",
                       c, s));
    }
    // Gives a retry the same answer as the first call. If session 8 took over from session 5, the
    // entry keeps 5, and a repeat from session 8 is told 5 again. The CHECK holds because a
    // takeover requires a higher session id.
    if (entry->has_prior_registration_session_id()) {
      CHECK_LT(entry->prior_registration_session_id(), s);
      result_->set_prior_registration_session_id(entry->prior_registration_session_id());
    }
    return;
  }

  // A constituent whose last registration, by a newer session, has ended:
  // its statistics can only take up events of sessions newer than that.
  if (p < 0) {
    // Looks without creating, so a refusal here neither adds a record nor raises the count. With a
    // last known session of 7, sessions 6 and 7 are refused and 8 goes on. This can only apply if
    // the statistics outlived the registration.
    if (const ConstituentStatsProto* known = GetConstituentStatsRecord(ns, c, false, db_wrapper, ns_value);
        known && known->has_last_known_session_id() && known->last_known_session_id() >= s) {
      SetAppError(ErrorProto::kCriticalError,
                  StringPrintf("Constituent %ld was last registered by session %ld, newer than session %ld.", c,
                               known->last_known_session_id(), s));
      return;
    }
  }
  ConstituentStatsProto* stats = GetConstituentStatsRecord(ns, c, true, db_wrapper, ns_value);
  // Since creation was allowed, null can only mean that the namespace is at its limit.
  if (!stats) {
    SetAppError(ErrorProto::kCriticalError,
                StringPrintf("Too many recently seen unique constituents in namespace %s: %ld", ns.c_str(),
                             ns_record->num_recently_seen_unique_constituents()));
    return;
  }
  // This is the first write to session records and comes after every refusal, so a rejected
  // registration leaves them as they were.
  ManageConstituentEntryInSessions(db_wrapper, p);
  const int64_t now_usecs = controller_->WallNowUsecs();
  Constituent* entry = nullptr;
  if (index < 0) {
    entry = ns_record->add_registered_constituents();
  } else {
    entry = ns_record->mutable_registered_constituents(static_cast<int>(index));
    // On a takeover the end of the old session is recorded before the start of the new one, both
    // with the same now_usecs, so the statistics see no gap and no overlap between them.
    Utils::UpdateConstituentStats(p, false, stats, now_usecs);
  }
  Utils::UpdateConstituentStats(s, true, stats, now_usecs);
  entry->set_session_id(s);
  entry->set_constituent_id(c);
  entry->set_persist_constituent_stats(arg_->persist_constituent_stats());
  if (arg_->has_data()) entry->set_data(arg_->data());
  if (p >= 0) {
    // Kept in the entry as well as in the result, so that a later call from the same session can
    // be given the value again.
    entry->set_prior_registration_session_id(p);
    result_->set_prior_registration_session_id(p);
  }
  // Queued last, because the message is built from the entry and must carry the new session id and
  // data.
  QueueLivenessNotificationsToSession(ns, *entry, true, ns_value, db_wrapper);
}

// ---- RemoveLivenessTask ----

Controller::RemoveLivenessTask::RemoveLivenessTask(TaskExecutor* executor, std::string name_space,
                                                   int64_t constituent_id, int64_t session_id)
    : TaskInterface(executor, nullptr, nullptr, std::function<void()>(), false),
      ns_(std::move(name_space)),
      constituent_id_(constituent_id),
      session_id_(session_id),
      ns_db_key_(DbUtils::GetDbKeyForNamespaceRecord(ns_)),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(session_id_)) {}

Controller::RemoveLivenessTask::~RemoveLivenessTask() = default;

// Runs without an RPC, so there is no client to answer: cases where nothing is left to remove are
// logged instead of reported. The session's side is cleared first, then the namespace's side if
// this session still holds the constituent.
void Controller::RemoveLivenessTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                             std::shared_ptr<misc::MemTracer> /*tracer*/) {
  CHECK(!protorpc_);
  RemoveSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLivenessRegistration, ns_,
                        constituent_id_, /*duplicate_check=*/false);
  MaybeRemoveLivenessFromNamespace(db_wrapper);
}

// Ends the registration only if it still belongs to session_id_. The statistics are closed first,
// then the watchers are told, then the statistics record may be dropped, and the list entry goes
// last.
void Controller::RemoveLivenessTask::MaybeRemoveLivenessFromNamespace(const std::shared_ptr<DbWrapper>& db_wrapper) {
  const std::shared_ptr<DbValue> ns_value = db_wrapper->MutableDbValue(ns_db_key_);
  if (!ns_value) {
    LOG(INFO) << "Namespace record not found.";
    return;
  }
  CHECK(ns_value->has_name_space_record());
  NamespaceRecord* ns_record = ns_value->mutable_name_space_record();
  const int64_t index = FindConstituent(*ns_record, constituent_id_);
  // A takeover only ever raises the session id of an entry, so finding a lower one than the
  // session being removed means the records contradict each other, and the process stops.
  if (index >= 0) CHECK_GE(ns_record->registered_constituents(static_cast<int>(index)).session_id(), session_id_);
  // If session 5 registered, session 8 took over and the removal for session 5 runs afterwards,
  // the entry holds 8. It is left in place and no watcher is told that the constituent is gone.
  if (index < 0 || ns_record->registered_constituents(static_cast<int>(index)).session_id() != session_id_) {
    LOG(INFO) << "Constituent " << constituent_id_ << " not found in the namespace record " << ns_ << " for session "
              << session_id_ << "; it is likely registered with a newer session id.";
    return;
  }
  const Constituent entry = ns_record->registered_constituents(static_cast<int>(index));
  // This must come before the possible deletion below, as the pointer refers to the stored record.
  // For persisted statistics it is the step that records the end of the session.
  if (ConstituentStatsProto* stats = GetConstituentStatsRecord(ns_, constituent_id_, false, db_wrapper, ns_value)) {
    Utils::UpdateConstituentStats(session_id_, false, stats, controller_->WallNowUsecs());
  }
  QueueLivenessNotificationsToSession(ns_, entry, false, ns_value, db_wrapper);
  // With the default limit of 4096 this is 4096 * 9 / 10 = 3686, rounded down. The cast to 64 bits
  // keeps the multiplication from overflowing for a large flag value.
  const int64_t crowded = static_cast<int64_t>(FLAGS_zentor_max_num_constituents_per_namespace) * 9 / 10;
  if (!entry.persist_constituent_stats()) {
    DeleteConstituentStatsRecord(ns_, constituent_id_, db_wrapper, ns_value);
  } else if (ns_record->num_recently_seen_unique_constituents() >= crowded) {
    LOG(ERROR) << "Unexpected error: Namespace " << ns_ << " has seen more than expected number of "
               << "unique constituents.";
    DeleteConstituentStatsRecord(ns_, constituent_id_, db_wrapper, ns_value);
  }
  // The index was found at the top and stays valid because nothing in between adds or removes
  // entries. The order of the list need not be kept, since FindConstituent searches by id.
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(ns_record->mutable_registered_constituents(), index);
}

// ---- WatchLivenessTask ----

Controller::WatchLivenessTask::WatchLivenessTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                                 const stub::WatchLivenessArg* arg, std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      ns_db_key_(DbUtils::GetDbKeyForNamespaceRecord(arg->name_space())),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(arg->session_info().session_id())) {}

Controller::WatchLivenessTask::~WatchLivenessTask() = default;

// Adds the caller as a watcher of a namespace, which need not exist yet, so a client can watch
// before the first constituent registers. Nothing is queued for constituents already registered;
// the watcher hears of later events only.
void Controller::WatchLivenessTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                            std::shared_ptr<misc::MemTracer> /*tracer*/) {
  const int64_t session_id = client_session_info_->session_id();
  const std::string refusal = BadNamespaceArgument(arg_->name_space(), nullptr);
  if (!refusal.empty()) {
    SetAppError(ErrorProto::kCriticalError, refusal);
    return;
  }
  const std::shared_ptr<DbValue> ns_value = MutableOrNewNamespace(db_wrapper, ns_db_key_, arg_->name_space());
  NamespaceRecord* ns_record = ns_value->mutable_name_space_record();
  // A watch is identified by session and request id together, so two sessions may use the same
  // request id, but one session may not use it twice in a namespace.
  if (FindRegistration(ns_record->watchers(), session_id, arg_->request_id()) >= 0) {
    SetAppError(ErrorProto::kNotificationIdAlreadyExists,
                StringPrintf("Watch with app request id %ld already exists. ", arg_->request_id()));
    return;
  }
  NamespaceRecord::NamespaceWatcher* watcher = ns_record->add_watchers();
  watcher->set_session_id(session_id);
  watcher->set_request_id(arg_->request_id());
  // The session record notes the watch under the same request id, which CancelWatchLivenessTask
  // uses to remove both halves.
  AddSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLivenessWatch, arg_->name_space(),
                     arg_->request_id());
}

// ---- CancelWatchLivenessTask ----

Controller::CancelWatchLivenessTask::CancelWatchLivenessTask(TaskExecutor* executor, std::string name_space,
                                                             int64_t request_id, int64_t session_id,
                                                             net::ProtoRpc* protorpc,
                                                             const stub::SessionInfo* session_info,
                                                             std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb), false),
      ns_(std::move(name_space)),
      request_id_(request_id),
      session_id_(session_id),
      ns_db_key_(DbUtils::GetDbKeyForNamespaceRecord(ns_)),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(session_id_)) {}

Controller::CancelWatchLivenessTask::~CancelWatchLivenessTask() = default;

// Returns whether the watch exists and writes its position to 'index', which is negative when
// there is none.
bool Controller::CancelWatchLivenessTask::FindWatcherIndex(const DbValue& ns_db_value, int64_t* index) const {
  CHECK(ns_db_value.has_name_space_record());
  *index = FindRegistration(ns_db_value.name_space_record().watchers(), session_id_, request_id_);
  return *index >= 0;
}

// Serves both a client's request and an internal cancel, told apart by whether protorpc_ is set.
void Controller::CancelWatchLivenessTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                                  std::shared_ptr<misc::MemTracer> /*tracer*/) {
  const std::shared_ptr<DbValue> ns_value = db_wrapper->MutableDbValue(ns_db_key_);
  int64_t index = -1;
  // The null test must come first, as FindWatcherIndex takes the value by reference. A missing
  // namespace is treated like a missing watch.
  if (!ns_value || !FindWatcherIndex(*ns_value, &index)) {
    // A client may name a watch that does not exist and gets an error back. An internal cancel has
    // nobody to report to and expects the watch to be there, so its absence aborts the process.
    CHECK(protorpc_) << "Internal cancel of the watch " << request_id_ << " of session " << session_id_
                     << " on namespace " << ns_ << " found no such watch.";
    SetAppError(ErrorProto::kRequestIdNotFound, StringPrintf("Watch with app request id %ld not found.", request_id_));
    return;
  }
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(ns_value->mutable_name_space_record()->mutable_watchers(),
                                                       index);
  const int64_t resource_index = RemoveSessionResource(
      db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLivenessWatch, ns_, request_id_, protorpc_ != nullptr);
  LOG(INFO) << "Deleting resource index " << resource_index << " from session record.";
}

// ---- FetchLiveTask ----

Controller::FetchLiveTask::FetchLiveTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::FetchLiveArg* arg,
                                         stub::FetchLiveResult* result, std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      result_(result),
      ns_db_key_(DbUtils::GetDbKeyForNamespaceRecord(arg->name_space())) {}

Controller::FetchLiveTask::~FetchLiveTask() = default;

// Returns the whole list of registered constituents in one reply, so a size limit on replies would
// have to be handled here.
void Controller::FetchLiveTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                        std::shared_ptr<misc::MemTracer> /*tracer*/) {
  if (arg_->cookie() != 0) {
    SetAppError(ErrorProto::kCriticalError, StringPrintf("Expecting a cookie of 0. Received %ld ", arg_->cookie()));
    return;
  }
  // Set before the namespace is looked up, so that an unknown namespace also gives a complete
  // reply: no constituents and a next cookie of -1.
  result_->set_next_cookie(-1);
  // A read-only lookup: unlike registering or watching, asking about an unknown namespace does not
  // create its record.
  const std::shared_ptr<const DbValue> ns_value = db_wrapper->LookupDbValue(ns_db_key_);
  if (!ns_value) return;
  CHECK(ns_value->has_name_space_record());
  for (const Constituent& entry : ns_value->name_space_record().registered_constituents()) {
    auto* out = result_->add_constituents();
    out->set_constituent_id(entry.constituent_id());
    out->set_session_id(entry.session_id());
    if (entry.has_data()) out->set_data(entry.data());
  }
}

// ---- LookupConstituentHealthTask ----

Controller::LookupConstituentHealthTask::LookupConstituentHealthTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                                                     const stub::LookupConstituentHealthArg* arg,
                                                                     stub::LookupConstituentHealthResult* result,
                                                                     std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      result_(result),
      ns_db_key_(DbUtils::GetDbKeyForNamespaceRecord(arg->name_space())) {}

Controller::LookupConstituentHealthTask::~LookupConstituentHealthTask() = default;

void Controller::LookupConstituentHealthTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                                      std::shared_ptr<misc::MemTracer> /*tracer*/) {
  // Set first so that both early returns, for an unknown namespace and an unregistered
  // constituent, answer "not alive" instead of failing.
  result_->set_is_alive(false);
  const std::shared_ptr<const DbValue> ns_value = db_wrapper->LookupDbValue(ns_db_key_);
  if (!ns_value) return;
  CHECK(ns_value->has_name_space_record());
  const int64_t index = FindConstituent(ns_value->name_space_record(), arg_->constituent_id());
  if (index < 0) return;
  const Constituent& entry = ns_value->name_space_record().registered_constituents(static_cast<int>(index));
  result_->set_is_alive(true);
  result_->set_session_id(entry.session_id());
  if (entry.has_data()) result_->set_data(entry.data());
}

// ---- LookupConstituentStatsTask ----

Controller::LookupConstituentStatsTask::LookupConstituentStatsTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                                                   const stub::LookupConstituentStatsArg* arg,
                                                                   stub::LookupConstituentStatsResult* result,
                                                                   std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false), arg_(arg), result_(result) {}

Controller::LookupConstituentStatsTask::~LookupConstituentStatsTask() = default;

// Answers for the requested ids in their order, and an id given twice is answered twice. An empty
// list gives an empty result, not the statistics of the whole namespace.
void Controller::LookupConstituentStatsTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                                     std::shared_ptr<misc::MemTracer> /*tracer*/) {
  if (arg_->constituent_ids_size() == 0) return;
  const int64_t now_usecs = controller_->WallNowUsecs();
  for (const int64_t id : arg_->constituent_ids()) {
    const ConstituentStatsProto* stats = GetConstituentStatsRecord(arg_->name_space(), id, false, db_wrapper, nullptr);
    // Ids without a record are left out, so the result can be shorter than the request and must be
    // matched by constituent id, not by position.
    if (!stats) continue;
    ConstituentStatsProto* copy = result_->add_constituent_stats();
    *copy = *stats;
    CHECK_EQ(copy->constituent_id(), id);
    // The average is brought up to now_usecs in the copy only, so a lookup does not alter the
    // stored statistics. One time is used for the whole request, which keeps the returned averages
    // comparable.
    Utils::UpdateAverageUptime(copy, now_usecs);
  }
}

}  // namespace tarvex::zentor::server
