/*
 * Turns requests and a repeating alarm into view operations and carries out the requested ones.
 * Each operation waits for the view lock, takes the acceptor's view and highest chosen instance
 * into itself and hands over to StartWork, which finishes at once or after a submitted record.
 * Because the view is read under the lock, an operation starts from what its predecessor left and
 * not from an older copy. The alarm posts the next check when the last one is done, so checks do
 * not pile up behind a slow record.
 */
#include "zentor/server/paxos/view_health_manager.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "configs/cluster_config.pb.h"
#include "open_util/thread/thread_id.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"

// With the flag off, a check leaves a view {1, 2} with target size 1 as it is; with it on, the
// same check submits {1}, which no longer survives the loss of a node.
DEFINE_bool(zentor_force_allow_degradation_to_zero_fault_tolerance, false,
            "Used to allow zentor view changes from higher tolerance to zero fault "
            "tolerance(RF1). Recommended for special cases only.");

namespace tarvex::zentor::server_paxos {

namespace {
constexpr char kComponentName[] = "PaxosViewHealthManager";
}  // namespace

// ------------------------------------------------------------- the manager

ViewHealthManager::ViewHealthManager(ComponentContext::PtrConst component_context, ManagerEnv env)
    : component_context_(std::move(component_context)),
      local_(env.local),
      node_id_(component_context_->params_getter()->node_id) {
  CHECK(local_);
  encapsulated_component_ = MakeManagerRunner(*component_context_, env);
  // Wrapped once and posted again for each later check, so a check still waiting in the runner's
  // queue does nothing once the destructor has muted it.
  view_health_alarm_cb_ = [this] { ViewHealthAlarm(); };
  muter_.Wrap(&view_health_alarm_cb_);
  // The operations all ask for the one id view_lock_id_, which turns this locker of id sets into a
  // single lock around the view.
  view_locker_ = std::make_shared<thread::IDSetLocker<int64_t>>(
      encapsulated_component_, 10 /* progress_interval_secs */, ManagerClock(env));
  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = encapsulated_component_;
  op_context_->active_op_mutator = active_ops_.FetchMutator();
  op_context_->mem_tracer_component = kComponentName;
  op_context_->op_name_prefix = kComponentName;
  op_context_->clock = ManagerClock(env);
}

// The order matters: muting keeps new closures out, waiting lets a running one leave, and only
// then do the operations go, so none is destroyed while a closure of the manager still uses it.
ViewHealthManager::~ViewHealthManager() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  active_ops_.DestroyOps();
}

bool ViewHealthManager::OnComponent() {
  return encapsulated_component_->IsWorkerThread(thread::ThreadId::Self());
}

void ViewHealthManager::AddToComponent(std::function<void()> fn, int64_t delay_ms) {
  muter_.Wrap(&fn);
  if (delay_ms <= 0) {
    encapsulated_component_->Add(std::move(fn));
  } else {
    // Longer delays are cut to INT32_MAX ms, about 24.8 days, because the plain cast could turn
    // them negative.
    encapsulated_component_->Add(std::move(fn),
                                 static_cast<int>(std::min<int64_t>(delay_ms, INT32_MAX)));
  }
}

void ViewHealthManager::KickoffViewHealthAlarm() {
  if (!OnComponent()) {
    AddToComponent([this] { KickoffViewHealthAlarm(); }, 0);
    return;
  }
  // The flag stays set between checks, since the chain re-arms itself; without this test a second
  // kickoff would start a second chain next to the first.
  if (alarm_active_) {
    LOG(INFO) << "Not scheduling another alarm as one is already active.";
    return;
  }
  alarm_active_ = true;
  ViewHealthAlarm();
}

void ViewHealthManager::ViewHealthAlarm() {
  auto op = std::make_shared<ViewHealthOp>(op_context_, this);
  std::function<void()> done = [this] {
    // The delay counts from the end of the check: with a setting of 500 ms, a check that waits 3 s
    // for its record is followed by the next after 3.5 s. A negative setting means no delay.
    encapsulated_component_->Add(view_health_alarm_cb_,
                                 static_cast<int>(std::clamp<int64_t>(
                                     FLAGS_zentor_process_restart_time_ms, 0, INT32_MAX)));
  };
  muter_.Wrap(&done);
  op->Start(std::move(done));
}

bool ViewHealthManager::IsViewOperational() {
  thread::ScopedSpinLocker locker(&lock_);
  return view_operational_;
}

void ViewHealthManager::SetTargetViewSize(int32_t size) {
  if (!OnComponent()) {
    AddToComponent([this, size] { SetTargetViewSize(size); }, 0);
    return;
  }
  TargetViewSetterOp::CreatePtr(op_context_, this, size)->Start(nullptr);
}

void ViewHealthManager::NotifyClusterConfigChange(
    std::shared_ptr<const configs::ClusterConfigProto> config, bool upgrade_in_progress) {
  if (!OnComponent()) {
    AddToComponent(
        [this, config, upgrade_in_progress] { NotifyClusterConfigChange(config, upgrade_in_progress); },
        0);
    return;
  }
  if (!config) {
    LOG(WARNING) << "Do nothing as cluster config is nil.";
    return;
  }
  if (!upgrade_in_progress && (!local_->SupportsGrpc() || !local_->PaxosSupportsGrpc())) {
    LOG(INFO) << "Updating view to set supports_grpc for paxos ";
    std::make_shared<SupportsGrpcViewSetterOp>(op_context_, this)->Start(nullptr);
  }
  // 2f + 1 members keep a majority with f of them down: a factor of 2 gives 5, where 3 remain.
  // This operation queues on the view lock behind the gRPC one, so it copies the view only after
  // that one has finished.
  TargetViewSetterOp::CreatePtr(op_context_, this,
                                2 * config->metadata_fault_tolerance_factor() + 1)
      ->Start(nullptr);
}

void ViewHealthManager::ReassertView(std::function<void()> done) {
  std::make_shared<ReassertViewOp>(op_context_, this)->Start(std::move(done));
}

// -------------------------------------------------------- the view op base

ViewHealthManager::ViewHealthBaseOp::ViewHealthBaseOp(Context::PtrConst context,
                                                      ViewHealthManager* owner)
    : BaseOp(std::move(context)), owner_(owner) {
  CHECK(runner_.get() == owner_->encapsulated_component_.get())
      << "cr_.get() == owner_->encapsulated_component_.get()";
}

void ViewHealthManager::ViewHealthBaseOp::StartImpl() {
  // Registered before the lock is asked for, and holding the locker itself, so the release does
  // not depend on the manager still being there.
  finish_cbs_.push_back([locker = owner_->view_locker_, id = owner_->view_lock_id_] {
    locker->Release(id);
  });
  std::function<void()> granted = [this] {
    TracePrintf(false, "Acquired lock on acceptor state.");
    owner_->local_->GetAcceptorState(Post(LocalPaxos::StateCb(
        [this](std::shared_ptr<const InstanceRange> range,
               std::shared_ptr<const ViewDescriptor> view, std::shared_ptr<const AcceptorLease>) {
          TracePrintf(false, "Finished reading acceptor state.");
          CHECK(view);
          view_ = std::move(view);
          max_chosen_instance_ = range ? range->max_chosen_instance() : -1;
          StartWork();
        })));
  };
  muter_.Wrap(&granted);
  owner_->view_locker_->Acquire(std::vector<int64_t>{}, std::vector<int64_t>{owner_->view_lock_id_},
                                std::move(granted), false /* execute_or_add */);
}

void ViewHealthManager::ViewHealthBaseOp::SubmitViewRecord(
    std::shared_ptr<const ViewDescriptor> proposed, std::function<void(bool, int64_t)> done) {
  TracePrintf(false, "SubmitViewRecord");
  CHECK(proposed->node_ids_size() >= 1) << "proposed_view->node_ids_size() >= 1";
  // A negative spare id counts as no spare. A real one must not be a member as well: members {1,
  // 2, 4} with spare 4 end the process before the record is sent.
  if (proposed->has_spare_node_id() && proposed->spare_node_id() >= 0) {
    CHECK(!PaxosUtils::BelongsToView(proposed->spare_node_id(), proposed))
        << "Check failed: !PaxosUtils::BelongsToView(proposed_view->spare_node_id(), "
           "proposed_view) ";
  }
  LOG(INFO) << "Submitting a record to change the view to: "
            << PaxosUtils::ViewInfoToStr(*proposed);
  owner_->local_->SubmitViewRecord(std::move(proposed), Post(std::move(done)));
}

void ViewHealthManager::ViewHealthBaseOp::SubmitAndFinish(
    std::shared_ptr<const ViewDescriptor> proposed) {
  // Finishing only on the answer keeps the view lock held while the record is in flight, so the
  // next operation cannot read a view that is about to change.
  SubmitViewRecord(std::move(proposed), [this](bool success, int64_t /* instance */) {
    CHECK(success);
    Finish();
  });
}

// ------------------------------------------------------ changes on request

std::shared_ptr<ViewHealthManager::TargetViewSetterOp>
ViewHealthManager::TargetViewSetterOp::CreatePtr(Context::PtrConst context,
                                                 ViewHealthManager* owner, int32_t size) {
  return std::make_shared<TargetViewSetterOp>(std::move(context), owner, size);
}

ViewHealthManager::TargetViewSetterOp::TargetViewSetterOp(Context::PtrConst context,
                                                          ViewHealthManager* owner, int32_t size)
    : ViewHealthBaseOp(std::move(context), owner), target_view_size_(size) {}

void ViewHealthManager::TargetViewSetterOp::StartWork() {
  TracePrintf(false, "StartWork");
  CHECK(view_);
  // Both early returns go through Finish, which lets go of the view lock; a bare return would
  // leave later operations waiting for it.
  if (target_view_size_ < 1) {
    LOG(WARNING) << "Ignoring request as target_view_size provided: " << target_view_size_
                 << " is invalid";
    Finish();
    return;
  }
  if (target_view_size_ == view_->target_view_size()) {
    LOG(INFO) << "Do nothing. Target view size provided: " << target_view_size_
              << " is equal to current target view size: " << view_->target_view_size();
    Finish();
    return;
  }
  LOG(INFO) << "Changing the current view target size from: " << view_->target_view_size()
            << " to given target size: " << target_view_size_;
  // Members stay as they are: going from target 3 to 5 with {1, 2, 3} submits {1, 2, 3} and target
  // 5, and later health checks move the membership.
  auto proposed = std::make_shared<ViewDescriptor>(*view_);
  proposed->set_target_view_size(target_view_size_);
  LOG(INFO) << "Submitting current view with modified target view size "
            << PaxosUtils::ViewInfoToStr(*proposed);
  SubmitAndFinish(std::move(proposed));
}

ViewHealthManager::SupportsGrpcViewSetterOp::SupportsGrpcViewSetterOp(Context::PtrConst context,
                                                                      ViewHealthManager* owner)
    : ViewHealthBaseOp(std::move(context), owner) {}

void ViewHealthManager::SupportsGrpcViewSetterOp::StartWork() {
  TracePrintf(false, "StartWork");
  CHECK(view_);
  LOG(INFO) << "Changing the current view supports_grpc from: " << view_->supports_grpc()
            << " to true  and paxos_supports_grpc : " << view_->paxos_supports_grpc()
            << " to true";
  auto proposed = std::make_shared<ViewDescriptor>(*view_);
  proposed->set_supports_grpc(true);
  proposed->set_paxos_supports_grpc(true);
  LOG(INFO) << "Submitting current view with supports_grpc = true and "
            << "paxos_supports_grpc = true " << PaxosUtils::ViewInfoToStr(*proposed);
  SubmitAndFinish(std::move(proposed));
}

ViewHealthManager::ReassertViewOp::ReassertViewOp(Context::PtrConst context,
                                                  ViewHealthManager* owner)
    : ViewHealthBaseOp(std::move(context), owner) {}

void ViewHealthManager::ReassertViewOp::StartWork() {
  TracePrintf(false, "StartWork");
  CHECK(view_);
  LOG(INFO) << "Re-asserting view " << PaxosUtils::ViewInfoToStr(*view_);
  // There is no early return for an unchanged view, since the fresh record is what the caller
  // waits for.
  SubmitAndFinish(view_);
}

}  // namespace tarvex::zentor::server_paxos
