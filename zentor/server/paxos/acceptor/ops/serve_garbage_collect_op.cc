/*
 * Decides whether records up to a requested instance may go, and hands an acceptable limit to the
 * garbage collector. The decision is made in one step under the exclusive state lock: the lease
 * check first, then the limit against the latest checkpoint and the current view in the instance
 * cache. The refusal string collects the verdict, and an empty one means the limit is accepted.
 */
#include "zentor/server/paxos/acceptor/ops/serve_garbage_collect_op.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/net/protorpc.h"
#include "zentor/server/paxos/acceptor/garbage_collector.h"
#include "zentor/server/paxos/acceptor/instance_info_cache.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::ServeGarbageCollectOp::ServeGarbageCollectOp(Context::PtrConst context, Acceptor* owner,
                                                       net::ProtoRpc* protorpc,
                                                       const GarbageCollectArg* arg,
                                                       GarbageCollectResult* /*result*/,
                                                       google::protobuf::Closure* done)
    : RpcHandlerBaseOp(std::move(context), owner, protorpc, done, true), arg_(arg) {
  CHECK(cr_.get() == owner_->ed_component_.get());
  pre_start_impl_cbs_.push_back([this] {
    TracePrintf(true, "Serving garbage collection request until instance %ld",
                arg_->gc_until_instance());
  });
}

Acceptor::ServeGarbageCollectOp::~ServeGarbageCollectOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::ServeGarbageCollectOp::OwnerLockAcquiredCb() {
  // At least this operation's own hold must be registered with the locker by now.
  CHECK(!owner_->instance_state_locker_->IsIdle());
  TracePrintf(true, "OwnerLockAcquiredCb");
  // The null state means that no acceptor state is filled in: this call's reply has no use for
  // one.
  if (!owner_->CheckLeaseAndSetAppError(arg_->sender_node_id(), nullptr, protorpc_)) {
    // No result message goes with the refusal.
    protorpc_->mutable_response()->set_result_with_app_error(false);
    Finish();
    return;
  }
  const int64_t until = arg_->gc_until_instance();
  // A copy of the pointer keeps this cache alive for the whole decision.
  const std::shared_ptr<InstanceInfoCache> cache = owner_->instance_info_cache_;
  std::string refusal;
  if (!cache) {
    refusal = "Cannot garbage collect because node does not have any instances";
  } else if (CheckpointInfo::PtrConst checkpoint = cache->GetLatestCheckpoint(); !checkpoint) {
    refusal = "Cannot garbage collect because there is no checkpoint.";
  } else if (until >= checkpoint->start) {
    refusal = StringPrintf(
        "Garbage collection denied because it will end up deleting critical checkpoint records "
        "starting at instance %ld",
        checkpoint->start);
  }
  // Tested apart from the chain above, since the view record may lie below the checkpoint: with
  // the view at 80 and the checkpoint at 100, a limit of 90 passes the first test and fails here.
  // If both fail, the view's message replaces the checkpoint's.
  if (cache) {
    const auto [view_instance, view] = cache->GetView();
    if (view && until >= view_instance) {
      refusal = StringPrintf(
          "Garbage collection denied because it will end up deleting the record with view info at "
          "instance %ld",
          view_instance);
    }
  }
  if (!refusal.empty()) {
    LOG(INFO) << refusal;
    Refuse(PaxosErrorProto::kCannotGarbageCollect, std::move(refusal));
    Finish();
    return;
  }
  // The cache cannot be null here, as a null one has set a refusal.
  TracePrintf(true, "Queueing gc request until instance %ld. Starting instance: %ld.", until,
              cache->MinChosenInstance());
  owner_->garbage_collector_->QueueGarbageCollectionRequest(until);
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::acceptor
