// The acceptor's in-memory summary of the instances it holds: the run of
// chosen instances, the one unchosen instance above it, the latest
// checkpoint and the latest view. It also acts on chosen views: keeps the
// cached view file while this node is a member, posts the view-addition,
// view-removal and supports-gRPC callbacks to the acceptor's runner.
//
// Threads: every call may come from any thread; each holds lock_ for its
// whole length. The callbacks it posts run later on the acceptor's runner,
// never under the lock; they are dropped with that runner.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/base/paxos.pb.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::InstanceInfoCache {
 public:
  explicit InstanceInfoCache(Acceptor* owner);

  int64_t UnchosenInstance() const;
  int64_t MaxChosenInstance() const;
  int64_t MinChosenInstance() const;
  int64_t NumChosenInstances() const;
  int64_t NumInstances() const;
  int64_t MaxInstance() const;
  int64_t MinInstance() const;
  // (instance that chose the view, the view); (-1, null) without one.
  std::pair<int64_t, std::shared_ptr<const ViewDescriptor>> GetView() const;
  CheckpointInfo::PtrConst GetLatestCheckpoint() const;

  void SetUnchosenInstance(int64_t instance);
  void ProcessChosenInstance(int64_t instance, std::shared_ptr<const PaxosValueHeader> header,
                             ZeroCopyBuffer::PtrConst payload, bool recovering);
  void ProcessInstanceDeletion(int64_t instance);

  bool supports_grpc() const { return supports_grpc_.load(); }
  bool paxos_supports_grpc() const { return paxos_supports_grpc_.load(); }

 private:
  void CheckHeldInstanceLocked() const;
  void ProcessViewLocked(int64_t instance, const ZeroCopyBuffer::PtrConst& payload);
  std::string CachedViewFilePath() const;

  Acceptor* const owner_;
  mutable thread::SpinLock lock_;
  int64_t min_chosen_instance_ = -1;
  int64_t max_chosen_instance_ = -1;
  int64_t unchosen_instance_ = -1;
  int64_t view_info_instance_ = -1;
  std::shared_ptr<const ViewDescriptor> view_;
  CheckpointInfo::PtrConst latest_checkpoint_;
  std::atomic<bool> supports_grpc_{false};
  std::atomic<bool> paxos_supports_grpc_{false};
};

}  // namespace tarvex::zentor::server_paxos::acceptor
