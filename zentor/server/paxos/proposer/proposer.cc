/*
 * Turns submitted records into Paxos rounds and drives them one after another through init,
 * Prepare, Accept and MarkChosen. Submissions from other threads are reposted to the runner cr_,
 * which guards the state without locks. They wait in three queues until MaybeHandleNextRequest
 * finds neither a round in awaiting_acceptance_round_ nor a pending garbage collection. Each phase
 * is an op whose callback starts the next phase, retries or reports the result. MarkChosen has its
 * own slot, awaiting_mark_chosen_round_, guarded by mark_chosen_locker_, so that a flag can let
 * the next round overlap with it.
 */
#include "zentor/server/paxos/proposer/proposer.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/storage/WAL_filesystem.h"
#include "open_util/thread/trigger.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/proposer/muted_post.h"
#include "zentor/server/paxos/proposer/ops/init_round_state_op.h"
#include "zentor/server/paxos/proposer/ops/send_accept_op.h"
#include "zentor/server/paxos/proposer/ops/send_gc_op.h"
#include "zentor/server/paxos/proposer/ops/send_mark_chosen_op.h"
#include "zentor/server/paxos/proposer/ops/send_prepare_op.h"
#include "zentor/server/paxos/proposer/paxos_round_state.h"
#include "zentor/base/round_trace.h"

// MarkChosenPreamble and MarkChosenDoneCbOrRetry both read this flag to decide which of them
// unblocks the next round, so it has to keep its value while a round is between the two.
DEFINE_bool(paxos_start_next_round_before_mark_chosen_completion, false,
            "If true, starts the next round before the mark chosen for the current round is "
            "complete. This will slightly improve throughput but has the risk of introducing "
            "some instability.");

namespace tarvex::zentor::server_paxos::proposer {

namespace {

// Room left in a log record beside the value: the durable map's and the
// acceptor's framing (headers, key, proposal).
constexpr int64_t kRecordFramingReserveBytes = 4096;

}  // namespace

// Blocks the calling thread until the raised proposal number is stored. It must not run on a
// thread that the durable map needs for its callbacks, or the wait would not end. cr_ is taken
// from the member env_, since the parameter has been moved from.
Proposer::Proposer(std::shared_ptr<const ComponentContext> context, ProposerEnv env)
    : context_(std::move(context)), env_(std::move(env)), cr_(env_.runner) {
  const std::shared_ptr<const PaxosControllerParams> params = context_->params_getter();
  CHECK(params);
  node_id_ = params->node_id;
  cluster_id_ = params->cluster_id;
  CHECK_GE(node_id_, 0);
  CHECK_GE(cluster_id_, 0);
  CHECK(cr_);
  CHECK(env_.clock_usecs);
  CHECK(env_.durable_proposal);
  CHECK(env_.get_acceptor_state && env_.schedule_catchup && env_.resolve && env_.resolve_view &&
        env_.fetch_stub && env_.interceptor);

  auto op_context = std::make_shared<misc::BaseOp::Context>();
  op_context->closure_runner = cr_;
  op_context->active_op_mutator = active_op_set_.FetchMutator();
  op_context->mem_tracer_component = "PaxosProposer";
  op_context->clock = env_.clock_usecs;
  op_context_ = std::move(op_context);

  durable_proposal_ = env_.durable_proposal;
  thread::Trigger ready;
  // ready lives on this stack and is captured by reference, which is sound because the constructor
  // waits for it before going on.
  durable_proposal_->Lookup([this, &ready](bool found, int64_t stored) {
    SetupProposalDuringInit(found, stored, &ready);
  });
  ready.Wait(1);

  mark_chosen_locker_ =
      std::make_shared<thread::IDSetLocker<int64_t>>(cr_, 10, env_.clock_usecs);
}

// Callbacks are stopped first, so that none can start a new op or touch a queue while the ops are
// torn down. The ops hold a raw pointer to this proposer and must be gone before its members are.
Proposer::~Proposer() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
  pending_gc_op_.reset();
}

// With nothing stored the first number is 1; a stored 7 gives 8. The trigger fires from the
// callback of Update and not before it, since the constructor may return only after the write.
void Proposer::SetupProposalDuringInit(bool found, int64_t stored, thread::Trigger* trigger) {
  // Every start proposes under a number no earlier start used: the raised
  // number is durable before the constructor returns.
  if (found) CHECK_GT(stored, 0) << "proposal_from_dshm > 0";
  const int64_t next = found ? stored + 1 : 1;
  LOG(INFO) << "Proposer of node " << node_id_ << " starts with proposal number " << next;
  durable_proposal_->Update(next, [trigger] { trigger->Invoke(); });
}

// A fifth of the restart time: 10000 gives 2000 ms. A flag below 5 gives zero or less after the
// integer division and falls back to 50 ms, so that retries do not spin.
int Proposer::RetryDelayMs() {
  const int64_t delay = FLAGS_zentor_process_restart_time_ms / 5;
  return delay > 0 ? static_cast<int>(std::min<int64_t>(delay, INT32_MAX)) : 50;
}

// A value has to fit both a log record and an RPC payload, so the smaller limit counts. Limits of
// 1048576 and 2097152 leave 1048576 - 4096 = 1044480 bytes. If the limit is below the reserve the
// result is 0, and Enqueue then refuses every value.
int64_t Proposer::MaxEncodedValueBytes() {
  const int64_t limit =
      std::min<int64_t>(FLAGS_wal_filesystem_max_record_size_bytes,
                        FLAGS_zentor_paxos_protorpc_payload_limit_bytes);
  return std::max<int64_t>(0, limit - kRecordFramingReserveBytes);
}

// Returns true if fn was posted, in which case the caller must return at once. On false the caller
// is on the runner and goes on with its own arguments, which is why the submit methods capture
// copies in fn and do not move from them.
bool Proposer::RepostIfForeign(std::function<void()> fn) {
  if (cr_->IsWorkerThread()) return false;
  muter_.Wrap(&fn);
  cr_->Add(std::move(fn));
  return true;
}

// fn runs on the runner after the delay. The wrapping ties it to muter_, because the proposer may
// be destroyed while the delay is running.
void Proposer::AddDelayed(std::function<void()> fn, int delay_ms) {
  muter_.Wrap(&fn);
  cr_->Add(std::move(fn), delay_ms);
}

// ---------------------------------------------------------------- submission

void Proposer::SubmitViewRecord(std::shared_ptr<const ViewDescriptor> view, DoneCb done_cb) {
  if (RepostIfForeign([this, view, done_cb] { SubmitViewRecord(view, done_cb); })) return;
  CHECK(view);
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kView);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = std::move(header);
  value->client_value = PaxosUtils::SerializeViewInfo(view);
  Enqueue(QueueKind::kView, std::move(value), std::move(done_cb));
}

void Proposer::SubmitBecomeMasterRecord(DoneCb done_cb) {
  if (RepostIfForeign([this, done_cb] { SubmitBecomeMasterRecord(done_cb); })) return;
  EnqueueMastershipRecord(PaxosValueHeader::kBecomeMaster, std::move(done_cb));
}

void Proposer::SubmitLeaseRenewalRecord(DoneCb done_cb) {
  if (RepostIfForeign([this, done_cb] { SubmitLeaseRenewalRecord(done_cb); })) return;
  EnqueueMastershipRecord(PaxosValueHeader::kLeaseRenewal, std::move(done_cb));
}

// Both mastership records carry their meaning in the header's type alone; the client value is an
// empty buffer, not a null one.
void Proposer::EnqueueMastershipRecord(PaxosValueHeader::ValueType type, DoneCb done_cb) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(type);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = std::move(header);
  value->client_value = std::make_shared<ZeroCopyBuffer>(0);
  Enqueue(QueueKind::kMastership, std::move(value), std::move(done_cb));
}

void Proposer::SubmitClientRecord(std::shared_ptr<const PaxosValueHeader> header,
                                  std::shared_ptr<const ZeroCopyBuffer> client_value,
                                  DoneCb done_cb) {
  if (RepostIfForeign([this, header, client_value, done_cb] {
        SubmitClientRecord(header, client_value, done_cb);
      })) {
    RoundTrace::Mark("proposer_post");
    return;
  }
  RoundTrace::Mark("proposer_queued");
  // These checks run on the runner, so a bad header from another thread aborts after the
  // submitting call has returned. A client type numbered above kGarbageCollectionRequest is
  // rejected too, so this bound has to move if such a type is added.
  CHECK(header && header->value_type() == PaxosValueHeader::kClientValue &&
        header->has_client_value_type() &&
        header->client_value_type() <= PaxosValueHeader::kGarbageCollectionRequest)
      << "Header passed by client is not valid.";
  // This record must name the instance where its checkpoint started; 0 is allowed.
  if (header->client_value_type() == PaxosValueHeader::kFinalizeCheckpointRecord) {
    CHECK(header->has_start_checkpoint_instance());
    CHECK_GE(header->start_checkpoint_instance(), 0);
  }
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = std::move(header);
  value->client_value = std::move(client_value);
  Enqueue(QueueKind::kClient, std::move(value), std::move(done_cb));
}

// Travels through the client queue to keep its place among client records, but
// MaybeHandleNextRequest turns it into a SendGCOp and not into a round. It has no client value and
// no callback.
void Proposer::SubmitGarbageCollectionRequest(int64_t gc_until_instance) {
  if (RepostIfForeign(
          [this, gc_until_instance] { SubmitGarbageCollectionRequest(gc_until_instance); })) {
    return;
  }
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kGarbageCollectionRequest);
  header->set_gc_until_instance(gc_until_instance);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = std::move(header);
  Enqueue(QueueKind::kClient, std::move(value), nullptr);
}

// The time is set when a majority accepts, before MarkChosen, so it advances even if MarkChosen
// then fails. cb runs on the runner, directly inside this call if the caller is already there.
void Proposer::GetLastChosenTimeMs(std::function<void(int64_t)> cb) {
  if (RepostIfForeign([this, cb] { GetLastChosenTimeMs(cb); })) return;
  cb(last_majority_acceptance_time_ms_);
}

// Checks the size before queueing, so that an oversized value fails alone and does not hold up the
// queue. A header of 20 bytes and a client value of 1000 count as 4 + 20 + 1000 = 1024. A null
// client value counts as 0.
void Proposer::Enqueue(QueueKind kind, ValuePtr value, DoneCb done_cb) {
  const int64_t encoded_bytes = 4 + static_cast<int64_t>(value->header->ByteSizeLong()) +
                                (value->client_value ? value->client_value->size() : 0);
  if (encoded_bytes > MaxEncodedValueBytes()) {
    LOG(ERROR) << "Refusing a Paxos value of " << encoded_bytes
               << " bytes (value type " << value->header->value_type()
               << "): a value may not exceed " << MaxEncodedValueBytes() << " bytes";
    if (done_cb) {
      // The refusal is posted, so done_cb does not run inside the submitter's call. Instance -1
      // says that no instance was used.
      std::function<void()> refuse = [done_cb] { done_cb(false, -1); };
      muter_.Wrap(&refuse);
      cr_->Add(std::move(refuse));
    }
    return;
  }
  std::list<Request>* queue = kind == QueueKind::kMastership ? &mastership_queue_
                              : kind == QueueKind::kView     ? &view_queue_
                                                             : &client_queue_;
  queue->emplace_back(std::move(value), std::move(done_cb));
  MaybeHandleNextRequest();
}

// The order of this list is a strict priority: a client record waits as long as a mastership or
// view record is queued. Within one queue the oldest goes first. Returns null when all three are
// empty.
Proposer::RequestPtr Proposer::DequeNextRequestFromQueues() {
  for (std::list<Request>* queue : {&mastership_queue_, &view_queue_, &client_queue_}) {
    if (queue->empty()) continue;
    auto request = std::make_shared<Request>(std::move(queue->front()));
    queue->pop_front();
    return request;
  }
  return nullptr;
}

void Proposer::MaybeHandleNextRequest() {
  // Callers need not know whether the proposer is busy: this is called after each submission and
  // each completed step, and does nothing while a round or a garbage collection is under way.
  if (awaiting_acceptance_round_ || pending_gc_op_) return;
  RequestPtr request = DequeNextRequestFromQueues();
  if (!request) return;
  const PaxosValueHeader& header = *request->first->header;
  if (header.value_type() == PaxosValueHeader::kClientValue) {
    CHECK(header.has_client_value_type());
    if (header.client_value_type() == PaxosValueHeader::kGarbageCollectionRequest) {
      CHECK(header.has_gc_until_instance());
      pending_gc_op_ = std::make_shared<SendGCOp>(op_context_, this, header.gc_until_instance());
      // The callback is posted and not run in place, so GCDoneCb does not destroy the op from
      // inside its own Finish.
      std::function<void()> done = MutedPost(muter_, cr_.get(), std::function<void()>([this] {
                                               GCDoneCb();
                                             }));
      pending_gc_op_->Start(std::move(done), true);
      return;
    }
  }
  // A placeholder, so that no second request starts while this one does.
  awaiting_acceptance_round_ = std::make_shared<PaxosRoundState>();
  KickoffPaxosRound(request->first, request->second, false);
}

// ---------------------------------------------------------------- rounds

void Proposer::KickoffPaxosRound(ValuePtr value, DoneCb done_cb, bool retry) {
  // Starts a first attempt or a retry. On a first attempt awaiting_acceptance_round_ is just the
  // placeholder and is not passed on; on a retry it is the failed round, from which the new state
  // is made.
  CHECK(awaiting_acceptance_round_);
  RoundTrace::Mark("round_init");
  InitRoundStateOp::RoundReadyCb ready = MutedPost(
      muter_, cr_.get(),
      InitRoundStateOp::RoundReadyCb([this](std::shared_ptr<const PaxosRoundState> round) {
        RoundTrace::Mark("round_ready", round ? round->instance : -1);
        // Replaces the placeholder or the failed round. A null round would stop at the check in
        // KickoffPrepare.
        awaiting_acceptance_round_ = std::move(round);
        KickoffPrepare();
      }));
  std::shared_ptr<const PaxosRoundState> round_for_retry;
  if (retry) {
    round_for_retry = awaiting_acceptance_round_;
    CHECK(round_for_retry);
  }
  auto op = std::make_shared<InitRoundStateOp>(op_context_, this, std::move(value),
                                               std::move(done_cb), std::move(ready),
                                               std::move(round_for_retry));
  op->Start(nullptr, true);
}

// Runs for every round, full or not; the op itself decides whether to send anything, so Accept has
// a single entry point.
void Proposer::KickoffPrepare() {
  CHECK(awaiting_acceptance_round_);
  SendPrepareOp::DoneCb done = MutedPost(
      muter_, cr_.get(),
      SendPrepareOp::DoneCb([this](bool success, std::shared_ptr<const ZeroCopyBuffer> value) {
        PrepareDoneCb(success, std::move(value));
      }));
  auto op = std::make_shared<SendPrepareOp>(op_context_, this, awaiting_acceptance_round_,
                                            std::move(done));
  op->Start(nullptr, true);
}

void Proposer::PrepareDoneCb(bool success, std::shared_ptr<const ZeroCopyBuffer> value) {
  if (success) {
    // A majority promised a number above every earlier one of this proposer
    // and told what it had accepted: nothing it accepted earlier is unknown.
    if (awaiting_acceptance_round_->full_round) accept_outcome_unknown_ = false;
    KickoffAccept(std::move(value));
    return;
  }
  PhaseFailed("Prepare", false);
}

// Ends or retries a round that failed in Prepare or Accept. With a cutoff of 5000, a failure at
// 4900 ms schedules a retry and one at 5000 does not; the default of -1 rules retries out. While a
// retry waits, awaiting_acceptance_round_ stays set and keeps other requests in their queues.
void Proposer::PhaseFailed(const char* phase, bool accepts_sent) {
  CHECK(awaiting_acceptance_round_);
  const std::shared_ptr<const PaxosRoundState> round = awaiting_acceptance_round_;
  if (round->retry_cutoff_time_ms > NowMs()) {
    LOG(INFO) << "Retrying as " << (accepts_sent ? "accept" : "prepare")
              << " failed for instance " << round->instance;
    // A become-master round must not be repeated, so its state may not carry a cutoff that is
    // still ahead.
    CHECK_NE(round->paxos_value->header->value_type(), PaxosValueHeader::kBecomeMaster);
    AddDelayed([this] { RetryRound(); }, RetryDelayMs());
    return;
  }
  VLOG(1) << phase << " failed for round " << RoundToStr(round);
  if (accepts_sent) {
    // Some acceptors may hold the value although no majority was seen. The flag stays set until a
    // full Prepare succeeds.
    accept_outcome_unknown_ = true;
    CHECK(!pending_gc_op_);
  }
  // Called while the round still occupies its slot: if the callback submits a new record, that
  // record is just queued, and the call below picks it up.
  if (round->done_cb) round->done_cb(false, round->instance);
  awaiting_acceptance_round_.reset();
  MaybeHandleNextRequest();
}

// Starts over from init with the same value and callback, whichever phase failed, so the caller
// still gets a single report.
void Proposer::RetryRound() {
  CHECK(awaiting_acceptance_round_);
  KickoffPaxosRound(awaiting_acceptance_round_->paxos_value, awaiting_acceptance_round_->done_cb,
                    true);
}

void Proposer::KickoffAccept(std::shared_ptr<const ZeroCopyBuffer> value_for_acceptance) {
  CHECK(awaiting_acceptance_round_);
  CHECK(value_for_acceptance);
  const std::shared_ptr<const PaxosRoundState> round = awaiting_acceptance_round_;
  // A skipped Prepare hands over the round's own value.
  bool own_value = !round->full_round;
  if (!own_value) {
    ZeroCopyBuffer::Ptr own = PaxosUtils::SerializePaxosValue(round->paxos_value);
    // Compares the bytes and not where they came from: if an acceptor returns this round's own
    // value from an earlier attempt, the round still counts as its own. The size test avoids two
    // digests in the plain mismatch case.
    own_value = own->size() == value_for_acceptance->size() &&
                Sha1Checksum(*own) == Sha1Checksum(*value_for_acceptance);
  }
  if (!own_value) {
    // The instance holds a value accepted earlier: it is the only value this
    // round may propose there. A become-master round is done by choosing it;
    // any other round reports its own value as not chosen.
    LOG(INFO) << "Instance " << round->instance
              << " already holds an accepted value; proposing it instead of the value of round "
              << RoundToStr(round);
  }
  // value_for_acceptance is kept in the callback because AcceptDoneCb needs the bytes that were
  // really sent.
  std::function<void(bool)> done =
      MutedPost(muter_, cr_.get(),
                std::function<void(bool)>([this, own_value, value_for_acceptance](bool success) {
                  AcceptDoneCb(own_value, value_for_acceptance, success);
                }));
  auto op = std::make_shared<SendAcceptOp>(op_context_, this, round, value_for_acceptance,
                                           std::move(done));
  op->Start(nullptr, true);
}

void Proposer::AcceptDoneCb(bool own_value, std::shared_ptr<const ZeroCopyBuffer> value,
                            bool success) {
  CHECK(awaiting_acceptance_round_);
  if (!success) {
    PhaseFailed("Accept", true);
    return;
  }
  VLOG(1) << "Accept done. Proceeding to MarkChosen for instance "
          << awaiting_acceptance_round_->instance;
  last_majority_acceptance_time_ms_ = NowMs();
  RoundTrace::Mark("accept_done", awaiting_acceptance_round_->instance);
  // Taken from the accepted value, not from the round's own, so that it matches what the acceptors
  // hold.
  auto checksum = std::make_shared<const std::string>(Sha1Checksum(*value));
  std::function<void()> granted =
      MutedPost(muter_, cr_.get(), std::function<void()>([this, own_value, checksum] {
                  MarkChosenPreamble(own_value, checksum);
                }));
  // The grant is queued on cr_ once, by its own wrapping: the locker runs
  // it in place.
  mark_chosen_locker_->Acquire(std::vector<int64_t>{}, std::vector<int64_t>{proposal_key_},
                               std::move(granted), true);
}

// Runs once proposal_key_ is held, which means that the previous round has finished MarkChosen.
// The lock stays held across retries until MarkChosenDoneCbOrRetry releases it.
void Proposer::MarkChosenPreamble(bool own_value, std::shared_ptr<const std::string> checksum) {
  CHECK(!awaiting_mark_chosen_round_);
  awaiting_mark_chosen_round_ = awaiting_acceptance_round_;
  RoundTrace::Mark("mark_locked", awaiting_mark_chosen_round_->instance);
  KickoffMarkChosen(own_value, std::move(checksum));
  // Must follow the copy into awaiting_mark_chosen_round_, since it clears
  // awaiting_acceptance_round_ and may start the next round at once.
  if (FLAGS_paxos_start_next_round_before_mark_chosen_completion) UnblockNextRound();
}

// Also the entry point for retries: a majority has already accepted the value, so neither Prepare
// nor Accept is repeated, and the lock and the slot are kept.
void Proposer::KickoffMarkChosen(bool own_value, std::shared_ptr<const std::string> checksum) {
  CHECK(awaiting_mark_chosen_round_);
  std::function<void(bool)> done =
      MutedPost(muter_, cr_.get(), std::function<void(bool)>([this, own_value, checksum](bool s) {
                  MarkChosenDoneCbOrRetry(own_value, checksum, s);
                }));
  auto op = std::make_shared<SendMarkChosenOp>(op_context_, this, awaiting_mark_chosen_round_,
                                               checksum, std::move(done));
  op->Start(nullptr, true);
}

void Proposer::MarkChosenDoneCbOrRetry(bool own_value, std::shared_ptr<const std::string> checksum,
                                       bool success) {
  CHECK(awaiting_mark_chosen_round_);
  const std::shared_ptr<const PaxosRoundState> round = awaiting_mark_chosen_round_;
  RoundTrace::Mark("mark_done", round->instance);
  if (!success) {
    if (round->retry_cutoff_time_ms > NowMs()) {
      LOG(INFO) << "Retrying MarkChosen.";
      AddDelayed([this, own_value, checksum] { KickoffMarkChosen(own_value, checksum); },
                 RetryDelayMs());
      return;
    }
    VLOG(1) << "Mark Chosen failed for round " << RoundToStr(round);
    // Prepare may be needed to find out what this instance holds, so the doubt is recorded as it
    // is after a failed Accept.
    accept_outcome_unknown_ = true;
  }
  const bool became_master =
      round->paxos_value->header->value_type() == PaxosValueHeader::kBecomeMaster;
  // Success here means that the instance was chosen, not that the caller's value was. A client
  // round that had to propose an earlier value reports false, while a become-master round in the
  // same position reports true.
  const bool reported = success && (own_value || became_master);
  if (success && !reported) {
    LOG(WARNING) << "Instance " << round->instance
                 << " was chosen with an earlier proposer's value; the value of round "
                 << RoundToStr(round) << " was not chosen";
  }
  if (round->done_cb) {
    // Copies what it needs, since the round's slot is cleared before this runs. Being posted, it
    // also keeps the caller's code out of the state changes below.
    std::function<void()> report = [done_cb = round->done_cb, reported,
                                    instance = round->instance] {
      RoundTrace::Mark("round_reported", instance);
      done_cb(reported, instance);
    };
    muter_.Wrap(&report);
    cr_->Add(std::move(report));
  }
  // Cleared before the release, because the next holder of the key checks in MarkChosenPreamble
  // that the slot is empty.
  awaiting_mark_chosen_round_.reset();
  mark_chosen_locker_->Release(proposal_key_);
  // With the flag set the next round was unblocked in MarkChosenPreamble, and
  // awaiting_acceptance_round_ may already belong to it, so it must not be cleared here.
  if (FLAGS_paxos_start_next_round_before_mark_chosen_completion) return;
  CHECK(awaiting_acceptance_round_);
  UnblockNextRound();
}

void Proposer::UnblockNextRound() {
  awaiting_acceptance_round_.reset();
  MaybeHandleNextRequest();
}

void Proposer::GCDoneCb() {
  // A round and a garbage collection exclude each other, as MaybeHandleNextRequest starts either
  // one just when both slots are empty.
  CHECK(!awaiting_acceptance_round_);
  CHECK(pending_gc_op_);
  pending_gc_op_.reset();
  MaybeHandleNextRequest();
}

// For logs. round must not be null, but its value and proposal may be, and default messages then
// stand in for them. The view lists members without a stub too, in no fixed order, as node_stubs
// is an unordered map.
std::string Proposer::RoundToStr(const std::shared_ptr<const PaxosRoundState>& round) {
  std::string out = "{";
  out += "Instance: " + std::to_string(round->instance) + ", ";
  const PaxosValueHeader* header =
      round->paxos_value && round->paxos_value->header ? round->paxos_value->header.get()
                                                       : &PaxosValueHeader::default_instance();
  out += "Type(PaxosValueHeader::value_type): " + std::to_string(header->value_type()) + ", ";
  if (header->value_type() == PaxosValueHeader::kClientValue) {
    out += "Client Value Type: " + std::to_string(header->client_value_type()) + ", ";
  }
  out += "Proposal: " +
         PaxosUtils::ProposalToStr(round->proposal ? *round->proposal
                                                   : ProposalId::default_instance()) +
         ", ";
  out += "View: ";
  for (const auto& entry : round->node_stubs) out += std::to_string(entry.first) + ", ";
  out += "}";
  return out;
}

}  // namespace tarvex::zentor::server_paxos::proposer
