/*
 * Builds a catch-up reply by walking up from the requested instance, one asynchronous lookup at a
 * time. Once the lock is held, the range to read is fixed; LookupInstance and LookupResultCb then
 * alternate, each round appending one record, until the range ends, a gap turns up or the payload
 * is full. What was gathered so far is sent as a success, so a stop is an error only when it comes
 * at the first instance. The cursor instance_to_read_ and the two lists in the result move
 * together.
 */
#include "zentor/server/paxos/acceptor/ops/serve_pull_chosen_instance_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/net/protorpc.h"
#include "zentor/server/paxos/acceptor/instance_info_cache.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::ServePullChosenInstanceOp::ServePullChosenInstanceOp(Context::PtrConst context,
                                                               Acceptor* owner,
                                                               net::ProtoRpc* protorpc,
                                                               const PullChosenInstanceArg* arg,
                                                               PullChosenInstanceResult* result,
                                                               google::protobuf::Closure* done)
    : RpcHandlerBaseOp(std::move(context), owner, protorpc, done, false),
      arg_(arg),
      result_(result),
      result_zcbuf_(std::make_shared<ZeroCopyBuffer>(0)) {
  CHECK(cr_.get() == owner_->ed_component_.get());
  // With a limit of zero not even one record could be sent, and each pull would be refused.
  CHECK(FLAGS_zentor_paxos_acceptor_catchup_payload_limit > 0);
  pre_start_impl_cbs_.push_back([this] {
    TracePrintf(true, "Serving a catchup request from node %ld asking for instances from %ld",
                arg_->sender_node_id(), arg_->min_instance());
  });
}

Acceptor::ServePullChosenInstanceOp::~ServePullChosenInstanceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  result_zcbuf_.reset();
}

void Acceptor::ServePullChosenInstanceOp::OwnerLockAcquiredCb() {
  TracePrintf(true, "OwnerLockAcquiredCb");
  lock_acquired_usecs_ = context_->clock();
  finish_cbs_.push_back([this] {
    const int64_t elapsed_ms = (context_->clock() - lock_acquired_usecs_) / 1000;
    // Half the sum of the two flags: 100 ms and 900 ms, for example, would give a threshold of 500
    // ms. The clock counts microseconds, hence the division by 1000 above.
    const int64_t threshold_ms =
        (FLAGS_zentor_network_rtt_ms + FLAGS_zentor_process_restart_time_ms) / 2;
    if (elapsed_ms > threshold_ms) {
      LOG(INFO) << "Op to serve catchup took (ms) " << elapsed_ms
                << ". Acceptor state was locked all this time.";
    }
  });
  const int64_t max_chosen = owner_->MaxChosenInstance();
  const int64_t min_instance = arg_->min_instance();
  if (min_instance > max_chosen) {
    Refuse(
        PaxosErrorProto::kNoValueForInstance,
        StringPrintf("Requested instance %ld greater than the maximum instance the node has: %ld",
                     min_instance, max_chosen));
    Finish();
    return;
  }
  // Instances start at 1; a negative one is outside the protocol.
  if (min_instance < 0) {
    Refuse(PaxosErrorProto::kNoValueForInstance,
           StringPrintf("Requested instance %ld is not an instance", min_instance));
    Finish();
    return;
  }
  // The last instance to read, inclusive. With 10 chosen and a batch size of 3, a request from 4
  // reads 4 to 6, while one from 9 is cut to 9 and 10.
  max_instance_to_read_ =
      std::min(max_chosen, min_instance + FLAGS_zentor_paxos_acceptor_catchup_batch_size - 1);
  CHECK_GE(max_instance_to_read_, min_instance);
  instance_to_read_ = min_instance;
  VLOG(1) << "Receiving pull data RPC from " << arg_->sender_node_id()
          << " asking for instances starting from " << min_instance;
  LookupInstance();
}

void Acceptor::ServePullChosenInstanceOp::LookupInstance() {
  TracePrintf(true, "LookupInstance");
  std::function<void(bool, InstanceState::PtrConst)> read =
      [this](bool found, InstanceState::PtrConst value_state) {
        LookupResultCb(found, std::move(value_state));
      };
  // Wrapping has to come before the move, because Lookup gets whatever read holds at that point.
  WrapForOp(&read);
  owner_->accepted_values_->Lookup(instance_to_read_, std::move(read));
}

void Acceptor::ServePullChosenInstanceOp::LookupResultCb(bool found,
                                                         InstanceState::PtrConst value_state) {
  TracePrintf(true, "LookupResultCb");
  CHECK_GE(instance_to_read_, 0);
  CHECK_LE(instance_to_read_, max_instance_to_read_);
  // Taken before this record is appended, so it tells whether earlier instances can be sent. If 4
  // and 5 are chosen and 6 is absent, a request from 4 gets 4 and 5, while one from 6 is refused.
  const bool have_some = result_->instances_size() > 0;
  if (!found) {
    if (have_some) {
      ConstructResponseAndFinish();
      return;
    }
    AcceptorState state;
    owner_->FillAcceptorStateProto(&state);
    Refuse(PaxosErrorProto::kNoValueForInstance,
           StringPrintf("Instance %ld not found. ", instance_to_read_) +
               StringPrintf("Node has: %s",
                            PaxosUtils::InstanceRangeToStr(state.instance_range()).c_str()));
    Finish();
    return;
  }
  CHECK(!found || value_state);
  if (!value_state->header.is_chosen()) {
    if (have_some) {
      ConstructResponseAndFinish();
      return;
    }
    Refuse(PaxosErrorProto::kNoValueForInstance,
           StringPrintf("Instance %ld is not marked as chosen", instance_to_read_));
    Finish();
    return;
  }
  CHECK_EQ(value_state->header.instance(), instance_to_read_);
  // With a limit of 100 bytes and records of 60 and 50, the second would make 110, so the reply
  // holds just the first and the caller can ask again from the second.
  if (!MaybeAppendValueToResult(value_state)) {
    if (have_some) {
      ConstructResponseAndFinish();
      return;
    }
    // A single record over the limit cannot be sent; only a limit set below
    // the record size limit of the log gets here.
    LOG(ERROR) << "Instance " << instance_to_read_ << " alone is over the catchup payload limit of "
               << FLAGS_zentor_paxos_acceptor_catchup_payload_limit << " bytes";
    Refuse(PaxosErrorProto::kNoValueForInstance,
           StringPrintf("Instance %ld does not fit the payload limit of %ld bytes",
                        instance_to_read_, FLAGS_zentor_paxos_acceptor_catchup_payload_limit));
    Finish();
    return;
  }
  CHECK_LE(result_zcbuf_->size(), FLAGS_zentor_paxos_acceptor_catchup_payload_limit);
  // Strictly less, as the bound is itself read. The cursor moves before the next lookup, whose
  // callback checks the record against it.
  if (instance_to_read_ < max_instance_to_read_) {
    ++instance_to_read_;
    LookupInstance();
    return;
  }
  ConstructResponseAndFinish();
}

bool Acceptor::ServePullChosenInstanceOp::MaybeAppendValueToResult(
    const InstanceState::PtrConst& value_state) {
  CHECK(value_state->header.is_chosen());
  ZeroCopyBuffer::Ptr record = InstanceState::Serializer(value_state);
  // A record that fills the payload exactly to the limit still fits. Nothing has been changed when
  // this returns false, so the batch stays valid as it is.
  if (record->size() + result_zcbuf_->size() > FLAGS_zentor_paxos_acceptor_catchup_payload_limit) {
    LOG(INFO) << "Payload size limit reached.";
    return false;
  }
  if (result_->instances_size() > 0) {
    CHECK_EQ(instance_to_read_, result_->instances(result_->instances_size() - 1) + 1);
  }
  CHECK_EQ(value_state->header.instance(), instance_to_read_);
  result_->add_instances(instance_to_read_);
  // The receiver needs the sizes to cut the joined bytes apart: with sizes 60 and 30 the second
  // record starts at offset 60.
  result_->add_payload_sizes(record->size());
  result_zcbuf_->Append(*record, 0, -1);
  return true;
}

void Acceptor::ServePullChosenInstanceOp::ConstructResponseAndFinish() {
  // Callers get here only with an instance already appended; an empty batch goes through Refuse
  // instead.
  CHECK_GT(result_->instances_size(), 0);
  CHECK_EQ(result_->payload_sizes_size(), result_->instances_size());
  // The payload is attached only now, so a refused call never carries a partly built one.
  protorpc_->mutable_response()->set_result_payload(result_zcbuf_);
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::acceptor
