/*
 * Serves a read of one instance in three hops on the acceptor's runner: StartImpl asks for the
 * state lock, LockAcquiredCb starts the map lookup, and ReadDoneCb turns the record into a result.
 * A found and a missing record both end in ReadDoneCb, the one place that calls Finish. The finish
 * callbacks carry the order of the last steps: the lock's release is queued in StartImpl, the
 * caller's callback in ReadDoneCb.
 */
#include "zentor/server/paxos/acceptor/ops/read_chosen_record_op.h"

#include <glog/logging.h>

#include <utility>
#include <vector>

#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::ReadChosenRecordOp::ReadChosenRecordOp(Context::PtrConst context, Acceptor* owner,
                                                 int64_t instance, ReadChosenRecordCb read_done_cb)
    : BaseOp(std::move(context), true),
      owner_(owner),
      instance_(instance),
      read_done_cb_(std::move(read_done_cb)) {
  CHECK(runner_.get() == owner_->ed_component_.get());
  pre_start_impl_cbs_.push_back(
      [this] { TracePrintf(true, "Reading chosen record at instance %ld", instance_); });
}

Acceptor::ReadChosenRecordOp::~ReadChosenRecordOp() {
  // The wrapped callbacks capture a raw this, so none may still be running when the members go
  // away.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::ReadChosenRecordOp::StartImpl() {
  // Can be queued before the lock is held because Finish is reached only from ReadDoneCb, after
  // the grant.
  finish_cbs_.push_back(
      [this] { owner_->instance_state_locker_->Release(owner_->state_lock_id_); });
  std::function<void()> locked = [this] { LockAcquiredCb(); };
  // The muter wraps first, so muting is checked when the posted task runs, not when it is posted.
  muter_.Wrap(&locked);
  runner_->Wrap(&locked, thread::WrapOptions{false, false, true});
  owner_->instance_state_locker_->Acquire(std::vector<int>{owner_->state_lock_id_},
                                          std::vector<int>{}, std::move(locked), false);
}

void Acceptor::ReadChosenRecordOp::LockAcquiredCb() {
  TracePrintf(true, "LockAcquiredCb");
  std::function<void(bool, InstanceState::PtrConst)> read =
      [this](bool found, InstanceState::PtrConst value) { ReadDoneCb(found, std::move(value)); };
  muter_.Wrap(&read);
  runner_->Wrap(&read, thread::WrapOptions{false, false, true});
  owner_->accepted_values_->Lookup(instance_, std::move(read));
}

void Acceptor::ReadChosenRecordOp::ReadDoneCb(bool found, InstanceState::PtrConst value) {
  TracePrintf(true, "ReadDoneCb");
  std::shared_ptr<const PaxosControllerInterface::PaxosValue> result;
  // A record that is accepted but not yet chosen counts as missing: found is true, is_chosen() is
  // false, and the caller gets null.
  if (found && value && value->header.is_chosen()) {
    CHECK_EQ(instance_, value->header.instance());
    // Our own record: a value that does not parse is a damaged store.
    result = PaxosUtils::ParsePaxosValue(value->serialized_paxos_value);
  } else {
    if (!found) LOG(INFO) << "There is no value at instance " << instance_;
    LOG(INFO) << "Cannot find a chosen value at instance " << instance_
              << ". This may be a bug in the WAL.";
  }
  // After the lock's release (the first finish callback).
  finish_cbs_.push_back(
      [cb = std::move(read_done_cb_), result = std::move(result)] { cb(result); });
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::acceptor
