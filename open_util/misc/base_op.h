// Base of every asynchronous operation: started once with a done callback,
// runs its closures on one closure runner, finishes exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include <gflags/gflags_declare.h>

#include "open_util/misc/mem_tracer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

DECLARE_bool(disable_op_finish_check);
DECLARE_bool(enable_op_async_finish);
DECLARE_int32(op_id_refresh_listener_min_internal_msecs);

namespace tarvex {
class OperationIdIssuer;
}

namespace tarvex::misc {

// Threads: an operation is single-threaded: Start may be called from any
// thread, and from then on its steps (StartImpl, the closures it posts,
// Finish) must run one at a time, normally as closures on runner(). Only
// opid(), the ActiveOpSet and the muter are safe to touch from other
// threads meanwhile.
//
// Callbacks after destruction: the destructor mutes muter_ and waits for
// wrapped closures running on other threads; every closure the operation
// posted through Wrap, Continue, TimedExpire or the id refreshes then does
// nothing when it runs. They are not cancelled: each stays queued on the
// runner until its time comes (a TimedExpire closure until its time-out,
// even after the operation has finished).
class BaseOp : public std::enable_shared_from_this<BaseOp> {
 public:
  using Ptr = std::shared_ptr<BaseOp>;
  using PtrConst = std::shared_ptr<const BaseOp>;
  using Callback = std::function<void()>;
  using OpIdFunc = std::function<void(bool alive, int64_t* opid)>;

  struct Context {
    using Ptr = std::shared_ptr<Context>;
    using PtrConst = std::shared_ptr<const Context>;

    std::shared_ptr<thread::ClosureRunner> closure_runner;
    std::function<bool(BaseOp*, bool add)> active_op_mutator;
    int32_t retry_error = 0;
    std::string mem_tracer_component;
    std::function<bool()> mem_tracer_enabled_getter = [] { return true; };
    std::function<std::tuple<bool, uint64_t, int>()> mem_tracer_config_getter = [] {
      return std::make_tuple(false, static_cast<uint64_t>(FLAGS_mem_tracer_num_trace_msgs_per_tracer),
                             static_cast<int>(FLAGS_mem_tracer_num_chars_per_trace_message));
    };
    std::string op_name_prefix;
    int32_t op_name_levels = 0;
    std::function<int64_t()> clock;
    OpIdFunc op_id_func;
    bool defer_op_id_to_start = false;
  };

  // The set of a component's running operations; holds each one alive from
  // its start until the last step of finishing. Any thread.
  class ActiveOpSet {
   public:
    ActiveOpSet();
    ~ActiveOpSet();
    ActiveOpSet(const ActiveOpSet&) = delete;
    ActiveOpSet& operator=(const ActiveOpSet&) = delete;

    // For Context::active_op_mutator. Once MuteOps has run, the mutator
    // does nothing and answers false, so that a Start refuses.
    std::function<bool(BaseOp*, bool)> FetchMutator();
    bool Update(BaseOp* op, bool add);
    // Calls visitor under a shard's lock: it must not start or finish an op.
    void Visit(const std::function<void(const PtrConst&)>& visitor) const;
    PtrConst GetOp(int64_t opid) const;
    // Refuses new ops and mutes every op of the set, waiting for their
    // wrapped closures running on other threads.
    void MuteOps();
    // MuteOps, then drops the set's references; an op whose last reference
    // that was is destroyed there, under the shard's lock (noted: unlike
    // Update, which destroys outside it).
    void DestroyOps();
    int64_t Size() const;

   private:
    static constexpr int kNumShards = 16;
    struct Shard {
      mutable thread::SpinLock lock;
      std::unordered_map<Ptr, bool> ops;
    };
    Shard& ShardFor(const BaseOp* op) const;

    thread::CallbackMuter muter_;
    std::unique_ptr<Shard[]> shards_;
    std::atomic<int64_t> size_{0};
  };

  virtual ~BaseOp();

  // Starts the operation once, from any thread: StartImpl runs as a closure
  // on runner() (inline through ExecuteOrAdd when execute_inline_if_possible
  // and the runner allows; without a runner, inline). done_cb runs once, when
  // the operation finishes, on the thread of Finish. Surprising but kept:
  // when the active-op set refuses the op, Start sets error() to
  // Context::retry_error and returns without ever calling done_cb (it is
  // dropped); and when the op is destroyed before its start closure runs,
  // StartImpl and done_cb never run either. keep_alive is released before
  // Start returns.
  void Start(Callback done_cb, bool execute_inline_if_possible = true, Ptr keep_alive = nullptr);

  void set_mem_tracer(MemTracer::Ptr tracer);
  bool started() const { return started_; }
  bool finished() const { return finished_; }
  int64_t opid() const { return __atomic_load_n(&opid_, __ATOMIC_SEQ_CST); }
  int32_t error() const { return error_; }
  const std::string& error_detail() const { return error_detail_; }
  const MemTracer::Ptr& mem_tracer() const { return mem_tracer_; }
  const Context::PtrConst& context() const { return context_; }
  const std::shared_ptr<thread::ClosureRunner>& runner() const { return runner_; }
  int64_t creation_usecs() const { return creation_usecs_; }

  std::string GetOpName() const;
  std::shared_ptr<const std::string> FetchDemangledOpName() const;
  void MaybeStartMemTracer();

  // Operation ids. The refresh calls belong to the operation's thread (see
  // above), except what GetOpIdRefreshCallback returns, which any thread may
  // call: it posts the refresh to runner() (ExecuteOrAdd), muted with both
  // the operation and the runner.
  static OpIdFunc CreateOperationIdFunc(OperationIdIssuer* issuer, thread::SpinLock* lock);
  void RefreshOperationId();
  bool MaybeRefreshOperationId(int refresh_interval_secs = 30, bool force_listeners = false);
  Callback GetOpIdRefreshCallback(int refresh_interval_secs);
  void AddOpIdRefreshListener(Callback listener);
  void AutoRefreshOperationId(int interval_secs, Callback refresh_cb, Callback expiry_cb,
                              int max_duration_secs);
  void CancelAutoRefreshOperationid();

 protected:
  BaseOp(Context::PtrConst context, bool use_context_clock = true);

  virtual void StartImpl() = 0;
  virtual std::string GetOpNameSuffix() const { return std::string(); }

  // Finishes once (a second call is fatal; --disable_op_finish_check is read
  // by nothing). Runs the finish callbacks, then done_cb, then drops the op
  // from its active set, which may destroy it: touch no member after Finish.
  // All inline, unless --enable_op_async_finish and the stack is deep, when
  // they run as a closure posted to runner().
  void Finish();
  // Replaces *callback by one that runs it unless timeout_msecs passed first;
  // at the time-out, expire_cb runs instead (default: Finish()) as a delayed
  // closure on runner(), muted with the op. Whichever comes first wins; the
  // other does nothing. The time-out closure is not cancelled when the
  // callback wins.
  void TimedExpire(Callback* callback, int timeout_msecs, Callback expire_cb = nullptr);
  // Runs fn inline when delay_msecs <= 0 and the stack is shallow (unwrapped:
  // it runs even if the op is muted meanwhile); else posts it, wrapped, to
  // runner() after delay_msecs.
  void Continue(Callback fn, int64_t delay_msecs);

  // Wraps a closure so that it does nothing once this operation is muted
  // (its last finishing step, or its destruction). The wrapper may be
  // called from any thread; it runs fn on the calling thread.
  Callback Wrap(Callback fn) const;

  template <typename... Args>
  void TracePrintf(bool ignore_if_finished, const char* format, Args... args) {
    if (mem_tracer_) mem_tracer_->PrintfHelper(ignore_if_finished, 0, format, args...);
  }

  thread::CallbackMuter muter_;
  const Context::PtrConst context_;
  const std::shared_ptr<thread::ClosureRunner> runner_;
  int64_t creation_usecs_ = 0;
  int64_t opid_ = -1;
  int64_t opid_refresh_usecs_ = 0;
  int64_t opid_listeners_notified_usecs_ = 0;
  bool started_ = false;
  bool start_impl_invoked_ = false;
  bool finished_ = false;
  int32_t error_ = 0;
  std::string error_detail_;
  MemTracer::Ptr mem_tracer_;
  std::shared_ptr<const std::string> op_name_;
  std::list<Callback> pre_start_impl_cbs_;
  std::list<Callback> finish_cbs_;
  std::list<Callback> opid_refresh_listeners_;
  Callback done_cb_;
  thread::SpinLock lock_;

 private:
  void StartHelper();
  void InvokeAsyncPreStartImplCbs();
  void FinishHelper();
  bool RunnerStackDeep() const;
  void DelayedRefresh();
  void AutoRefreshTick();
  void QueueAutoRefreshTickLocked(int delay_msecs);

  int64_t opid_refresh_event_id_ = -1;
  bool refresh_operation_id_running_ = false;
  bool auto_refresh_opid_active_ = false;
  int32_t auto_refresh_interval_secs_ = 0;
  int32_t auto_refresh_max_secs_ = 0;
  int64_t auto_refresh_opid_event_id_ = -1;
  Callback auto_refresh_cb_;
  Callback auto_refresh_expiry_cb_;
  int64_t auto_refresh_start_usecs_ = 0;
};

}  // namespace tarvex::misc
