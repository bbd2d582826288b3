// A single acceptor on a real event driver and real durable maps in a
// temporary directory, with a disk worker that can hold every write (so a
// test sees what leaves before a record is durable), a clock the test moves,
// and helpers that serve one peer call and wait for its reply.
//
// Threads: the fixture's methods are called from the test's thread; replies
// arrive on the event driver's threads and are handed over through
// PendingCall::Wait.
#pragma once

#include <google/protobuf/service.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/testing/counted_done.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/thread_pool.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {

// A one-thread disk worker whose closures wait while it is held.
class HoldingDiskWorker : public thread::ThreadPool {
 public:
  HoldingDiskWorker() : thread::ThreadPool(1) {}
  using thread::ThreadPool::Add;
  void Add(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (held_) {
        waiting_.push_back(std::move(fn));
        return;
      }
    }
    thread::ThreadPool::Add(std::move(fn));
  }
  void Hold() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = true;
  }
  // Lets the held closures run, in order, and every later one.
  void Release() {
    std::deque<std::function<void()>> waiting;
    {
      std::lock_guard<std::mutex> l(mu_);
      held_ = false;
      waiting.swap(waiting_);
    }
    for (auto& fn : waiting) thread::ThreadPool::Add(std::move(fn));
  }
  size_t NumHeld() {
    std::lock_guard<std::mutex> l(mu_);
    return waiting_.size();
  }

 private:
  std::mutex mu_;
  bool held_ = false;
  std::deque<std::function<void()>> waiting_;
};

template <typename Arg, typename Result>
struct PendingCall {
  net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(true);
  Arg arg;
  Result result;
  // Served with reply.Take().
  net::testing::CountedDone reply;

  // True once the reply is handed over (within the limit).
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return reply.WaitFor(limit);
  }
  int32_t app_error() const {
    return rpc->response().Status() == net::ProtoRpcStatus::kAppError ? rpc->response().AppError()
                                                                       : 0;
  }
  std::string detail() const { return rpc->response().ErrorDetail(); }
};

using PrepareCall = PendingCall<PrepareArg, PrepareResult>;
using AcceptCall = PendingCall<AcceptArg, AcceptResult>;
using MarkChosenCall = PendingCall<MarkChosenArg, MarkChosenResult>;

class AcceptorFixture {
 public:
  static constexpr int64_t kNodeId = 1;
  static constexpr int64_t kClusterId = 7;

  AcceptorFixture();
  ~AcceptorFixture();

  // (Re)creates the acceptor on the fixture's directory.
  void Start(bool form_cluster = false);
  void Stop();
  // What the acceptor is built with, for a test to add providers (stub
  // cache, resolver, interceptor) before Start.
  PaxosControllerParams* params() const { return params_.get(); }
  ComponentContext* context() const { return context_.get(); }
  Acceptor* acceptor() const { return acceptor_.get(); }
  HoldingDiskWorker* disk_worker() const { return disk_worker_.get(); }
  const std::string& dir() const { return dir_.path(); }

  // Calls of the controller parameters' view callbacks so far.
  int view_additions() const { return view_additions_.load(); }
  int view_removals() const { return view_removals_.load(); }
  int grpc_changes() const { return grpc_changes_.load(); }

  // The fake monotonic clock, in microseconds.
  void AdvanceMs(int64_t ms) { now_usecs_ += ms * 1000; }

  static ProposalId Proposal(int64_t local_num, int64_t node_id);
  static ZeroCopyBuffer::Ptr Value(PaxosValueHeader::ValueType type, const std::string& payload);
  static ZeroCopyBuffer::Ptr ViewValue(const std::vector<int64_t>& node_ids);

  // Stores chosen view records of node_ids at instances 1..n through the
  // catch-up path (the last one wins as the view).
  void SeedChosenViews(const std::vector<int64_t>& node_ids, int n);

  std::unique_ptr<PrepareCall> Prepare(int64_t sender, ProposalId proposal, int64_t instance);
  std::unique_ptr<AcceptCall> Accept(int64_t sender, ProposalId proposal, int64_t instance,
                                     ZeroCopyBuffer::Ptr value);
  std::unique_ptr<MarkChosenCall> MarkChosen(int64_t sender, ProposalId proposal, int64_t instance,
                                             const std::string& sha1,
                                             int64_t proposer_max_chosen = -1);

  // Writes records straight into the accepted-values map of a stopped
  // acceptor, under the given keys.
  void WriteRecords(const std::vector<std::pair<int64_t, Acceptor::InstanceState::PtrConst>>& records);
  static Acceptor::InstanceState::PtrConst Record(int64_t instance, bool chosen,
                                                  ZeroCopyBuffer::Ptr value);

  // The acceptor's range, view and lease, through GetAcceptorState.
  struct Snapshot {
    std::shared_ptr<const InstanceRange> range;
    std::shared_ptr<const ViewDescriptor> view;
    Acceptor::LeaseState::PtrConst lease;
  };
  Snapshot State();

 private:
  tarvex::testing::ScopedTempDir dir_{"paxos_acceptor"};
  std::atomic<int64_t> now_usecs_{1'000'000'000};
  std::atomic<int> view_additions_{0};
  std::atomic<int> view_removals_{0};
  std::atomic<int> grpc_changes_{0};
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<HoldingDiskWorker> disk_worker_;
  std::shared_ptr<PaxosControllerParams> params_;
  std::shared_ptr<ComponentContext> context_;
  std::shared_ptr<Acceptor> acceptor_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor::testing
