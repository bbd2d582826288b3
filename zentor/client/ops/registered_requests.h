// Registration and cancel of the requests the notification registry keeps
// (lock acquisitions and the lock, liveness and key watches), shared by the
// operation families' sources. Called on the client's component, as the
// public methods that use them.
#ifndef ZENTOR_CLIENT_OPS_REGISTERED_REQUESTS_H_
#define ZENTOR_CLIENT_OPS_REGISTERED_REQUESTS_H_

#include <glog/logging.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "zentor/client/client.h"
#include "zentor/client/notification_registry.h"
#include "zentor/client/ops/rpc_op.h"

namespace tarvex::zentor::client {

template <class State, class MakeOp>
int64_t Client::StartRegistered(State state, std::function<void()> done_cb, MakeOp make_op) {
  auto [id, id_lock_release_cb] = notification_registry_->AddNotification(std::move(state));
  CHECK_GT(id, 0);
  CHECK(id_lock_release_cb);
  auto op = make_op(id);
  op->Start(
      [release = std::move(id_lock_release_cb), done_cb = std::move(done_cb)] {
        release();
        if (done_cb) done_cb();
      },
      true, op);
  return id;
}

template <class Op>
void Client::CancelRegistered(int64_t id) {
  std::function<void(std::string, std::function<void()>)> cancel_fn =
      [this, id](std::string name, std::function<void()> done_cb) {
        auto op = NewRpcOp<Op>(std::move(name), id);
        op->Start(std::move(done_cb), true, op);
      };
  callback_muter_.Wrap(&cancel_fn);
  notification_registry_->CancelRegistration(id, std::move(cancel_fn));
}

}  // namespace tarvex::zentor::client

#endif  // ZENTOR_CLIENT_OPS_REGISTERED_REQUESTS_H_
