// Runs like sub-steps side by side on one operation's runner: items are
// started (at most a bound of them in flight), the step goes on once none is
// outstanding, and the first failure ends it; what reports after the end
// changes nothing.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FAN_OUT_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FAN_OUT_H_

#include <functional>
#include <memory>
#include <utility>

#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::azure {

class FanOut {
 public:
  enum class Policy {
    // The first failure ends the step at once.
    kEndOnFirstFailure,
    // The step ends when every item has reported, with the first failure.
    kWaitForAll,
  };
  using ItemDone = std::function<void(const base::Error&)>;
  // Starts item 'index'; 'done' is called once, on the owner's runner.
  using StartItem = std::function<void(int index, ItemDone done)>;
  using Finished = std::function<void(const base::Error&)>;

  // 'finished' runs once: with no error after the last item succeeded (at
  // once for no items), else with the first failure. Items are started in
  // index order; none is started after the step has ended. With
  // 'max_in_flight' above 0 no more than that many items are outstanding at
  // once; the next starts when one reports.
  static void Run(int count, Policy policy, StartItem start, Finished finished,
                  int max_in_flight = 0) {
    auto state = std::make_shared<State>();
    state->count = count;
    state->max_in_flight = max_in_flight;
    state->policy = policy;
    state->start = std::move(start);
    state->finished = std::move(finished);
    StartMore(state);
  }

 private:
  struct State {
    int count = 0;
    int next = 0;
    int outstanding = 0;
    int max_in_flight = 0;  // 0: no bound
    bool starting = false;  // inside the start loop
    bool ended = false;
    Policy policy = Policy::kEndOnFirstFailure;
    base::Error first_failure;
    StartItem start;
    Finished finished;
  };

  // Starts what may start now: items not started yet, up to the bound. An
  // item reporting inside the loop frees its place for the same loop.
  static void StartMore(const std::shared_ptr<State>& state) {
    if (state->starting) return;
    state->starting = true;
    while (!state->ended && state->next < state->count &&
           (state->max_in_flight <= 0 || state->outstanding < state->max_in_flight)) {
      const int index = state->next++;
      ++state->outstanding;
      state->start(index, [state](const base::Error& error) { OnDone(state, error); });
    }
    state->starting = false;
    MaybeEnd(state);
  }

  static void OnDone(const std::shared_ptr<State>& state, const base::Error& error) {
    if (state->ended) return;
    --state->outstanding;
    if (!error.ok() && state->first_failure.ok()) {
      state->first_failure = error;
      if (state->policy == Policy::kEndOnFirstFailure) {
        End(state);
        return;
      }
    }
    StartMore(state);
  }

  static void MaybeEnd(const std::shared_ptr<State>& state) {
    if (!state->ended && state->next == state->count && state->outstanding == 0) End(state);
  }

  static void End(const std::shared_ptr<State>& state) {
    state->ended = true;
    Finished finished = std::move(state->finished);
    finished(state->first_failure);
  }
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FAN_OUT_H_
