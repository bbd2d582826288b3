// Reads the value chosen at one instance for the controller: takes the
// acceptor-state lock shared, looks the instance up in the accepted-values
// map and hands the parsed value, or null when no chosen value is held
// there, to the caller's callback.
//
// Threads: created and started by Acceptor::ReadChosenRecord; every step
// runs on the acceptor's runner (ed_component_). The callback runs there
// too, exactly once, after the lock has been released.
//
// Callbacks on destruction: the destructor mutes the operation's callbacks
// and waits for those running; an operation destroyed before it finished
// (the acceptor is going away) never calls its callback.
#pragma once

#include <cstdint>

#include "open_util/misc/base_op.h"
#include "zentor/server/paxos/acceptor/acceptor.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::ReadChosenRecordOp : public misc::BaseOp {
 public:
  ReadChosenRecordOp(Context::PtrConst context, Acceptor* owner, int64_t instance,
                     ReadChosenRecordCb read_done_cb);
  ~ReadChosenRecordOp() override;

 private:
  void StartImpl() override;
  void LockAcquiredCb();
  void ReadDoneCb(bool found, InstanceState::PtrConst value);

  Acceptor* const owner_;
  const int64_t instance_;
  ReadChosenRecordCb read_done_cb_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
