// Wraps a callback so that it is always queued on a runner (never run in
// place) and dropped once the muter is muted or the runner is gone.
#pragma once

#include <functional>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"

namespace tarvex::zentor::server_paxos::proposer {

template <typename... Args>
std::function<void(Args...)> MutedPost(const thread::CallbackMuter& muter,
                                       thread::ClosureRunner* runner,
                                       std::function<void(Args...)> cb) {
  muter.Wrap(&cb);
  runner->Wrap(&cb, thread::WrapOptions{false, false, true});
  return cb;
}

}  // namespace tarvex::zentor::server_paxos::proposer
