/*
 * Holds the durable state of a Paxos acceptor: the promised proposal and one record per instance,
 * each in its own write-ahead-logged map, with an in-memory summary of the instances beside them.
 * Start-up replays the stored records into that summary before the catch-up puller is created.
 * After that, requests arrive as ops that run the checks and then the update methods below.
 * Answers wait on callbacks that run once the log has taken the write. The instance state lock
 * orders work on the shared state, and the summary pointer and puller pointer have spin locks of
 * their own.
 */
#include "zentor/server/paxos/acceptor/acceptor.h"

#include <arpa/inet.h>
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/base/monotonic_time.h"
#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "open_util/thread/thread_pool.h"
#include "open_util/thread/trigger.h"
#include "zentor/base/utils.h"
#include "zentor/server/paxos/acceptor/catchup_puller.h"
#include "zentor/server/paxos/acceptor/garbage_collector.h"
#include "zentor/server/paxos/acceptor/instance_info_cache.h"
#include "zentor/server/paxos/acceptor/ops/read_chosen_record_op.h"
#include "zentor/server/paxos/acceptor/ops/serve_accept_op.h"
#include "zentor/server/paxos/acceptor/ops/serve_garbage_collect_op.h"
#include "zentor/server/paxos/acceptor/ops/serve_mark_chosen_op.h"
#include "zentor/server/paxos/acceptor/ops/serve_prepare_op.h"
#include "zentor/server/paxos/acceptor/ops/serve_pull_chosen_instance_op.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"

// When set, a node started with form_cluster skips the start-up checks that the replayed view
// supports gRPC. The view record written for a new cluster is the same either way.
DEFINE_bool(zentor_test_disable_supports_grpc_at_cluster_create, false,
            "used for grpc upgrade test");

namespace tarvex::thread {
// Declared here so that the registration macro below can call this initializer by name.
DECLARE_MODULE_INITIALIZER(open_util_thread_crash_injector);
}  // namespace tarvex::thread

// Crash sites between a durable write and the answer it allows; inert unless
// --crash_injector_enabled.
namespace {
constexpr const char kCrashGroup[] = "paxos_acceptor";
}  // namespace

// Runs the crash injector's own initializer first, so that registering a site does not depend on
// the order in which module initializers run. The site is registered under the spelling of the
// macro argument, so the string given to AfterCrashSite must match that token exactly.
#define PAXOS_ACCEPTOR_CRASH_SITE(site)                                                      \
  REGISTER_MODULE_INITIALIZER(crash_site_paxos_acceptor_##site, {                            \
    tarvex::thread::ModuleInitializer_open_util_thread_crash_injector();                     \
    tarvex::thread::FaultSiteRegistry::InsertFaultSiteToMap(                                 \
        tarvex::thread::FaultSiteType::kCrashSite, kCrashGroup, #site, 0.000001f);           \
  })

PAXOS_ACCEPTOR_CRASH_SITE(crash_after_promise_written);
PAXOS_ACCEPTOR_CRASH_SITE(crash_after_accepted_value_written);
PAXOS_ACCEPTOR_CRASH_SITE(crash_after_chosen_value_written);

namespace {

// Runs `done` unless the site chooses to end the process first.
std::function<void()> AfterCrashSite(const char* site, std::function<void()> done) {
  // Captures the site name as a bare pointer, so callers must pass a string that outlives the
  // callback, such as a literal. The crash comes before done, which imitates a process that dies
  // with its write on disk but its answer unsent.
  return [site, done = std::move(done)] {
    tarvex::thread::FaultSiteRegistry::InjectCrash(kCrashGroup, site, nullptr, false);
    done();
  };
}

}  // namespace

namespace tarvex::zentor::server_paxos::acceptor {

namespace {

constexpr int64_t kEntriesPerShard = 100;
// Room for the map's and the log's headers around a stored value.
constexpr int64_t kRecordOverheadBytes = 4096;

// Both maps sit on a file-backed record store under their own directory.
template <typename V>
std::shared_ptr<storage::DurableShardedHashMap<int64_t, V>> OpenDurableMap(
    const ComponentContext& context, const std::string& dir,
    typename storage::DurableShardedHashMap<int64_t, V>::ValueSerializer value_ser,
    typename storage::DurableShardedHashMap<int64_t, V>::ValueDeserializer value_deser,
    std::shared_ptr<storage::WriteAheadLog::RecordStore>* store_out = nullptr) {
  // The directory must exist before the file system is opened on it.
  PaxosUtils::MaybeCreateDir(dir);
  storage::WALFilesystem::Params store_params;
  store_params.disk_worker = context.disk_worker_getter();
  // Callers treat the completion of an Update as leave to answer a peer, so a write has to be on
  // disk by then. Without this, a restart could forget a promise or an accepted value that a
  // proposer already counts on.
  store_params.durable_writes = true;
  store_params.max_delta_file_records = 50000;
  store_params.latency_window_secs = 0;
  store_params.ensure_exclusivity = true;
  store_params.can_drop_old_delta_episodes = false;
  auto store = std::make_shared<storage::WALFilesystem>(dir, store_params);
  // Hands the store back to callers that need it beside the map. The accepted values keep theirs
  // because CheckPeerValue asks it for the record size limit.
  if (store_out) *store_out = store;
  storage::WriteAheadLog::Params wal_params;
  wal_params.start_with_empty_checkpoint = false;
  // Update callbacks carry no status, so callers have no path for a failed write. Ending the
  // process on a log error keeps them from going on as if the write had succeeded.
  wal_params.crash_on_error = true;
  wal_params.latency_histogram_window_secs = 0;
  auto wal = std::make_shared<storage::WriteAheadLog>(store, wal_params);
  return std::make_shared<storage::DurableShardedHashMap<int64_t, V>>(
      context.ed_getter(), wal, false,
      [](const int64_t& key) { return PaxosUtils::Int64Serializer(key); },
      [](ZeroCopyBuffer::PtrConst buf) { return PaxosUtils::Int64DeSerializer(buf); },
      std::move(value_ser), std::move(value_deser), kEntriesPerShard);
}

void SetRefusal(net::ProtoRpc* protorpc, PaxosErrorProto::Type type, std::string detail) {
  protorpc->mutable_response()->SetAppError(type);
  protorpc->mutable_response()->SetErrorDetail(std::move(detail));
}

}  // namespace

// ---- Records ----

Acceptor::CheckpointInfo::CheckpointInfo(int64_t start_instance, int64_t finalize_instance)
    : start(start_instance), finalize(finalize_instance) {
  // A checkpoint spans at least two instances: a finalize record at the same instance as its
  // start, or before it, is fatal here.
  CHECK(finalize > start);
}

// Lays a record out as a four-byte big-endian header length, the header proto, then the raw value
// up to the end. A 10-byte header with a 100-byte value gives 114 bytes that begin 00 00 00 0A.
// The value carries no length of its own, so nothing may be appended after it. Changing this
// layout makes records already on disk unreadable.
ZeroCopyBuffer::Ptr Acceptor::InstanceState::Serializer(const PtrConst& value_state) {
  CHECK(value_state);
  auto record = std::make_shared<ZeroCopyBuffer>(0);
  {
    auto serializer = record->MakeProtoSerializer();
    CHECK(value_state->header.SerializePartialToZeroCopyStream(serializer.get()));
  }
  const uint32_t be = htonl(static_cast<uint32_t>(record->size()));
  // The length is known only after the header has been serialized, so it is inserted in front
  // afterwards.
  record->Insert(0, &be, sizeof(be));
  if (value_state->serialized_paxos_value) {
    record->Append(*value_state->serialized_paxos_value, 0, -1);
  }
  return record;
}

// Reads records from this node's own log, where a malformed one means broken local state and is
// therefore fatal. Use TryDeSerializer for bytes whose damage should be reported instead. A record
// of exactly four bytes, an empty header with no value, is rejected too.
Acceptor::InstanceState::PtrConst Acceptor::InstanceState::DeSerializer(
    const ZeroCopyBuffer::PtrConst& record) {
  CHECK(record);
  CHECK_GT(record->size(), 4);
  uint32_t be = 0;
  record->CopyToBuffer(&be, 0, 4);
  const int32_t hdr_size = static_cast<int32_t>(ntohl(be));
  CHECK_GE(hdr_size, 0);
  CHECK_GE(record->size(), hdr_size + 4);
  auto state = std::make_shared<InstanceState>();
  InstanceStateHeader& header = state->header;
  ZeroCopyBuffer::Ptr hdr_zcbuf = record->MakeClone(4, hdr_size);
  CHECK(header.ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get()));
  // The value is whatever follows the header: with a 10-byte header in a 114-byte record, it
  // starts at offset 14 and runs for 100 bytes.
  state->serialized_paxos_value = record->MakeClone(4 + hdr_size, -1);
  return state;
}

// Applies the same layout rules as DeSerializer, but returns null and describes the problem in
// error, which may itself be null.
Acceptor::InstanceState::PtrConst Acceptor::InstanceState::TryDeSerializer(
    const ZeroCopyBuffer::PtrConst& record, std::string* error) {
  auto fail = [error](std::string why) -> PtrConst {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!record) return fail("no record");
  if (record->size() <= 4) {
    return fail(StringPrintf("record of %ld bytes is too short", record->size()));
  }
  uint32_t be = 0;
  record->CopyToBuffer(&be, 0, 4);
  // Going through int32_t turns a length with its top bit set into a negative number, which the
  // next line refuses. The sum with 4 below is then done in 64 bits, so a claimed length of
  // 2147483647 gives 2147483651 and is compared correctly with the record size.
  const int64_t hdr_size = static_cast<int32_t>(ntohl(be));
  if (hdr_size < 0) return fail(StringPrintf("negative header length %ld", hdr_size));
  if (record->size() < hdr_size + 4) {
    return fail(StringPrintf("header length %ld runs past the record's %ld bytes", hdr_size,
                             record->size()));
  }
  auto state = std::make_shared<InstanceState>();
  ZeroCopyBuffer::Ptr hdr_zcbuf = record->MakeClone(4, hdr_size);
  if (!state->header.ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get())) {
    return fail("header does not parse");
  }
  state->serialized_paxos_value = record->MakeClone(4 + hdr_size, -1);
  return state;
}

// Tests whether a value from a peer could be stored and replayed here, and explains a refusal in
// reason. A view must parse in full, and a client value must name its type. Other value types pass
// once the outer value has parsed.
bool Acceptor::CheckPeerValue(const ZeroCopyBuffer::PtrConst& value, std::string* reason) const {
  // The headroom is taken off because the limit applies to the whole stored record, not the bare
  // value. With a limit of 1000000 bytes, a value of 995904 bytes passes and one of 995905 is
  // refused.
  const int64_t max_value_bytes = accepted_values_store_->RecordSizeLimit() - kRecordOverheadBytes;
  if (value && value->size() > max_value_bytes) {
    *reason = StringPrintf("value of %ld bytes is over the limit of %ld bytes", value->size(),
                           max_value_bytes);
    return false;
  }
  std::shared_ptr<PaxosControllerInterface::PaxosValue> parsed =
      PaxosUtils::TryParsePaxosValue(value, reason);
  if (!parsed) return false;
  const PaxosValueHeader& header = *parsed->header;
  if (header.value_type() == PaxosValueHeader::kView) {
    return PaxosUtils::TryParseViewInfo(parsed->client_value, reason) != nullptr;
  }
  if (header.value_type() != PaxosValueHeader::kClientValue) return true;
  if (!header.has_client_value_type()) {
    *reason = "client value without a client value type";
    return false;
  }
  // A finalize record is only usable together with the instance where its checkpoint started,
  // because CheckpointInfo needs both ends.
  if (header.client_value_type() == PaxosValueHeader::kFinalizeCheckpointRecord &&
      !header.has_start_checkpoint_instance()) {
    *reason = "finalize-checkpoint record without its start instance";
    return false;
  }
  return true;
}

// ---- Start-up ----

std::shared_ptr<Acceptor::AcceptedValuesMap> Acceptor::OpenAcceptedValuesMap(
    const ComponentContext& context, const std::string& acceptor_dir,
    std::shared_ptr<storage::WriteAheadLog::RecordStore>* store) {
  return OpenDurableMap<InstanceState::PtrConst>(
      context, acceptor_dir + "/accepted_values",
      [](const InstanceState::PtrConst& v) -> ZeroCopyBuffer::PtrConst {
        return InstanceState::Serializer(v);
      },
      [](ZeroCopyBuffer::PtrConst buf) { return InstanceState::DeSerializer(buf); }, store);
}

// Brings the acceptor up in a fixed order: open the maps, load the promise, write the first view
// if a cluster is being formed, replay the instances, then create the helpers that act on the
// result. The constructor blocks on the durable maps, so it must run on a thread their callbacks
// do not need.
Acceptor::Acceptor(std::shared_ptr<const ComponentContext> context, const std::string& acceptor_dir,
                   bool form_cluster, std::function<int64_t()> clock)
    : context_(std::move(context)) {
  std::shared_ptr<const PaxosControllerParams> params = context_->params_getter();
  CHECK(params);
  node_id_ = params->node_id;
  cluster_id_ = params->cluster_id;
  CHECK_GE(node_id_, 0);
  CHECK_GE(cluster_id_, 0);

  std::shared_ptr<thread::EventDriver> ed = context_->ed_getter();
  CHECK(ed);
  ed_component_ = thread::EventDriver::EncapsulateComponent(
      ed, ed->CreateComponent(1, false, std::string()), true);
  instance_state_locker_ = std::make_shared<thread::IDSetLocker<int>>(
      ed_component_, 10, &ApproxMonotonicTime::NowUsecs);

  accepted_values_ = OpenAcceptedValuesMap(*context_, acceptor_dir, &accepted_values_store_);
  promised_proposal_.durable_map = OpenDurableMap<std::shared_ptr<const ProposalId>>(
      *context_, acceptor_dir + "/promised_proposal",
      [](const std::shared_ptr<const ProposalId>& v) -> ZeroCopyBuffer::PtrConst {
        return PaxosUtils::SerializeProposalId(v);
      },
      [](ZeroCopyBuffer::PtrConst buf) -> std::shared_ptr<const ProposalId> {
        return PaxosUtils::ParseProposalId(buf);
      });

  {
    // Waits until the promise is cached, and written if it was absent. FillAcceptorStateProto and
    // the proposal comparisons dereference the cached promise, so nothing may be served before
    // this.
    thread::Trigger trigger;
    promised_proposal_.durable_map->Lookup(
        state_lock_id_, [this, &trigger](bool found, std::shared_ptr<const ProposalId> proposal) {
          InitializePromisedProposalDuringInit(found, std::move(proposal), &trigger);
        });
    trigger.Wait(1);
  }

  if (form_cluster) {
    int64_t entries = 0;
    {
      // The scope drops the map lock before the Update below, which works on the same map.
      auto [lock, map] = accepted_values_->AcquireShardedHashMap();
      entries = map->num_entries();
    }
    // Makes form_cluster harmless on a restart: a node that already holds records keeps them, and
    // no second initial view is written over instance 1.
    if (entries != 0) {
      LOG(INFO) << "Ignoring the form_cluster argument because acceptor "
                << "already has some state.";
    } else {
      InstanceState::PtrConst view_record = CreateViewRecordForClusterInit();
      LOG(INFO) << "Adding a view record to the paxos state for initializing "
                << "the cluster.";
      thread::Trigger trigger;
      // The view is stored as an ordinary chosen record and not put into the cache by hand, so the
      // replay below picks it up exactly as it would after a restart.
      accepted_values_->Update(view_record->header.instance(), view_record,
                               [&trigger] { trigger.Invoke(); });
      trigger.Wait(1);
    }
  }

  auto op_context = std::make_shared<misc::BaseOp::Context>();
  op_context->closure_runner = ed_component_;
  op_context->active_op_mutator = active_ops_.FetchMutator();
  op_context->mem_tracer_component = "PaxosAcceptor";
  op_context->op_name_prefix = "PaxosAcceptor";
  // A supplied clock also drives the leases, because Now() reads this one. It must count in
  // microseconds.
  op_context->clock = clock ? std::move(clock) : std::function<int64_t()>(&thread::MonotonicUsecs);
  op_context_ = std::move(op_context);

  ProcessRecoveredInstancesDuringInit();

  // This runs even when form_cluster was ignored above, so the view recovered from existing state
  // must then support both forms of gRPC as well.
  if (form_cluster) {
    const std::string view_text = GetLatestViewUnsafe();
    if (!FLAGS_zentor_test_disable_supports_grpc_at_cluster_create) {
      CHECK(supports_grpc_) << view_text;
      CHECK(paxos_supports_grpc_) << view_text;
    }
  }

  // The garbage collector comes first because the puller keeps a raw pointer to it. Both come
  // after the replay, so they start from the recovered state.
  garbage_collector_ = std::make_shared<GarbageCollector>(ed_component_, this);
  catchup_puller_ = std::make_shared<CatchupPuller>(ed_component_, this, garbage_collector_.get(),
                                                    acceptor_dir + "/max_discovered_instance.protobin");
}

Acceptor::~Acceptor() {
  // Callbacks hold a bare this, so they are muted and the running ones waited for before any
  // member goes away. The ops are destroyed next, while the state they work on still exists. The
  // puller goes before the garbage collector it points to, and the maps go last.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  active_ops_.DestroyOps();
  {
    thread::ScopedSpinLocker l(&catchup_puller_lock_);
    catchup_puller_.reset();
  }
  garbage_collector_.reset();
  lease_state_.reset();
  SetInstanceInfoCache(nullptr);
  accepted_values_.reset();
  accepted_values_store_.reset();
  promised_proposal_.cached.reset();
  promised_proposal_.durable_map.reset();
}

void Acceptor::InitializePromisedProposalDuringInit(bool found,
                                                    std::shared_ptr<const ProposalId> proposal,
                                                    thread::Trigger* trigger) {
  // Both branches fire the trigger exactly once. A stored promise is only cached, while a first
  // start also writes the default one and fires when that write completes.
  if (found) {
    CHECK(proposal);
    promised_proposal_.cached = std::move(proposal);
    trigger->Invoke();
    return;
  }
  LOG(INFO) << "No promised proposal found at startup on node " << node_id_
            << ". Giving a promise to default (0) proposal.";
  auto initial = std::make_shared<ProposalId>();
  initial->set_local_num(0);
  initial->set_node_id(node_id_);
  promised_proposal_.cached = initial;
  promised_proposal_.durable_map->Update(state_lock_id_, initial, [trigger] { trigger->Invoke(); });
}

// Builds the first record of a new cluster: a view with this node as its only member, marked
// chosen with no vote, since there is nobody else to ask. It uses instance 1 because
// ProcessChosenInstance refuses anything below that.
Acceptor::InstanceState::PtrConst Acceptor::CreateViewRecordForClusterInit() {
  std::shared_ptr<const PaxosControllerParams> params = context_->params_getter();
  auto view = std::make_shared<ViewDescriptor>();
  view->add_node_ids(node_id_);
  view->set_target_view_size(static_cast<int64_t>(params->target_view_size));
  // This address goes into the view as the node's endpoint, which is why a node without a usable
  // one cannot form a cluster.
  const std::string ip_addr_str = Utils::GetNonVipIpAddress();
  CHECK(!ip_addr_str.empty()) << "Failed to fetch ip address for node";
  std::shared_ptr<const configs::NodeConfigProto> node_config = params->node_config;
  CHECK(node_config);
  const net::TcpEndpoint endpoint(net::Ip6Address(ip_addr_str),
                                  static_cast<uint16_t>(node_config->zentor_port()));
  (*view->mutable_node_endpoints())[node_id_] = endpoint.ToString();
  view->set_supports_grpc(true);
  view->set_paxos_supports_grpc(true);

  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kView);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = header;
  value->client_value = PaxosUtils::SerializeViewInfo(view);

  auto state = std::make_shared<InstanceState>();
  state->header.set_is_chosen(true);
  state->header.set_instance(1);
  state->header.mutable_proposal()->set_local_num(1);
  state->header.mutable_proposal()->set_node_id(node_id_);
  state->serialized_paxos_value = PaxosUtils::SerializePaxosValue(value);
  return state;
}

// Scans every stored record and returns the unchosen, maximum and minimum chosen instance, in that
// order, with -1 for each one that is absent. It also proves that the chosen instances form one
// unbroken run, followed by at most one unchosen instance. Any other shape is fatal, because the
// replay and the cache depend on it.
std::tuple<int64_t, int64_t, int64_t> Acceptor::GetInstanceRangeDuringInit() {
  int64_t unchosen_instance = -1;
  int64_t max_chosen_instance = -1;
  int64_t min_chosen_instance = -1;
  int64_t total_entries_in_map = 0;
  {
    auto [lock, map] = accepted_values_->AcquireShardedHashMap();
    for (const auto& shard : map->shard_vec_) {
      for (const auto& [instance_id, instance_state] : shard) {
        ++total_entries_in_map;
        CHECK_EQ(instance_id, instance_state->header.instance());
        const int64_t instance = instance_id;
        if (instance_state->header.is_chosen()) {
          if (min_chosen_instance == -1) {
            CHECK_LT(max_chosen_instance, 0);
            min_chosen_instance = instance;
            max_chosen_instance = instance;
          }
          max_chosen_instance = std::max(max_chosen_instance, instance);
          min_chosen_instance = std::min(min_chosen_instance, instance);
        } else {
          // A new instance is taken up only when the one before it is chosen, so two open
          // instances cannot both be genuine.
          CHECK_LT(unchosen_instance, 0)
              << instance << " cannot be marked as"
              << " unchosen as there can be at most one unchosen instance on " << "node "
              << node_id_ << ". Instance number " << unchosen_instance
              << " was already found to be unchosen.";
          unchosen_instance = instance;
        }
      }
    }
  }
  if (max_chosen_instance >= 0 && unchosen_instance >= 0) {
    CHECK_EQ(unchosen_instance, max_chosen_instance + 1);
  }
  if (total_entries_in_map > 0) {
    const int64_t chosen_entries =
        min_chosen_instance >= 0 ? max_chosen_instance - min_chosen_instance + 1 : 0;
    if (min_chosen_instance >= 0) CHECK_GT(chosen_entries, 0);
    // Comparing counts finds gaps without sorting. Chosen instances 5 to 9 with 10 unchosen must
    // give 5 + 1 = 6 entries; if 7 were missing, the map would hold 5 and the check below would
    // fail.
    const int64_t expected_entries = chosen_entries + (unchosen_instance >= 0 ? 1 : 0);
    CHECK_EQ(total_entries_in_map, expected_entries);
  }
  LOG(INFO) << "Instance range in node " << node_id_ << " is " << "[ " << min_chosen_instance
            << ", " << max_chosen_instance << "]" << " (Number of instances: "
            << (max_chosen_instance - min_chosen_instance + 1) << ").";
  return {unchosen_instance, max_chosen_instance, min_chosen_instance};
}

// Rebuilds the in-memory cache from the log. The open instance is set first, then the chosen ones
// are replayed. When nothing is stored the cache stays null, which the rest of the class reads as
// having no instances.
void Acceptor::ProcessRecoveredInstancesDuringInit() {
  const auto [unchosen_instance, max_chosen_instance, min_chosen_instance] =
      GetInstanceRangeDuringInit();
  if (unchosen_instance >= 0) {
    LOG(INFO) << "Unchosen instance " << unchosen_instance << " found at startup on node "
              << node_id_;
    CHECK(max_chosen_instance < 0 || unchosen_instance == max_chosen_instance + 1)
        << "Constraint violated. Max Chosen Instance: " << max_chosen_instance
        << " Unchosen instance " << unchosen_instance;
    SetInstanceInfoCache(std::make_shared<InstanceInfoCache>(this));
    instance_info_cache_->SetUnchosenInstance(unchosen_instance);
  }
  if (max_chosen_instance == -1 && min_chosen_instance == -1) {
    LOG(INFO) << "No chosen instances found during init on node " << node_id_;
    return;
  }
  int64_t biggest_size = -1;
  int64_t biggest_instance = -1;
  int64_t total_size = 0;
  // Replays in ascending order and one instance at a time. Waiting for each lookup keeps the
  // order, and it also keeps the trigger and the counters alive, since the callback holds them by
  // reference.
  for (int64_t i = min_chosen_instance; i <= max_chosen_instance; ++i) {
    thread::Trigger trigger;
    std::function<void()> replay;
    std::function<void(bool, InstanceState::PtrConst)> looked_up =
        [this, i, &trigger, &biggest_size, &biggest_instance, &total_size](
            bool found, InstanceState::PtrConst record) {
          // The range scan has shown that the run has no gaps, so a miss here means the map
          // changed during start-up.
          CHECK(found);
          if (record->serialized_paxos_value) {
            const int64_t size = record->serialized_paxos_value->size();
            if (size > biggest_size) {
              biggest_size = size;
              biggest_instance = i;
            }
            total_size += size;
          }
          ProcessChosenInstance(i, record, true);
          trigger.Invoke();
        };
    WrapForRunner(&looked_up);
    // The wrapped callback runs on this component and the loop blocks until it has. Waiting on the
    // component's own worker could therefore hang forever.
    CHECK(!ed_component_->IsWorkerThread());
    accepted_values_->Lookup(i, looked_up);
    trigger.Wait(1);
  }
  LOG(INFO) << "Biggest paxos record found during recovery is " << biggest_size << " bytes "
            << " at instance " << biggest_instance;
  LOG(INFO) << "Total record size " << total_size;
  LOG(INFO) << "Total number of instances " << (max_chosen_instance - min_chosen_instance + 1);
  if (instance_info_cache_) {
    CheckpointInfo::PtrConst checkpoint = instance_info_cache_->GetLatestCheckpoint();
    if (checkpoint) {
      LOG(INFO) << "Latest checkpoint between instances " << checkpoint->start << " and "
                << checkpoint->finalize;
    } else {
      LOG(INFO) << "No checkpoint found.";
    }
    if (instance_info_cache_->NumChosenInstances() > 0 && !instance_info_cache_->GetView().second) {
      LOG(WARNING) << "No view record found during initialization when the "
                   << " instance range is [" << instance_info_cache_->MinChosenInstance() << ", "
                   << instance_info_cache_->MaxChosenInstance() << "]";
    }
  }
}

// The spin lock covers the swap of the pointer, not the cache's contents. It lets
// GetLatestViewUnsafe take a reference without the instance state lock.
void Acceptor::SetInstanceInfoCache(std::shared_ptr<InstanceInfoCache> cache) {
  thread::ScopedSpinLocker l(&cache_ptr_lock_);
  instance_info_cache_ = std::move(cache);
}

std::string Acceptor::GetLatestViewUnsafe() const {
  std::shared_ptr<InstanceInfoCache> cache;
  {
    thread::ScopedSpinLocker l(&cache_ptr_lock_, true);
    // Copying the pointer under the lock keeps the cache alive while the text is built, even if
    // DeleteMinInstances drops it meanwhile.
    cache = instance_info_cache_;
  }
  std::shared_ptr<const ViewDescriptor> view = cache ? cache->GetView().second : nullptr;
  if (!view) return "Unable to get current view details.";
  // Nodes 3 and 5 with a target of 3 and both flags set come out as "View: [3, 5]. Target view
  // size: 3 supports_grpc : 1 paxos_supports_grpc : 1".
  std::string text = "View: [";
  for (int i = 0; i < view->node_ids_size(); ++i) {
    if (i > 0) text += ", ";
    text += StringPrintf("%ld", view->node_ids(i));
  }
  text += StringPrintf("]. Target view size: %ld", view->target_view_size());
  text += StringPrintf(" supports_grpc : %d", view->supports_grpc() ? 1 : 0);
  text += StringPrintf(" paxos_supports_grpc : %d", view->paxos_supports_grpc() ? 1 : 0);
  return text;
}

// Turns catch-up off for a master. Once the pointer is taken, FetchCatchupPuller returns null, so
// ScheduleCatchup gives up and the prepare and accept check no longer consults a discovered
// maximum. Code that fetched the puller earlier keeps its own reference until it finishes.
void Acceptor::NotifyMastershipAcquisition() {
  mastership_acquired_ = true;
  std::shared_ptr<CatchupPuller> puller;
  {
    thread::ScopedSpinLocker l(&catchup_puller_lock_);
    puller = std::move(catchup_puller_);
    catchup_puller_.reset();
  }
  // The puller goes on the acceptor's runner, where its work runs.
  if (puller) ed_component_->Add([puller = std::move(puller)]() mutable { puller.reset(); });
}

std::shared_ptr<Acceptor::CatchupPuller> Acceptor::FetchCatchupPuller() const {
  thread::ScopedSpinLocker l(&catchup_puller_lock_, true);
  return catchup_puller_;
}

// ---- Entry points ----

void Acceptor::StartOp(const std::shared_ptr<misc::BaseOp>& op) { op->Start(nullptr, true); }

// Like the other entry points below, this only wraps the call in an op and starts it. The op is
// handed the protorpc, argument, result and closure as raw pointers, so the caller must keep them
// valid until done runs.
void Acceptor::ServePrepareRequest(net::ProtoRpc* protorpc, const PrepareArg* arg,
                                   PrepareResult* result, google::protobuf::Closure* done) {
  StartOp(std::make_shared<ServePrepareOp>(op_context_, this, protorpc, arg, result, done));
}

void Acceptor::ServeAcceptRequest(net::ProtoRpc* protorpc, const AcceptArg* arg,
                                  AcceptResult* result, google::protobuf::Closure* done) {
  StartOp(std::make_shared<ServeAcceptOp>(op_context_, this, protorpc, arg, result, done));
}

void Acceptor::ServeMarkChosenRequest(net::ProtoRpc* protorpc, const MarkChosenArg* arg,
                                      MarkChosenResult* result, google::protobuf::Closure* done) {
  StartOp(std::make_shared<ServeMarkChosenOp>(op_context_, this, protorpc, arg, result, done));
}

void Acceptor::ServePullChosenInstanceRequest(net::ProtoRpc* protorpc,
                                              const PullChosenInstanceArg* arg,
                                              PullChosenInstanceResult* result,
                                              google::protobuf::Closure* done) {
  StartOp(
      std::make_shared<ServePullChosenInstanceOp>(op_context_, this, protorpc, arg, result, done));
}

void Acceptor::ServeGarbageCollectRequest(net::ProtoRpc* protorpc, const GarbageCollectArg* arg,
                                          GarbageCollectResult* result,
                                          google::protobuf::Closure* done) {
  StartOp(std::make_shared<ServeGarbageCollectOp>(op_context_, this, protorpc, arg, result, done));
}

// Unlike the Serve methods, this is for callers inside the process: the outcome goes to cb, with
// no RPC to answer.
void Acceptor::ReadChosenRecord(int64_t instance, ReadChosenRecordCb cb) {
  StartOp(std::make_shared<ReadChosenRecordOp>(op_context_, this, instance, std::move(cb)));
}

// ---- Checks ----

int64_t Acceptor::MaxChosenInstance() const {
  // Gives -1 when there is no cache, the same marker FillAcceptorStateProto sends to peers.
  return instance_info_cache_ ? instance_info_cache_->MaxChosenInstance() : -1;
}

// Lets through only the instance right after the last chosen one. With 7 as the maximum, a request
// for 5 is refused as already chosen, 8 passes, and 10 is refused after a catch-up from the sender
// is scheduled. An acceptor with nothing chosen refuses every instance, so its first record has to
// arrive some other way, such as catch-up.
bool Acceptor::CheckInstanceConstraintForPrepareAndAccept(int64_t sender_node_id, int64_t instance,
                                                          InstanceRange proposer_instance_range,
                                                          AcceptorState* acceptor_state,
                                                          net::ProtoRpc* protorpc) {
  const int64_t max_chosen_instance = MaxChosenInstance();
  protorpc->mutable_response()->set_result_with_app_error(true);
  // The state is filled in before the outcome is known, so a passing request carries it too, and a
  // refused proposer learns how far this acceptor has got.
  FillAcceptorStateProto(acceptor_state);
  if (max_chosen_instance >= 0 && instance <= max_chosen_instance) {
    SetRefusal(protorpc, PaxosErrorProto::kInstanceAlreadyChosen,
               StringPrintf("Instance already chosen at acceptor. Request has: %ld. Acceptor "
                            "already chose up to: %ld",
                            instance, max_chosen_instance));
    return false;
  }
  if (max_chosen_instance >= 0 && instance == max_chosen_instance + 1) {
    // Instance numbers start at 1, so a maximum of 0 means the cache is corrupt.
    if (max_chosen_instance == 0) LOG(FATAL) << "Control should never reach here";
    int64_t max_discovered = -1;
    if (std::shared_ptr<CatchupPuller> puller = FetchCatchupPuller()) {
      max_discovered = puller->MaxDiscoveredChosenInstance();
    }
    // The puller has learned that this instance is already chosen elsewhere. Voting on it again
    // would be pointless, so the proposer is told to retry while the chosen value is pulled. This
    // refusal is sent without the result.
    if (max_discovered >= 0 && instance <= max_discovered) {
      protorpc->mutable_response()->set_result_with_app_error(false);
      SetRefusal(protorpc, PaxosErrorProto::kRetry,
                 StringPrintf("Instance number in request (%ld) is not compatible with the "
                              "maximum instance discovered by catchup puller (%ld).",
                              instance, max_discovered));
      return false;
    }
    return true;
  }
  ScheduleCatchup(sender_node_id, std::make_shared<const InstanceRange>(proposer_instance_range),
                  proposer_instance_range.max_chosen_instance());
  SetRefusal(protorpc, PaxosErrorProto::kPreviousInstanceUnchosen,
             StringPrintf("Request has instance: %ld. Acceptor chose up to instance: %ld", instance,
                          max_chosen_instance));
  return false;
}

bool Acceptor::CheckIfPreemptedAndSetAppError(ProposalId proposal, AcceptorState* acceptor_state,
                                              net::ProtoRpc* protorpc) {
  if (!promised_proposal_.cached) return true;
  // An equal proposal has to pass, because the proposer that won the promise sends its Accept
  // under the same number. Only a strictly lower one is preempted.
  if (PaxosUtils::ProposalCmp(proposal, *promised_proposal_.cached) >= 0) return true;
  protorpc->mutable_response()->set_result_with_app_error(true);
  FillAcceptorStateProto(acceptor_state);
  SetRefusal(protorpc, PaxosErrorProto::kPreempted,
             StringPrintf("Acceptor already promised to: %s. Proposer Sent %s ",
                          PaxosUtils::ProposalToStr(*promised_proposal_.cached).c_str(),
                          PaxosUtils::ProposalToStr(proposal).c_str()));
  return false;
}

bool Acceptor::CheckViewMembershipAndSetAppError(int64_t sender_node_id,
                                                 AcceptorState* acceptor_state,
                                                 net::ProtoRpc* protorpc) {
  // This shows that somebody holds the instance state lock, not that this caller does. The caller
  // is still responsible for having acquired it.
  CHECK(!instance_state_locker_->IsIdle());
  std::shared_ptr<const ViewDescriptor> view =
      instance_info_cache_ ? instance_info_cache_->GetView().second : nullptr;
  if (PaxosUtils::BelongsToView(sender_node_id, view)) return true;
  SetRefusal(protorpc, PaxosErrorProto::kProposerNotInView,
             view ? StringPrintf("Node %ld not in acceptor's view. Acceptor's view is: %s",
                                 sender_node_id, PaxosUtils::ViewInfoToStr(*view).c_str())
                  : std::string("Acceptor has no view."));
  protorpc->mutable_response()->set_result_with_app_error(true);
  FillAcceptorStateProto(acceptor_state);
  return false;
}

// Refuses a sender while another node's lease runs. No lease, an expired lease and a lease held by
// the sender itself all pass. Unlike the other checks, this one accepts a null acceptor_state.
bool Acceptor::CheckLeaseAndSetAppError(int64_t sender_node_id, AcceptorState* acceptor_state,
                                        net::ProtoRpc* protorpc) {
  CHECK(!instance_state_locker_->IsIdle());
  if (!lease_state_) return true;
  const auto now = Now();
  // The lease still holds at the exact moment of expiry. The remaining time in the refusal is cut
  // to whole milliseconds, so 1500 microseconds are reported as 1 ms, and less than one as 0.
  if (now > lease_state_->expiry || lease_state_->node_id == sender_node_id) return true;
  const int64_t remaining_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(lease_state_->expiry - now).count();
  SetRefusal(protorpc, PaxosErrorProto::kLeasedToAnotherNode,
             StringPrintf("Denied because acceptor leased to node %ld for another %ld ms. Node id "
                          "of the sender is %ld.",
                          lease_state_->node_id, remaining_ms, sender_node_id));
  protorpc->mutable_response()->set_result_with_app_error(true);
  if (acceptor_state) FillAcceptorStateProto(acceptor_state);
  return false;
}

// ---- State ----

std::chrono::steady_clock::time_point Acceptor::Now() const {
  // The result has the steady_clock type but comes from the op clock. Compare it only with times
  // made here, since an injected clock need not agree with steady_clock::now().
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(op_context_->clock()));
}

// Needs the promise to be cached, which the constructor guarantees, and a stable cache, so callers
// should hold the instance state lock. Fields that do not apply, such as the unchosen instance or
// the checkpoint, are left unset instead of being sent as -1.
void Acceptor::FillAcceptorStateProto(AcceptorState* acceptor_state) const {
  acceptor_state->Clear();
  *acceptor_state->mutable_promised_proposal() = *promised_proposal_.cached;
  InstanceRange* range = acceptor_state->mutable_instance_range();
  if (!instance_info_cache_) {
    range->set_min_chosen_instance(-1);
    range->set_max_chosen_instance(-1);
    return;
  }
  range->set_min_chosen_instance(instance_info_cache_->MinChosenInstance());
  range->set_max_chosen_instance(instance_info_cache_->MaxChosenInstance());
  const int64_t unchosen = instance_info_cache_->UnchosenInstance();
  if (unchosen >= 0) range->set_unchosen_instance(unchosen);
  if (CheckpointInfo::PtrConst checkpoint = instance_info_cache_->GetLatestCheckpoint()) {
    CHECK_GE(checkpoint->start, 0);
    CHECK_GE(checkpoint->finalize, 0);
    CHECK_GT(checkpoint->finalize, checkpoint->start);
    range->set_finalize_checkpoint(checkpoint->finalize);
    range->set_start_checkpoint(checkpoint->start);
  }
  CHECK(!acceptor_state->instance_range().has_unchosen_instance() ||
        acceptor_state->instance_range().unchosen_instance() >= 0)
      << "Unchosen instance: " << acceptor_state->instance_range().unchosen_instance();
}

void Acceptor::GiveLease(int64_t node_id) {
  // Each grant builds a new object and does not edit the old one, because GetAcceptorState hands
  // the current lease out by shared pointer. The lease is kept in memory only, and the constructor
  // restores none.
  auto lease = std::make_shared<LeaseState>();
  lease->node_id = node_id;
  // The lease spans one round trip plus a process restart: with flags of 100 and 400, it ends 500
  // ms from now.
  lease->expiry = Now() + std::chrono::milliseconds(FLAGS_zentor_network_rtt_ms +
                                                    FLAGS_zentor_process_restart_time_ms);
  lease_state_ = std::move(lease);
}

void Acceptor::GetAcceptorState(GetAcceptorStateCb cb) {
  std::function<void()> granted = [this, cb = std::move(cb)] { ReturnAcceptorState(cb); };
  WrapForRunner(&granted);
  // The lock id goes in the first list because this path only reads. AcceptCatchupData changes
  // state and passes it in the second.
  instance_state_locker_->Acquire(std::vector<int>{state_lock_id_}, std::vector<int>{},
                                  std::move(granted), false);
}

void Acceptor::ReturnAcceptorState(const GetAcceptorStateCb& cb) {
  AcceptorState state;
  FillAcceptorStateProto(&state);
  auto range = std::make_shared<const InstanceRange>(state.instance_range());
  std::shared_ptr<const ViewDescriptor> view =
      instance_info_cache_ ? instance_info_cache_->GetView().second : nullptr;
  LeaseState::PtrConst lease = lease_state_;
  // The callback runs before the lock is released, so the three values belong to one moment. A
  // slow callback holds up whoever waits for the lock.
  cb(std::move(range), std::move(view), std::move(lease));
  instance_state_locker_->Release(state_lock_id_);
}

// Raises the promise and runs done once it is durable. A proposal equal to or below the current
// promise writes nothing, and done then runs at once on the caller's stack.
void Acceptor::MaybeUpdatePromisedProposal(const ProposalId& proposal, std::function<void()> done) {
  if (PaxosUtils::ProposalCmp(proposal, *promised_proposal_.cached) <= 0) {
    done();
    return;
  }
  auto raised = std::make_shared<const ProposalId>(proposal);
  // The cache is raised before the write finishes, so that later comparisons already refuse lower
  // proposals. The answer still waits for the log, so a peer does not hear of a promise that a
  // crash could undo.
  promised_proposal_.cached = raised;
  promised_proposal_.durable_map->Update(
      state_lock_id_, raised, AfterCrashSite("crash_after_promise_written", std::move(done)));
}

void Acceptor::MaybeUpdatePromisedProposalAndReadInstance(
    const ProposalId& proposal, int64_t instance,
    std::function<void(bool, InstanceState::PtrConst)> done) {
  // The lookup starts only after the promise is durable. The value reported to the proposer is
  // therefore read at a point where older proposals are already shut out.
  std::function<void()> read = [this, instance, done = std::move(done)] {
    accepted_values_->Lookup(instance, done);
  };
  WrapForRunner(&read);
  MaybeUpdatePromisedProposal(proposal, std::move(read));
}

void Acceptor::AcceptValue(const ProposalId& proposal, int64_t instance,
                           ZeroCopyBuffer::PtrConst value, std::function<void()> done) {
  // The caller must first raise the promise to exactly this proposal. A higher promise here would
  // mean voting for a proposer that has already been preempted.
  CHECK_EQ(PaxosUtils::ProposalCmp(*promised_proposal_.cached, proposal), 0);
  auto state = std::make_shared<InstanceState>();
  state->header.set_is_chosen(false);
  state->header.set_instance(instance);
  *state->header.mutable_proposal() = proposal;
  CHECK(instance_info_cache_);
  instance_info_cache_->SetUnchosenInstance(instance);
  CHECK(value);
  state->serialized_paxos_value = std::move(value);
  // The map holds one record per instance, so a value accepted earlier for this instance under a
  // lower proposal is replaced.
  accepted_values_->Update(instance, std::move(state),
                           AfterCrashSite("crash_after_accepted_value_written", std::move(done)));
}

void Acceptor::UpdateInstanceWithChosenValue(const ProposalId& proposal, int64_t instance,
                                             ZeroCopyBuffer::PtrConst value,
                                             std::function<void()> done) {
  CHECK(value);
  CHECK_LE(PaxosUtils::ProposalCmp(*promised_proposal_.cached, proposal), 0);
  CHECK(instance_info_cache_);
  // A repeated notice for the newest chosen instance succeeds without a second write: if 7 is the
  // maximum, another mark for 7 just runs done. Running it again through ProcessChosenInstance
  // would count the instance twice.
  if (instance == instance_info_cache_->MaxChosenInstance()) {
    done();
    return;
  }
  auto state = std::make_shared<InstanceState>();
  state->header.set_is_chosen(true);
  state->header.set_instance(instance);
  *state->header.mutable_proposal() = proposal;
  state->serialized_paxos_value = std::move(value);
  InstanceState::PtrConst record = state;
  // The cache learns of the chosen value only after the record is durable, so the maximum shown to
  // peers does not run ahead of the log. It is updated before done, so whatever done starts sees
  // the new maximum.
  std::function<void()> stored = [this, instance, record, done = std::move(done)] {
    ProcessChosenInstance(instance, record, false);
    done();
  };
  WrapForRunner(&stored);
  accepted_values_->Update(instance, record,
                           AfterCrashSite("crash_after_chosen_value_written", std::move(stored)));
}

// The single way a chosen record enters the cache, shared by replay, mark-chosen and catch-up. The
// record must already be stored, and its value must have been checked if it came from a peer,
// because every violation here is fatal.
void Acceptor::ProcessChosenInstance(int64_t instance, const InstanceState::PtrConst& value_state,
                                     bool recovering) {
  CHECK(value_state);
  CHECK(value_state->serialized_paxos_value);
  CHECK(value_state->header.is_chosen());
  CHECK_EQ(instance, value_state->header.instance());
  CHECK_GT(instance, 0);
  if (!instance_info_cache_) SetInstanceInfoCache(std::make_shared<InstanceInfoCache>(this));
  std::shared_ptr<PaxosControllerInterface::PaxosValue> value =
      PaxosUtils::ParsePaxosValue(value_state->serialized_paxos_value);
  instance_info_cache_->ProcessChosenInstance(instance, value->header, value->client_value,
                                              recovering);
  // The flags are copied out of the cache after each instance, since a new view may change them.
  // Being atomics, they can be read without the instance state lock.
  supports_grpc_.store(instance_info_cache_->supports_grpc());
  paxos_supports_grpc_.store(instance_info_cache_->paxos_supports_grpc());
}

// Deletes from the oldest instance up to and including instance_limit, and passes false to done
// when there is nothing in that range. With instances 3 to 6, a limit of 4 erases 3 and 4, while a
// limit of 10 erases all four.
void Acceptor::DeleteMinInstances(int64_t instance_limit, std::function<void(bool)> done) {
  if (!instance_info_cache_) {
    LOG(INFO) << "No instances to delete.";
    done(false);
    return;
  }
  if (instance_limit < instance_info_cache_->MinInstance()) {
    LOG(INFO) << "Intended instances until " << instance_limit << " not present.";
    done(false);
    return;
  }
  std::vector<int64_t> keys;
  for (int64_t k = instance_info_cache_->MinInstance(); k <= instance_limit; ++k) {
    keys.push_back(k);
    CHECK_GE(instance_info_cache_->NumInstances(), 1);
    // The last instance is not deleted from the cache; the whole cache is dropped, so that null
    // keeps meaning no instances. The break is essential, because the loop would otherwise use the
    // null pointer.
    if (instance_info_cache_->NumInstances() == 1) {
      SetInstanceInfoCache(nullptr);
      break;
    }
    instance_info_cache_->ProcessInstanceDeletion(k);
  }
  std::function<void()> erased = [done = std::move(done)] { done(true); };
  // The cache has already forgotten these instances, so nothing is advertised to peers while its
  // record is being erased.
  accepted_values_->Erase(std::move(keys), std::move(erased));
}

void Acceptor::ScheduleCatchup(int64_t source_node_id,
                               std::shared_ptr<const InstanceRange> source_instance_range,
                               int64_t max_chosen_instance_in_source) {
  CHECK(source_instance_range);
  // The range comes from a peer: one that does not hold its own maximum is
  // that peer's fault, not ours; a peer without chosen instances has
  // nothing to give.
  if (max_chosen_instance_in_source < 0) return;
  // A peer that claims the range 3 to 9 but offers 12, or 2, contradicts itself and is ignored.
  if (max_chosen_instance_in_source > source_instance_range->max_chosen_instance() ||
      max_chosen_instance_in_source < source_instance_range->min_chosen_instance()) {
    LOG(WARNING) << "Not catching up from node " << source_node_id << ": its range "
                 << PaxosUtils::InstanceRangeToStr(*source_instance_range) << " does not hold "
                 << max_chosen_instance_in_source;
    return;
  }
  std::shared_ptr<CatchupPuller> catchup_puller_local = FetchCatchupPuller();
  // A master pulls nothing: its own proposer fills its acceptor. A request
  // ahead of it (its own Accept overtaking the retry of a lost MarkChosen)
  // is refused, and the retry brings the instance.
  if (!catchup_puller_local) {
    LOG(WARNING) << "Not catching up from node " << source_node_id << " up to "
                 << max_chosen_instance_in_source << ": the catch-up puller is disabled (master)";
    return;
  }
  catchup_puller_local->ScheduleCatchup(source_node_id, std::move(source_instance_range),
                                        max_chosen_instance_in_source);
}

void Acceptor::AcceptCatchupData(int64_t instance, InstanceState::PtrConst instance_state,
                                 std::function<void(bool)> cb) {
  // Releases the lock before calling cb, so that cb can offer the next instance without waiting on
  // a lock it holds itself. Every path through LockAcquiredForAcceptingCatchupData must call this
  // exactly once, or the lock stays held.
  std::function<void(bool)> final_cb = [this, cb = std::move(cb)](bool accepted) {
    instance_state_locker_->Release(state_lock_id_);
    cb(accepted);
  };
  std::function<void()> granted = [this, instance, instance_state, final_cb] {
    LockAcquiredForAcceptingCatchupData(instance, instance_state, final_cb);
  };
  WrapForRunner(&granted);
  instance_state_locker_->Acquire(std::vector<int>{}, std::vector<int>{state_lock_id_},
                                  std::move(granted), false);
}

void Acceptor::LockAcquiredForAcceptingCatchupData(int64_t instance,
                                                   const InstanceState::PtrConst& instance_state,
                                                   const std::function<void(bool)>& done) {
  CHECK_EQ(instance_state->header.instance(), instance);
  // Pulled from a peer: refused, not fatal, when it is not a chosen record
  // this node could replay.
  std::string reason;
  // The order matters: the value is tested for null before CheckPeerValue reads it. The reason
  // stays empty when one of the earlier conditions is what failed.
  if (!instance_state->header.is_chosen() || !instance_state->serialized_paxos_value ||
      instance <= 0 || !CheckPeerValue(instance_state->serialized_paxos_value, &reason)) {
    LOG(ERROR) << "Not accepting catchup data for instance " << instance
               << ": not a chosen record with a valid value. " << reason;
    done(false);
    return;
  }
  // With 7 as the maximum, only 8 is taken, which keeps the run free of gaps. A node with nothing
  // chosen may start at any positive instance, say 42, so it can join after its peers have deleted
  // their oldest records.
  if (instance_info_cache_ && instance_info_cache_->NumChosenInstances() > 0 &&
      instance != instance_info_cache_->MaxChosenInstance() + 1) {
    LOG(INFO) << "Not accepting catchup data for instance " << instance
              << " because max chosen instance is " << instance_info_cache_->MaxChosenInstance();
    done(false);
    return;
  }
  // No promise is compared here, unlike in UpdateInstanceWithChosenValue: a chosen value is final
  // whatever this node has promised. As there, the cache is updated only after the write
  // completes.
  std::function<void()> stored = [this, instance, instance_state, done] {
    ProcessChosenInstance(instance, instance_state, false);
    done(true);
  };
  WrapForRunner(&stored);
  accepted_values_->Update(instance, instance_state, std::move(stored));
}

}  // namespace tarvex::zentor::server_paxos::acceptor
