/*
 * Brings an acceptor that has fallen behind up to date by pulling chosen instances from a peer. A
 * request names a source and its range; the puller drops stale ones, writes the highest discovered
 * instance to disk and runs at most one operation at a time. That operation reads the acceptor's
 * own range, resolves the source, sends one pull RPC, checks the whole reply and then stores the
 * records one by one. The shared state has no lock: it belongs to the worker thread of the
 * acceptor's closure runner. When an operation ends, a new one starts if the target changed or the
 * whole reply was stored.
 */
#include "zentor/server/paxos/acceptor/catchup_puller.h"

#include <glog/logging.h>

#include <vector>

#include "open_util/base/string_util.h"
#include "open_util/net/stub_cache.h"
#include "util/storage/proto_file_util.h"
#include "zentor/server/paxos/acceptor/garbage_collector.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::acceptor {

// ---- CatchupPuller ----

Acceptor::CatchupPuller::CatchupPuller(std::shared_ptr<thread::ClosureRunner> cr,
                                       Acceptor* acceptor, GarbageCollector* garbage_collector,
                                       std::string max_discovered_instance_filepath)
    : acceptor_(acceptor),
      garbage_collector_(garbage_collector),
      cr_(std::move(cr)),
      max_discovered_instance_filepath_(std::move(max_discovered_instance_filepath)) {
  // Sharing the acceptor's own runner is what lets the puller and its operations work on their
  // state without a lock.
  CHECK(cr_.get() == acceptor_->ed_component_.get());
  CHECK(!max_discovered_instance_filepath_.empty());
  // The cache may still be missing at this point; SendPullRpc asks again through FetchStubCache.
  stub_cache_ = FetchStubCache();
  // Our own file: one that cannot be read ends the process.
  max_discovered_chosen_instance_ = ProtoFileUtil::LoadProtoFromFile<MaxDiscoveredInstance>(
      max_discovered_instance_filepath_, false);
  misc::VarExporter::FillCallback fill = [this](const misc::VarExporter::Ptr& exporter) {
    VarzExporter(exporter);
  };
  // The callback holds a bare this, so it goes through the muter, which the destructor uses to cut
  // it off.
  muter_.Wrap(&fill);
  varz_registration_id_ = misc::VarExporter::Register(
      "zentor_acceptor_" + std::to_string(acceptor_->node_id_), std::move(fill), cr_);
}

// The order matters. Callbacks are muted and waited for first, so that none runs on a
// half-destroyed object. Then the exporter registration goes, then our own reference to the
// running operation, and last the operations still in the active set, which point back to this
// puller.
Acceptor::CatchupPuller::~CatchupPuller() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (varz_registration_id_ >= 0) misc::VarExporter::Unregister(varz_registration_id_);
  catchup_op_.reset();
  active_op_set_.DestroyOps();
}

// Only a non-null cache is kept. While the getter is missing or returns null, each call tries
// again.
std::shared_ptr<ComponentContext::StubCache> Acceptor::CatchupPuller::FetchStubCache() {
  if (!stub_cache_ && acceptor_->context_->stub_cache_getter) {
    stub_cache_ = acceptor_->context_->stub_cache_getter();
  }
  return stub_cache_;
}

// Returns -1 when nothing was discovered yet. A record that exists must hold an instance of 0 or
// more, so a loaded file with a negative one ends the process here.
int64_t Acceptor::CatchupPuller::MaxDiscoveredChosenInstance() const {
  if (!max_discovered_chosen_instance_) return -1;
  const int64_t result = max_discovered_chosen_instance_->instance();
  CHECK_GE(result, 0);
  return result;
}

void Acceptor::CatchupPuller::VarzExporter(const misc::VarExporter::Ptr& exporter) const {
  exporter->Export("max_discovered_instance", static_cast<long>(MaxDiscoveredChosenInstance()));
  exporter->Export("malformed_pull_replies", static_cast<long>(malformed_pull_replies_));
}

// Counts and logs the bad reply and reports the source as a transport error, so that the health
// record sees a node that answers with unusable data much like one that does not answer. Both the
// getter and the interceptor it returns may be missing.
void Acceptor::CatchupPuller::RecordMalformedReply(int64_t source_node_id, const std::string& why) {
  ++malformed_pull_replies_;
  LOG(ERROR) << "Malformed catchup data from node " << source_node_id << ": " << why
             << ". Nothing of it is stored.";
  if (acceptor_->context_->rpc_result_interceptor_getter) {
    if (std::shared_ptr<RpcResultInterceptor> interceptor =
            acceptor_->context_->rpc_result_interceptor_getter()) {
      interceptor->RecordHealth(source_node_id, PaxosErrorProto::kTransportError, -1);
    }
  }
}

// May be called from any thread. It decides whether the source is worth pulling from, records the
// new target and starts an operation if none is running. Repeating a request is harmless, and it
// is also how a failed pull gets another try.
void Acceptor::CatchupPuller::ScheduleCatchup(
    int64_t source_node_id, std::shared_ptr<const InstanceRange> source_catchup_range,
    int64_t max_chosen_instance_in_source) {
  CHECK(source_catchup_range);
  // Off the worker thread the call is posted again to the runner, and the caller returns before
  // anything is decided. The muter drops the posted call if the puller is destroyed first.
  if (!cr_->IsWorkerThread()) {
    std::function<void()> again = [this, source_node_id, source_catchup_range,
                                   max_chosen_instance_in_source] {
      ScheduleCatchup(source_node_id, source_catchup_range, max_chosen_instance_in_source);
    };
    muter_.Wrap(&again);
    cr_->Add(std::move(again));
    return;
  }
  const int64_t our_node_id = acceptor_->node_id_;
  const std::string range_str = PaxosUtils::InstanceRangeToStr(*source_catchup_range);
  VLOG(1) << "Node " << our_node_id << " scheduling catchup to pull from node " << source_node_id
          << " that has instances in range " << range_str;
  const int64_t catchup_until_instance = source_catchup_range->max_chosen_instance();
  // The discovered instance never exceeds the end of the current target range. The two are updated
  // together below, so a mismatch here means broken state and ends the process.
  if (catchup_instance_range_) {
    CHECK(max_discovered_chosen_instance_);
    CHECK_LE(max_discovered_chosen_instance_->instance(),
             catchup_instance_range_->max_chosen_instance());
  }
  // A precondition on the caller: the chosen instance it reports must lie within the range it
  // passes.
  CHECK_LE(max_chosen_instance_in_source, catchup_until_instance);
  // A source without chosen instances has nothing to give; the record
  // must never hold a negative instance.
  if (max_chosen_instance_in_source < 0) {
    LOG(INFO) << "Ignoring request to catchup with node " << source_node_id
              << " that has no chosen instance";
    return;
  }
  if (max_discovered_chosen_instance_) {
    const int64_t discovered = max_discovered_chosen_instance_->instance();
    // With 10 discovered, a source whose range ends at 8 cannot bring us up to date and is
    // ignored.
    if (catchup_until_instance < discovered) {
      LOG(INFO) << "Ignoring request to catchup with node " << source_node_id
                << " that has until instance " << catchup_until_instance << " as it "
                << "is less than max_discovered_chosen_instance " << discovered;
      return;
    }
    // The range may reach far enough while the reported chosen instance does not: with 10
    // discovered, a range up to 12 but 9 chosen is refused. This keeps the discovered instance
    // from going backwards and makes the CHECK_LE before the update hold.
    if (max_chosen_instance_in_source < discovered) {
      LOG(INFO) << "Ignoring request to catchup as the source " << source_node_id
                << " has a lower instance " << max_chosen_instance_in_source
                << " than what we discovered " << discovered;
      return;
    }
  }
  // A higher target holds only while its pull runs: a source that failed
  // (a dead master, say) must not keep the live ones out for good.
  if (catchup_op_ && catchup_instance_range_ &&
      catchup_until_instance < catchup_instance_range_->max_chosen_instance()) {
    LOG(INFO) << "Ignoring request to catchup with node " << source_node_id
              << " that has until instance " << catchup_until_instance << " as "
              << " we are already catching up with " << catchup_source_node_id_
              << " until instance " << catchup_instance_range_->max_chosen_instance();
    return;
  }
  // Only affects logging: a repeated request for the same source and the same end is not logged
  // again.
  if (!(source_node_id == catchup_source_node_id_ && catchup_instance_range_ &&
        catchup_until_instance == catchup_instance_range_->max_chosen_instance())) {
    LOG(INFO) << "Node " << our_node_id << " Doing catchup from " << source_node_id << " which has "
              << "instances in range " << range_str;
  }
  // The target is replaced even while an operation runs. That operation keeps its own copy of
  // source and range, and PostFinishTasks compares the two when it ends.
  catchup_source_node_id_ = source_node_id;
  catchup_instance_range_ = std::move(source_catchup_range);
  if (!max_discovered_chosen_instance_) {
    max_discovered_chosen_instance_ = std::make_shared<MaxDiscoveredInstance>();
  }
  CHECK_LE(max_discovered_chosen_instance_->instance(), max_chosen_instance_in_source);
  // The file is written only when the value changes. Memory is updated first, but a failed write
  // ends the process, so the two cannot drift apart while it runs.
  if (max_discovered_chosen_instance_->instance() != max_chosen_instance_in_source) {
    LOG(INFO) << "Upating the max discovered instance to " << max_chosen_instance_in_source;
    max_discovered_chosen_instance_->set_instance(max_chosen_instance_in_source);
    std::string error;
    if (!ProtoFileUtil::WriteProtoToFile(*max_discovered_chosen_instance_,
                                         max_discovered_instance_filepath_, ".tmp", false, true,
                                         &error)) {
      LOG(FATAL) << "Writing " << max_discovered_instance_filepath_ << " failed: " << error;
    }
  }
  MaybeScheduleCatchupOp();
}

// Starts an operation for the current target unless one is running. In that case it does nothing,
// and the running one calls back here when it finishes if there is more to do.
void Acceptor::CatchupPuller::MaybeScheduleCatchupOp() {
  CHECK(cr_->IsWorkerThread());
  if (catchup_op_) return;
  CHECK(catchup_instance_range_);
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = cr_;
  // Registers the operation with the active set, through which the destructor can still reach it
  // after catchup_op_ is cleared.
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->mem_tracer_component = "PaxosAcceptor";
  context->op_name_prefix = "PaxosCatchupPuller";
  context->clock = acceptor_->op_context_->clock;
  catchup_op_ = std::make_shared<CatchupOp>(std::move(context), this, catchup_source_node_id_,
                                            catchup_instance_range_);
  // The local reference keeps the operation alive until Start returns, even if PostFinishTasks
  // clears catchup_op_ in the meantime.
  std::shared_ptr<CatchupOp> op = catchup_op_;
  op->Start(nullptr, true);
}

// ---- CatchupOp ----

Acceptor::CatchupPuller::CatchupOp::CatchupOp(Context::PtrConst context, CatchupPuller* owner,
                                              int64_t source_node_id,
                                              std::shared_ptr<const InstanceRange> source_range)
    : BaseOp(std::move(context), true),
      owner_(owner),
      our_node_id_(owner->acceptor_->node_id_),
      our_cluster_id_(owner->acceptor_->cluster_id_),
      source_node_id_(source_node_id),
      source_range_(std::move(source_range)) {
  // The cluster id goes into the pull request, so an operation must not be created before the
  // acceptor knows it.
  CHECK_GE(our_cluster_id_, 0);
  CHECK(runner_.get() == owner_->cr_.get());
}

Acceptor::CatchupPuller::CatchupOp::~CatchupOp() {
  // Wrapped callbacks hold a bare this, so they have to be silenced before the members go away.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  result_instance_data_.clear();
}

void Acceptor::CatchupPuller::CatchupOp::StartImpl() {
  CHECK(runner_->IsWorkerThread());
  // Registered before the first asynchronous step, so that any later path that ends in Finish also
  // clears the owner's catchup_op_. Without that no further operation could start.
  finish_cbs_.push_back(Wrap([this] { PostFinishTasks(); }));
  std::function<void(std::shared_ptr<const InstanceRange>, std::shared_ptr<const ViewDescriptor>,
                     LeaseState::PtrConst)>
      got_state = [this](std::shared_ptr<const InstanceRange> range,
                         std::shared_ptr<const ViewDescriptor>,
                         LeaseState::PtrConst) { AcceptorStateResultCb(std::move(range)); };
  WrapForOp(&got_state);
  owner_->acceptor_->GetAcceptorState(std::move(got_state));
}

// Compares our range with the source's and picks one of three outcomes: nothing to do, garbage
// collection of our own instances first, or a pull from a given instance onwards. The first two
// finish the operation without an RPC.
void Acceptor::CatchupPuller::CatchupOp::AcceptorStateResultCb(
    std::shared_ptr<const InstanceRange> our_instance_range) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "AcceptorStateResultCb");
  CHECK(our_instance_range);
  const InstanceRange& ours = *our_instance_range;
  const InstanceRange& src = *source_range_;
  if (source_node_id_ == our_node_id_) {
    LOG(INFO) << "Trying to catchup with ourselves on node " << our_node_id_
              << ". This is rare but not impossible.";
    Finish();
    return;
  }
  CHECK(!ours.has_unchosen_instance() || ours.unchosen_instance() >= 0)
      << "Unchosen instance: " << ours.unchosen_instance();
  // A negative finalize_checkpoint means that we hold no finished checkpoint.
  if (ours.finalize_checkpoint() < 0) {
    if (ours.max_chosen_instance() < 0) {
      // An unchosen instance with no chosen run below it gives no point to continue from. It is
      // queued for collection and this operation ends; the pull itself is left to a later one.
      if (ours.has_unchosen_instance()) {
        LOG(INFO) << "Only an unchosen instance found on our node " << our_node_id_
                  << ". Garbage collecting it before catchup.";
        owner_->garbage_collector_->QueueGarbageCollectionRequest(ours.unchosen_instance());
        Finish();
        return;
      }
      // An empty acceptor takes whatever the source still has: for a source range of 5 to 9 the
      // pull starts at 5.
      catchup_rpc_min_instance_ = src.min_chosen_instance();
      ResolveSource();
      return;
    }
    if (src.max_chosen_instance() <= ours.max_chosen_instance()) {
      Finish();
      return;
    }
  } else {
    // A finished checkpoint lies in chosen instances, so having one without a chosen run, or
    // without its start, is broken state.
    CHECK_GE(ours.max_chosen_instance(), 0);
    CHECK_GE(ours.start_checkpoint(), 0);
    if (src.max_chosen_instance() <= ours.max_chosen_instance()) {
      Finish();
      return;
    }
    // Once we hold a checkpoint, a source without one is turned down.
    if (src.finalize_checkpoint() < 0) {
      LOG(INFO) << "Refusing to catchup from " << source_node_id_ << " because "
                << "it is missing the checkpoint records. ";
      Finish();
      return;
    }
  }
  // Example: we hold 1 to 4 and the source holds 10 to 20 with a complete checkpoint. Instances 5
  // to 9 are not in its range, so our run cannot be extended. Collection is requested with 5, one
  // past our last chosen instance, and a later operation can then start from the source's minimum.
  if (src.min_chosen_instance() > ours.max_chosen_instance() && src.has_finalize_checkpoint() &&
      src.has_start_checkpoint() && src.finalize_checkpoint() > src.start_checkpoint()) {
    LOG(INFO) << our_node_id_ << " Scheduling garbage collection to delete all our instances "
              << "before catchup because our instances are totally disjoint "
              << "from the source node's range."
              << "Our instance range: " << ours.ShortDebugString()
              << " source instance range:" << src.ShortDebugString();
    owner_->garbage_collector_->QueueGarbageCollectionRequest(ours.max_chosen_instance() + 1);
    Finish();
    return;
  }
  // The run must stay without gaps, so with 1 to 4 chosen the pull starts at 5.
  catchup_rpc_min_instance_ = ours.max_chosen_instance() + 1;
  // The source's range comes from a peer: one that does not hold our
  // unchosen instance is not a source to pull from.
  if (ours.has_unchosen_instance() && (ours.unchosen_instance() < src.min_chosen_instance() ||
                                       ours.unchosen_instance() > src.max_chosen_instance())) {
    LOG(WARNING) << "Not catching up from node " << source_node_id_ << ": its range "
                 << PaxosUtils::InstanceRangeToStr(src) << " does not hold our unchosen instance "
                 << ours.unchosen_instance();
    Finish();
    return;
  }
  ResolveSource();
}

// Looks up the source's endpoint and goes on to SendPullRpc. The resolver and a timer race, and
// the shared answered flag lets only the first of them act. The flag lives on the heap because
// both closures outlast this function.
void Acceptor::CatchupPuller::CatchupOp::ResolveSource() {
  std::shared_ptr<const PaxosControllerParams> params =
      owner_->acceptor_->context_->params_getter();
  if (!params || !params->resolve_node_cb) {
    LOG(ERROR) << "Error resolving node " << source_node_id_ << " for catchup.";
    Finish();
    return;
  }
  // The resolver may answer more than once; the first answer counts.
  auto answered = std::make_shared<bool>(false);
  std::function<void(std::shared_ptr<const net::TcpEndpoint>)> resolved =
      [this, answered](std::shared_ptr<const net::TcpEndpoint> endpoint) {
        // Covers a second answer as well as one that arrives after the timeout. Going on would
        // send another pull or use an operation that has already finished.
        if (*answered) return;
        *answered = true;
        auto endpoints = std::make_shared<EndpointMap>();
        (*endpoints)[source_node_id_] = std::move(endpoint);
        SendPullRpc(std::move(endpoints));
      };
  WrapForOp(&resolved);
  // A resolver that never answers must not hold the puller for good.
  const int64_t timeout_ms = FLAGS_zentor_network_rtt_ms + FLAGS_zentor_process_restart_time_ms;
  // The timer is armed before the resolver is called, so a resolver that answers at once finds
  // everything in place, and the timer later sees the flag and returns.
  runner_->Add(Wrap([this, answered] {
                 if (*answered) return;
                 *answered = true;
                 LOG(ERROR) << "Error resolving node " << source_node_id_ << " for catchup.";
                 Finish();
               }),
               static_cast<int>(timeout_ms));
  params->resolve_node_cb(source_node_id_, std::move(resolved));
}

void Acceptor::CatchupPuller::CatchupOp::SendPullRpc(std::shared_ptr<const EndpointMap> endpoints) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "SendPullRpc");
  auto it = endpoints->find(source_node_id_);
  std::shared_ptr<ComponentContext::StubCache> stub_cache = owner_->FetchStubCache();
  // The resolver may answer with a null endpoint, which is stored in the map like any other, so
  // finding the key is not enough.
  if (it == endpoints->end() || !it->second || !stub_cache) {
    LOG(ERROR) << "Error resolving node " << source_node_id_ << " for catchup.";
    Finish();
    return;
  }
  std::shared_ptr<stub::StubInterface> stub = stub_cache->FetchStub(it->second, -1);
  if (!stub) {
    LOG(ERROR) << "No stub for node " << source_node_id_ << " for catchup.";
    Finish();
    return;
  }
  auto arg = std::make_shared<PullChosenInstanceArg>();
  arg->set_sender_node_id(our_node_id_);
  arg->set_sender_cluster_id(our_cluster_id_);
  arg->set_receiver_node_id(source_node_id_);
  // The request carries only a lower bound. How many instances come back is up to the source,
  // which is why a catch-up can take several operations.
  arg->set_min_instance(catchup_rpc_min_instance_);
  VLOG(1) << "Node " << our_node_id_ << " pulling instances in range " << catchup_rpc_min_instance_
          << ", " << source_range_->max_chosen_instance() << " from node " << source_node_id_;
  TracePrintf(true, "Sending pull rpc to node %ld", source_node_id_);
  stub::StubInterface::PullChosenInstanceCb pulled =
      [this](PaxosErrorProto::Type error, std::shared_ptr<std::string> detail,
             std::shared_ptr<PullChosenInstanceResult> result,
             std::shared_ptr<const ZeroCopyBuffer> data) {
        PullRpcResultCb(error, std::move(detail), std::move(result), std::move(data));
      };
  WrapForOp(&pulled);
  stub->PullChosenInstance(std::move(arg), std::move(pulled));
}

void Acceptor::CatchupPuller::CatchupOp::PullRpcResultCb(
    PaxosErrorProto::Type error, std::shared_ptr<std::string> detail,
    std::shared_ptr<PullChosenInstanceResult> result,
    std::shared_ptr<const ZeroCopyBuffer> result_data) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "PullRpcResultCb");
  // A failed call ends the operation but does not count as a malformed reply. The next
  // ScheduleCatchup can try again.
  if (error != PaxosErrorProto::kNoError) {
    LOG(INFO) << "Could not fetch catchup data from " << source_node_id_
              << ". detail: " << (detail ? *detail : std::string());
    Finish();
    return;
  }
  CHECK(result_instance_data_.empty());
  std::string why;
  // The reply is taken as a whole or not at all. SliceReply may have queued some records before it
  // found a bad one, so the queue is emptied before finishing.
  if (!result || !SliceReply(*result, result_data, &why)) {
    result_instance_data_.clear();
    owner_->RecordMalformedReply(source_node_id_, result ? why : "no result message");
    Finish();
    return;
  }
  // Reading back() is fine here because SliceReply refuses a reply without instances.
  LOG(INFO) << "RPC to catchup returned until instance " << result_instance_data_.back().first
            << ". Number of instances fetched " << result_instance_data_.size();
  UpdateAcceptorWithNextValue();
}

// Cuts the payload into one record per listed instance and checks each before anything reaches the
// acceptor. Example: asked for 5, a reply with instances 5, 6, 7, sizes 20, 30, 10 and 60 payload
// bytes gives records at offsets 0, 20 and 50. On failure it returns false with the reason in why,
// and entries queued so far stay for the caller to clear.
bool Acceptor::CatchupPuller::CatchupOp::SliceReply(const PullChosenInstanceResult& result,
                                                    const ZeroCopyBuffer::PtrConst& data,
                                                    std::string* why) {
  const int n = result.instances_size();
  if (n == 0) {
    *why = "no instances";
    return false;
  }
  if (result.payload_sizes_size() != n) {
    *why = StringPrintf("%d instances but %d payload sizes", n, result.payload_sizes_size());
    return false;
  }
  // A reply that starts later would leave a gap after our run, and one that starts earlier would
  // repeat instances we hold.
  if (result.instances(0) != catchup_rpc_min_instance_) {
    *why = StringPrintf("first instance %ld, asked for %ld", result.instances(0),
                        catchup_rpc_min_instance_);
    return false;
  }
  const int64_t data_size = data ? data->size() : 0;
  int64_t offset = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t instance = result.instances(i);
    const int64_t size = result.payload_sizes(i);
    // For instances 5, 6, 8 the check fails at position 2, where 5 + 2 = 7 is expected.
    if (instance != result.instances(0) + i) {
      *why = StringPrintf("instance %ld at position %d is not consecutive", instance, i);
      return false;
    }
    if (size <= 0) {
      *why = StringPrintf("size %ld of instance %ld is not positive", size, instance);
      return false;
    }
    // The comparison subtracts instead of adding: offset never exceeds data_size, so the right
    // side stays in range, while offset + size could overflow for a huge size from the peer.
    if (size > data_size - offset) {
      *why = StringPrintf("size %ld of instance %ld runs past the %ld payload bytes", size,
                          instance, data_size);
      return false;
    }
    std::string error;
    // The refusing decoder is used on purpose: DeSerializer would end our process on bytes that a
    // peer sent.
    InstanceState::PtrConst state =
        InstanceState::TryDeSerializer(data->MakeClone(offset, size), &error);
    if (!state) {
      *why = StringPrintf("record of instance %ld: %s", instance, error.c_str());
      return false;
    }
    // The record names its own instance, which must match the list, and it must be chosen.
    // Otherwise an undecided value could be stored as a decided one.
    if (state->header.instance() != instance || !state->header.is_chosen()) {
      *why = StringPrintf("record of instance %ld is for instance %ld, chosen %d", instance,
                          state->header.instance(), state->header.is_chosen() ? 1 : 0);
      return false;
    }
    if (!owner_->acceptor_->CheckPeerValue(state->serialized_paxos_value, &error)) {
      *why = StringPrintf("value of instance %ld: %s", instance, error.c_str());
      return false;
    }
    result_instance_data_.emplace_back(instance, std::move(state));
    offset += size;
  }
  // Bytes left over mean that the sizes do not describe this payload. With sizes 20, 30 and 10, a
  // payload of 61 bytes is refused.
  if (offset != data_size) {
    *why = StringPrintf("sizes add up to %ld bytes, the payload has %ld", offset, data_size);
    return false;
  }
  return true;
}

// Hands over the oldest queued record and waits for the answer before the next, since the acceptor
// takes only the instance that directly follows its chosen run. AcceptorUpdateDoneCb calls back
// here until the queue is empty.
void Acceptor::CatchupPuller::CatchupOp::UpdateAcceptorWithNextValue() {
  CHECK(!result_instance_data_.empty());
  auto [instance, state] = std::move(result_instance_data_.front());
  result_instance_data_.pop_front();
  TracePrintf(true, "Writing the catchup data for instance %ld to acceptor.", instance);
  // The init-capture copies the structured binding into a plain variable, because capturing a
  // binding by name is not allowed before C++20.
  std::function<void(bool)> stored = [this, instance = instance](bool accepted) {
    AcceptorUpdateDoneCb(instance, accepted);
  };
  WrapForOp(&stored);
  owner_->acceptor_->AcceptCatchupData(instance, std::move(state), std::move(stored));
}

void Acceptor::CatchupPuller::CatchupOp::AcceptorUpdateDoneCb(int64_t instance, bool accepted) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "AcceptorUpdateDoneCb");
  // The records still queued follow the refused one and could not be stored without it, so the
  // operation gives up on them. Those stored earlier stay.
  if (!accepted) {
    LOG(INFO) << "Acceptor did not accept the catchup data for instance " << instance;
    Finish();
    return;
  }
  // The whole reply is stored, but the source may hold more. If its range ends at 100 and the
  // reply covered 5 to 24, the next operation asks from 25. The chain ends when an operation finds
  // that the source has nothing newer.
  if (result_instance_data_.empty()) {
    CatchupPuller* owner = owner_;
    // This takes effect only after PostFinishTasks has cleared catchup_op_; if that already
    // started a new operation, the call does nothing. The closure captures the owner itself so
    // that it need not read it through the operation.
    finish_cbs_.push_back(Wrap([owner] { owner->MaybeScheduleCatchupOp(); }));
    Finish();
    return;
  }
  UpdateAcceptorWithNextValue();
}

// Runs when the operation finishes, whether it succeeded or not, and decides if the owner's target
// has moved on since it began.
void Acceptor::CatchupPuller::CatchupOp::PostFinishTasks() {
  CHECK(runner_->IsWorkerThread());
  CatchupPuller* owner = owner_;
  // Has to come before MaybeScheduleCatchupOp, which returns at once while an operation is set.
  owner->catchup_op_.reset();
  CHECK(owner->catchup_instance_range_);
  // With the target unchanged nothing is restarted here, so a source that keeps failing does not
  // cause a tight loop. A new ScheduleCatchup, or the callback added after a fully stored reply,
  // starts the next operation.
  if (owner->catchup_instance_range_->max_chosen_instance() ==
          source_range_->max_chosen_instance() &&
      owner->catchup_source_node_id_ == source_node_id_) {
    return;
  }
  VLOG(1) << "Scheduling next catchup op as the source node/instance "
             "changed.";
  owner->MaybeScheduleCatchupOp();
}

}  // namespace tarvex::zentor::server_paxos::acceptor
