/*
 * Summarises the held instances as a few bounds instead of a list, with -1 for none. Chosen
 * instances extend the run at its top, deletions trim it from the bottom one at a time, and the
 * readers derive counts and limits from the same fields under one lock. The run has no gaps and an
 * unchosen instance sits directly above it, so a broken sequence crashes on a CHECK rather than
 * giving a wrong answer. A chosen view takes a further step that compares old and new membership
 * and updates the view file and callbacks.
 */
#include "zentor/server/paxos/acceptor/instance_info_cache.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>

#include "util/storage/proto_file_util.h"
#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::InstanceInfoCache::InstanceInfoCache(Acceptor* owner) : owner_(owner) {}

// Precondition of the readers that need an instance to report; the caller holds lock_. An empty
// cache is fatal here, while UnchosenInstance and NumChosenInstances answer -1 and 0 for it.
void Acceptor::InstanceInfoCache::CheckHeldInstanceLocked() const {
  CHECK(max_chosen_instance_ >= 0 || unchosen_instance_ >= 0);
}

int64_t Acceptor::InstanceInfoCache::UnchosenInstance() const {
  thread::ScopedSpinLocker l(&lock_);
  if (unchosen_instance_ >= 0 && max_chosen_instance_ >= 0) {
    CHECK_EQ(unchosen_instance_, max_chosen_instance_ + 1);
  }
  return unchosen_instance_;
}

int64_t Acceptor::InstanceInfoCache::MaxChosenInstance() const {
  thread::ScopedSpinLocker l(&lock_);
  CheckHeldInstanceLocked();
  // Both bounds are set and cleared together, and a chosen run has to start at 1 or higher. With
  // only an unchosen instance held, the result is -1.
  if (max_chosen_instance_ >= 0) CHECK_GT(min_chosen_instance_, 0);
  return max_chosen_instance_;
}

int64_t Acceptor::InstanceInfoCache::MinChosenInstance() const {
  thread::ScopedSpinLocker l(&lock_);
  CHECK(min_chosen_instance_ >= 0 || unchosen_instance_ >= 0);
  if (min_chosen_instance_ >= 0) CHECK_GT(max_chosen_instance_, 0);
  return min_chosen_instance_;
}

int64_t Acceptor::InstanceInfoCache::NumChosenInstances() const {
  thread::ScopedSpinLocker l(&lock_);
  if (max_chosen_instance_ < 0) {
    CHECK_LT(min_chosen_instance_, 0);
    return 0;
  }
  // Both ends count: a run from 4 to 10 holds 7 instances.
  return max_chosen_instance_ - min_chosen_instance_ + 1;
}

int64_t Acceptor::InstanceInfoCache::NumInstances() const {
  thread::ScopedSpinLocker l(&lock_);
  CheckHeldInstanceLocked();
  int64_t n = 0;
  if (max_chosen_instance_ >= 0) {
    CHECK_GT(min_chosen_instance_, 0);
    n = max_chosen_instance_ - min_chosen_instance_ + 1;
    if (unchosen_instance_ > 0) CHECK_EQ(unchosen_instance_, max_chosen_instance_ + 1);
  }
  // The unchosen instance adds one: 4 to 10 chosen and 11 unchosen makes 8.
  if (unchosen_instance_ > 0) ++n;
  return n;
}

int64_t Acceptor::InstanceInfoCache::MaxInstance() const {
  thread::ScopedSpinLocker l(&lock_);
  CheckHeldInstanceLocked();
  // The unchosen instance lies above the run, so it wins here; MinInstance looks at the run first
  // for the same reason.
  if (unchosen_instance_ >= 0) {
    if (max_chosen_instance_ >= 0) CHECK_EQ(unchosen_instance_, max_chosen_instance_ + 1);
    return unchosen_instance_;
  }
  return max_chosen_instance_;
}

int64_t Acceptor::InstanceInfoCache::MinInstance() const {
  thread::ScopedSpinLocker l(&lock_);
  CheckHeldInstanceLocked();
  if (min_chosen_instance_ >= 0) {
    if (unchosen_instance_ >= 0) CHECK_GT(unchosen_instance_, min_chosen_instance_);
    return min_chosen_instance_;
  }
  return unchosen_instance_;
}

std::pair<int64_t, std::shared_ptr<const ViewDescriptor>> Acceptor::InstanceInfoCache::GetView()
    const {
  thread::ScopedSpinLocker l(&lock_);
  // Instance number and view are set and dropped together. The caller shares ownership, so its
  // view outlives a later replacement.
  if (view_) {
    CHECK_GT(view_info_instance_, 0);
  } else {
    CHECK_LT(view_info_instance_, 0);
  }
  return {view_info_instance_, view_};
}

Acceptor::CheckpointInfo::PtrConst Acceptor::InstanceInfoCache::GetLatestCheckpoint() const {
  thread::ScopedSpinLocker l(&lock_);
  return latest_checkpoint_;
}

void Acceptor::InstanceInfoCache::SetUnchosenInstance(int64_t instance) {
  thread::ScopedSpinLocker l(&lock_);
  if (unchosen_instance_ < 0) {
    unchosen_instance_ = instance;
    return;
  }
  // One instance at most may be unchosen; a different number is fatal until the pending one has
  // been chosen.
  CHECK(unchosen_instance_ < 0 || unchosen_instance_ == instance)
      << "Attempting to set " << instance << " as unchosen when instance " << unchosen_instance_
      << " is already " << "unchosen.";
  CHECK_EQ(unchosen_instance_, max_chosen_instance_ + 1);
}

void Acceptor::InstanceInfoCache::ProcessChosenInstance(
    int64_t instance, std::shared_ptr<const PaxosValueHeader> header,
    ZeroCopyBuffer::PtrConst payload, bool recovering) {
  CHECK(header);
  thread::ScopedSpinLocker l(&lock_);
  // Live instances must follow directly: after 5 comes 6. Recovery may repeat or skip numbers, but
  // the check further down still refuses one below the start of the run.
  if (!recovering && max_chosen_instance_ > 0) {
    CHECK_EQ(instance, max_chosen_instance_ + 1);
    if (unchosen_instance_ > 0) CHECK_EQ(unchosen_instance_, max_chosen_instance_ + 1);
  }
  // The chosen instance moves from the unchosen slot into the run: with 5 unchosen and no run,
  // choosing 5 leaves the slot at -1 and the run at 5 to 5.
  if (instance == unchosen_instance_) unchosen_instance_ = -1;
  if (max_chosen_instance_ < 0) {
    CHECK_EQ(min_chosen_instance_, -1);
    min_chosen_instance_ = instance;
    max_chosen_instance_ = instance;
  } else {
    // A replayed lower number must not pull the top of the run down.
    if (max_chosen_instance_ < instance) max_chosen_instance_ = instance;
    CHECK_GE(instance, min_chosen_instance_);
  }
  switch (header->value_type()) {
    case PaxosValueHeader::kClientValue: {
      CHECK(header->has_client_value_type());
      if (header->client_value_type() != PaxosValueHeader::kFinalizeCheckpointRecord) break;
      CHECK(header->has_start_checkpoint_instance());
      const int64_t start = header->start_checkpoint_instance();
      // Recovery can replay an older finalize record, which must not replace a newer checkpoint.
      if (latest_checkpoint_ && latest_checkpoint_->finalize >= instance) break;
      // A checkpoint is usable only if its start is still held; with the run starting at 1, a
      // start of 0 is skipped.
      if (start < min_chosen_instance_) break;
      latest_checkpoint_ = std::make_shared<const CheckpointInfo>(start, instance);
      break;
    }
    case PaxosValueHeader::kView:
      // A replayed older view is ignored, so membership and callbacks never step backwards.
      if (view_info_instance_ < instance) ProcessViewLocked(instance, payload);
      break;
    default:
      break;
  }
}

std::string Acceptor::InstanceInfoCache::CachedViewFilePath() const {
  const std::string& paxos_dir = owner_->context_->params_getter()->paxos_dir;
  // Never the root directory's file.
  CHECK(!paxos_dir.empty());
  return paxos_dir + "/cached_view_info.txt";
}

// Runs with lock_ held. Without an earlier view the old membership is empty, so a first view that
// lists this node counts as joining.
void Acceptor::InstanceInfoCache::ProcessViewLocked(int64_t instance,
                                                    const ZeroCopyBuffer::PtrConst& payload) {
  std::shared_ptr<const ViewDescriptor> old_view = view_;
  view_info_instance_ = instance;
  view_ = PaxosUtils::ParseViewInfo(payload);
  const int64_t self = owner_->node_id_;
  std::set<int64_t> old_ids;
  if (old_view) old_ids.insert(old_view->node_ids().begin(), old_view->node_ids().end());
  const bool was_member = old_ids.count(self) > 0;
  // This flag follows each view up or down, whereas supports_grpc_ below stays true once set, so
  // its callback is posted once.
  paxos_supports_grpc_.store(view_->paxos_supports_grpc());
  if (view_->paxos_supports_grpc()) LOG(INFO) << "Detected paxos_supports_grpc set in paxos view.";
  const std::set<int64_t> new_ids(view_->node_ids().begin(), view_->node_ids().end());
  const bool is_member = new_ids.count(self) > 0;
  auto params = owner_->context_->params_getter();
  if (view_->supports_grpc() && !supports_grpc_.load()) {
    supports_grpc_.store(true);
    LOG(INFO) << "Detected supports_grpc set in paxos view.";
    // Captures the context rather than the cache, so the closure does not need the cache to be
    // alive when it runs.
    owner_->ed_component_->Add([context = owner_->context_] {
      auto p = context->params_getter();
      if (p && p->notify_view_supports_grpc_change_cb) p->notify_view_supports_grpc_change_cb(true);
    });
  }
  if (is_member) {
    // Sets ignore order: going from nodes 1, 2 to 2, 1 writes nothing.
    if (old_ids != new_ids) {
      std::string error;
      if (!ProtoFileUtil::WriteProtoToFile(*view_, CachedViewFilePath(), ".tmp", true, false,
                                           &error)) {
        LOG(FATAL) << "Writing " << CachedViewFilePath() << " failed: " << error;
      }
    }
    if (!was_member && params->notify_view_addition_cb) {
      owner_->ed_component_->Add(params->notify_view_addition_cb);
    }
  } else if (was_member) {
    if (params->notify_view_removal_cb) owner_->ed_component_->Add(params->notify_view_removal_cb);
    const std::string path = CachedViewFilePath();
    try {
      if (std::remove(path.c_str()) != 0) {
        LOG(ERROR) << path << " remove failed. Error: " << std::strerror(errno);
      }
    } catch (const std::exception& e) {
      LOG(ERROR) << "Remove: " << path << " failed. Error: " << e.what();
    }
  }
}

void Acceptor::InstanceInfoCache::ProcessInstanceDeletion(int64_t instance) {
  thread::ScopedSpinLocker l(&lock_);
  CheckHeldInstanceLocked();
  // Deletion goes strictly upwards from the lowest chosen instance, one call for each. The
  // unchosen instance cannot be deleted this way.
  CHECK_EQ(instance, min_chosen_instance_);
  // Losing any instance from start to finalize breaks the checkpoint. For 2 to 4, deleting 1 keeps
  // it and deleting 2 drops it.
  if (latest_checkpoint_ && latest_checkpoint_->start <= instance &&
      instance <= latest_checkpoint_->finalize) {
    LOG(INFO) << "Getting rid of the latest checkpoint during garbage "
              << "collection. This should only happen when garbage collecting before"
              << " a catchup.";
    latest_checkpoint_.reset();
  }
  if (min_chosen_instance_ == max_chosen_instance_) {
    min_chosen_instance_ = -1;
    max_chosen_instance_ = -1;
    // The last chosen instance may go only if an unchosen one remains, so a deletion never leaves
    // the cache empty and the readers' precondition holds.
    CHECK_GT(unchosen_instance_, 0);
  } else {
    ++min_chosen_instance_;
    CHECK_LE(min_chosen_instance_, max_chosen_instance_);
  }
  // The gRPC flags and the view file stay as they are. With the view gone, the next one that lists
  // this node counts as joining again.
  if (instance == view_info_instance_) {
    LOG(INFO) << "Getting rid of the instance with view info. This should only"
              << " happen during garbage collection before catchup.";
    view_info_instance_ = -1;
    view_.reset();
  }
}

}  // namespace tarvex::zentor::server_paxos::acceptor
