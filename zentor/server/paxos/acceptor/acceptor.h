// The acceptor half of multi-instance Paxos: keeps the promise, the accepted
// and chosen values durably, leases itself to the proposer whose Accept it
// stored last, and serves the peer calls of PaxosRpcService through one
// operation per call.
//
// Threads: the constructor blocks its caller until the durable state is
// restored, so it must not run on the event driver's only worker. After
// that, the Serve*Request entry points, GetAcceptorState, ScheduleCatchup,
// AcceptCatchupData, ReadChosenRecord, NotifyMastershipAcquisition and the
// read-only accessors may be called from any thread; everything else runs on
// ed_component_ under the acceptor-state lock (one id of
// instance_state_locker_), which orders whole requests across their
// asynchronous steps.
//
// Callbacks on destruction: the destructor mutes muter_ (callbacks handed
// out and not yet run are dropped) and destroys the operations still
// running; their RPCs are never completed and their done callbacks never
// run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/id_set_locker.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/trigger.h"
#include "util/storage/durable_sharded_hash_map.h"
#include "zentor/server/paxos/acceptor/acceptor.pb.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

DECLARE_bool(zentor_test_disable_supports_grpc_at_cluster_create);

namespace google::protobuf {
class Closure;
}

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor {
 public:
  using Ptr = std::shared_ptr<Acceptor>;
  using PtrConst = std::shared_ptr<const Acceptor>;

  // One held instance: created once, never changed, shared between the
  // accepted-values map, the operations and the catch-up path.
  struct InstanceState {
    using Ptr = std::shared_ptr<InstanceState>;
    using PtrConst = std::shared_ptr<const InstanceState>;

    InstanceStateHeader header;
    // The value in the Paxos value layout; every record made here has one.
    ZeroCopyBuffer::PtrConst serialized_paxos_value;

    // 4-byte big-endian header length, the header, the value bytes.
    static ZeroCopyBuffer::Ptr Serializer(const PtrConst& value_state);
    // For records this node wrote: a malformed one ends the process.
    static PtrConst DeSerializer(const ZeroCopyBuffer::PtrConst& record);
    // For records from a peer: null, with the reason in *error, when the
    // bytes do not form a record.
    static PtrConst TryDeSerializer(const ZeroCopyBuffer::PtrConst& record, std::string* error);
  };

  // The promise: its one-entry durable map (key 0) and the value in memory.
  struct PromisedProposal {
    std::shared_ptr<storage::DurableShardedHashMap<int64_t, std::shared_ptr<const ProposalId>>>
        durable_map;
    std::shared_ptr<const ProposalId> cached;
  };

  // The node holding this acceptor's lease and when the lease ends, on the
  // clock of the acceptor's operation context. Memory only.
  struct LeaseState {
    using PtrConst = std::shared_ptr<const LeaseState>;
    int64_t node_id = -1;
    std::chrono::steady_clock::time_point expiry;
    // The expiry in microseconds of the acceptor's clock.
    int64_t expiry_usecs() const {
      return std::chrono::duration_cast<std::chrono::microseconds>(expiry.time_since_epoch())
          .count();
    }
  };

  // The latest checkpoint whose finalize record is held.
  struct CheckpointInfo {
    using PtrConst = std::shared_ptr<const CheckpointInfo>;
    CheckpointInfo(int64_t start, int64_t finalize);
    const int64_t start;
    const int64_t finalize;
  };

  using AcceptedValuesMap = storage::DurableShardedHashMap<int64_t, InstanceState::PtrConst>;
  using GetAcceptorStateCb =
      std::function<void(std::shared_ptr<const InstanceRange>, std::shared_ptr<const ViewDescriptor>,
                         LeaseState::PtrConst)>;
  using ReadChosenRecordCb =
      std::function<void(std::shared_ptr<const PaxosControllerInterface::PaxosValue>)>;

  // Defined in their own files beside this one.
  class InstanceInfoCache;
  class GarbageCollector;
  class CatchupPuller;
  class RpcHandlerBaseOp;
  class ServePrepareOp;
  class ServeAcceptOp;
  class ServeMarkChosenOp;
  class ServePullChosenInstanceOp;
  class ServeGarbageCollectOp;
  class ReadChosenRecordOp;

  // Opens (or creates) the two durable maps under acceptor_dir, restores the
  // promise (writing the default (0, node id) on first start), writes the
  // founding view record when form_cluster is set on an empty acceptor, and
  // replays the held instances. Returns once all of it is durable. `clock`
  // (monotonic microseconds) times the lease and is the clock of every
  // operation; null means the steady clock (thread::MonotonicUsecs).
  Acceptor(std::shared_ptr<const ComponentContext> context, const std::string& acceptor_dir,
           bool form_cluster, std::function<int64_t()> clock = nullptr);
  ~Acceptor();

  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  // Peer calls, handed over by the Paxos service once screened. Each starts
  // one operation and returns; `done` runs once the reply is ready.
  void ServePrepareRequest(net::ProtoRpc* protorpc, const PrepareArg* arg, PrepareResult* result,
                           google::protobuf::Closure* done);
  void ServeAcceptRequest(net::ProtoRpc* protorpc, const AcceptArg* arg, AcceptResult* result,
                          google::protobuf::Closure* done);
  void ServeMarkChosenRequest(net::ProtoRpc* protorpc, const MarkChosenArg* arg,
                              MarkChosenResult* result, google::protobuf::Closure* done);
  void ServePullChosenInstanceRequest(net::ProtoRpc* protorpc, const PullChosenInstanceArg* arg,
                                      PullChosenInstanceResult* result,
                                      google::protobuf::Closure* done);
  void ServeGarbageCollectRequest(net::ProtoRpc* protorpc, const GarbageCollectArg* arg,
                                  GarbageCollectResult* result, google::protobuf::Closure* done);

  // A snapshot (instance range, latest view or null, lease or null) taken
  // under the shared state lock; cb runs on ed_component_.
  void GetAcceptorState(GetAcceptorStateCb cb);
  // The value chosen at `instance`, or null; cb runs on ed_component_.
  void ReadChosenRecord(int64_t instance, ReadChosenRecordCb cb);
  // Asks the catch-up puller to pull from `source_node_id`. A range that
  // does not hold max_chosen_instance_in_source is a peer's fault: logged
  // and dropped; a negative maximum (nothing chosen there) is dropped too.
  // After NotifyMastershipAcquisition this is fatal.
  void ScheduleCatchup(int64_t source_node_id,
                       std::shared_ptr<const InstanceRange> source_instance_range,
                       int64_t max_chosen_instance_in_source);
  // Stores one pulled chosen record when it is the next instance; cb(true)
  // once it is durable, cb(false) when it is not the next one.
  void AcceptCatchupData(int64_t instance, InstanceState::PtrConst instance_state,
                         std::function<void(bool)> cb);

  // Opens the accepted-values map of an acceptor directory as the acceptor
  // does (replaying its log); for readers of a stopped acceptor's state,
  // such as checkers after a test run. The directory must not be open.
  static std::shared_ptr<AcceptedValuesMap> OpenAcceptedValuesMap(
      const ComponentContext& context, const std::string& acceptor_dir,
      std::shared_ptr<storage::WriteAheadLog::RecordStore>* store = nullptr);

  // This node became master: catch-up stays disabled from now on, and an
  // Accept from another node once this node's own lease ran out ends the
  // process (the master lost mastership). Before that, a lease this node
  // holds in its own acceptor is only a bid's, and passes to the sender.
  void NotifyMastershipAcquisition();
  // Text of the latest chosen view, read without the state lock.
  std::string GetLatestViewUnsafe() const;

  int64_t node_id() const { return node_id_; }
  int64_t cluster_id() const { return cluster_id_; }
  bool supports_grpc() const { return supports_grpc_.load(); }
  bool paxos_supports_grpc() const { return paxos_supports_grpc_.load(); }
  const std::shared_ptr<thread::ClosureRunner>& ed_component() const { return ed_component_; }
  const std::shared_ptr<const ComponentContext>& context() const { return context_; }

 private:
  // Start-up steps.
  void InitializePromisedProposalDuringInit(bool found, std::shared_ptr<const ProposalId> proposal,
                                            thread::Trigger* trigger);
  InstanceState::PtrConst CreateViewRecordForClusterInit();
  // (unchosen, max chosen, min chosen), -1 for none.
  std::tuple<int64_t, int64_t, int64_t> GetInstanceRangeDuringInit();
  void ProcessRecoveredInstancesDuringInit();

  // Request checks; each holds the state lock's caller to account. True:
  // the request may proceed; false: the refusal is set on the response.
  bool CheckInstanceConstraintForPrepareAndAccept(int64_t sender_node_id, int64_t instance,
                                                  InstanceRange proposer_instance_range,
                                                  AcceptorState* acceptor_state,
                                                  net::ProtoRpc* protorpc);
  bool CheckIfPreemptedAndSetAppError(ProposalId proposal, AcceptorState* acceptor_state,
                                      net::ProtoRpc* protorpc);
  bool CheckViewMembershipAndSetAppError(int64_t sender_node_id, AcceptorState* acceptor_state,
                                         net::ProtoRpc* protorpc);
  bool CheckLeaseAndSetAppError(int64_t sender_node_id, AcceptorState* acceptor_state,
                                net::ProtoRpc* protorpc);

  // State access and changes, on ed_component_ under the state lock.
  void FillAcceptorStateProto(AcceptorState* acceptor_state) const;
  void GiveLease(int64_t node_id);
  void ReturnAcceptorState(const GetAcceptorStateCb& cb);
  void MaybeUpdatePromisedProposal(const ProposalId& proposal, std::function<void()> done);
  void MaybeUpdatePromisedProposalAndReadInstance(
      const ProposalId& proposal, int64_t instance,
      std::function<void(bool, InstanceState::PtrConst)> done);
  void AcceptValue(const ProposalId& proposal, int64_t instance, ZeroCopyBuffer::PtrConst value,
                   std::function<void()> done);
  void UpdateInstanceWithChosenValue(const ProposalId& proposal, int64_t instance,
                                     ZeroCopyBuffer::PtrConst value, std::function<void()> done);
  void ProcessChosenInstance(int64_t instance, const InstanceState::PtrConst& value_state,
                             bool recovering);
  void DeleteMinInstances(int64_t instance_limit, std::function<void(bool)> done);
  void LockAcquiredForAcceptingCatchupData(int64_t instance,
                                           const InstanceState::PtrConst& instance_state,
                                           const std::function<void(bool)>& done);

  // The lease clock: the operation context's monotonic clock.
  std::chrono::steady_clock::time_point Now() const;
  // The cache's max chosen instance, -1 without a cache.
  int64_t MaxChosenInstance() const;
  std::shared_ptr<CatchupPuller> FetchCatchupPuller() const;
  // Starts an operation the acceptor owns while it runs.
  void StartOp(const std::shared_ptr<misc::BaseOp>& op);
  // Makes *cb do nothing once the acceptor is muted, and post itself to
  // ed_component_ (never inline) when called from any thread.
  template <typename... Args>
  void WrapForRunner(std::function<void(Args...)>* cb) const {
    muter_.Wrap(cb);
    ed_component_->Wrap(cb, thread::WrapOptions{false, false, true});
  }
  // A value from a peer that this node will store and later parse as its
  // own: small enough for a record of the accepted-values log, in the Paxos
  // value layout, with the parts the cache reads of a chosen value.
  bool CheckPeerValue(const ZeroCopyBuffer::PtrConst& value, std::string* reason) const;
  // Replaces instance_info_cache_ (readers on other threads take
  // cache_ptr_lock_ shared).
  void SetInstanceInfoCache(std::shared_ptr<InstanceInfoCache> cache);

  std::shared_ptr<const ComponentContext> context_;
  int64_t node_id_ = -1;
  int64_t cluster_id_ = -1;
  std::shared_ptr<thread::ClosureRunner> ed_component_;
  std::shared_ptr<GarbageCollector> garbage_collector_;
  std::shared_ptr<CatchupPuller> catchup_puller_;
  const int32_t state_lock_id_ = 0;
  std::shared_ptr<thread::IDSetLocker<int>> instance_state_locker_;
  misc::BaseOp::ActiveOpSet active_ops_;
  std::shared_ptr<const misc::BaseOp::Context> op_context_;
  thread::CallbackMuter muter_;
  PromisedProposal promised_proposal_;
  std::shared_ptr<AcceptedValuesMap> accepted_values_;
  // The accepted-values map's record store, for its record size limit.
  std::shared_ptr<storage::WriteAheadLog::RecordStore> accepted_values_store_;
  std::shared_ptr<InstanceInfoCache> instance_info_cache_;
  LeaseState::PtrConst lease_state_;
  std::atomic<bool> mastership_acquired_{false};
  std::atomic<bool> supports_grpc_{false};
  std::atomic<bool> paxos_supports_grpc_{false};
  // Guards catchup_puller_ between ScheduleCatchup (any thread) and
  // NotifyMastershipAcquisition.
  mutable thread::SpinLock catchup_puller_lock_;
  mutable thread::SpinLock cache_ptr_lock_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
