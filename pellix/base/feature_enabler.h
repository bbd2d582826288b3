// The cluster feature enabler of one constituent (a process that needs
// cluster-wide features), with its helpers:
//
// - OneShotEventQueue: callbacks that wait for one event that happens at most
//   once; run at the trigger, or at once when queued after it.
// - LivenessPoller: asks the coordination service which of a set of session
//   ids still have a session.
// - FeatureEnabler: watches the cluster's feature list (one FeatureListProto
//   stored under the node configuration's feature_list_key), creates it on a
//   new cluster, moves the features its process requests towards enabled
//   through compare-and-set writes of the whole record, keeps the cluster's
//   ticket approval list in step with the node's software, and ends its own
//   process (after --pellix_feature_enabler_crash_after_transition_interval
//   ms) when a requested feature moves from kDisabled to kTransition, unless
//   a callback is given for that.
//
// Threads: see each class. Every callback, closure and operation of an
// enabler runs on its own single-threaded event driver; the public members of
// FeatureEnabler may be called from any thread. Once an enabler is destroyed
// none of its callbacks runs: the destructor mutes them, waits for the ones
// running on other threads and destroys its operations; waiters that never
// ran are dropped without being called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gflags/gflags_declare.h>

#include "configs/cluster_config.h"
#include "configs/node_config.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/id_set_locker.h"
#include "open_util/thread/spin_lock.h"
#include "pellix/base/feature_enabler.pb.h"
#include "pellix/base/feature_flag_state.pb.h"
#include "zentor/base/error.pb.h"
#include "zentor/client/client_interface.h"

DECLARE_int32(pellix_feature_enabler_recheck_state_interval);
DECLARE_int32(pellix_feature_enabler_crash_after_transition_interval);
DECLARE_bool(pellix_feature_enabler_checks_disable_for_unit_test);
DECLARE_bool(pellix_feature_enabler_disable_unknown_feature_checks);
DECLARE_bool(pellix_feature_enabler_running_feature_enabler_unit_test);
DECLARE_string(pellix_feature_enabler_unit_test_program_name);
DECLARE_bool(this_binary_is_a_unit_test);
DECLARE_bool(feature_enabler_allow_auto_enabled_features);

namespace tarvex::pellix {

// Callbacks waiting for one event that happens at most once.
//
// Threads: any thread may call any member. Callbacks run on the thread that
// triggers the event (those queued before it, in queueing order, before
// TriggerEvent returns) or on the thread that queues them (once triggered,
// before QueueOnEvent returns); never under the queue's lock, so a callback
// may use the queue again. A queue destroyed untriggered drops its callbacks
// without running them.
class OneShotEventQueue {
 public:
  using Callback = std::function<void()>;

  OneShotEventQueue();
  ~OneShotEventQueue();
  OneShotEventQueue(const OneShotEventQueue&) = delete;
  OneShotEventQueue& operator=(const OneShotEventQueue&) = delete;

  bool IsEventTriggered() const;
  // True for the call that triggered the event, false for every later one.
  bool TriggerEvent();
  // 'cb' must not be empty.
  void QueueOnEvent(Callback cb);

 private:
  mutable thread::SpinLock lock_;
  bool event_triggered_ = false;
  std::list<Callback> queued_callbacks_;
};

// Which of the registered coordination-service sessions are still alive:
// one request about every id registered so far per GetHealthySessions.
//
// Threads: any thread may call both members. done_cb runs later, once, on
// the client's own threads (never within the call); it gets kNoError and the
// registered ids that still have a session, or an error and an empty set.
// Destroying the poller does not cancel a request in flight: the callback
// belongs to the client then, and the caller wraps it as it needs.
class LivenessPoller {
 public:
  using DoneCb = zentor::client::ClientInterface::HealthySessionsCb;

  // 'zentor_client' must not be null.
  explicit LivenessPoller(std::shared_ptr<zentor::client::ClientInterface> zentor_client);
  ~LivenessPoller();
  LivenessPoller(const LivenessPoller&) = delete;
  LivenessPoller& operator=(const LivenessPoller&) = delete;

  void RegisterSession(int64_t session_id);
  // 'done_cb' must not be empty.
  void GetHealthySessions(DoneCb done_cb);

 private:
  thread::SpinLock lock_;
  std::unordered_set<int64_t> registered_session_ids_;
  const std::shared_ptr<zentor::client::ClientInterface> zentor_client_;
};

class FeatureEnabler {
 public:
  class Getter;
  class ProcessFeatureEnablerStateOp;
  class UpdateTicketApprovalListOp;

  using Callback = std::function<void()>;

  // Starts the watches of the feature list, the cluster configuration and the
  // feature approval state and returns at once; the values come later. In
  // read-only mode the enabler only observes: it creates and writes nothing,
  // starts no operation and accepts no requested feature. A negative
  // constituent id, or requested features in read-only mode, end the process.
  // 'disabled_to_transition_cb', when set, is called (on the enabler's driver)
  // instead of ending the process when a requested feature enters kTransition.
  FeatureEnabler(std::shared_ptr<zentor::client::ClientInterface> zentor_client,
                 int64_t constituent_id, std::unordered_set<std::string> requested_features,
                 Callback disabled_to_transition_cb, bool read_only_mode);
  // On the owner's thread, never on the enabler's driver.
  ~FeatureEnabler();
  FeatureEnabler(const FeatureEnabler&) = delete;
  FeatureEnabler& operator=(const FeatureEnabler&) = delete;

  // Requests one more feature of enable mode kLegacy; any thread; returns at
  // once. An unknown name, another mode or read-only mode end the process.
  void MarkFeatureReadyPostUpgradeUnsafe(const std::string& feature_name);

  // A snapshot of this process's copy of the list, in which a flag once seen
  // true stays true; any thread. Before initialisation the process ends,
  // unless --pellix_feature_enabler_running_feature_enabler_unit_test is set.
  std::shared_ptr<const FeatureListProto> feature_list_proto() const;
  // Runs 'cb' at once on the calling thread when initialised, otherwise on
  // the enabler's driver at the moment of initialisation.
  void WaitForInitialization(Callback cb);
  // Runs 'cb' on the enabler's driver once the feature is enabled; only after
  // initialisation (before it the process ends). A name that is no feature
  // ends the process on the driver.
  void WaitForFeatureEnablement(const std::string& feature_name, Callback cb);
  // One exported boolean per feature; nothing before initialisation.
  void VarzExportFeaturesStatus(misc::VarExporter::Ptr exporter);

 private:
  void MaybeInitializeFeatureList();
  void SetFeatureEnabler(ZeroCopyBuffer::PtrConst zcbuf, int64_t version);
  void ClusterConfigNotification(const configs::ClusterConfig::PtrConst& cluster_config);
  void FeatureApprovalStateNotification(const ZeroCopyBuffer::PtrConst& zcbuf);
  void StartUpdateTicketApprovalListOp();
  void ScheduleNewProcessFeatureEnablerOp();
  void MaybeRestartOnTransition(const std::string& feature_name);

  // Wraps a callback handed out: muted with the enabler, then posted to ed_.
  template <typename... Args>
  void WrapCallback(std::function<void(Args...)>* cb) const {
    callback_muter_.Wrap(cb);
    ed_->Wrap(cb, {.execute_or_add = false, .single_use = false, .mute_with_runner = true});
  }
  // Reads the approval state once, retrying failed reads.
  void LookupFeatureApprovalState();
  // Queues 'fn' on ed_ after 'delay_msecs' (0: now), muted with the enabler.
  void Post(Callback fn, int delay_msecs = 0);

  std::shared_ptr<zentor::client::ClientInterface> zentor_client_;
  const int64_t constituent_id_;
  const std::shared_ptr<const configs::NodeConfigProto> node_config_;
  OneShotEventQueue no_upgrade_event_queue_;
  int64_t cluster_config_watch_id_ = -1;
  int64_t feature_list_watch_id_ = -1;
  int64_t feature_approval_state_watch_id_ = -1;
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<Getter> getter_;
  std::shared_ptr<FeatureListProto> feature_list_proto_internal_;
  int64_t feature_list_version_ = -1;
  thread::CallbackMuter callback_muter_;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  std::unordered_set<std::string> requested_features_;
  int64_t varz_registration_id_ = -1;
  // Replaced and read from any thread.
  std::atomic<std::shared_ptr<const configs::ClusterConfig>> cluster_config_;
  std::atomic<std::shared_ptr<FeatureApprovalState>> feature_approval_state_;
  // Set on ed_ once the approval state has been read (stored or absent): no
  // state pass decides before, so an override is never missed at start.
  bool feature_approval_state_read_ = false;
  std::shared_ptr<thread::IDSetLocker<int64_t>> id_locker_;
  const int64_t state_op_lock_id_ = 0;
  Callback disabled_to_transition_cb_;
  const bool read_only_mode_;
};

// The read side of an enabler: this process's copy of the list, whether it
// counts as initialised (the list has reached the minimum version the
// enabler gives), the initialisation and feature waiters, the status export.
//
// Threads: NotifyNewValue, SetMinVersionForInitialization and
// ProcessFeatureWaiterCallbacks only on the driver's worker (the last two
// check it); the others on any thread. Feature waiters run on the driver's
// worker, never inline. Destroying the getter drops the waiters that never
// ran; registrations still queued on the driver do nothing.
class FeatureEnabler::Getter {
 public:
  explicit Getter(std::shared_ptr<thread::EventDriver> ed);
  ~Getter();
  Getter(const Getter&) = delete;
  Getter& operator=(const Getter&) = delete;

  // A new value of the list at 'version'; older or equal versions are
  // dropped. Flags only turn on in the copy. A feature unknown to this
  // program, requested under this program's name and enabled in the value,
  // ends the process (--pellix_feature_enabler_disable_unknown_feature_checks
  // skips the check).
  void NotifyNewValue(const FeatureListProto& value, int64_t version);
  void SetMinVersionForInitialization(int64_t min_version);
  void WaitForFeatureEnablementImpl(const std::string& feature_name, Callback feature_cb);
  void ProcessFeatureWaiterCallbacks();
  void VarzExportFeaturesStatusImpl(const misc::VarExporter::Ptr& exporter) const;
  bool IsInitialized() const { return init_event_queue_.IsEventTriggered(); }

  // The copy as of its last change; see FeatureEnabler::feature_list_proto.
  std::shared_ptr<const FeatureListProto> feature_list_proto() const;
  void WaitForInitialization(Callback cb) { init_event_queue_.QueueOnEvent(std::move(cb)); }

 private:
  void CheckUnknownSetFeatures(const FeatureListProto& value) const;

  const std::shared_ptr<thread::EventDriver> ed_;
  OneShotEventQueue init_event_queue_;
  // Changed on the worker only; readers on other threads get the snapshot.
  FeatureListProto feature_list_copy_;
  mutable thread::SpinLock snapshot_lock_;
  std::shared_ptr<const FeatureListProto> snapshot_;
  int64_t version_ = -1;
  int64_t min_version_for_initialization_ = -1;
  std::unordered_map<std::string, std::vector<Callback>> feature_waiters_;
  thread::CallbackMuter muter_;
};

// One constituent's pass over the features its owner requests: approval,
// the services allowed to set a feature, the enable mode's rules, then a
// compare-and-set write of the whole list; a lost write or a failed health
// query repeats the pass from fresh copies after a delay. Tells the owner's
// getter from which list version on the owner counts as initialised.
//
// Threads: every step runs on the owner's driver. Destroying the op mutes its
// callbacks and delayed closures.
class FeatureEnabler::ProcessFeatureEnablerStateOp : public misc::BaseOp {
 public:
  ProcessFeatureEnablerStateOp(misc::BaseOp::Context::PtrConst context, FeatureEnabler* owner);
  ~ProcessFeatureEnablerStateOp() override;

 protected:
  void StartImpl() override;

 private:
  void MaybeCallInitDoneCb();
  void ProcessFeatureListProto(const std::unordered_set<int64_t>& healthy_sessions);
  void MaybeUpdateFeatureListProto();
  void RunAgainAfter(int delay_msecs);

  bool GetApprovalStateForFeature(const std::string& feature_name) const;
  std::shared_ptr<FeatureFlagOverrideState> GetOverrideStateForFeature(
      const std::string& feature_name) const;
  static std::unordered_set<std::string> GetServicesAllowedToSet(
      const google::protobuf::FieldDescriptor* field);
  static int GetNumServicesAllowedToSetFeature(const google::protobuf::FieldDescriptor* field);
  int GetTargetNumConstituents(const google::protobuf::FieldDescriptor* field) const;
  // False (logged) when a requesting program may not set the feature.
  bool ValidateServicesAllowedToSetFeature(
      const google::protobuf::FieldDescriptor* field,
      const std::unordered_set<std::string>& services_requesting_feature) const;
  void ProcessStrictVersionChecksFeature(int feature_tag_num);
  void ProcessTransitionBarrierFeature(int feature_tag_num,
                                       const std::unordered_set<int64_t>& healthy_sessions);
  void ProcessStopTheWorldFeature(int feature_tag_num);
  void ProcessLegacyFeature(int feature_tag_num);
  // Strict version checks and stop the world: recorded, then enabled once
  // every target constituent is recorded and no upgrade runs.
  void ProcessEnabledOnceAllRecorded(int feature_tag_num, const char* format);

  // The checks every mode operation begins with; the feature's field.
  const google::protobuf::FieldDescriptor* BeginModeProcessing(int feature_tag_num,
                                                               const char* format);
  void RecordThisConstituent(FeatureTransitionStateProto* state) const;
  bool NoUpgrade() const;
  void EnableFeature(const google::protobuf::FieldDescriptor* field, int feature_tag_num);

  FeatureEnabler* const owner_;
  std::unordered_set<std::string> requested_feature_names_;
  std::shared_ptr<configs::ClusterConfig> cached_cluster_config_;
  std::shared_ptr<FeatureListProto> feature_list_proto_;
  int64_t feature_list_version_ = -1;
  std::shared_ptr<FeatureApprovalState> feature_approval_state_;
  LivenessPoller liveness_poller_;
  // This pass left a transition barrier feature waiting for an old session.
  bool barrier_waiting_ = false;
};

// Keeps the ticket approval list in the feature approval record in step with
// the file shipped with the node's software (the node configuration's
// software_dirpath and ticket_approval_file_relative_path): when the record's
// cluster_software_version differs from the cluster's target version, the
// file's list and the version replace those of the record, everything else is
// written back as read. A lost compare-and-set starts over after 1000 ms; a
// missing or malformed file is logged and nothing is written.
//
// Threads: every step runs on the owner's driver. Destroying the op mutes its
// callbacks and the pending retry.
class FeatureEnabler::UpdateTicketApprovalListOp : public misc::BaseOp {
 public:
  UpdateTicketApprovalListOp(misc::BaseOp::Context::PtrConst context,
                             FeatureEnabler* feature_enabler, std::string cluster_software_version);
  ~UpdateTicketApprovalListOp() override;

  enum class FileResult { kOk, kUnreadable, kUnparsable };
  // The file's list: kUnreadable when the file does not open or holds no
  // JSON document, kUnparsable when the document is no
  // TicketApprovalListProto (members unknown to it are ignored). Any file
  // contents; never ends the process.
  static FileResult ReadTicketApprovalListFile(const std::string& path,
                                               TicketApprovalListProto* list);

 protected:
  void StartImpl() override;

 private:
  void LookupTicketApprovalListFromZentor();
  void ReadFromLocalFile();
  void UpdateTicketApprovalListToZentor();

  FeatureEnabler* const feature_enabler_;
  const std::string cluster_software_version_;
  std::shared_ptr<FeatureApprovalState> feature_approval_state_proto_;
  int64_t key_version_ = -1;
};

}  // namespace tarvex::pellix
