/*
 * Mirrors the cluster's feature list into this process and starts the passes that move requested
 * features forward. The feature list, cluster configuration and approval record arrive through
 * watches whose callbacks are posted to one single-threaded driver, so the enabler's state used
 * only there needs no lock. ScheduleNewProcessFeatureEnablerOp holds back until the list and the
 * configuration are present and, outside read-only mode, the approval record has been read, so
 * their order of arrival does not matter. A new list passes through SetFeatureEnabler, which looks
 * for requested features entering transition, and then to the Getter, which publishes a snapshot
 * for other threads. The Getter counts as initialised once it has been given a minimum version and
 * has reached it; feature waiters and ordinary reads depend on that.
 */
#include "pellix/base/feature_enabler.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include "configs/node_config.h"
#include "open_util/base/monotonic_time.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "open_util/misc/program.h"
#include "zentor/base/error.h"

// Also paces the retry of a failed read of the approval state; a value below 1 acts as 1 there.
DEFINE_int32(pellix_feature_enabler_recheck_state_interval, 2000,
             "The time interval in msecs after which a feature in transition state is rechecked "
             "again for any state changes.");
// A value below 1 acts as 1 ms. The flag has no effect when the enabler was given a callback for
// the transition.
DEFINE_int32(pellix_feature_enabler_crash_after_transition_interval, 5000,
             "The time interval in msecs we wait before crashing as feature state changed from "
             "disabled to transition");
DEFINE_bool(pellix_feature_enabler_checks_disable_for_unit_test, false,
            "Bool variable to disable version checks for features enabling. This will be used for "
            "setting features in unit tests.");
DEFINE_bool(pellix_feature_enabler_disable_unknown_feature_checks, false,
            "Bool to disable unknown feature checks by feature enabler. This is useful to recover "
            "from crashes when a new binary is pushed to old cluster and this new binary sets a "
            "feature unknown to cluster services.");
// Takes precedence over the unit test flag above: with it set, InUnitTestMode() is false whatever
// the other flags say. It also lets feature_list_proto() be read before initialisation.
DEFINE_bool(pellix_feature_enabler_running_feature_enabler_unit_test, false,
            "Flag indicating that we are running the feature enabler unit test. This is a separate "
            "flag because feature enabler unit test itself requires different settings from other "
            "unit tests.");
DEFINE_string(pellix_feature_enabler_unit_test_program_name, "pellix",
              "The value is used as the program name requesting a feature when the gflag "
              "pellix_feature_enabler_running_feature_enabler_unit_test is set");
DEFINE_bool(this_binary_is_a_unit_test, false,
            "If true, running of Unit Tests in release mode is allowed.");
DEFINE_bool(feature_enabler_allow_auto_enabled_features, true,
            "If set, allows some features to be auto enabled on cluster creation. See the field "
            "option 'auto_enable_on_new_clusters' in feature_enabler.");

namespace tarvex::pellix {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;
using zentor::Error;
using zentor::ErrorProto;
using uint64 = uint64_t;

namespace {

// These two must equal the field numbers of the list's map fields. A map field that IsMapField did
// not recognise would fail the TYPE_BOOL checks in the loops over the descriptor and end the
// process.
constexpr int kExecNameToFeatureMapNumber = 99998;
constexpr int kFeatureStateMapNumber = 99999;
// How long the restart waits for its session's close.
constexpr int kCloseSessionWaitMsecs = 1000;

// In this mode a new list is created with every feature on, and a cluster configuration with an
// upgrade in progress ends the process.
bool InUnitTestMode() {
  if (FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test) return false;
  if (FLAGS_pellix_feature_enabler_checks_disable_for_unit_test ||
      FLAGS_zentor_use_in_memory_impl) {
    // Reaching this point without --this_binary_is_a_unit_test ends the process, so a test flag
    // set by mistake on a service cannot quietly enable every feature.
    LOG_IF(FATAL, !FLAGS_this_binary_is_a_unit_test)
        << "Unit tests are not recommended in release mode.";
    return true;
  }
  return false;
}

// Every field of the list other than these two is taken to be a feature: a bool that defaults to
// false.
bool IsMapField(const FieldDescriptor* field) {
  return field->number() == kExecNameToFeatureMapNumber ||
         field->number() == kFeatureStateMapNumber;
}

// The program name under which this process requests features.
std::string RequestingProgramName() {
  if (FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test) {
    return FLAGS_pellix_feature_enabler_unit_test_program_name;
  }
  return misc::Program::ProgramName();
}

}  // namespace

// ---- OneShotEventQueue

OneShotEventQueue::OneShotEventQueue() = default;
OneShotEventQueue::~OneShotEventQueue() = default;

bool OneShotEventQueue::IsEventTriggered() const {
  thread::ScopedSpinLocker sl(&lock_);
  return event_triggered_;
}

// The flag is set and the list taken under one lock, so a callback queued concurrently either is
// in the list taken here or sees the flag and runs itself; it is neither lost nor run twice. One
// queued while the loop below is still running may therefore finish before earlier ones.
bool OneShotEventQueue::TriggerEvent() {
  std::list<Callback> callbacks;
  {
    thread::ScopedSpinLocker sl(&lock_);
    if (event_triggered_) return false;
    event_triggered_ = true;
    callbacks.swap(queued_callbacks_);
  }
  while (!callbacks.empty()) {
    // Each callback is taken off the list before it runs, so whatever it captured is released
    // before the next one starts.
    Callback cb = std::move(callbacks.front());
    callbacks.pop_front();
    cb();
  }
  return true;
}

void OneShotEventQueue::QueueOnEvent(Callback cb) {
  thread::ScopedSpinLocker sl(&lock_);
  if (event_triggered_) {
    // The lock must be released first: a callback that used the queue again would otherwise spin
    // on a lock its own thread holds.
    sl.Unlock();
    cb();
    return;
  }
  queued_callbacks_.push_back(std::move(cb));
}

// ---- LivenessPoller

LivenessPoller::LivenessPoller(std::shared_ptr<zentor::client::ClientInterface> zentor_client)
    : zentor_client_(std::move(zentor_client)) {
  CHECK(zentor_client_);
}

LivenessPoller::~LivenessPoller() = default;

void LivenessPoller::RegisterSession(int64_t session_id) {
  thread::ScopedSpinLocker sl(&lock_);
  // A set, so registering the same id twice still asks about it once.
  registered_session_ids_.insert(session_id);
}

void LivenessPoller::GetHealthySessions(DoneCb done_cb) {
  CHECK(done_cb);
  thread::ScopedSpinLocker sl(&lock_);
  // The client gets a copy, so the registered ids remain for the next query and later
  // registrations do not change a request already made.
  std::unordered_set<int64_t> snapshot = registered_session_ids_;
  // The request is made with lock_ held. This relies on the client not running done_cb within the
  // call, as a callback that came back to this poller would wait for the same lock.
  zentor_client_->FindHealthySessions(std::move(snapshot), std::move(done_cb));
}

// ---- FeatureEnabler

FeatureEnabler::FeatureEnabler(std::shared_ptr<zentor::client::ClientInterface> zentor_client,
                               int64_t constituent_id,
                               std::unordered_set<std::string> requested_features,
                               Callback disabled_to_transition_cb, bool read_only_mode)
    : zentor_client_(std::move(zentor_client)),
      constituent_id_(constituent_id),
      node_config_(configs::GetNodeConfigProto()),
      ed_(std::make_shared<thread::EventDriver>(1, "", 1)),
      getter_(std::make_shared<Getter>(ed_)),
      requested_features_(std::move(requested_features)),
      disabled_to_transition_cb_(std::move(disabled_to_transition_cb)),
      read_only_mode_(read_only_mode) {
  CHECK(zentor_client_);
  // Zero is a valid constituent id; only negative ones are refused.
  CHECK_GE(constituent_id_, 0);
  if (read_only_mode_) {
    CHECK(requested_features_.empty())
        << "Cannot request feature enablement in read-only mode. Requested features size: "
        << requested_features_.size();
  }
  // The context and id_locker_ must be complete before the first watch starts: its callbacks run
  // on the driver's thread, possibly while this constructor is still going, and the operations
  // they start use both.
  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = ed_;
  op_context_->active_op_mutator = active_op_set_.FetchMutator();
  op_context_->mem_tracer_component = "FeatureEnabler";
  id_locker_ = std::make_shared<thread::IDSetLocker<int64_t>>(ed_, 10, ApproxMonotonicTime::NowUsecs);

  // The write is only sent here. Its result is not waited for, and the created list comes in
  // through the watch below like any other version.
  if (!read_only_mode_) MaybeInitializeFeatureList();

  // The list is stored before the pass is scheduled, so that the scheduling checks see it. A stale
  // update is dropped by SetFeatureEnabler but still schedules a pass.
  std::function<void(ZeroCopyBuffer::PtrConst, int64_t)> list_cb =
      [this](ZeroCopyBuffer::PtrConst zcbuf, int64_t version) {
        SetFeatureEnabler(std::move(zcbuf), version);
        ScheduleNewProcessFeatureEnablerOp();
      };
  WrapCallback(&list_cb);
  feature_list_watch_id_ =
      zentor_client_->WatchKey(node_config_->feature_list_key(), -1, std::move(list_cb), false);

  // Queued before the configuration watch exists, and run at most once, when the first
  // configuration without an upgrade in progress arrives. In read-only mode the event is not
  // triggered, so the ticket operation never starts.
  std::function<void()> ticket_cb = [this] { StartUpdateTicketApprovalListOp(); };
  WrapCallback(&ticket_cb);
  no_upgrade_event_queue_.QueueOnEvent(std::move(ticket_cb));

  std::function<void(configs::ClusterConfig::PtrConst)> config_cb =
      [this](configs::ClusterConfig::PtrConst cluster_config) {
        ClusterConfigNotification(cluster_config);
      };
  WrapCallback(&config_cb);
  cluster_config_watch_id_ = configs::ClusterConfig::WatchZentor(
      zentor_client_.get(), std::move(config_cb), node_config_->cluster_config_key(), -1);

  std::function<void(ZeroCopyBuffer::PtrConst, int64_t)> approval_cb =
      [this](ZeroCopyBuffer::PtrConst zcbuf, int64_t) { FeatureApprovalStateNotification(zcbuf); };
  WrapCallback(&approval_cb);
  feature_approval_state_watch_id_ = zentor_client_->WatchKey(
      FeatureApprovalState().feature_flag_state_key(), -1, std::move(approval_cb), false);
  // The watch tells nothing of an absent record: read it once too.
  LookupFeatureApprovalState();

  std::function<void(const misc::VarExporter::Ptr&)> varz_cb =
      [this](const misc::VarExporter::Ptr& exporter) { VarzExportFeaturesStatus(exporter); };
  // Only muted, not posted to the driver as the other callbacks are: the values are exported
  // during the call, on the exporter's thread. That works because the Getter reads its snapshot
  // under a lock.
  callback_muter_.Wrap(&varz_cb);
  varz_registration_id_ = misc::VarExporter::Register("feature_enabler", std::move(varz_cb));
}

FeatureEnabler::~FeatureEnabler() {
  // Waiting below for callbacks to complete from the driver's own thread would mean waiting for
  // the very closure that is running.
  CHECK(!ed_->IsWorkerThread());
  // Muting comes before DestroyOps so that no callback still under way can start a new operation
  // once the existing ones are gone.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
  for (int64_t* id :
       {&cluster_config_watch_id_, &feature_list_watch_id_, &feature_approval_state_watch_id_}) {
    // Ids stay at -1 until a watch is registered, so only real registrations are cancelled.
    if (*id >= 0) {
      zentor_client_->CancelWatchKey(*id);
      *id = -1;
    }
  }
  if (varz_registration_id_ >= 0) {
    misc::VarExporter::Unregister(varz_registration_id_);
    varz_registration_id_ = -1;
  }
}

void FeatureEnabler::Post(Callback fn, int delay_msecs) {
  // Wrapped before it is queued, so a closure still waiting out its delay when the enabler is
  // destroyed does nothing.
  callback_muter_.Wrap(&fn);
  if (delay_msecs > 0) {
    ed_->Add(std::move(fn), delay_msecs);
  } else {
    ed_->Add(std::move(fn));
  }
}

// Builds the first value of the list and tries to create the key with it. Only the bools are set;
// no entry is written to the transition state map, so these features start enabled without passing
// through kTransition.
void FeatureEnabler::MaybeInitializeFeatureList() {
  FeatureListProto proto;
  const Descriptor* descriptor = proto.GetDescriptor();
  const Reflection* refl = proto.GetReflection();
  const bool unit_test_mode = InUnitTestMode();
  if (unit_test_mode) {
    LOG(ERROR) << "Flag pellix_feature_enabler_checks_disable_for_unit_test is set to run unit "
               << "tests. Please use debug builds for unit tests.";
  }
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (IsMapField(field)) continue;
    // In unit test mode every feature is set, even with
    // --feature_enabler_allow_auto_enabled_features off. Otherwise a feature needs both that flag
    // and its own auto_enable_on_new_clusters option.
    const bool set = unit_test_mode || (FLAGS_feature_enabler_allow_auto_enabled_features &&
                                        field->options().GetExtension(auto_enable_on_new_clusters));
    if (!set) continue;
    CHECK_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BOOL) << field->name();
    // A default of false is what lets an absent field be read as a feature that is not enabled.
    CHECK_EQ(field->default_value_bool(), false) << field->name();
    refl->SetBool(&proto, field, true);
  }
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  CHECK(proto.SerializeToZeroCopyStream(zcbuf->MakeProtoSerializer().get()));
  std::function<void(ErrorProto::Type)> done_cb = [](ErrorProto::Type error) {
    // kStale is the normal answer when the list already exists, for example because another
    // constituent created it first: that list is kept and this one discarded. Any other failure
    // ends the process.
    LOG_IF(FATAL, error != ErrorProto::kNoError && error != ErrorProto::kStale)
        << "feature_list key create failed with error " << Error::ToString(error);
  };
  WrapCallback(&done_cb);
  zentor_client_->UpdateKey(node_config_->feature_list_key(), std::move(zcbuf), -1,
                            std::move(done_cb), zentor::client::ClientInterface::kDefault);
}

// Runs on the driver for each value from the watch. It compares the stored states with the new
// ones before replacing them, since the change from disabled to transition shows only in the pair.
void FeatureEnabler::SetFeatureEnabler(ZeroCopyBuffer::PtrConst zcbuf, int64_t version) {
  // Versions must strictly rise: with version 5 held, an update at 5 or 4 is dropped. The stored
  // version starts at -1, so a first value at version 0 is accepted.
  if (version <= feature_list_version_) {
    LOG(INFO) << "SetFeatureEnabler" << "Stale update. Current feature list proto has version: "
              << feature_list_version_ << " update version: " << version;
    return;
  }
  // An accepted update without a value, or one that does not parse, ends the process; there is no
  // falling back to the previous list.
  CHECK(zcbuf);
  auto proto = std::make_shared<FeatureListProto>();
  CHECK(proto->ParseFromZeroCopyStream(zcbuf->MakeProtoParser().get()));
  feature_list_version_ = version;

  const bool had_list = feature_list_proto_internal_ != nullptr;
  google::protobuf::Map<int32_t, FeatureTransitionStateProto> old_states;
  if (had_list) old_states = feature_list_proto_internal_->feature_state_map();
  const google::protobuf::Map<int32_t, FeatureTransitionStateProto> new_states =
      proto->feature_state_map();

  const Descriptor* descriptor = FeatureListProto::descriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (IsMapField(field)) continue;
    CHECK_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BOOL) << field->name();
    CHECK_EQ(field->default_value_bool(), false) << field->name();
    // The first list has nothing to be compared with, so a feature already in kTransition when
    // this process starts does not restart it. That also keeps a process that has just restarted
    // for a transition from doing so again.
    if (!had_list || !requested_features_.count(field->name())) continue;
    auto old_it = old_states.find(field->number());
    // A feature without an entry in the old map counts as disabled. If feature 12 had no entry and
    // the new map holds it in kTransition, that is a change from disabled to transition.
    const auto old_state = old_it == old_states.end()
                               ? FeatureTransitionStateProto::CurrentState::kDisabled
                               : old_it->second.state();
    auto new_it = new_states.find(field->number());
    if (new_it != new_states.end() &&
        new_it->second.state() == FeatureTransitionStateProto::CurrentState::kTransition &&
        old_state == FeatureTransitionStateProto::CurrentState::kDisabled) {
      // The loop goes on, so two requested features entering transition in one update make two
      // calls. The new list is still stored and published below, as the process keeps running
      // until the delayed crash.
      MaybeRestartOnTransition(field->name());
    }
  }
  feature_list_proto_internal_ = proto;
  getter_->NotifyNewValue(*proto, version);
}

void FeatureEnabler::MaybeRestartOnTransition(const std::string& feature_name) {
  if (disabled_to_transition_cb_) {
    // Called inline on the driver, before the new list has been stored or passed to the Getter.
    disabled_to_transition_cb_();
    return;
  }
  Post(
      [this, feature_name] {
        // Captures the name by value and nothing of the enabler, because it is handed both to the
        // client and to the driver without the muter.
        Callback crash = [feature_name] {
          LOG(FATAL) << "Crashing as feature " << feature_name
                     << " Changed from kDisabled state to kTransition state."
                     << " This is expected behavior.";
        };
        // The session is closed before the process ends, so that the
        // transition barrier need not wait for its expiry; a close not
        // answered in time does not hold the crash back.
        zentor_client_->CloseSession(zentor_client_->SessionId(), crash);
        // Whichever comes first, the answer to the close or this timer, ends the process. With the
        // default interval the close is sent about 5000 ms after the change is seen, and the
        // process ends by about 6000 ms.
        ed_->Add(crash, kCloseSessionWaitMsecs);
      },
      std::max(1, FLAGS_pellix_feature_enabler_crash_after_transition_interval));
}

void FeatureEnabler::ClusterConfigNotification(
    const configs::ClusterConfig::PtrConst& cluster_config) {
  if (!cluster_config->cluster_config_proto()) {
    // The key was deleted or holds no configuration.
    LOG(ERROR) << "Cluster configuration at version " << cluster_config->zentor_version()
               << " has no message; keeping the previous one.";
    return;
  }
  // Unit test mode enables features without the version rules, so an upgrade in progress is
  // refused outright there.
  if (InUnitTestMode()) CHECK(!cluster_config->ClusterUpgradeInProgress());
  // Must come before the trigger: the ticket operation loads this configuration and ends the
  // process if it finds none.
  cluster_config_.store(cluster_config);
  if (!read_only_mode_ && !cluster_config->ClusterUpgradeInProgress()) {
    no_upgrade_event_queue_.TriggerEvent();
  }
  // Scheduled during an upgrade too.
  ScheduleNewProcessFeatureEnablerOp();
}

// Called once by the constructor, then again by its own retries until the record is read, found
// absent, or delivered by the watch.
void FeatureEnabler::LookupFeatureApprovalState() {
  std::function<void(ErrorProto::Type, ZeroCopyBuffer::PtrConst, int64_t)> done_cb =
      [this](ErrorProto::Type error, ZeroCopyBuffer::PtrConst zcbuf, int64_t) {
        if (feature_approval_state_read_) return;  // the watch came first
        if (error == ErrorProto::kNoError) {
          FeatureApprovalStateNotification(zcbuf);
          return;
        }
        // kNonExistent is an answer, not a failure: it falls through to mark the state as read,
        // leaving feature_approval_state_ null. Other errors leave it unread, which holds back the
        // passes until a retry succeeds.
        if (error != ErrorProto::kNonExistent) {
          LOG(WARNING) << "Reading the feature approval state failed: " << Error::ToString(error)
                       << "; retrying.";
          // Retries after 2000 ms by default. The lower bound of 1 keeps a flag of 0 or less from
          // turning this into an immediate repost.
          Post([this] { LookupFeatureApprovalState(); },
               std::max(1, FLAGS_pellix_feature_enabler_recheck_state_interval));
          return;
        }
        feature_approval_state_read_ = true;
        ScheduleNewProcessFeatureEnablerOp();
      };
  WrapCallback(&done_cb);
  zentor_client_->LookupKey(FeatureApprovalState().feature_flag_state_key(), std::move(done_cb));
}

void FeatureEnabler::FeatureApprovalStateNotification(const ZeroCopyBuffer::PtrConst& zcbuf) {
  // A notification without a value keeps the previous state and does not count as a read; an
  // absent record is settled by the lookup.
  if (!zcbuf) return;
  feature_approval_state_read_ = true;
  auto state = std::make_shared<FeatureApprovalState>();
  // Parsed into a fresh object that is stored only on success, so a reader of the atomic pointer
  // never sees a half-parsed record.
  if (!state->ParseFromZeroCopyStream(zcbuf->MakeProtoParser().get())) {
    LOG(ERROR) << "The feature approval state (" << zcbuf->size()
               << " bytes) does not parse; keeping the previous one.";
    ScheduleNewProcessFeatureEnablerOp();  // read all the same: passes go on
    return;
  }
  feature_approval_state_.store(state);
  ScheduleNewProcessFeatureEnablerOp();
}

void FeatureEnabler::StartUpdateTicketApprovalListOp() {
  const std::shared_ptr<const configs::ClusterConfig> cluster_config_copy =
      cluster_config_.load();
  // Both checks hold because this runs only after the no-upgrade event, and
  // ClusterConfigNotification stores a configuration with a message before triggering it.
  CHECK(cluster_config_copy);
  const std::shared_ptr<const configs::ClusterConfigProto>& cconfig_proto =
      cluster_config_copy->cluster_config_proto();
  CHECK(cconfig_proto);
  auto op = std::make_shared<UpdateTicketApprovalListOp>(
      op_context_, this, cconfig_proto->bulletin_board().cluster_target_software_version());
  LOG(INFO) << "Starting UpdateTicketApprovalListOp.";
  op->Start(nullptr, true, op);
}

// Called after each arrival, so the last missing input is the one that gets past the checks. If
// the list comes first, then the approval state, the first two calls return early and the
// configuration's arrival starts the pass.
void FeatureEnabler::ScheduleNewProcessFeatureEnablerOp() {
  LOG(INFO) << "Request to schedule new ProcessFeatureEnablerStateOp.";
  if (!cluster_config_.load() || !feature_list_proto_internal_) {
    LOG(INFO) << "Cluster config or Feature list proto is not initialized yet. Postpone starting "
              << "ProcessFeatureEnablerStateOp op.";
    return;
  }
  if (read_only_mode_) {
    VLOG(0) << "In read-only mode, setting minimum version for initialization: "
            << feature_list_version_;
    // No pass runs in read-only mode, so initialisation is granted here. The Getter has already
    // been given this list version, and the call therefore initialises it at once.
    getter_->SetMinVersionForInitialization(feature_list_version_);
    return;
  }
  if (!feature_approval_state_read_) {
    LOG(INFO) << "Feature approval state not read yet. Postpone starting "
              << "ProcessFeatureEnablerStateOp op.";
    return;
  }
  std::function<void()> granted_cb = [this] {
    LOG(INFO) << "Acquired ID locker.";
    auto op = std::make_shared<ProcessFeatureEnablerStateOp>(op_context_, this);
    LOG(INFO) << "Starting ProcessFeatureEnablerStateOp op.";
    // Releases the id acquired for this pass. The operation must reach its done callback for that
    // to happen.
    std::function<void()> done_cb = [this] {
      LOG(INFO) << "Finish ProcessFeatureEnablerStateOp op.";
      id_locker_->Release(state_op_lock_id_, thread::IDSetLocker<int64_t>::kEquivalenceClassA);
    };
    WrapCallback(&done_cb);
    op->Start(std::move(done_cb), true, op);
  };
  WrapCallback(&granted_cb);
  id_locker_->Acquire(std::vector<int64_t>{}, std::vector<int64_t>{state_op_lock_id_},
                      std::move(granted_cb), false,
                      thread::IDSetLocker<int64_t>::kEquivalenceClassA, nullptr);
}

void FeatureEnabler::MarkFeatureReadyPostUpgradeUnsafe(const std::string& feature_name) {
  const FieldDescriptor* field = FeatureListProto::descriptor()->FindFieldByName(feature_name);
  CHECK(field);
  CHECK(field->type() == google::protobuf::FieldDescriptor::TYPE_BOOL);
  CHECK(!read_only_mode_) << "Features cannot be requested in read-only mode: " << feature_name;
  // Features of other enable modes must be in the requested set from construction, so naming one
  // here ends the process on the caller's thread.
  LOG_IF(FATAL, field->options().GetExtension(feature_enable_mode) != FeatureEnableMode::kLegacy)
      << "Feature: " << field->name() << " Should not be enabled "
      << "using MarkFeatureReadyPostUpgradeUnsafe(). Please use Feature "
      << "enabler constructor initialization.";
  // requested_features_ has no lock and is read on the driver, so the insertion is posted there.
  // Repeating a name leaves the set unchanged but still schedules a pass.
  Post([this, feature_name] {
    requested_features_.insert(feature_name);
    ScheduleNewProcessFeatureEnablerOp();
  });
}

std::shared_ptr<const FeatureListProto> FeatureEnabler::feature_list_proto() const {
  return getter_->feature_list_proto();
}

void FeatureEnabler::WaitForInitialization(Callback cb) {
  getter_->WaitForInitialization(std::move(cb));
}

void FeatureEnabler::WaitForFeatureEnablement(const std::string& feature_name, Callback cb) {
  getter_->WaitForFeatureEnablementImpl(feature_name, std::move(cb));
}

void FeatureEnabler::VarzExportFeaturesStatus(misc::VarExporter::Ptr exporter) {
  getter_->VarzExportFeaturesStatusImpl(exporter);
}

// ---- FeatureEnabler::Getter

FeatureEnabler::Getter::Getter(std::shared_ptr<thread::EventDriver> ed)
    : ed_(std::move(ed)), snapshot_(std::make_shared<FeatureListProto>()) {
  CHECK(ed_);
}

FeatureEnabler::Getter::~Getter() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Merges a new value into the local copy, publishes it if a flag turned on, and then completes
// initialisation or wakes feature waiters if the version allows.
void FeatureEnabler::Getter::NotifyNewValue(const FeatureListProto& value, int64_t version) {
  if (version_ >= version) {
    LOG(INFO) << "Duplicate notification.";
    return;
  }
  version_ = version;
  const Descriptor* descriptor = FeatureListProto::descriptor();
  const Reflection* refl = FeatureListProto::GetReflection();
  bool changed = false;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (IsMapField(field)) continue;
    CHECK_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BOOL);
    CHECK_EQ(field->default_value_bool(), false);
    // Flags are merged one way. If version 3 has a feature on and version 4 has it off, the copy
    // keeps it on, so code that has begun to use a feature does not see it vanish while the
    // process lives.
    if (refl->GetBool(value, field) && !refl->GetBool(feature_list_copy_, field)) {
      refl->SetBool(&feature_list_copy_, field, true);
      changed = true;
    }
  }
  if (changed) {
    // The copy is made before the lock is taken, so readers wait only for a pointer swap. A reader
    // holding the previous snapshot keeps an unchanging list.
    auto snapshot = std::make_shared<const FeatureListProto>(feature_list_copy_);
    thread::ScopedSpinLocker sl(&snapshot_lock_);
    snapshot_ = std::move(snapshot);
  }
  // Runs for every new version, even when no known flag changed, and before initialisation is
  // announced.
  CheckUnknownSetFeatures(value);
  // Negative means that no minimum has been given yet. The value is merged all the same, and
  // SetMinVersionForInitialization completes initialisation later if the version suffices.
  if (min_version_for_initialization_ < 0) {
    LOG(INFO) << "Waiting for initialization instruction.";
  } else if (version < min_version_for_initialization_) {
    LOG(INFO) << "Waiting for feature enabler proto to be at version "
              << min_version_for_initialization_ << ". It is currently at " << version;
  } else {
    // Initialisation callbacks run inline here, ahead of the feature waiters. On later versions
    // the trigger does nothing and only the waiters are looked at.
    init_event_queue_.TriggerEvent();
    ProcessFeatureWaiterCallbacks();
  }
}

// A feature unknown to this program appears as an unknown varint field, 1 when enabled. If this
// program's entry lists tag 42 and the value holds unknown field 42 as 1, the process ends; with 0
// it goes on, and an unknown field 43 that is not listed is ignored.
void FeatureEnabler::Getter::CheckUnknownSetFeatures(const FeatureListProto& value) const {
  auto it = value.exec_name_to_feature_map().find(RequestingProgramName());
  if (it == value.exec_name_to_feature_map().end()) return;
  const auto& tags = it->second.tag_number_vec();
  if (tags.empty()) return;
  const UnknownFieldSet& unknown = FeatureListProto::GetReflection()->GetUnknownFields(value);
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& field = unknown.field(i);
    if (field.type() != UnknownField::TYPE_VARINT) continue;
    if (FLAGS_pellix_feature_enabler_disable_unknown_feature_checks) continue;
    if (std::find(tags.begin(), tags.end(), field.number()) == tags.end()) continue;
    CHECK_NE(field.varint(), static_cast<uint64>(1))
        << "Found an unknown field in the feature enabler proto that is already set (Tag Number: "
        << field.number()
        << " ). This can happen if an old binary is pushed to a newer cluster. Please use the same "
        << "version.To disable this check run service with flag "
        << "--pellix_feature_enabler_disable_unknown_feature_checks=true";
  }
}

void FeatureEnabler::Getter::SetMinVersionForInitialization(int64_t min_version) {
  CHECK(ed_->IsWorkerThread());
  min_version_for_initialization_ = min_version;
  // With the copy at version 5 and a minimum of 7, nothing happens yet; NotifyNewValue triggers
  // the event when version 7 or later arrives.
  if (version_ < min_version) return;
  init_event_queue_.TriggerEvent();
  ProcessFeatureWaiterCallbacks();
}

void FeatureEnabler::Getter::ProcessFeatureWaiterCallbacks() {
  CHECK(ed_->IsWorkerThread());
  const Descriptor* descriptor = FeatureListProto::descriptor();
  const Reflection* refl = FeatureListProto::GetReflection();
  for (auto it = feature_waiters_.begin(); it != feature_waiters_.end();) {
    const FieldDescriptor* field = descriptor->FindFieldByName(it->first);
    // Waiter names are not checked when registered, so a name that is no feature ends the process
    // here.
    CHECK(field);
    CHECK(field->type() == google::protobuf::FieldDescriptor::TYPE_BOOL);
    if (!refl->GetBool(feature_list_copy_, field)) {
      ++it;
      continue;
    }
    // Queued rather than called, so a waiter that registers another wait cannot disturb this
    // iteration. Erasing the entry makes each registration fire once.
    for (const Callback& cb : it->second) ed_->Add(cb);
    it = feature_waiters_.erase(it);
  }
}

void FeatureEnabler::Getter::WaitForFeatureEnablementImpl(const std::string& feature_name,
                                                          Callback feature_cb) {
  CHECK(feature_cb);
  // Checked on the calling thread, so a call made too early fails where it was made and not later
  // on the driver.
  CHECK(IsInitialized());
  // feature_waiters_ is touched only on the driver. Checking straight after the insertion covers a
  // feature that is already enabled, for which no later change might come.
  Callback registration = [this, feature_name, feature_cb = std::move(feature_cb)] {
    feature_waiters_[feature_name].push_back(feature_cb);
    ProcessFeatureWaiterCallbacks();
  };
  muter_.Wrap(&registration);
  ed_->Add(std::move(registration));
}

std::shared_ptr<const FeatureListProto> FeatureEnabler::Getter::feature_list_proto() const {
  CHECK(FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test || IsInitialized())
      << "Cannot read the feature list before initialization is complete.";
  thread::ScopedSpinLocker sl(&snapshot_lock_);
  return snapshot_;
}

void FeatureEnabler::Getter::VarzExportFeaturesStatusImpl(
    const misc::VarExporter::Ptr& exporter) const {
  if (!IsInitialized()) {
    LOG(ERROR) << "Feature enabler not yet initialized.";
    return;
  }
  std::shared_ptr<const FeatureListProto> snapshot;
  {
    // Only the pointer is copied under the lock; the export then works on a list that no longer
    // changes.
    thread::ScopedSpinLocker sl(&snapshot_lock_);
    snapshot = snapshot_;
  }
  const Descriptor* descriptor = FeatureListProto::descriptor();
  const Reflection* refl = FeatureListProto::GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    // Filtering by type leaves out the two map fields, which have no boolean to export.
    if (field->type() != google::protobuf::FieldDescriptor::TYPE_BOOL) continue;
    exporter->Export(field->name(), refl->GetBool(*snapshot, field));
  }
}

}  // namespace tarvex::pellix
