// The completion closure of one served call, as a ProtoRpc server hands it
// to a service method: Take() makes a heap closure that the method runs
// once, or deletes unrun when it drops the call. CountedDone counts both and
// can wait for a run.
//
// Threads: any. The closures share the counts with the CountedDone, so
// either may go first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "open_util/net/function_closure.h"

namespace tarvex::net::testing {

class CountedDone {
 public:
  google::protobuf::Closure* Take() {
    std::shared_ptr<State> state = state_;
    // Dropped with the closure, run or not.
    auto freed = std::shared_ptr<State>(state.get(), [state](State*) {
      std::lock_guard<std::mutex> l(state->mu);
      ++state->freed;
    });
    return new FunctionClosure([freed] {
      std::lock_guard<std::mutex> l(freed->mu);
      ++freed->runs;
      freed->cv.notify_all();
    });
  }

  int runs() const {
    std::lock_guard<std::mutex> l(state_->mu);
    return state_->runs;
  }
  // Closures gone, run or deleted unrun.
  int freed() const {
    std::lock_guard<std::mutex> l(state_->mu);
    return state_->freed;
  }
  // True once some closure ran (within the limit).
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(state_->mu);
    return state_->cv.wait_for(l, limit, [this] { return state_->runs > 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int runs = 0;
    int freed = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarvex::net::testing
