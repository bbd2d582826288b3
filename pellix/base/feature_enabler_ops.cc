// The feature enabler's two operations: the state pass over the requested
// features (with the enable rules) and the ticket approval list refresh.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <json/value.h>

#include "open_util/base/random.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "open_util/misc/program.h"
#include "pellix/base/feature_enabler.h"
#include "util/base/json_util.h"
#include "zentor/base/error.h"

namespace tarvex::pellix {

using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;
using zentor::Error;
using zentor::ErrorProto;

namespace {

// Decides which requested features may be switched on for the cluster and keeps the ticket
// approvals in Zentor in step with the software version. Both operations are chains of callbacks
// on the owner's event driver: read a value with its version, edit a private copy, write it back
// under that version, and start again from the read when the write comes back stale. The state
// pass also asks which old sessions are alive before it applies the rule of each feature's mode.
// Approvals gate that pass: an unapproved feature that is off is not even recorded. Each operation
// mutes its callbacks and waits for them before it is destroyed, because they capture it.
std::string RequestingProgramName() {
  if (FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test) {
    return FLAGS_pellix_feature_enabler_unit_test_program_name;
  }
  return misc::Program::ProgramName();
}

// A delay drawn from [1000, 2000] ms, differently on every host and process.
int RandomDelayMsecs() { return ACMRandom(ACMRandom::HostnamePidTimeSeed()).Uniform(1000, 2000); }

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 may be,
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The set has no fixed order, so the text is fit for log messages but not for comparing.
std::string Join(const std::unordered_set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ",";
    out += name;
  }
  return out;
}

// Ends the process for a name that is no field or not a bool, so callers can use GetBool and
// SetBool on the result without checking.
const FieldDescriptor* FeatureFieldByName(const std::string& name) {
  const FieldDescriptor* field = FeatureListProto::descriptor()->FindFieldByName(name);
  CHECK(field) << name;
  CHECK_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BOOL) << name;
  return field;
}

}  // namespace

// ---- ProcessFeatureEnablerStateOp: the pass

FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessFeatureEnablerStateOp(
    misc::BaseOp::Context::PtrConst context, FeatureEnabler* owner)
    : BaseOp(std::move(context)),
      owner_(owner),
      liveness_poller_((CHECK(owner_), owner_->zentor_client_)) {}

// The session and update callbacks use this object's members. They are muted first so that no new
// one starts, and then those already running are waited for.
FeatureEnabler::ProcessFeatureEnablerStateOp::~ProcessFeatureEnablerStateOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Starts the pass over from StartImpl, which takes new copies and so drops edits that were not
// written. A delay of 0 or less becomes 1 ms.
void FeatureEnabler::ProcessFeatureEnablerStateOp::RunAgainAfter(int delay_msecs) {
  Callback rerun = Wrap([this] { StartImpl(); });
  owner_->ed_->Add(std::move(rerun), std::max(1, delay_msecs));
}

// Entry point of the first pass and of each rerun. It must run on the driver's worker, because
// MaybeCallInitDoneCb calls into the getter, which checks the thread.
void FeatureEnabler::ProcessFeatureEnablerStateOp::StartImpl() {
  TracePrintf(true, "StartImpl");
  CHECK(owner_->cluster_config_.load());
  CHECK(owner_->feature_list_proto_internal_);
  // Names are only added, so a rerun also covers features requested since the last one and keeps
  // the earlier ones.
  requested_feature_names_.insert(owner_->requested_features_.begin(),
                                  owner_->requested_features_.end());
  // The pass edits this copy alone; the owner's list stays as it was, for
  // MaybeUpdateFeatureListProto to compare with.
  feature_list_proto_ = std::make_shared<FeatureListProto>(*owner_->feature_list_proto_internal_);
  // Has to be read together with the list, as the later write names this version as the one it is
  // based on.
  feature_list_version_ = owner_->feature_list_version_;

  // Loaded once into a local, so that the key, the proto and the version below come from the same
  // configuration even if the owner swaps it meanwhile.
  const std::shared_ptr<const configs::ClusterConfig> cluster_config_copy =
      owner_->cluster_config_.load();
  CHECK(cluster_config_copy);
  CHECK(cluster_config_copy->cluster_config_proto());
  // A deep copy that stays fixed for the pass: the node count and the upgrade state cannot change
  // between two features.
  cached_cluster_config_ = std::make_shared<configs::ClusterConfig>(
      cluster_config_copy->zentor_key(),
      std::make_shared<const configs::ClusterConfigProto>(
          *cluster_config_copy->cluster_config_proto()),
      cluster_config_copy->zentor_version());

  // If the owner has no approval state, the copy from an earlier run, if there was one, stays in
  // use.
  if (std::shared_ptr<FeatureApprovalState> state = owner_->feature_approval_state_.load()) {
    feature_approval_state_ = std::make_shared<FeatureApprovalState>(*state);
  }

  // Done before the sessions are queried, so initialisation does not depend on that call
  // succeeding.
  MaybeCallInitDoneCb();

  // Covers the recorded sessions of all features in the list, not just the requested ones. Only
  // the transition barrier rule uses the answer.
  for (const auto& [tag, state] : feature_list_proto_->feature_state_map()) {
    for (const auto& [constituent, session] : state.constituent_to_feature_disabled_session_map()) {
      liveness_poller_.RegisterSession(session);
    }
  }
  std::function<void(ErrorProto::Type, std::unordered_set<int64_t>)> health_cb =
      [this](ErrorProto::Type error, std::unordered_set<int64_t> healthy) {
        // Without an answer, an old session could be taken for dead and a barrier feature enabled
        // too early, so nothing is processed and the pass is repeated later.
        if (error != ErrorProto::kNoError) {
          VLOG(0) << "FindHealthySessions API call to Zentor master returned error. Re-run the "
                  << "ProcessFeatureEnablerStateOp after a while.";
          TracePrintf(true, "FindHealthySessions failed: %s", Error::ToString(error));
          RunAgainAfter(FLAGS_pellix_feature_enabler_recheck_state_interval);
          return;
        }
        ProcessFeatureListProto(healthy);
      };
  muter_.Wrap(&health_cb);
  owner_->ed_->Wrap(&health_cb,
                    {.execute_or_add = false, .single_use = false, .mute_with_runner = true});
  liveness_poller_.GetHealthySessions(std::move(health_cb));
}

// Gives the getter its minimum version unless a requested feature that is still off stands in the
// way. Two cases do: a stop-the-world feature, and a barrier feature in transition. Strict and
// legacy features never do, nor does a barrier feature that is still disabled or has no state yet.
// When it returns early the pass goes on, and a later pass can try again.
void FeatureEnabler::ProcessFeatureEnablerStateOp::MaybeCallInitDoneCb() {
  TracePrintf(true, "MaybeCallInitDoneCb");
  CHECK(feature_list_proto_);
  const auto states = feature_list_proto_->feature_state_map();
  const Reflection* refl = feature_list_proto_->GetReflection();
  for (const std::string& name : requested_feature_names_) {
    const FieldDescriptor* field = FeatureFieldByName(name);
    if (refl->GetBool(*feature_list_proto_, field)) continue;
    const FeatureEnableMode::Type mode = field->options().GetExtension(feature_enable_mode);
    if (mode == FeatureEnableMode::kStopTheWorld) return;
    if (mode == FeatureEnableMode::kTransitionBarrier) {
      auto it = states.find(field->number());
      if (it != states.end() &&
          it->second.state() == FeatureTransitionStateProto::CurrentState::kTransition) {
        return;
      }
    }
  }
  TracePrintf(true, "Setting up a call to notify user initialization callback");
  // The getter becomes ready once it has seen this version or a later one: with 12 here, a getter
  // at 11 keeps waiting and one at 12 is initialised within the call.
  owner_->getter_->SetMinVersionForInitialization(feature_list_version_);
}

void FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessFeatureListProto(
    const std::unordered_set<int64_t>& healthy_sessions) {
  TracePrintf(true, "ProcessFeatureListProto");
  CHECK(feature_list_proto_);
  // Reruns use the same object, so a wait noted by the previous pass has to be cleared.
  barrier_waiting_ = false;
  const Reflection* refl = feature_list_proto_->GetReflection();
  for (const std::string& name : requested_feature_names_) {
    const FieldDescriptor* field = FeatureFieldByName(name);
    const FeatureEnableMode::Type mode = field->options().GetExtension(feature_enable_mode);
    if (refl->GetBool(*feature_list_proto_, field)) {
      // An enabled feature is switched off again only if it is unapproved, revertible and legacy,
      // all three; otherwise it stays on even without approval. Getters that have already seen it
      // on keep it on in their copy.
      if (!GetApprovalStateForFeature(name) &&
          field->options().GetExtension(is_revertible_feature) &&
          mode == FeatureEnableMode::kLegacy) {
        LOG(INFO) << "Overriding the feature flag with name " << name << " to false";
        refl->SetBool(feature_list_proto_.get(), field, false);
      }
      // Also skips the rules below for a feature just switched off, so it is not enabled again in
      // the same pass.
      continue;
    }
    // An unapproved feature leaves no trace: neither the program nor this constituent is recorded,
    // so it cannot move towards being enabled.
    if (!GetApprovalStateForFeature(name)) continue;

    const std::string program_name = RequestingProgramName();
    const int tag = field->number();
    std::unordered_set<std::string> services_requesting_feature;
    for (const auto& [exec_name, tags] : feature_list_proto_->exec_name_to_feature_map()) {
      const auto& vec = tags.tag_number_vec();
      if (std::find(vec.begin(), vec.end(), tag) != vec.end()) {
        services_requesting_feature.insert(exec_name);
      }
    }
    // Must be worked out before the insert on the next line, after which the name would always be
    // found.
    const bool newly_requested = !services_requesting_feature.count(program_name);
    services_requesting_feature.insert(program_name);
    // A refused feature is not recorded for this program, so that the
    // programs that may set it are not held up by this one.
    if (!ValidateServicesAllowedToSetFeature(field, services_requesting_feature)) continue;
    // Adding the tag once per program matters: a second entry on each pass would make the list
    // differ every time and cause endless writes.
    if (newly_requested) {
      (*feature_list_proto_->mutable_exec_name_to_feature_map())[program_name].add_tag_number_vec(
          tag);
    }
    switch (mode) {
      case FeatureEnableMode::kStrictVersionChecks:
        ProcessStrictVersionChecksFeature(tag);
        break;
      case FeatureEnableMode::kTransitionBarrier:
        ProcessTransitionBarrierFeature(tag, healthy_sessions);
        break;
      case FeatureEnableMode::kStopTheWorld:
        ProcessStopTheWorldFeature(tag);
        break;
      case FeatureEnableMode::kLegacy:
        ProcessLegacyFeature(tag);
        break;
      default:
        LOG(FATAL) << "Unknown mode for feature: " << name;
    }
  }
  // One write carries the changes of all features, so they are stored together or, on a stale
  // version, not at all.
  MaybeUpdateFeatureListProto();
}

void FeatureEnabler::ProcessFeatureEnablerStateOp::MaybeUpdateFeatureListProto() {
  TracePrintf(true, "MaybeUpdateFeatureListProto");
  CHECK(feature_list_proto_);
  // Compares with the list the owner holds now, which may be newer than the one copied at the
  // start. In that case the two differ, and the write below still names the old version.
  if (google::protobuf::util::MessageDifferencer::Equals(*feature_list_proto_,
                                                         *owner_->feature_list_proto_internal_)) {
    if (barrier_waiting_) {
      // Nothing else would run another pass while the old sessions live on.
      RunAgainAfter(FLAGS_pellix_feature_enabler_recheck_state_interval);
      return;
    }
    Finish();
    return;
  }
  VLOG(0) << "Updating feature list proto to zentor.";
  TracePrintf(true, "Updating feature list proto to zentor.");
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  CHECK(feature_list_proto_->SerializeToZeroCopyStream( zcbuf->MakeProtoSerializer().get()));
  // Success ends the operation after a random delay of one to two seconds. A stale version means
  // that someone else wrote first, so the pass is redone on the owner's list instead of forcing
  // these edits in; the random delay keeps hosts from colliding again in step. Other errors end
  // the process.
  std::function<void(ErrorProto::Type)> done_cb = [this](ErrorProto::Type error) {
    if (error == ErrorProto::kNoError) {
      VLOG(0) << "Successfully updated feature list proto.";
      TracePrintf(true, "Successfully updated feature list proto.");
      Callback finish = Wrap([this] { Finish(); });
      owner_->ed_->Add(std::move(finish), RandomDelayMsecs());
      return;
    }
    if (error == ErrorProto::kStale) {
      const int delay = RandomDelayMsecs();
      TracePrintf(true, "Key update for feature_list failed with error: %d. Re-run the Op after %d msecs.",
                  static_cast<int>(error), delay);
      VLOG(0) << "Re-run the ProcessFeatureEnablerStateOp after a while to check if any of the "
              << "feature can be enabled.";
      RunAgainAfter(delay);
      return;
    }
    LOG(FATAL) << "Key update for feature_list failed with error " << Error::ToString(error);
  };
  // Wrapped before the callback is handed over, so that the destructor can mute it and wait for
  // it.
  muter_.Wrap(&done_cb);
  owner_->ed_->Wrap(&done_cb,
                    {.execute_or_add = false, .single_use = false, .mute_with_runner = true});
  owner_->zentor_client_->UpdateKey(owner_->node_config_->feature_list_key(), std::move(zcbuf),
                                    feature_list_version_, std::move(done_cb),
                                    zentor::client::ClientInterface::kDefault);
}

// ---- ProcessFeatureEnablerStateOp: the enable rules

std::shared_ptr<FeatureFlagOverrideState>
FeatureEnabler::ProcessFeatureEnablerStateOp::GetOverrideStateForFeature(
    const std::string& feature_name) const {
  // Null means that there is no override, which differs from an override that refuses. If a name
  // is listed twice, the first entry wins.
  if (!feature_approval_state_) return nullptr;
  for (const FeatureFlagOverrideState& o : feature_approval_state_->backend_feature_override_list()) {
    if (o.feature_name() == feature_name) return std::make_shared<FeatureFlagOverrideState>(o);
  }
  return nullptr;
}

// The sources are asked in a fixed order and the first that applies decides: an override by name,
// then a missing epic id (approved), then missing approval state (refused), then the first ticket
// with the same epic id. If no ticket matches, the answer is no. An override therefore beats the
// ticket list both ways: it can refuse a feature without an epic and approve one whose ticket says
// no.
bool FeatureEnabler::ProcessFeatureEnablerStateOp::GetApprovalStateForFeature(
    const std::string& feature_name) const {
  const FieldDescriptor* field = feature_list_proto_->GetDescriptor()->FindFieldByName(feature_name);
  CHECK(field) << "Unable to find feature with name " << feature_name;
  if (std::shared_ptr<FeatureFlagOverrideState> o = GetOverrideStateForFeature(feature_name)) {
    return o->is_approved();
  }
  const std::string& epic = field->options().GetExtension(jira_epic_id);
  // Comes before the test for missing approval state, so features without an epic can be enabled
  // before any approvals are loaded.
  if (epic.empty()) return true;
  if (!feature_approval_state_) return false;
  for (const auto& ticket : feature_approval_state_->ticket_approval_list().ticket_approval_list()) {
    if (ticket.jira_epic_id() == epic) return ticket.is_rma_for_enablement();
  }
  return false;
}

// Splits the option at commas, trims each piece, lowers its case and drops blanks and duplicates:
// " Pellix, ,ostrel,PELLIX" gives pellix and ostrel. An empty result means that the option names
// nobody.
std::unordered_set<std::string> FeatureEnabler::ProcessFeatureEnablerStateOp::GetServicesAllowedToSet(
    const FieldDescriptor* field) {
  std::unordered_set<std::string> names;
  std::stringstream in(field->options().GetExtension(services_allowed_to_set));
  std::string piece;
  while (std::getline(in, piece, ',')) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(piece.begin(), piece.end(), blank);
    // base() of the reverse iterator points just past the last non-blank character. For a piece of
    // two spaces begin is 2 and end is 0, which the next line skips; an empty piece has both at 0.
    auto end = std::find_if_not(piece.rbegin(), piece.rend(), blank).base();
    if (begin >= end) continue;
    names.insert(Lower(std::string(begin, end)));
  }
  return names;
}

int FeatureEnabler::ProcessFeatureEnablerStateOp::GetNumServicesAllowedToSetFeature(
    const FieldDescriptor* field) {
  const size_t n = GetServicesAllowedToSet(field).size();
  // A feature without a list counts as one service, matching ValidateServicesAllowedToSetFeature,
  // which then accepts a single program.
  return n == 0 ? 1 : static_cast<int>(n);
}

// Expects one constituent per allowed service and node: two services on four nodes give 8, a
// feature without a list on four nodes gives 4. The node count is the one cached for this pass.
int FeatureEnabler::ProcessFeatureEnablerStateOp::GetTargetNumConstituents(
    const FieldDescriptor* field) const {
  CHECK(cached_cluster_config_);
  return GetNumServicesAllowedToSetFeature(field) *
         cached_cluster_config_->cluster_config_proto()->node_vec_size();
}

bool FeatureEnabler::ProcessFeatureEnablerStateOp::ValidateServicesAllowedToSetFeature(
    const FieldDescriptor* field,
    const std::unordered_set<std::string>& services_requesting_feature) const {
  const std::unordered_set<std::string> allowed = GetServicesAllowedToSet(field);
  if (!allowed.empty()) {
    // Each requester has to be on the list, so a single stray name recorded for the feature
    // refuses it for all of them. Case does not matter, as both sides are lowered.
    for (const std::string& service : services_requesting_feature) {
      if (allowed.count(Lower(service))) continue;
      LOG(ERROR) << "The feature with name " << field->name() << " and tag " << field->number()
                 << " is being set on a service which is not allowed. Service: " << Lower(service)
                 << ", Expected services: " << Join(allowed);
      return false;
    }
    return true;
  }
  // Without a list, whichever program comes first has the feature to itself: pellix alone passes,
  // pellix together with ostrel_exec is refused.
  if (services_requesting_feature.size() <= 1) return true;
  LOG(ERROR) << "The feature with name " << field->name() << " and tag " << field->number()
             << " is being set on more than one service. Service names: "
             << Join(services_requesting_feature);
  return false;
}

// Common start of the mode rules. The feature must be a bool that is still off, or the process
// ends. format must hold exactly one %s, which takes the field's name.
const FieldDescriptor* FeatureEnabler::ProcessFeatureEnablerStateOp::BeginModeProcessing(
    int feature_tag_num, const char* format) {
  CHECK(feature_list_proto_);
  const FieldDescriptor* field = feature_list_proto_->GetDescriptor()->FindFieldByNumber(feature_tag_num);
  CHECK(field);
  CHECK_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BOOL);
  const Reflection* refl = feature_list_proto_->GetReflection();
  CHECK(!refl->GetBool(*feature_list_proto_, field));
  char text[512];
  // snprintf cuts a longer text at 511 characters and still terminates it.
  snprintf(text, sizeof(text), format, field->name().c_str());
  VLOG(0) << text;
  // Passed as an argument, not as the format, so that a percent sign in the text is not read as a
  // directive.
  TracePrintf(true, "%s", text);
  return field;
}

// The map is keyed by constituent, so repeated passes do not raise the count, and a restarted
// process replaces its old session with the new one. Within one session the entry stays the same
// and causes no further write.
void FeatureEnabler::ProcessFeatureEnablerStateOp::RecordThisConstituent(
    FeatureTransitionStateProto* state) const {
  (*state->mutable_constituent_to_feature_disabled_session_map())[owner_->constituent_id_] =
      owner_->zentor_client_->SessionId();
}

bool FeatureEnabler::ProcessFeatureEnablerStateOp::NoUpgrade() const {
  CHECK(cached_cluster_config_);
  return !cached_cluster_config_->ClusterUpgradeInProgress();
}

// Switches the flag on and drops the recorded state. The entry must exist, since erase returning 0
// ends the process, and a reference to it is dangling afterwards: callers must not touch their
// feature_state again.
void FeatureEnabler::ProcessFeatureEnablerStateOp::EnableFeature(const FieldDescriptor* field,
                                                                 int feature_tag_num) {
  feature_list_proto_->GetReflection()->SetBool(feature_list_proto_.get(), field, true);
  auto* feature_transition_state_map = feature_list_proto_->mutable_feature_state_map();
  CHECK(feature_transition_state_map->erase(feature_tag_num));
}

void FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessStrictVersionChecksFeature(
    int feature_tag_num) {
  ProcessEnabledOnceAllRecorded(feature_tag_num, "Processing Strict version checks feature: %s");
}

// Enabled by the same rule as a strict feature. The difference lies in MaybeCallInitDoneCb: while
// this feature is off, no minimum version is given to the getter.
void FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessStopTheWorldFeature(int feature_tag_num) {
  ProcessEnabledOnceAllRecorded(feature_tag_num, "Processing Stop the world feature: %s");
}

// Records this process and enables the feature once the whole cluster is recorded. With one
// service on three nodes the target is 3: the first two processes only add themselves, and the
// third adds itself and sets the flag in the same write.
void FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessEnabledOnceAllRecorded(
    int feature_tag_num, const char* format) {
  const FieldDescriptor* field = BeginModeProcessing(feature_tag_num, format);
  // Creates the entry if there is none. A new one has the state kDisabled, which the check below
  // relies on; these modes have no transition step.
  FeatureTransitionStateProto& feature_state =
      (*feature_list_proto_->mutable_feature_state_map())[feature_tag_num];
  CHECK_EQ(feature_state.state(), FeatureTransitionStateProto::CurrentState::kDisabled);
  RecordThisConstituent(&feature_state);
  // During an upgrade processes are still recorded, but enabling is left to a later pass.
  if (NoUpgrade() && feature_state.constituent_to_feature_disabled_session_map_size() ==
                         GetTargetNumConstituents(field)) {
    LOG(INFO) << "Enable feature in feature proto for " << field->name();
    EnableFeature(field, feature_tag_num);
  }
}

// Enables in two steps, at least one pass apart. First all constituents record the session in
// which they saw the feature off; when the count is complete the state becomes kTransition. Then
// the flag waits until none of those sessions is healthy. With sessions 11 and 12 recorded,
// healthy sessions 12 and 30 mean waiting, while 30 alone lets the feature be enabled.
void FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessTransitionBarrierFeature(
    int feature_tag_num, const std::unordered_set<int64_t>& healthy_sessions) {
  const FieldDescriptor* field =
      BeginModeProcessing(feature_tag_num, "Processing Transition barrier feature: %s");
  FeatureTransitionStateProto& feature_state =
      (*feature_list_proto_->mutable_feature_state_map())[feature_tag_num];
  switch (feature_state.state()) {
    case FeatureTransitionStateProto::CurrentState::kDisabled:
      RecordThisConstituent(&feature_state);
      if (NoUpgrade() && feature_state.constituent_to_feature_disabled_session_map_size() ==
                             GetTargetNumConstituents(field)) {
        LOG(INFO) << "Changing Transition barrier feature " << field->name()
                  << " from disabled to transition state.";
        // The recorded sessions are kept, as the next step checks exactly these. From here on
        // MaybeCallInitDoneCb holds back initialisation for programs that request the feature.
        feature_state.set_state(FeatureTransitionStateProto::CurrentState::kTransition);
      }
      return;
    case FeatureTransitionStateProto::CurrentState::kTransition:
      for (const auto& [constituent, session] :
           feature_state.constituent_to_feature_disabled_session_map()) {
        if (!healthy_sessions.count(session)) continue;
        LOG(INFO) << "Old session with Id: " << session
                  << " is still healthy. Wait for a while before checking again.";
        // Tells MaybeUpdateFeatureListProto to schedule another pass instead of finishing when the
        // list is otherwise unchanged.
        barrier_waiting_ = true;
        return;
      }
      LOG(INFO) << "Changing Transition barrier feature " << field->name()
                << " from transition to enabled state";
      // Erases the entry behind feature_state, so it has to come after the loop over its sessions.
      EnableFeature(field, feature_tag_num);
      return;
    default:
      LOG(FATAL) << "Control should not reach here.";
  }
}

// Needs no count of constituents: the first pass outside an upgrade sets the flag. Any state entry
// is removed, and unlike in EnableFeature it may be absent.
void FeatureEnabler::ProcessFeatureEnablerStateOp::ProcessLegacyFeature(int feature_tag_num) {
  const FieldDescriptor* field = BeginModeProcessing(feature_tag_num, "Processing Legacy feature: %s");
  feature_list_proto_->mutable_feature_state_map()->erase(feature_tag_num);
  if (NoUpgrade()) {
    LOG(INFO) << "Enable feature in feature proto for " << field->name();
    feature_list_proto_->GetReflection()->SetBool(feature_list_proto_.get(), field, true);
  }
}

// ---- UpdateTicketApprovalListOp

FeatureEnabler::UpdateTicketApprovalListOp::UpdateTicketApprovalListOp(
    misc::BaseOp::Context::PtrConst context, FeatureEnabler* feature_enabler,
    std::string cluster_software_version)
    : BaseOp(std::move(context)),
      feature_enabler_(feature_enabler),
      cluster_software_version_(std::move(cluster_software_version)) {
  CHECK(feature_enabler_);
}

FeatureEnabler::UpdateTicketApprovalListOp::~UpdateTicketApprovalListOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Posts the lookup to the driver instead of making it inside the starting call.
void FeatureEnabler::UpdateTicketApprovalListOp::StartImpl() {
  feature_enabler_->ed_->Add(Wrap([this] { LookupTicketApprovalListFromZentor(); }));
}

// Also the way back after a stale write, so everything taken from the stored value is set afresh
// here: the proto and its version.
void FeatureEnabler::UpdateTicketApprovalListOp::LookupTicketApprovalListFromZentor() {
  std::function<void(ErrorProto::Type, ZeroCopyBuffer::PtrConst, int64_t)> done_cb =
      [this](ErrorProto::Type error, ZeroCopyBuffer::PtrConst zcbuf, int64_t version) {
        // A missing key is a normal case and leads to creating it; other errors end the process.
        LOG_IF(FATAL, error != ErrorProto::kNoError && error != ErrorProto::kNonExistent)
            << "Unexpected error while reading ticket_approval_list." << Error::ToString(error);
        feature_approval_state_proto_ = std::make_shared<FeatureApprovalState>();
        if (error == ErrorProto::kNoError) {
          CHECK(zcbuf);
          if (!feature_approval_state_proto_->ParseFromZeroCopyStream(
                  zcbuf->MakeProtoParser().get())) {
            // Written by someone else: left as it is rather than replaced.
            LOG(ERROR) << "The stored feature approval state (" << zcbuf->size()
                       << " bytes) does not parse. Ignore updating to zentor.";
            Finish();
            return;
          }
          key_version_ = version;
        } else {
          // Stands for a key that does not exist yet; the write passes it on in place of a
          // version.
          key_version_ = -1;
        }
        // The version alone decides: a changed local file under the same software version is not
        // picked up.
        if (feature_approval_state_proto_->cluster_software_version() == cluster_software_version_) {
          LOG(INFO) << "Ticket approval state is already latest in zentor.";
          Finish();
          return;
        }
        ReadFromLocalFile();
      };
  muter_.Wrap(&done_cb);
  feature_enabler_->ed_->Wrap(&done_cb,
                              {.execute_or_add = false, .single_use = false, .mute_with_runner = true});
  feature_enabler_->zentor_client_->LookupKey(FeatureApprovalState().feature_flag_state_key(),
                                              std::move(done_cb));
}

// Keeps a file that cannot be read apart from one that does not convert. An unreadable file leaves
// the caller's list as it was; a failed conversion leaves it empty, so no half-filled list gets
// out.
FeatureEnabler::UpdateTicketApprovalListOp::FileResult
FeatureEnabler::UpdateTicketApprovalListOp::ReadTicketApprovalListFile(
    const std::string& path, TicketApprovalListProto* list) {
  Json::Value document;
  if (!JsonUtil::ReadFile(path, &document, false)) return FileResult::kUnreadable;
  list->Clear();
  if (!JsonUtil::JsonStringToProto(JsonUtil::ToCompactString(document), list, true)) {
    list->Clear();
    return FileResult::kUnparsable;
  }
  return FileResult::kOk;
}

// Runs only when the stored software version differs. If the file is unreadable or does not
// convert, the operation ends without a write and the stored approvals stay in force.
void FeatureEnabler::UpdateTicketApprovalListOp::ReadFromLocalFile() {
  CHECK(feature_approval_state_proto_);
  const auto& node_config = *feature_enabler_->node_config_;
  const std::string path =
      node_config.software_dirpath() + "/" + node_config.ticket_approval_file_relative_path();
  TicketApprovalListProto list;
  switch (ReadTicketApprovalListFile(path, &list)) {
    case FileResult::kUnreadable:
      LOG(ERROR) << "Unable to read ticket approval list at" << path << " Ignore updating to zentor.";
      Finish();
      return;
    case FileResult::kUnparsable:
      LOG(ERROR) << "Unable to parse ticket approval list at" << path
                 << " Ignore updating to zentor.";
      Finish();
      return;
    case FileResult::kOk:
      break;
  }
  // Only the ticket list and the version are replaced; the feature overrides read from Zentor are
  // still in the proto and are written back with it.
  feature_approval_state_proto_->mutable_ticket_approval_list()->CopyFrom(list);
  // Written together with the list, because the next lookup takes a matching version as proof that
  // the list is up to date.
  feature_approval_state_proto_->set_cluster_software_version(cluster_software_version_);
  UpdateTicketApprovalListToZentor();
}

void FeatureEnabler::UpdateTicketApprovalListOp::UpdateTicketApprovalListToZentor() {
  std::function<void(ErrorProto::Type)> done_cb = [this](ErrorProto::Type error) {
    if (error == ErrorProto::kNoError) {
      LOG(INFO) << "Successfully updated latest ticket approval state " << "to zentor.";
      Finish();
      return;
    }
    // Goes back to the lookup after a second, not just to the write. If another process has stored
    // the same software version by then, the lookup finds it and finishes; otherwise the file's
    // list is merged into the newer state.
    if (error == ErrorProto::kStale) {
      feature_enabler_->ed_->Add(Wrap([this] { LookupTicketApprovalListFromZentor(); }), 1000);
      return;
    }
    LOG(FATAL) << "ticket_approval key create failed with error " << Error::ToString(error);
  };
  muter_.Wrap(&done_cb);
  feature_enabler_->ed_->Wrap(&done_cb,
                              {.execute_or_add = false, .single_use = false, .mute_with_runner = true});
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  CHECK(feature_approval_state_proto_->SerializeToZeroCopyStream( zcbuf->MakeProtoSerializer().get()));
  feature_enabler_->zentor_client_->UpdateKey(feature_approval_state_proto_->feature_flag_state_key(),
                                              std::move(zcbuf), key_version_, std::move(done_cb),
                                              zentor::client::ClientInterface::kDefault);
}

}  // namespace tarvex::pellix
