/*
 * Carries an asynchronous operation from start to finish on an optional closure runner. Start runs
 * or queues StartHelper, which drains the pre-start callbacks and calls StartImpl; Finish later
 * runs the finish callbacks, the done callback and the removal from the active set, in that order.
 * The closures an op makes for itself go through its muter, which the destructor mutes and waits
 * on. Beside this sit op id renewal, on request or by timer, a process-wide registry of demangled
 * type names that doubles as a live op count, and a sharded set holding references to active ops.
 */
#include "open_util/misc/base_op.h"

#include <time.h>

#include <typeinfo>
#include <unordered_map>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/operation_id_issuer.h"
#include "open_util/base/type_name.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/thread/module.h"

DEFINE_bool(disable_op_finish_check, false, "Disables op finish CHECK.");
DEFINE_bool(enable_op_async_finish, true,
            "Allow op Finish method to be executed asynchronously when the stack is deep.");
DEFINE_int32(op_id_refresh_listener_min_internal_msecs, 5000,
             "The minimal interval between two successive calls to the op id refresh listeners.");

namespace tarvex::misc {

namespace {

using thread::SpinLock;

SpinLock* opname_registry_sl = nullptr;
// Keys hash and compare by address, not by text, so they must point to strings that stay put, as
// typeid names do.
std::unordered_map<const char*, std::shared_ptr<const std::string>>* opname_registry = nullptr;

// The function-local static builds both objects once even when threads race here. They are never
// freed, so they stay usable during static destruction.
void EnsureRegistry() {
  static bool made = [] {
    opname_registry_sl = new SpinLock();
    opname_registry = new std::unordered_map<const char*, std::shared_ptr<const std::string>>();
    return true;
  }();
  (void)made;
}

int64_t WallUsecs() {
  struct timespec tp;
  CHECK(clock_gettime(CLOCK_REALTIME, &tp) == 0);
  return static_cast<int64_t>(tp.tv_sec) * 1000000 + tp.tv_nsec / 1000;
}

// The registry holds one reference to each name and every started op holds another, so three
// running ops give a use count of 4 and export 3. Callers briefly holding a fetched name are
// counted too.
void ExportOpCount(const VarExporter::Ptr& exporter) {
  EnsureRegistry();
  opname_registry_sl->SharedAcquire();
  for (const auto& [key, name] : *opname_registry) {
    const long owners = name.use_count();
    if (owners > 1) exporter->Export(*name, std::to_string(owners - 1));
  }
  opname_registry_sl->Release();
}

}  // namespace

REGISTER_MODULE_INITIALIZER(open_util_misc_base_op, {
  EnsureRegistry();
  VarExporter::Register("op_count", &ExportOpCount, nullptr);
});

// ---------------------------------------------------------------- life cycle

namespace {

// An op without a context is a caller's fault: end with the check's text
// rather than a null dereference.
const BaseOp::Context::PtrConst& Checked(const BaseOp::Context::PtrConst& context_) {
  CHECK(context_);
  return context_;
}

}  // namespace

// The context is checked in the initializer list because runner_ is read from it before the body
// runs.
BaseOp::BaseOp(Context::PtrConst context, bool use_context_clock)
    : context_(std::move(context)), runner_(Checked(context_)->closure_runner) {
  creation_usecs_ = (use_context_clock && context_->clock) ? context_->clock() : WallUsecs();
  // An op whose context defers the id gets it in StartHelper instead.
  if (context_->op_id_func && !context_->defer_op_id_to_start) {
    context_->op_id_func(true, &opid_);
    opid_refresh_usecs_ = creation_usecs_;
    opid_listeners_notified_usecs_ = creation_usecs_;
  }
}

BaseOp::~BaseOp() {
  // Muting keeps further wrapped callbacks from starting and the wait lets running ones leave, so
  // none of them sees a half-destroyed op.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (!finished_) VLOG(1) << "Op prematurely aborted without calling Finish() :" << GetOpName();
  // The flag is copied out because the cancel below takes lock_ itself.
  lock_.ExclusiveAcquire();
  const bool auto_active = auto_refresh_opid_active_;
  lock_.Release();
  if (auto_active) CancelAutoRefreshOperationid();
  if (opid_ >= 0 && context_->op_id_func) {
    context_->op_id_func(false, &opid_);
    opid_ = -1;
  }
}

BaseOp::Callback BaseOp::Wrap(Callback fn) const {
  muter_.Wrap(&fn);
  return fn;
}

void BaseOp::set_mem_tracer(MemTracer::Ptr tracer) {
  CHECK(!started());
  mem_tracer_ = std::move(tracer);
}

void BaseOp::Start(Callback done_cb, bool execute_inline_if_possible, Ptr keep_alive) {
  // A tracer given through set_mem_tracer wins; otherwise one is built only if the context names a
  // component.
  if (!mem_tracer_ && !context_->mem_tracer_component.empty()) {
    auto [flag, msgs, chars] = context_->mem_tracer_config_getter();
    const bool enabled = context_->mem_tracer_enabled_getter();
    mem_tracer_ = MemTracer::CreatePtr(context_->mem_tracer_component, !enabled, flag, msgs, chars);
  }
  // Holding the name is what makes ExportOpCount count this op. In the constructor typeid(*this)
  // would still name BaseOp, not the derived type.
  op_name_ = FetchDemangledOpName();
  MaybeStartMemTracer();
  // A refusal ends the start here with error_ set; done_cb is not stored and StartImpl does not
  // run.
  if (context_->active_op_mutator && !context_->active_op_mutator(this, true)) {
    LOG(WARNING) << "Op " << static_cast<const void*>(this) << " is terminating prematurely";
    error_ = context_->retry_error;
    return;
  }
  done_cb_ = std::move(done_cb);
  // A shared-owned op is held for as long as its start closure runs: a
  // time-out finishing it on another worker must not destroy it under
  // StartImpl.
  std::weak_ptr<BaseOp> weak = weak_from_this();
  // Tells an op that no shared_ptr ever owned, which may run with a null self, from a shared one
  // whose last reference is gone.
  const bool shared_owned = !weak.expired();
  Callback start = Wrap([this, weak = std::move(weak), shared_owned] {
    Ptr self = weak.lock();
    if (shared_owned && !self) return;  // already being destroyed
    StartHelper();
  });
  // Dropping keep_alive may destroy the op, so the runner is copied first and no member is touched
  // afterwards.
  std::shared_ptr<thread::ClosureRunner> runner = runner_;
  keep_alive.reset();
  if (!runner) {
    start();
  } else if (execute_inline_if_possible) {
    runner->ExecuteOrAdd(std::move(start));
  } else {
    runner->Add(std::move(start));
  }
}

void BaseOp::StartHelper() {
  started_ = true;
  if (context_->op_id_func && context_->defer_op_id_to_start) {
    context_->op_id_func(true, &opid_);
    if (context_->clock) opid_refresh_usecs_ = context_->clock();
  }
  // A tracer that someone else also holds is left without the id attribute.
  if (opid_ >= 0 && mem_tracer_ && mem_tracer_.use_count() == 1) {
    mem_tracer_->SetAttr("opid", std::to_string(opid_));
  }
  // Each callback leaves the list before it runs, so it may append others, and one that sets
  // error_ stops the rest.
  while (!pre_start_impl_cbs_.empty() && error_ == 0) {
    Callback cb = std::move(pre_start_impl_cbs_.front());
    pre_start_impl_cbs_.pop_front();
    cb();
  }
  InvokeAsyncPreStartImplCbs();
}

// An error left by the pre-start callbacks skips StartImpl and goes to Finish. With a runner that
// Finish is queued, so the done callback does not run inside the call to Start.
void BaseOp::InvokeAsyncPreStartImplCbs() {
  if (error_ != 0) {
    if (runner_) {
      runner_->Add(Wrap([this] { Finish(); }));
    } else {
      Finish();
    }
    return;
  }
  // Set first, since StartImpl may finish the op before it returns.
  start_impl_invoked_ = true;
  StartImpl();
}

// False without a runner, so such an op finishes inline.
bool BaseOp::RunnerStackDeep() const { return runner_ && runner_->StackExceedsThreshold(-1); }

void BaseOp::Finish() {
  if (finished_) {
    std::string trace = mem_tracer_ ? mem_tracer_->ToString(false) : std::string(" Empty");
    LOG(FATAL) << "Check failed: !finished_ " << "Op with opid: " << opid_
               << " has already been finished.\n"
               << "Memtracer: " << trace;
  }
  // Set before the queued path, so a second Finish is caught even while FinishHelper still waits
  // on the runner.
  finished_ = true;
  // Queuing gives the callbacks a fresh stack, so a long chain of ops finishing one another does
  // not keep recursing.
  if (FLAGS_enable_op_async_finish && RunnerStackDeep()) {
    runner_->Add(Wrap([this] { FinishHelper(); }));
    return;
  }
  FinishHelper();
}

// Any callback may drop the last reference to the op, so all of them are moved into a local list
// and the loop itself reads no member. The last entry does use the op and is therefore wrapped by
// the muter.
void BaseOp::FinishHelper() {
  std::list<Callback> cbs = std::move(finish_cbs_);
  finish_cbs_.clear();
  if (!cbs.empty() && mem_tracer_) {
    mem_tracer_->PrintfHelper(true, 0, "Processing post finish callbacks.");
  }
  if (mem_tracer_) {
    // Tracer and error are copied now, so an error_ set by a finish callback does not reach the
    // tracer.
    cbs.push_back([tracer = mem_tracer_, error = error_] { tracer->Finish(error != 0); });
  }
  if (done_cb_) cbs.push_back(std::move(done_cb_));
  done_cb_ = nullptr;
  cbs.push_back(Wrap([this] {
    // Muted first so that closures still queued do nothing; leaving the active set may then
    // release the last reference.
    muter_.MuteCallbacks();
    if (context_->active_op_mutator) context_->active_op_mutator(this, false);
  }));
  while (!cbs.empty()) {
    Callback cb = std::move(cbs.front());
    cbs.pop_front();
    cb();
  }
}

// ---------------------------------------------------------------- names

std::shared_ptr<const std::string> BaseOp::FetchDemangledOpName() const {
  if (op_name_) return op_name_;
  EnsureRegistry();
  const char* key = typeid(*this).name();
  const char* mangled = key;
  // In the GCC ABI a leading '*' marks a name to be compared by address and is not part of the
  // mangled text.
  if (*mangled == '*') ++mangled;
  opname_registry_sl->SharedAcquire();
  auto it = opname_registry->find(key);
  if (it != opname_registry->end()) {
    auto name = it->second;
    opname_registry_sl->Release();
    return name;
  }
  opname_registry_sl->Release();
  opname_registry_sl->ExclusiveAcquire();
  auto& slot = (*opname_registry)[key];
  if (!slot) slot = std::make_shared<const std::string>(TypeName::GetDemangled(mangled));
  auto name = slot;
  opname_registry_sl->Release();
  return name;
}

// The registry keeps the full name; the context's prefix and levels are applied on each call, so
// contexts may shorten it differently.
std::string BaseOp::GetOpName() const {
  auto name = FetchDemangledOpName();
  return TypeName::GetDemangledBase(*name, context_->op_name_prefix, context_->op_name_levels) +
         GetOpNameSuffix();
}

// A tracer that is already running is left alone, so one shared between ops keeps the name of the
// first. A deferred id is not known yet at this point; StartHelper adds it.
void BaseOp::MaybeStartMemTracer() {
  if (!mem_tracer_ || !mem_tracer_->has_state() || mem_tracer_->start_usecs() > 0) return;
  mem_tracer_->Start(GetOpName());
  if (opid_ >= 0 && mem_tracer_.use_count() == 1) {
    mem_tracer_->SetAttr("opid", std::to_string(opid_));
  }
}

// ---------------------------------------------------------------- helpers

void BaseOp::TimedExpire(Callback* callback, int timeout_msecs, Callback expire_cb) {
  CHECK(callback && *callback);
  auto state = std::make_shared<std::atomic<int>>(0);
  *callback = [state, cb = std::move(*callback)] {
    int expected = 0;
    state->compare_exchange_strong(expected, 2);
    if (expected != 1) cb();
  };
  // The default expiry finishes the op and leaves error_ as it was.
  if (!expire_cb) expire_cb = Wrap([this] { Finish(); });
  CHECK(runner_) << "TimedExpire needs a closure runner";
  runner_->Add(Wrap([state, expire_cb = std::move(expire_cb)] {
                 int expected = 0;
                 if (state->compare_exchange_strong(expected, 1)) expire_cb();
               }),
               timeout_msecs);
}

void BaseOp::Continue(Callback fn, int64_t delay_msecs) {
  if (delay_msecs <= 0 && !RunnerStackDeep()) {
    fn();
    return;
  }
  CHECK(runner_) << "Continue needs a closure runner";
  // Everything needed from the op is in locals before the untracking below, and no member is read
  // after it.
  Callback wrapped = Wrap(std::move(fn));
  std::shared_ptr<thread::ClosureRunner> runner = runner_;
  muter_.UntrackOutermost();
  runner->Add(std::move(wrapped), static_cast<int32_t>(delay_msecs));
}

// ---------------------------------------------------------------- operation ids

BaseOp::OpIdFunc BaseOp::CreateOperationIdFunc(OperationIdIssuer* issuer, SpinLock* lock) {
  return [issuer, lock](bool alive, int64_t* opid) {
    if (lock) lock->ExclusiveAcquire();
    if (*opid < 0) {
      *opid = issuer->Allocate();
    } else if (alive) {
      issuer->ReportProgress(*opid);
    } else {
      issuer->Release(*opid);
    }
    if (lock) lock->Release();
  };
}

void BaseOp::RefreshOperationId() {
  for (const auto& l : opid_refresh_listeners_) l();
  if (context_->clock) opid_listeners_notified_usecs_ = context_->clock();
  if (mem_tracer_) mem_tracer_->PrintfHelper(true, 0, "Renewing op id");
  int64_t old_id = opid();
  // A negative id makes the context's function allocate instead of reporting progress on the
  // current one.
  int64_t fresh = -1;
  context_->op_id_func(true, &fresh);
  // If opid_ changed since it was read, the fresh id is given back and the other writer's id
  // stays.
  if (!__atomic_compare_exchange_n(&opid_, &old_id, fresh, false, __ATOMIC_SEQ_CST,
                                   __ATOMIC_SEQ_CST)) {
    context_->op_id_func(false, &fresh);
    return;
  }
  // Released only after the swap, so opid_ does not go on naming a released id.
  if (old_id >= 0) context_->op_id_func(false, &old_id);
  if (mem_tracer_ && mem_tracer_.use_count() == 1) {
    mem_tracer_->SetAttr("opid", std::to_string(fresh));
    MemTracer::RefreshTraceHandlerList();
  }
  if (context_->clock) opid_refresh_usecs_ = context_->clock();
}

// Renews the id once the interval has passed, else makes sure a delayed check is queued. With a 30
// s interval and a renewal at 100 s, a call at 110 s leaves 20000 ms and queues the check for
// 21000 ms; a call at 130 s leaves 0 and renews.
bool BaseOp::MaybeRefreshOperationId(int refresh_interval_secs, bool force_listeners) {
  if (!context_->op_id_func || !context_->clock) return false;
  bool expected = false;
  // A concurrent caller, or a listener calling back in, gets false at once instead of waiting or
  // recursing.
  if (!__atomic_compare_exchange_n(&refresh_operation_id_running_, &expected, true, false,
                                   __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    return false;
  }
  bool renewed = false;
  const int64_t last = std::max(opid_refresh_usecs_, opid_listeners_notified_usecs_);
  // Keeps a clock that stepped back from yielding a time before the last stamps.
  const int64_t now = std::max(context_->clock(), last);
  const int64_t remaining_msecs =
      (static_cast<int64_t>(refresh_interval_secs) * 1000000 + opid_refresh_usecs_ - now) / 1000;
  if (remaining_msecs <= 0) {
    if (runner_) {
      lock_.ExclusiveAcquire();
      if (opid_refresh_event_id_ >= 0) runner_->Cancel(opid_refresh_event_id_);
      opid_refresh_event_id_ = -1;
      lock_.Release();
    }
    RefreshOperationId();
    renewed = true;
  } else {
    if (runner_) {
      // Held across Add so that DelayedRefresh cannot look at the event id before it is stored;
      // the test keeps at most one event queued.
      lock_.ExclusiveAcquire();
      if (opid_refresh_event_id_ < 0) {
        opid_refresh_event_id_ = runner_->Add(Wrap([this] { DelayedRefresh(); }),
                                              static_cast<int>(remaining_msecs + 1000));
      }
      lock_.Release();
    }
    if (force_listeners ||
        now >= opid_listeners_notified_usecs_ +
                   static_cast<int64_t>(FLAGS_op_id_refresh_listener_min_internal_msecs) * 1000) {
      for (const auto& l : opid_refresh_listeners_) l();
      opid_listeners_notified_usecs_ = now;
    }
  }
  expected = true;
  CHECK(__atomic_compare_exchange_n(&refresh_operation_id_running_, &expected, false, false,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return renewed;
}

// A cleared event id means a renewal overtook this event after it had left the queue, so there is
// nothing to do.
void BaseOp::DelayedRefresh() {
  lock_.ExclusiveAcquire();
  const bool pending = opid_refresh_event_id_ >= 0;
  opid_refresh_event_id_ = -1;
  lock_.Release();
  if (pending) MaybeRefreshOperationId(30, false);
}

BaseOp::Callback BaseOp::GetOpIdRefreshCallback(int refresh_interval_secs) {
  Callback fn = Wrap([this, refresh_interval_secs] {
    MaybeRefreshOperationId(refresh_interval_secs, false);
  });
  if (!runner_) return fn;
  // The op's muter covers the op going away and the runner's muter covers the runner; the returned
  // closure also holds a reference to the runner.
  runner_->muter()->Wrap(&fn);
  return [runner = runner_, fn] { runner->ExecuteOrAdd(fn); };
}

// The list is not guarded by lock_, so listeners should be in place before renewals can run on
// another thread. Empty ones are ignored.
void BaseOp::AddOpIdRefreshListener(Callback listener) {
  if (listener) opid_refresh_listeners_.push_back(std::move(listener));
}

// The caller holds lock_, so the tick, which takes it first, cannot run before its event id is
// stored.
void BaseOp::QueueAutoRefreshTickLocked(int delay_msecs) {
  auto_refresh_opid_event_id_ = runner_->Add(Wrap([this] { AutoRefreshTick(); }), delay_msecs);
}

void BaseOp::AutoRefreshOperationId(int interval_secs, Callback refresh_cb, Callback expiry_cb,
                                    int max_duration_secs) {
  CHECK(context_->clock && runner_) << "automatic id renewal needs a clock and a runner";
  lock_.ExclusiveAcquire();
  CHECK(!auto_refresh_opid_active_);
  auto_refresh_opid_active_ = true;
  auto_refresh_interval_secs_ = interval_secs;
  auto_refresh_max_secs_ = max_duration_secs;
  auto_refresh_cb_ = std::move(refresh_cb);
  auto_refresh_expiry_cb_ = std::move(expiry_cb);
  auto_refresh_start_usecs_ = context_->clock();
  // This is int arithmetic, so the interval must stay below 2147484 seconds.
  QueueAutoRefreshTickLocked(interval_secs * 1000);
  lock_.Release();
}

void BaseOp::AutoRefreshTick() {
  lock_.ExclusiveAcquire();
  if (!auto_refresh_opid_active_) {
    lock_.Release();
    return;
  }
  auto_refresh_opid_event_id_ = -1;
  // A maximum below 1 means no limit. With a maximum of 60 and a start at 100 s, the first tick at
  // or after 160 s ends the renewal.
  if (auto_refresh_max_secs_ >= 1 &&
      context_->clock() - auto_refresh_start_usecs_ >=
          static_cast<int64_t>(auto_refresh_max_secs_) * 1000000) {
    auto_refresh_opid_active_ = false;
    auto_refresh_interval_secs_ = 0;
    auto_refresh_max_secs_ = 0;
    auto_refresh_start_usecs_ = 0;
    auto_refresh_cb_ = nullptr;
    // Moved out and called after unlocking, so the expiry callback may itself arm the renewal
    // again.
    Callback expiry = std::move(auto_refresh_expiry_cb_);
    auto_refresh_expiry_cb_ = nullptr;
    lock_.Release();
    if (expiry) expiry();
    return;
  }
  Callback cb = auto_refresh_cb_;
  lock_.Release();
  MaybeRefreshOperationId(30, false);
  if (cb) cb();
  lock_.ExclusiveAcquire();
  // The renewal may have been cancelled while the lock was free, by the callback or another
  // thread; then no tick is queued.
  if (auto_refresh_opid_active_) QueueAutoRefreshTickLocked(auto_refresh_interval_secs_ * 1000);
  lock_.Release();
}

// May be called when nothing is active. A tick already past its first check finds the flag cleared
// and does not queue another.
void BaseOp::CancelAutoRefreshOperationid() {
  lock_.ExclusiveAcquire();
  if (auto_refresh_opid_active_) {
    if (auto_refresh_opid_event_id_ >= 0) runner_->Cancel(auto_refresh_opid_event_id_);
    auto_refresh_opid_active_ = false;
    auto_refresh_interval_secs_ = 0;
    auto_refresh_max_secs_ = 0;
    auto_refresh_start_usecs_ = 0;
    auto_refresh_opid_event_id_ = -1;
    auto_refresh_cb_ = nullptr;
    auto_refresh_expiry_cb_ = nullptr;
  } else {
    CHECK(auto_refresh_opid_event_id_ < 0);
  }
  lock_.Release();
}

// ---------------------------------------------------------------- active set

BaseOp::ActiveOpSet::ActiveOpSet() : shards_(new Shard[kNumShards]) {}

BaseOp::ActiveOpSet::~ActiveOpSet() = default;

BaseOp::ActiveOpSet::Shard& BaseOp::ActiveOpSet::ShardFor(const BaseOp* op) const {
  // Dropping 6 bits groups addresses in 64-byte steps: 0x1000 gives 64 and 0x1040 gives 65 before
  // the modulo.
  return shards_[(reinterpret_cast<uintptr_t>(op) >> 6) % kNumShards];
}

// Once the set is muted the wrapped update is skipped and the result stays false, which Start
// takes as a refusal.
std::function<bool(BaseOp*, bool)> BaseOp::ActiveOpSet::FetchMutator() {
  return [this](BaseOp* op, bool add) {
    bool result = false;
    std::function<void()> fn = [this, op, add, &result] { result = Update(op, add); };
    muter_.Wrap(&fn);
    fn();
    return result;
  };
}

bool BaseOp::ActiveOpSet::Update(BaseOp* op, bool add) {
  // Throws std::bad_weak_ptr unless a shared_ptr owns the op. Adding twice or removing an absent
  // op leaves the size alone and still returns true.
  Ptr ref = op->shared_from_this();
  Shard& shard = ShardFor(op);
  shard.lock.ExclusiveAcquire();
  if (add) {
    if (shard.ops.emplace(ref, false).second) size_.fetch_add(1);
    shard.lock.Release();
  } else {
    Ptr dropped;
    auto it = shard.ops.find(ref);
    if (it != shard.ops.end()) {
      dropped = it->first;
      shard.ops.erase(it);
      size_.fetch_sub(1);
    }
    shard.lock.Release();
    ref.reset();
    dropped.reset();  // may destroy the operation, outside the shard lock
  }
  return true;
}

// The visitor runs under the shard's shared lock, so it must not add or remove ops. Shards are
// locked one at a time, so the walk is not a snapshot of the whole set.
void BaseOp::ActiveOpSet::Visit(const std::function<void(const PtrConst&)>& visitor) const {
  for (int i = 0; i < kNumShards; ++i) {
    Shard& shard = shards_[i];
    shard.lock.SharedAcquire();
    for (const auto& [op, unused] : shard.ops) visitor(op);
    shard.lock.Release();
  }
}

// Walks the whole set without stopping at a match; the result is null if no op has the id.
BaseOp::PtrConst BaseOp::ActiveOpSet::GetOp(int64_t opid) const {
  PtrConst found;
  Visit([&found, opid](const PtrConst& op) {
    if (op->opid() == opid) found = op;
  });
  return found;
}

void BaseOp::ActiveOpSet::MuteOps() {
  // The set is muted before its ops: a finishing op would otherwise wait in Update for the shard
  // lock that Visit holds while Visit waits for that op.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  Visit([](const PtrConst& op) {
    auto* mutable_op = const_cast<BaseOp*>(op.get());
    mutable_op->muter_.MuteCallbacks();
    mutable_op->muter_.WaitForCompletion(__FILE__, __LINE__);
  });
}

void BaseOp::ActiveOpSet::DestroyOps() {
  MuteOps();
  int64_t total = 0;
  for (int i = 0; i < kNumShards; ++i) {
    Shard& shard = shards_[i];
    shard.lock.ExclusiveAcquire();
    total += static_cast<int64_t>(shard.ops.size());
    shard.ops.clear();
    shard.lock.Release();
  }
  // Lowered once at the end, so until then Size still counts ops from shards already cleared.
  size_.fetch_sub(total);
}

int64_t BaseOp::ActiveOpSet::Size() const { return size_.load(); }

}  // namespace tarvex::misc
