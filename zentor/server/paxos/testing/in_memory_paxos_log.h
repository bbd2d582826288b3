// An in-memory replicated log for tests of PaxosControllerInterface users:
// every submitted value is chosen in the next instance at once, reads and
// ranges answer from the map, garbage collection erases the instances up to
// the one asked. Outlives the users built over it, so that a second user
// (the next master) recovers what the first wrote.
//
// Threads: any thread; done functions run inline on the caller's thread,
// outside the lock. With hold_submissions set, Submit keeps its done
// function until ReleaseSubmissions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::zentor::server_paxos::testing {

class InMemoryPaxosLog : public PaxosControllerInterface {
 public:
  void Submit(std::shared_ptr<const PaxosValue> value, std::function<void(int64_t)> done_cb) override {
    int64_t instance;
    {
      std::lock_guard<std::mutex> l(mu_);
      instance = next_instance_++;
      chosen_[instance] = std::move(value);
      if (hold_submissions) {
        held_.emplace_back(std::move(done_cb), instance);
        return;
      }
    }
    if (done_cb) done_cb(instance);
  }

  void GarbageCollect(int64_t instance) override {
    std::lock_guard<std::mutex> l(mu_);
    gc_requests_.push_back(instance);
    chosen_.erase(chosen_.begin(), chosen_.upper_bound(instance));
  }

  void GetChosenInstanceRange(std::function<void(std::shared_ptr<const InstanceRange>)> done_cb) override {
    auto range = std::make_shared<InstanceRange>();
    {
      std::lock_guard<std::mutex> l(mu_);
      if (!chosen_.empty()) {
        range->set_min_chosen_instance(chosen_.begin()->first);
        range->set_max_chosen_instance(chosen_.rbegin()->first);
      }
      range->set_unchosen_instance(next_instance_);
      for (const auto& [instance, value] : chosen_) {
        if (value->header->value_type() == PaxosValueHeader::kClientValue &&
            value->header->client_value_type() == PaxosValueHeader::kFinalizeCheckpointRecord) {
          range->set_finalize_checkpoint(instance);
          range->set_start_checkpoint(value->header->start_checkpoint_instance());
        }
      }
    }
    done_cb(std::move(range));
  }

  void ReadChosenRecord(int64_t instance,
                        std::function<void(std::shared_ptr<const PaxosValue>)> done_cb) override {
    std::shared_ptr<const PaxosValue> value;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = chosen_.find(instance);
      if (it != chosen_.end()) value = it->second;
    }
    done_cb(std::move(value));
  }

  // A value of another kind (a lease renewal, a view) chosen in the next
  // instance, as the controller itself writes them.
  int64_t AddForeignValue(PaxosValueHeader::ValueType type) {
    auto header = std::make_shared<PaxosValueHeader>();
    header->set_value_type(type);
    auto value = std::make_shared<PaxosValue>();
    value->header = std::move(header);
    value->client_value = std::make_shared<const ZeroCopyBuffer>();
    std::lock_guard<std::mutex> l(mu_);
    chosen_[next_instance_] = std::move(value);
    return next_instance_++;
  }

  void ReleaseSubmissions() {
    std::deque<std::pair<std::function<void(int64_t)>, int64_t>> held;
    {
      std::lock_guard<std::mutex> l(mu_);
      held.swap(held_);
    }
    for (auto& [cb, instance] : held) {
      if (cb) cb(instance);
    }
  }

  std::map<int64_t, std::shared_ptr<const PaxosValue>> chosen() const {
    std::lock_guard<std::mutex> l(mu_);
    return chosen_;
  }
  std::vector<int64_t> gc_requests() const {
    std::lock_guard<std::mutex> l(mu_);
    return gc_requests_;
  }
  size_t held_submissions() const {
    std::lock_guard<std::mutex> l(mu_);
    return held_.size();
  }

  bool hold_submissions = false;

 private:
  mutable std::mutex mu_;
  int64_t next_instance_ = 0;
  std::map<int64_t, std::shared_ptr<const PaxosValue>> chosen_;
  std::deque<std::pair<std::function<void(int64_t)>, int64_t>> held_;
  std::vector<int64_t> gc_requests_;
};

}  // namespace tarvex::zentor::server_paxos::testing
