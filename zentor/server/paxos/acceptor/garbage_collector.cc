/*
 * Turns garbage collection limits into one asynchronous erase at a time. A request raises the
 * shared limit; an op then takes the acceptor-state lock, compares its limit with the lowest held
 * instance, has the acceptor delete up to it, and releases the lock as it finishes. Limit and
 * current op have no lock of their own, so outside callbacks are wrapped back onto the single
 * runner thread before they touch them.
 */
#include "zentor/server/paxos/acceptor/garbage_collector.h"

#include <glog/logging.h>

#include <utility>
#include <vector>

#include "zentor/server/paxos/acceptor/instance_info_cache.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::GarbageCollector::GarbageCollector(std::shared_ptr<thread::ClosureRunner> cr,
                                             Acceptor* acceptor)
    : acceptor_(acceptor), cr_(std::move(cr)) {
  // Two closures running at once would race on gc_op_ and the limit, which are unlocked.
  CHECK(cr_->MaxConcurrency().first == 1) << "Can only work with a single threaded closure runner.";
  CHECK(!cr_->MaxConcurrency().second) << "Can only work with a single threaded closure runner";
  CHECK(cr_.get() == acceptor->ed_component_.get());
}

Acceptor::GarbageCollector::~GarbageCollector() {
  // Muting and draining come first, so no callback can start a new op during the teardown below.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  gc_op_.reset();
  active_op_set_.DestroyOps();
}

void Acceptor::GarbageCollector::QueueGarbageCollectionRequest(int64_t gc_until_instance) {
  if (!cr_->IsWorkerThread()) {
    std::function<void()> again = [this, gc_until_instance] {
      QueueGarbageCollectionRequest(gc_until_instance);
    };
    muter_.Wrap(&again);
    cr_->Add(std::move(again));
    return;
  }
  // The limit only rises: after 10, a request for 7 leaves it at 10, though an op is still
  // scheduled if none is running.
  if (gc_until_instance > max_gc_until_instance_) {
    max_gc_until_instance_ = gc_until_instance;
    LOG(INFO) << "Queueing GC until " << gc_until_instance << " on node " << acceptor_->node_id_;
  }
  MaybeScheduleGcOp();
}

void Acceptor::GarbageCollector::MaybeScheduleGcOp() {
  CHECK(cr_->IsWorkerThread());
  if (gc_op_) return;
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = cr_;
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->mem_tracer_component = "PaxosGarbageCollector";
  context->op_name_prefix = "PaxosGarbageCollector";
  context->clock = acceptor_->op_context_->clock;
  gc_op_ = std::make_shared<GCOp>(std::move(context), this, max_gc_until_instance_);
  // Every continuation is posted, so the op cannot finish before it is
  // stored; keep a local reference all the same.
  std::shared_ptr<GCOp> op = gc_op_;
  op->Start(nullptr, true);
}

Acceptor::GarbageCollector::GCOp::GCOp(Context::PtrConst context, GarbageCollector* owner,
                                       int64_t gc_until_instance)
    : BaseOp(std::move(context), true), owner_(owner), gc_until_instance_(gc_until_instance) {
  CHECK(runner_.get() == owner_->cr_.get());
}

Acceptor::GarbageCollector::GCOp::~GCOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::GarbageCollector::GCOp::StartImpl() {
  CHECK(runner_->IsWorkerThread());
  finish_cbs_.push_back(Wrap([this] { PostFinishTasks(); }));
  std::function<void()> locked = [this] { AcceptorLockAcquiredCb(); };
  // Muting is the inner wrapper, so it is checked when the closure runs on the runner, not when it
  // is posted.
  muter_.Wrap(&locked);
  runner_->Wrap(&locked, thread::WrapOptions{false, false, true});
  Acceptor* acceptor = owner_->acceptor_;
  acceptor->instance_state_locker_->Acquire(
      std::vector<int>{}, std::vector<int>{acceptor->state_lock_id_}, std::move(locked), false);
}

void Acceptor::GarbageCollector::GCOp::AcceptorLockAcquiredCb() {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "AcceptorLockAcquiredCb");
  Acceptor* acceptor = owner_->acceptor_;
  const std::shared_ptr<InstanceInfoCache> cache = acceptor->instance_info_cache_;
  // With instances 4 to 12 and limit 10, the first op erases 4 to 10; the follow-up finds 11 as
  // the lowest and stops here, queueing no other.
  if (!cache || gc_until_instance_ < cache->MinInstance()) {
    Finish();
    return;
  }
  std::function<void(bool)> deleted = [this](bool success) { GCMinInstanceDoneCb(success); };
  muter_.Wrap(&deleted);
  runner_->Wrap(&deleted, thread::WrapOptions{false, false, true});
  acceptor->DeleteMinInstances(gc_until_instance_, std::move(deleted));
}

void Acceptor::GarbageCollector::GCOp::GCMinInstanceDoneCb(bool success) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "GCMinInstanceDoneCb");
  if (success) {
    // Goes through the owner and its muter, so it does not depend on this op still existing. It
    // has to run after PostFinishTasks, because MaybeScheduleGcOp returns while gc_op_ is set.
    std::function<void()> next = [owner = owner_] { owner->MaybeScheduleGcOp(); };
    owner_->muter_.Wrap(&next);
    finish_cbs_.push_back(std::move(next));
  } else {
    LOG(ERROR) << "Error deleting the min record from acceptor when requested "
               << "to GC until " << gc_until_instance_;
  }
  Finish();
}

void Acceptor::GarbageCollector::GCOp::PostFinishTasks() {
  GarbageCollector* owner = owner_;
  // The collector's reference goes last: this op stays alive through its
  // active-op set until Finish has run every callback.
  owner->gc_op_.reset();
  owner->acceptor_->instance_state_locker_->Release(owner->acceptor_->state_lock_id_);
  // A difference means the limit rose meanwhile, say from 10 to 15. The new op needs both gc_op_
  // cleared and the lock released, hence the order above.
  if (owner->max_gc_until_instance_ != gc_until_instance_) owner->MaybeScheduleGcOp();
}

}  // namespace tarvex::zentor::server_paxos::acceptor
