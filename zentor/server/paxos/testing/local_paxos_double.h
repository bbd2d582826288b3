// A LocalPaxos double for the managers' tests: it records every call and
// holds the done functions until the test answers them, or answers at once
// from what the test set. Single-threaded: tests drive it from the runner
// the managers use.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/stubs/callback.h>

#include "zentor/server/paxos/local_paxos.h"

namespace tarvex::zentor::server_paxos::testing {

class LocalPaxosDouble : public LocalPaxos {
 public:
  // Acceptor state answered by GetAcceptorState; answered at once unless
  // hold_state is set.
  std::shared_ptr<InstanceRange> range = std::make_shared<InstanceRange>();
  std::shared_ptr<ViewDescriptor> view;
  std::shared_ptr<AcceptorLease> lease;
  bool hold_state = false;
  std::deque<StateCb> held_state;
  int state_calls = 0;
  int mastership_notices = 0;
  bool supports_grpc = false;
  bool paxos_supports_grpc = false;

  // Peer calls served (method names), answered at once.
  std::vector<std::string> served;

  // Proposer: every submission waits in its queue until the test answers.
  std::deque<ChosenCb> become_master;
  std::deque<ChosenCb> lease_renewals;
  std::deque<std::pair<std::shared_ptr<const ViewDescriptor>, ChosenCb>> views;
  std::deque<std::pair<std::shared_ptr<const PaxosValueHeader>, ChosenCb>> client_records;
  std::vector<int64_t> gc_requests;
  int64_t last_chosen_ms = -1;
  int last_chosen_queries = 0;

  // Interceptor answers; nodes not listed are healthy, operational and
  // behind.
  std::set<int64_t> unhealthy;
  std::set<int64_t> not_operational;
  std::set<int64_t> caught_up;

  std::map<int64_t, std::shared_ptr<const PaxosValue>> chosen_records;

  void GetAcceptorState(StateCb done) override {
    ++state_calls;
    if (hold_state) {
      held_state.push_back(std::move(done));
      return;
    }
    done(range, view, lease);
  }
  void ReleaseHeldState() {
    while (!held_state.empty()) {
      StateCb cb = std::move(held_state.front());
      held_state.pop_front();
      cb(range, view, lease);
    }
  }
  void NotifyMastershipAcquisition() override { ++mastership_notices; }
  bool SupportsGrpc() override { return supports_grpc; }
  bool PaxosSupportsGrpc() override { return paxos_supports_grpc; }
  void ReadChosenRecord(int64_t instance,
                        std::function<void(std::shared_ptr<const PaxosValue>)> done) override {
    auto it = chosen_records.find(instance);
    done(it == chosen_records.end() ? nullptr : it->second);
  }
  void ServePrepare(net::ProtoRpc*, const PrepareArg*, PrepareResult*, Done done) override {
    Serve("Prepare", done);
  }
  void ServeAccept(net::ProtoRpc*, const AcceptArg*, AcceptResult*, Done done) override {
    Serve("Accept", done);
  }
  void ServeMarkChosen(net::ProtoRpc*, const MarkChosenArg*, MarkChosenResult*,
                       Done done) override {
    Serve("MarkChosen", done);
  }
  void ServePullChosenInstance(net::ProtoRpc*, const PullChosenInstanceArg*,
                               PullChosenInstanceResult*, Done done) override {
    Serve("PullChosenInstance", done);
  }
  void ServeGarbageCollect(net::ProtoRpc*, const GarbageCollectArg*, GarbageCollectResult*,
                           Done done) override {
    Serve("GarbageCollect", done);
  }

  void SubmitBecomeMasterRecord(ChosenCb done) override { become_master.push_back(std::move(done)); }
  void SubmitLeaseRenewalRecord(ChosenCb done) override {
    lease_renewals.push_back(std::move(done));
  }
  void SubmitViewRecord(std::shared_ptr<const ViewDescriptor> v, ChosenCb done) override {
    views.emplace_back(std::move(v), std::move(done));
  }
  void SubmitClientRecord(std::shared_ptr<const PaxosValueHeader> header,
                          std::shared_ptr<const ZeroCopyBuffer>, ChosenCb done) override {
    client_records.emplace_back(std::move(header), std::move(done));
  }
  void SubmitGarbageCollectionRequest(int64_t instance) override {
    gc_requests.push_back(instance);
  }
  void GetLastChosenTimeMs(std::function<void(int64_t)> done) override {
    ++last_chosen_queries;
    done(last_chosen_ms);
  }

  bool IsNodeHealthy(int64_t node_id) override { return unhealthy.count(node_id) == 0; }
  bool IsNodeOperational(int64_t node_id) override {
    return not_operational.count(node_id) == 0;
  }
  bool IsSpareNodeCaughtUp(int64_t spare, int64_t) override { return caught_up.count(spare) > 0; }

  // Answers the oldest waiting submission of a queue.
  template <typename Queue>
  static void AnswerFront(Queue* queue, bool chosen, int64_t instance) {
    auto cb = std::move(queue->front());
    queue->pop_front();
    cb(chosen, instance);
  }

 private:
  void Serve(const char* method, Done done) {
    served.emplace_back(method);
    done->Run();
  }
};

}  // namespace tarvex::zentor::server_paxos::testing
