/*
 * Wires one acceptor to a context whose getters hand out the fixture's parameters, event driver
 * and disk worker. Start and Stop replace only the acceptor; the directory, the clock and the
 * counters live as long as the fixture, so a restart finds the records written before. The serving
 * helpers build a peer's request, hand it to the acceptor and return at once with a pending call,
 * while seeding, direct writes and State block until their callbacks have run. The helpers that
 * talk to the acceptor need Start first, whereas WriteRecords needs it stopped.
 */
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"

#include <glog/logging.h>

#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/thread/trigger.h"
#include "zentor/base/utils.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {

// Leaves acceptor_ empty, so a test can still change the parameters or the context before Start.
AcceptorFixture::AcceptorFixture()
    : ed_(std::make_shared<thread::EventDriver>(2, "paxos_acceptor_test")),
      disk_worker_(std::make_shared<HoldingDiskWorker>()),
      params_(std::make_shared<PaxosControllerParams>()),
      context_(std::make_shared<ComponentContext>()) {
  FLAGS_zentor_in_test_mode = true;
  // The controller makes the acceptor's directory.
  PaxosUtils::MaybeCreateDir(dir_.Path("acceptor"));
  params_->node_id = kNodeId;
  params_->cluster_id = kClusterId;
  params_->target_view_size = 3;
  params_->node_config = std::make_shared<configs::NodeConfigProto>();
  params_->paxos_dir = dir_.path();
  // The counters are atomics because these callbacks may run on a thread other than the one on
  // which the test reads them.
  params_->notify_view_addition_cb = [this] { ++view_additions_; };
  params_->notify_view_removal_cb = [this] { ++view_removals_; };
  params_->notify_view_supports_grpc_change_cb = [this](bool) { ++grpc_changes_; };
  // Shares the object behind params_ instead of copying it, so a change made through params() is
  // seen by whoever calls the getter.
  std::shared_ptr<const PaxosControllerParams> params = params_;
  context_->params_getter = [params] { return params; };
  context_->ed_getter = [ed = ed_] { return ed; };
  context_->disk_worker_getter = [worker = disk_worker_]() -> std::shared_ptr<thread::ThreadPool> {
    return worker;
  };
}

// The order matters. Release comes first, so that closures still parked by a test that ended while
// holding get to run; the acceptor is dropped while the event driver still works, and the driver
// is shut down last.
AcceptorFixture::~AcceptorFixture() {
  disk_worker_->Release();
  Stop();
  ed_->Shutdown();
}

void AcceptorFixture::Start(bool form_cluster) {
  // Drops the old acceptor before the new one is built. With the assignment alone, the new one
  // would be constructed first and both would be open on the same directory.
  Stop();
  acceptor_ = std::make_shared<Acceptor>(context_, dir_.Path("acceptor"), form_cluster,
                                         [this] { return now_usecs_.load(); });
}

// Harmless when nothing is running. Pointers obtained from acceptor() must not be used afterwards.
void AcceptorFixture::Stop() { acceptor_.reset(); }

ProposalId AcceptorFixture::Proposal(int64_t local_num, int64_t node_id) {
  ProposalId proposal;
  proposal.set_local_num(local_num);
  proposal.set_node_id(node_id);
  return proposal;
}

ZeroCopyBuffer::Ptr AcceptorFixture::Value(PaxosValueHeader::ValueType type,
                                           const std::string& payload) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(type);
  // Only client values carry a client value type; for other types, such as a view, the field stays
  // unset.
  if (type == PaxosValueHeader::kClientValue) {
    header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  }
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = header;
  value->client_value = ZeroCopyBuffer::FromString(payload);
  return PaxosUtils::SerializePaxosValue(value);
}

// Two layers: the descriptor is serialized first, and its bytes become the payload of an ordinary
// kView value. The target size is the number of ids given, so {1, 2, 3} yields 3.
ZeroCopyBuffer::Ptr AcceptorFixture::ViewValue(const std::vector<int64_t>& node_ids) {
  auto view = std::make_shared<ViewDescriptor>();
  for (int64_t id : node_ids) view->add_node_ids(id);
  view->set_target_view_size(static_cast<int64_t>(node_ids.size()));
  view->set_supports_grpc(true);
  view->set_paxos_supports_grpc(true);
  return Value(PaxosValueHeader::kView, PaxosUtils::SerializeViewInfo(view)->ToString());
}

void AcceptorFixture::SeedChosenViews(const std::vector<int64_t>& node_ids, int n) {
  for (int i = 1; i <= n; ++i) {
    Acceptor::InstanceState::PtrConst state = Record(i, true, ViewValue(node_ids));
    thread::Trigger stored;
    bool accepted = false;
    // The callback stores its result before it invokes the trigger, so accepted is final once Wait
    // returns. Waiting in each round also keeps the locals captured by reference alive.
    acceptor_->AcceptCatchupData(i, state, [&](bool ok) {
      accepted = ok;
      stored.Invoke();
    });
    stored.Wait(1);
    CHECK(accepted) << "instance " << i;
  }
}

void AcceptorFixture::WriteRecords(
    const std::vector<std::pair<int64_t, Acceptor::InstanceState::PtrConst>>& records) {
  // The map is opened a second time here, so no acceptor may have it open. A violation aborts the
  // process instead of failing one test.
  CHECK(!acceptor_) << "stop the acceptor first";
  auto map = Acceptor::OpenAcceptedValuesMap(*context_, dir_.Path("acceptor"));
  thread::Trigger stored;
  for (const auto& [key, record] : records) map->Update(key, record, [&stored] { stored.Invoke(); });
  // Each update invokes the trigger once, so this waits for as many callbacks as there are
  // records. Only then may the map and the trigger go out of scope.
  stored.Wait(static_cast<int>(records.size()));
}

// Every record carries the same proposal, number 3 from node 2. A test whose proposal has to
// outrank stored records needs a higher number.
Acceptor::InstanceState::PtrConst AcceptorFixture::Record(int64_t instance, bool chosen,
                                                          ZeroCopyBuffer::Ptr value) {
  auto state = std::make_shared<Acceptor::InstanceState>();
  state->header.set_is_chosen(chosen);
  state->header.set_instance(instance);
  *state->header.mutable_proposal() = Proposal(3, 2);
  state->serialized_paxos_value = std::move(value);
  return state;
}

namespace {

// Describes a proposer that holds 1..max_chosen. For 6 the range is 1 to 6; for anything below 1
// the minimum is -1, meaning nothing chosen.
void FillRange(InstanceRange* range, int64_t max_chosen) {
  range->set_min_chosen_instance(max_chosen >= 1 ? 1 : -1);
  range->set_max_chosen_instance(max_chosen);
}

}  // namespace

std::unique_ptr<PrepareCall> AcceptorFixture::Prepare(int64_t sender, ProposalId proposal,
                                                      int64_t instance) {
  auto call = std::make_unique<PrepareCall>();
  call->arg.set_sender_node_id(sender);
  call->arg.set_receiver_node_id(kNodeId);
  *call->arg.mutable_proposal_id() = proposal;
  call->arg.set_instance_num(instance);
  // The proposer claims to have everything before the instance it is working on: a prepare for 7
  // reports 1..6.
  FillRange(call->arg.mutable_proposer_instance_range(), instance - 1);
  acceptor_->ServePrepareRequest(call->rpc.get(), &call->arg, &call->result, call->reply.Take());
  return call;
}

std::unique_ptr<AcceptCall> AcceptorFixture::Accept(int64_t sender, ProposalId proposal,
                                                    int64_t instance, ZeroCopyBuffer::Ptr value) {
  auto call = std::make_unique<AcceptCall>();
  call->arg.set_sender_node_id(sender);
  call->arg.set_receiver_node_id(kNodeId);
  *call->arg.mutable_proposal_id() = proposal;
  call->arg.set_instance_num(instance);
  FillRange(call->arg.mutable_proposer_instance_range(), instance - 1);
  // The value travels as the request's payload, not as a field of the argument, so it has to be
  // attached before the call is served.
  call->rpc->mutable_request()->set_arg_payload(std::move(value));
  acceptor_->ServeAcceptRequest(call->rpc.get(), &call->arg, &call->result, call->reply.Take());
  return call;
}

// Identifies the value by its checksum and sends no payload. The proposer's maximum is a separate
// argument here, and its default of -1 reports an empty range.
std::unique_ptr<MarkChosenCall> AcceptorFixture::MarkChosen(int64_t sender, ProposalId proposal,
                                                            int64_t instance,
                                                            const std::string& sha1,
                                                            int64_t proposer_max_chosen) {
  auto call = std::make_unique<MarkChosenCall>();
  call->arg.set_sender_node_id(sender);
  call->arg.set_receiver_node_id(kNodeId);
  *call->arg.mutable_proposal_id() = proposal;
  call->arg.set_instance_num(instance);
  FillRange(call->arg.mutable_proposer_instance_range(), proposer_max_chosen);
  call->arg.set_value_sha1_checksum(sha1);
  acceptor_->ServeMarkChosenRequest(call->rpc.get(), &call->arg, &call->result, call->reply.Take());
  return call;
}

AcceptorFixture::Snapshot AcceptorFixture::State() {
  Snapshot snapshot;
  thread::Trigger done;
  // The callback fills the snapshot before it invokes the trigger, and the wait keeps both locals
  // alive until then. The result is one moment's view: later changes need a new call.
  acceptor_->GetAcceptorState([&](std::shared_ptr<const InstanceRange> range,
                                  std::shared_ptr<const ViewDescriptor> view,
                                  Acceptor::LeaseState::PtrConst lease) {
    snapshot = {std::move(range), std::move(view), std::move(lease)};
    done.Invoke();
  });
  done.Wait(1);
  return snapshot;
}

}  // namespace tarvex::zentor::server_paxos::acceptor::testing
