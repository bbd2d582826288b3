// Makes this node the master of the Paxos group and keeps it master. A node
// becomes master when its kBecomeMaster record is chosen, and stays master
// by having a kLeaseRenewal record chosen whenever nothing at all has been
// chosen for zentor_process_restart_time_ms (P); the acceptors grant the
// leases themselves, for zentor_network_rtt_ms (R) + P after they accept.
// On winning it starts the view health checks and tells the server core.
// Mastership is fail-stop: a renewal that is not chosen, or not chosen
// within R / 2 of its submission, ends the process, so a cut-off master is
// gone before the acceptors' leases to it run out when its timers run on
// time. Nothing rests on that: a master whose process stood still past
// its leases outlives the next master's win, but the acceptors that
// promised the newer master refuse its values, so it has nothing more
// chosen, and its first refusal ends it.
//
// It also watches its own requests to the local acceptor and proposer: one
// outstanding for longer than its hang time-out has its process's traces
// written to the log directory, and the process ends.
//
// Threads: all work runs on its own single-threaded runner; answers of the
// acceptor and the proposer are posted there. Every time comes from the
// env's clock (monotonic). The destructor mutes every callback it handed
// out and waits for those running; none runs after it returns. Built last
// and released first by the controller; it has no getter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "open_util/base/operation_id_issuer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/server/paxos/local_paxos.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::zentor::server_paxos {

class LeaseManager {
 public:
  // The context must hold the parameters and, unless env.runner is set, the
  // event driver; the view health manager is reached through it when the
  // node wins.
  LeaseManager(ComponentContext::PtrConst component_context, ManagerEnv env);
  ~LeaseManager();
  LeaseManager(const LeaseManager&) = delete;
  LeaseManager& operator=(const LeaseManager&) = delete;

  // Durations, read from the settings at each use (milliseconds unless
  // named otherwise).
  static int64_t RestartTimeMs();
  static int64_t NetworkRttMs();
  static int32_t AcceptorHangTimeoutSecs();
  static int32_t ProposerHangTimeoutSecs();
  static int64_t HangCheckPeriodMs();
  static int64_t RenewalDeadlineMs();
  static constexpr int kViewHealthKickoffDelayMs = 200;
  static constexpr int kTraceFetchTimeoutMs = 10000;

 private:
  void TryBecomeMaster();
  void AcceptorStateResultCb(std::shared_ptr<const InstanceRange> range,
                             std::shared_ptr<const ViewDescriptor> view,
                             std::shared_ptr<const AcceptorLease> lease, int64_t op_id);
  void BecomeMasterDoneCb(bool success, int64_t instance, int64_t op_id);
  void MaybeSubmitLeaseRenewalRecord();
  void GetProposerLastChosenTimeDoneCb(int64_t last_chosen_ms);
  void LeaseRenewalDoneCb(bool success, int64_t instance, int64_t op_id);
  void RenewalDeadline(int64_t op_id);
  void HangCheckAlarm();
  void LogTracesAndCrash(int64_t op_id, bool is_acceptor);

  // Wraps cb with muter_, then posts its calls to the runner.
  template <typename... Args>
  std::function<void(Args...)> Post(std::function<void(Args...)> cb);
  void AddAfter(const std::function<void()>& cb, int64_t delay_ms);
  int64_t NowMs() const { return clock_() / 1000; }

  const ComponentContext::PtrConst component_context_;
  const LocalPaxos::Ptr local_;
  const std::function<int64_t()> clock_;
  const int64_t node_id_;
  std::shared_ptr<thread::ClosureRunner> encapsulated_component_;
  // Where the view health kick-off goes: the event driver (or the env's
  // runner in tests).
  std::shared_ptr<thread::ClosureRunner> kickoff_runner_;
  thread::CallbackMuter muter_;
  std::function<void()> try_become_master_cb_;
  std::function<void()> maybe_submit_lease_renewal_record_cb_;
  std::shared_ptr<OperationIdIssuer> acceptor_op_id_issuer_;
  std::shared_ptr<OperationIdIssuer> proposer_op_id_issuer_;
  std::function<void()> hang_check_alarm_cb_;
  // The op id of the lease renewal waiting for its answer; -1 for none.
  int64_t renewal_op_id_ = -1;
};

}  // namespace tarvex::zentor::server_paxos
