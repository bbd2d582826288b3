// One garbage-collection request of the log: the view's members (from the
// local acceptor, resolved; not the spare) are each asked to collect their
// instances up to gc_until_instance. The op finishes with the first answer,
// or at once when no member resolves; failures are only logged.
//
// Threads: the proposer's runner only. The BaseOp done callback runs once,
// when the op finishes. Destroyed unfinished, it calls nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/misc/base_op.h"
#include "zentor/server/paxos/proposer/muted_post.h"
#include "zentor/server/paxos/proposer/proposer.h"

namespace tarvex::zentor::server_paxos::proposer {

class Proposer::SendGCOp : public misc::BaseOp {
 public:
  SendGCOp(misc::BaseOp::Context::PtrConst context, Proposer* owner, int64_t gc_until_instance);
  ~SendGCOp() override;

 protected:
  void StartImpl() override;

 private:
  void GetViewResultCb(std::shared_ptr<const InstanceRange> range,
                       std::shared_ptr<const ViewDescriptor> view);
  void ResolveDoneCb(std::shared_ptr<const ViewDescriptor> view,
                     std::shared_ptr<const ProposerEnv::ResolveMap> endpoints);
  void GCResultCb(PaxosErrorProto::Type error, std::shared_ptr<const std::string> detail,
                  std::shared_ptr<const GarbageCollectResult> result);

  Proposer* const owner_;
  const int64_t gc_until_instance_;
};

}  // namespace tarvex::zentor::server_paxos::proposer
