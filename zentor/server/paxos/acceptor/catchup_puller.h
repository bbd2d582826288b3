// Brings a lagging acceptor up to date: pulls the chosen instances it lacks
// from a peer acceptor (the source) with PullChosenInstance and stores them
// through Acceptor::AcceptCatchupData one at a time, in instance order, so
// that no gap opens below the chosen range. One CatchupOp runs at a time;
// each reads the acceptor's range, pulls one batch and writes it, and after
// a fully written batch the next op starts, until the acceptor has reached
// the source's maximum chosen instance.
//
// It also keeps the highest instance any accepted catch-up request said was
// chosen somewhere (the maximum discovered chosen instance), durably in
// max_discovered_instance_filepath_, exported as "max_discovered_instance"
// under "zentor_acceptor_<node id>"; the acceptor refuses proposals at or
// below it.
//
// A reply that breaks the protocol (lists that do not match, instances not
// consecutive or not starting where asked, sizes that do not add up to the
// payload, a record that does not parse, is not chosen, names another
// instance or holds a value this node could not store) is that source's
// failure: logged, recorded with the RPC result interceptor and counted
// ("malformed_pull_replies"); nothing of it is stored. No failure is
// retried by timer: a later ScheduleCatchup resumes.
//
// Threads: ScheduleCatchup may be called from any thread (it re-posts
// itself to cr_); everything else runs on cr_, the acceptor's
// single-threaded runner. The exported variable is filled on cr_ too.
//
// Callbacks on destruction: the destructor mutes the puller's callbacks,
// waits for those running, unregisters the variable and destroys the
// running op, whose resolve, RPC and store callbacks are then dropped.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/server/paxos/acceptor/acceptor.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::CatchupPuller {
 public:
  class CatchupOp;
  using EndpointMap = std::unordered_map<int64_t, std::shared_ptr<const net::TcpEndpoint>>;

  CatchupPuller(std::shared_ptr<thread::ClosureRunner> cr, Acceptor* acceptor,
                GarbageCollector* garbage_collector, std::string max_discovered_instance_filepath);
  ~CatchupPuller();

  CatchupPuller(const CatchupPuller&) = delete;
  CatchupPuller& operator=(const CatchupPuller&) = delete;

  // Catch up from `source_node_id`, whose range is `source_catchup_range`
  // (its max chosen instance is the target). Dropped, with a log line, when
  // the target is below the discovered maximum or below the target already
  // being pulled.
  void ScheduleCatchup(int64_t source_node_id,
                       std::shared_ptr<const InstanceRange> source_catchup_range,
                       int64_t max_chosen_instance_in_source);
  // Starts an op unless one runs; on cr_.
  void MaybeScheduleCatchupOp();
  // -1 without a record; on cr_.
  int64_t MaxDiscoveredChosenInstance() const;
  void VarzExporter(const misc::VarExporter::Ptr& exporter) const;

 private:
  std::shared_ptr<ComponentContext::StubCache> FetchStubCache();
  void RecordMalformedReply(int64_t source_node_id, const std::string& why);

  Acceptor* const acceptor_;
  GarbageCollector* const garbage_collector_;
  const std::shared_ptr<thread::ClosureRunner> cr_;
  int64_t catchup_source_node_id_ = -1;
  std::shared_ptr<const InstanceRange> catchup_instance_range_;
  std::shared_ptr<ComponentContext::StubCache> stub_cache_;
  std::shared_ptr<CatchupOp> catchup_op_;
  std::shared_ptr<MaxDiscoveredInstance> max_discovered_chosen_instance_;
  const std::string max_discovered_instance_filepath_;
  int64_t varz_registration_id_ = -1;
  int64_t malformed_pull_replies_ = 0;
  misc::BaseOp::ActiveOpSet active_op_set_;
  thread::CallbackMuter muter_;
};

class Acceptor::CatchupPuller::CatchupOp : public misc::BaseOp {
 public:
  CatchupOp(Context::PtrConst context, CatchupPuller* owner, int64_t source_node_id,
            std::shared_ptr<const InstanceRange> source_range);
  ~CatchupOp() override;

 private:
  void StartImpl() override;
  void AcceptorStateResultCb(std::shared_ptr<const InstanceRange> our_instance_range);
  void ResolveSource();
  void SendPullRpc(std::shared_ptr<const EndpointMap> endpoints);
  void PullRpcResultCb(PaxosErrorProto::Type error, std::shared_ptr<std::string> detail,
                       std::shared_ptr<PullChosenInstanceResult> result,
                       std::shared_ptr<const ZeroCopyBuffer> result_data);
  // True when the reply is one this node may store; else *why says how it
  // breaks the protocol. Fills result_instance_data_.
  bool SliceReply(const PullChosenInstanceResult& result, const ZeroCopyBuffer::PtrConst& data,
                  std::string* why);
  void UpdateAcceptorWithNextValue();
  void AcceptorUpdateDoneCb(int64_t instance, bool accepted);
  void PostFinishTasks();
  // *cb, dropped once this op is gone, posted to cr_ when called.
  template <typename... Args>
  void WrapForOp(std::function<void(Args...)>* cb) {
    muter_.Wrap(cb);
    runner_->Wrap(cb, thread::WrapOptions{false, false, true});
  }

  CatchupPuller* const owner_;
  const int64_t our_node_id_;
  const int64_t our_cluster_id_;
  const int64_t source_node_id_;
  const std::shared_ptr<const InstanceRange> source_range_;
  int64_t catchup_rpc_min_instance_ = -1;
  // Pulled records not yet stored, lowest instance first.
  std::list<std::pair<int64_t, InstanceState::PtrConst>> result_instance_data_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
