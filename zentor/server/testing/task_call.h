// One request of a task test, kept as the RPC layer keeps it: the argument
// and the result (which the task points into until its done callback has
// run), the RPC whose response carries the answer, and whether the done
// callback ran.
//
//   auto call = std::make_shared<TaskCall<stub::LookupKeyArg, stub::LookupKeyResult>>();
//   call->rpc = t.MakeRpc();
//   t.Queue(std::make_shared<Controller::LookupKeyTask>(t.executor(), call->rpc.get(), &call->arg,
//                                                        &call->result, TaskCall<...>::Done(call)));
//
// Threads: the test's thread (the fake runner runs the done callback there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/net/protorpc.h"

namespace tarvex::zentor::server::testing {

template <typename Arg, typename Result>
struct TaskCall {
  Arg arg;
  Result result;
  net::ProtoRpc::Ptr rpc;
  bool answered = false;

  int32_t error() const { return rpc->response().AppError(); }
  std::string detail() const { return rpc->response().ErrorDetail(); }
  // Whether the result message goes along with the application error.
  bool with_result() const { return rpc->response().result_with_app_error(); }

  // A done callback that marks the call answered; it holds the call.
  static std::function<void()> Done(const std::shared_ptr<TaskCall>& call) {
    return [call] { call->answered = true; };
  }
};

}  // namespace tarvex::zentor::server::testing
