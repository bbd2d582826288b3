/*
 * Drives mastership as a chain of callbacks on one runner, in which each step either arms a timer
 * for the next or waits for an answer that does. The bidding chain reads the acceptor's state,
 * submits a bid and starts over on any obstacle. A won bid ends that chain and starts the renewal
 * chain, which alternates between measuring how long the log has been idle and submitting a
 * renewal. Beside them a periodic alarm looks through the ids of outstanding requests, so each
 * answer has to release the id its request allocated.
 */
#include "zentor/server/paxos/lease_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "configs/node_config.pb.h"
#include "open_util/base/random.h"
#include "open_util/base/string_util.h"
#include "open_util/misc/trace_dump.h"
#include "open_util/net/ip6_address.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/view_health_manager.h"

DECLARE_string(log_dir);

namespace tarvex::zentor::server_paxos {

int64_t LeaseManager::RestartTimeMs() { return FLAGS_zentor_process_restart_time_ms; }
int64_t LeaseManager::NetworkRttMs() { return FLAGS_zentor_network_rtt_ms; }
// With R = 2000 and P = 5000 this is 2 * 7000 / 1000 = 14 s. The division drops part seconds, and
// the floor of 1000 ms keeps the result from becoming 0.
int32_t LeaseManager::AcceptorHangTimeoutSecs() {
  return static_cast<int32_t>(std::max<int64_t>(1000, 2 * (NetworkRttMs() + RestartTimeMs())) /
                              1000);
}
// Equals the check period in whole seconds, 3 * 7000 / 1000 = 21, so a bid submitted shortly after
// start is too young at the first alarm and is caught at the second, 42 s in.
int32_t LeaseManager::ProposerHangTimeoutSecs() {
  return static_cast<int32_t>(HangCheckPeriodMs() / 1000);
}
int64_t LeaseManager::HangCheckPeriodMs() {
  return std::max<int64_t>(1000, 3 * (NetworkRttMs() + RestartTimeMs()));
}
// Has to fit between the renewal and the end of the lease. With R = 2000 and P = 5000, a record
// accepted at 0 is leased until 7000; the renewal goes out at 5000 and its deadline is 6000.
int64_t LeaseManager::RenewalDeadlineMs() { return std::max<int64_t>(1, NetworkRttMs() / 2); }

// node_id_ is read through the member because the parameter has been moved from by then; this
// relies on component_context_ being declared before node_id_.
LeaseManager::LeaseManager(ComponentContext::PtrConst component_context, ManagerEnv env)
    : component_context_(std::move(component_context)),
      local_(env.local),
      clock_(ManagerClock(env)),
      node_id_(component_context_->params_getter()->node_id) {
  CHECK(local_);
  encapsulated_component_ = MakeManagerRunner(*component_context_, env);
  if (env.runner) {
    kickoff_runner_ = env.runner;
  } else {
    kickoff_runner_ = component_context_->ed_getter();
  }
  // The member callbacks are wrapped in place once, so every later re-arm also goes through
  // muter_.
  try_become_master_cb_ = [this] { TryBecomeMaster(); };
  muter_.Wrap(&try_become_master_cb_);
  maybe_submit_lease_renewal_record_cb_ = [this] { MaybeSubmitLeaseRenewalRecord(); };
  muter_.Wrap(&maybe_submit_lease_renewal_record_cb_);
  acceptor_op_id_issuer_ =
      std::make_shared<OperationIdIssuer>(clock_, [] { return AcceptorHangTimeoutSecs(); });
  proposer_op_id_issuer_ =
      std::make_shared<OperationIdIssuer>(clock_, [] { return ProposerHangTimeoutSecs(); });
  hang_check_alarm_cb_ = [this] { HangCheckAlarm(); };
  muter_.Wrap(&hang_check_alarm_cb_);

  // The timers start last: the first bid may run before the constructor returns, and it uses the
  // issuers and callbacks set above.
  AddAfter(hang_check_alarm_cb_, HangCheckPeriodMs());
  encapsulated_component_->ExecuteOrAdd(try_become_master_cb_);
}

LeaseManager::~LeaseManager() {
  // Muting has to precede the wait, as a callback still running may arm another one that would
  // then use a destroyed object.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

template <typename... Args>
std::function<void(Args...)> LeaseManager::Post(std::function<void(Args...)> cb) {
  // The muter is the inner layer, so it takes effect when the call runs on the runner, not when
  // the answer arrives.
  muter_.Wrap(&cb);
  encapsulated_component_->Wrap(&cb, thread::WrapOptions{.mute_with_runner = true});
  return cb;
}

void LeaseManager::AddAfter(const std::function<void()>& cb, int64_t delay_ms) {
  // A negative delay becomes 0 and one too large for an int is cut to INT32_MAX. The callback must
  // already be wrapped by muter_, since nothing here does it.
  encapsulated_component_->Add(cb, static_cast<int>(std::clamp<int64_t>(delay_ms, 0, INT32_MAX)));
}

void LeaseManager::TryBecomeMaster() {
  const int64_t op_id = acceptor_op_id_issuer_->Allocate();
  local_->GetAcceptorState(Post(LocalPaxos::StateCb(
      [this, op_id](std::shared_ptr<const InstanceRange> range,
                    std::shared_ptr<const ViewDescriptor> view,
                    std::shared_ptr<const AcceptorLease> lease) {
        AcceptorStateResultCb(std::move(range), std::move(view), std::move(lease), op_id);
      })));
}

void LeaseManager::AcceptorStateResultCb(std::shared_ptr<const InstanceRange> /* range */,
                                         std::shared_ptr<const ViewDescriptor> view,
                                         std::shared_ptr<const AcceptorLease> lease,
                                         int64_t op_id) {
  // Released before any early return; otherwise an answered request would later count as hung.
  // Each return below also re-arms the bid, or this node would stop trying.
  acceptor_op_id_issuer_->Release(op_id);
  if (!view) {
    VLOG(1) << "Node does not have any view record.";
    AddAfter(try_become_master_cb_, RestartTimeMs());
    return;
  }
  if (!PaxosUtils::BelongsToView(node_id_, view)) {
    VLOG(1) << "Node " << node_id_ << " does not belong to the view "
            << PaxosUtils::ViewInfoToStr(*view);
    AddAfter(try_become_master_cb_, RestartTimeMs());
    return;
  }
  const int64_t now_usecs = clock_();
  // The expiry instant itself still counts as leased, and a lease held by this very node blocks
  // the bid too. Whole milliseconds are rounded down: 3000.9 ms left waits 3000, then finds 0.9
  // left, which the minimum turns into 1 ms instead of an immediate retry.
  if (lease && now_usecs <= lease->expiry_usecs) {
    const int64_t rest_ms = (lease->expiry_usecs - now_usecs) / 1000;
    VLOG(1) << "Skipping become master because node " << node_id_ << " already gave lease to node "
            << lease->holder_node_id << "for another " << rest_ms << " msecs.";
    AddAfter(try_become_master_cb_, std::max<int64_t>(1, rest_ms));
    return;
  }
  const int64_t proposer_op_id = proposer_op_id_issuer_->Allocate();
  VLOG(1) << "Node " << node_id_ << " submitting BecomeMaster record.";
  local_->SubmitBecomeMasterRecord(
      Post(LocalPaxos::ChosenCb([this, proposer_op_id](bool success, int64_t instance) {
        BecomeMasterDoneCb(success, instance, proposer_op_id);
      })));
}

void LeaseManager::BecomeMasterDoneCb(bool success, int64_t /* instance */, int64_t op_id) {
  proposer_op_id_issuer_->Release(op_id);
  if (!success) {
    // A random delay below P keeps rival candidates from retrying in step. The retry reads the
    // acceptor's state afresh, because another node may have won and been granted a lease
    // meanwhile.
    ACMRandom random(ACMRandom::HostnamePidTimeSeed());
    const int32_t delay_ms = random.Uniform(
        static_cast<int32_t>(std::clamp<int64_t>(RestartTimeMs(), 0, INT32_MAX - 1)));
    VLOG(1) << "Node " << node_id_ << "'s attempt to become master failed. " << "Retrying after "
            << delay_ms << " ms.";
    AddAfter(try_become_master_cb_, delay_ms);
    return;
  }
  local_->NotifyMastershipAcquisition();
  if (std::shared_ptr<ViewHealthManager> vhm = component_context_->view_health_manager_getter
                                                   ? component_context_->view_health_manager_getter()
                                                   : nullptr) {
    // Holds a raw pointer, so the view health manager must outlive this object, whose destructor
    // mutes a kick-off still pending.
    std::function<void()> kickoff = [manager = vhm.get()] { manager->KickoffViewHealthAlarm(); };
    muter_.Wrap(&kickoff);
    kickoff_runner_->Add(std::move(kickoff), kViewHealthKickoffDelayMs);
  }
  LOG(INFO) << "Node " << node_id_ << " acquired mastership.";
  encapsulated_component_->ExecuteOrAdd(maybe_submit_lease_renewal_record_cb_);
  const std::shared_ptr<const PaxosControllerParams> params = component_context_->params_getter();
  if (params->mastership_acquired_cb) params->mastership_acquired_cb();
}

void LeaseManager::MaybeSubmitLeaseRenewalRecord() {
  local_->GetLastChosenTimeMs(Post(std::function<void(int64_t)>(
      [this](int64_t last_chosen_ms) { GetProposerLastChosenTimeDoneCb(last_chosen_ms); })));
}

void LeaseManager::GetProposerLastChosenTimeDoneCb(int64_t last_chosen_ms) {
  const int64_t now_ms = NowMs();
  // For example, last chosen at 12000 with P = 5000 and now = 14000 gives a wait of 3000 ms. The
  // time is then queried again, since more may have been chosen by then; at exactly P of idleness
  // the renewal goes out.
  if (last_chosen_ms + RestartTimeMs() > now_ms) {
    AddAfter(maybe_submit_lease_renewal_record_cb_, last_chosen_ms + RestartTimeMs() - now_ms);
    return;
  }
  const int64_t op_id = proposer_op_id_issuer_->Allocate();
  // At most one renewal is outstanding, because only its answer arms the next pass. The deadline
  // is armed before the submission, so time spent submitting counts against it.
  renewal_op_id_ = op_id;
  std::function<void()> deadline = [this, op_id] { RenewalDeadline(op_id); };
  muter_.Wrap(&deadline);
  AddAfter(deadline, RenewalDeadlineMs());
  local_->SubmitLeaseRenewalRecord(
      Post(LocalPaxos::ChosenCb([this, op_id](bool success, int64_t instance) {
        LeaseRenewalDoneCb(success, instance, op_id);
      })));
}

void LeaseManager::LeaseRenewalDoneCb(bool success, int64_t /* instance */, int64_t op_id) {
  proposer_op_id_issuer_->Release(op_id);
  // Disarms the pending deadline, which is not cancelled and will find a different id when it
  // fires.
  if (renewal_op_id_ == op_id) renewal_op_id_ = -1;
  CHECK(success);
  AddAfter(maybe_submit_lease_renewal_record_cb_, RestartTimeMs());
}

void LeaseManager::RenewalDeadline(int64_t op_id) {
  if (renewal_op_id_ != op_id) return;
  LOG(FATAL) << "Lease renewal of node " << node_id_ << " was not chosen within "
             << RenewalDeadlineMs() << " ms; the acceptors' leases to this master run out.";
}

void LeaseManager::HangCheckAlarm() {
  const int64_t acceptor_hung = acceptor_op_id_issuer_->HungOperationId();
  // Id 0 is a valid operation, so only a negative value means that nothing hangs. Without a log
  // directory there is nowhere to write traces, and the process ends at once.
  if (acceptor_hung >= 0) {
    if (FLAGS_log_dir.empty()) LOG(FATAL) << "Hang detected in the acceptor of node " << node_id_;
    LogTracesAndCrash(acceptor_hung, true);
  }
  const int64_t proposer_hung = proposer_op_id_issuer_->HungOperationId();
  if (proposer_hung >= 0) {
    if (FLAGS_log_dir.empty()) LOG(FATAL) << "Hang detected in the proposer of node " << node_id_;
    LogTracesAndCrash(proposer_hung, false);
  }
  AddAfter(hang_check_alarm_cb_, HangCheckPeriodMs());
}

void LeaseManager::LogTracesAndCrash(int64_t op_id, bool is_acceptor) {
  // Captures plain values and not this; it is handed over as the last step, to run after the
  // traces are dealt with.
  std::function<void()> crash = [op_id, is_acceptor] {
    LOG(FATAL) << "An op appears to be hung in the lease manager "
               << (is_acceptor ? "acceptor" : "proposer") << ". Hung op id: " << op_id
               << " hang timeout (sec) "
               << (is_acceptor ? AcceptorHangTimeoutSecs() : ProposerHangTimeoutSecs());
  };
  muter_.Wrap(&crash);
  // The event driver is needed here even if env.runner was given, in which case the constructor
  // never asked for it.
  std::shared_ptr<thread::EventDriver> ed = component_context_->ed_getter();
  CHECK(ed);
  const int port = configs::NodeConfigProto::default_instance().zentor_port();
  misc::SaveTracesThenCrash(std::move(ed), static_cast<uint16_t>(port), FLAGS_log_dir, std::move(crash),
                            kTraceFetchTimeoutMs);
}

}  // namespace tarvex::zentor::server_paxos
