// A protobuf Closure over a function, for the done argument of a ProtoRpc
// call or service method. Run calls the function once and then deletes the
// closure; a closure deleted unrun (a call dropped with its ProtoRpc, or a
// service that drops a call) frees the function and what it captured.
//
// Threads: Run from any one thread, once; the function runs on it.
#pragma once

#include <google/protobuf/stubs/callback.h>

#include <functional>
#include <memory>
#include <utility>

namespace tarvex::net {

class FunctionClosure : public google::protobuf::Closure {
 public:
  explicit FunctionClosure(std::function<void()> fn) : fn_(std::move(fn)) {}

  void Run() override {
    std::unique_ptr<FunctionClosure> self(this);
    fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace tarvex::net
