// One KeepAlive call in flight: made by the KeepAlive entry point, shared by
// the keep-alive task and the session tracker, which holds it until it has
// notifications for the session or the hold time ends. `done_cb` sends the
// reply (with `result` and the response's application error) and runs at
// most once, on the controller's serial runner; a context dropped unanswered
// (the controller going away) frees the call with it.
#pragma once

#include <functional>
#include <memory>

#include "open_util/net/protorpc.h"
#include "zentor/server/controller.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::zentor::server {

class Controller::KeepAliveRpcContext {
 public:
  using Ptr = std::shared_ptr<KeepAliveRpcContext>;

  net::ProtoRpc* protorpc = nullptr;
  const stub::KeepAliveArg* arg = nullptr;
  stub::KeepAliveResult* result = nullptr;
  std::function<void()> done_cb;
};

}  // namespace tarvex::zentor::server
