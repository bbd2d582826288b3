// Erases the acceptor's lowest instances up to a limit. Limits are queued
// (by the GarbageCollect service once it has checked them, and by the
// catch-up puller before it pulls) and coalesce into the highest one; at
// most one GCOp runs at a time, holding the acceptor-state lock exclusively
// while it erases every held instance up to the limit in one durable erase.
// After a successful erase one more op runs, which finds nothing left below
// the limit unless a higher one was queued meanwhile.
//
// Threads: QueueGarbageCollectionRequest may be called from any thread (it
// re-posts itself to the runner); everything else runs on the acceptor's
// single-threaded runner (ed_component_), which the collector shares.
//
// Callbacks on destruction: the destructor mutes the collector's callbacks,
// waits for those running and destroys the op still running; its lock
// request and erase completion are then dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/server/paxos/acceptor/acceptor.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::GarbageCollector {
 public:
  class GCOp;

  GarbageCollector(std::shared_ptr<thread::ClosureRunner> cr, Acceptor* acceptor);
  ~GarbageCollector();

  GarbageCollector(const GarbageCollector&) = delete;
  GarbageCollector& operator=(const GarbageCollector&) = delete;

  // Every held instance at or below `gc_until_instance` is to be erased.
  void QueueGarbageCollectionRequest(int64_t gc_until_instance);

 private:
  void MaybeScheduleGcOp();

  Acceptor* const acceptor_;
  const std::shared_ptr<thread::ClosureRunner> cr_;
  int64_t max_gc_until_instance_ = -1;
  std::shared_ptr<GCOp> gc_op_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  thread::CallbackMuter muter_;
};

class Acceptor::GarbageCollector::GCOp : public misc::BaseOp {
 public:
  GCOp(Context::PtrConst context, GarbageCollector* owner, int64_t gc_until_instance);
  ~GCOp() override;

 private:
  void StartImpl() override;
  void AcceptorLockAcquiredCb();
  void GCMinInstanceDoneCb(bool success);
  void PostFinishTasks();

  GarbageCollector* const owner_;
  const int64_t gc_until_instance_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
