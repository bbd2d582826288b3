// A protobuf Closure over a function, for the done argument of a ProtoRpc
// call or service method. Run calls the function once and then deletes the
// closure; a closure deleted unrun (a call dropped with its ProtoRpc, or a
// service that drops a call) frees the function and what it captured.
//
// SharedDone holds a service method's done closure where a std::function
// must carry it (a queued task, a parked call): the first call runs it; if
// the last copy goes without a call (the task or call dropped at shutdown),
// it deletes the closure unrun, so the call is freed, not leaked.
//
// Threads: Run from any one thread, once; the function runs on it. A
// SharedDone's copies may be destroyed on any thread; at most one calls.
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

class SharedDone {
 public:
  explicit SharedDone(google::protobuf::Closure* done) : holder_(std::make_shared<Holder>(done)) {}

  // Runs the closure, the first time only.
  void operator()() const {
    if (google::protobuf::Closure* done = std::exchange(holder_->done, nullptr)) done->Run();
  }

 private:
  struct Holder {
    explicit Holder(google::protobuf::Closure* d) : done(d) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { delete done; }
    google::protobuf::Closure* done;
  };
  std::shared_ptr<Holder> holder_;
};

}  // namespace tarvex::net
