/*
 * Carries ProtoRpc requests between a client and a server in one process by calling std::function
 * objects instead of using a socket. Start publishes a muter-wrapped HandleRequest in the
 * registry; SendRequest looks it up, caches it and queues the call on its event driver, and the
 * answer returns through nested closures to HandleResponse. The registry's version counter tells
 * clients when a cached function is out of date. On the client, request_id_set_ settles whether
 * the answer or the timer ends a request.
 */
#include "open_util/net/protorpc_transport_local.h"

#include <glog/logging.h>

namespace tarvex::net {

ServerFuncRegistry* ServerFuncRegistry::Singleton() {
  // Allocated once and never deleted, so a transport destroyed during process exit can still call
  // Remove.
  static ServerFuncRegistry* registry = new ServerFuncRegistry();
  return registry;
}

void ServerFuncRegistry::Register(const std::string& name, RequestFn fn) {
  thread::ScopedSpinLocker l(&lock_);
  functions_[name] = std::move(fn);
  // Replacing a function counts as a change too, otherwise clients would go on calling the one
  // they cached.
  ++version_;
}

void ServerFuncRegistry::Remove(const std::string& name) {
  thread::ScopedSpinLocker l(&lock_);
  if (functions_.erase(name) > 0) ++version_;
}

std::pair<ServerFuncRegistry::RequestFn, int64_t> ServerFuncRegistry::Lookup(
    const std::string& name) const {
  thread::ScopedSpinLocker l(&lock_, true);
  auto it = functions_.find(name);
  // Function and version are read under one lock hold. Read apart, an old function could be paired
  // with a newer version, and a client would then keep using it.
  return {it == functions_.end() ? RequestFn() : it->second, version_};
}

int64_t ServerFuncRegistry::version() const {
  thread::ScopedSpinLocker l(&lock_, true);
  return version_;
}

// ---------------------------------------------------------------------------

ServerProtoRpcTransportLocal::ServerProtoRpcTransportLocal(std::string name)
    : name_(std::move(name)) {}

ServerProtoRpcTransportLocal::~ServerProtoRpcTransportLocal() {
  // Muting and waiting come first because the wrapped closures use this object, and a client may
  // hold a cached copy even after the name is gone.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  ServerFuncRegistry::Singleton()->Remove(name_);
}

void ServerProtoRpcTransportLocal::RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) {
  request_handler_ = std::move(handler);
}

void ServerProtoRpcTransportLocal::Start() {
  std::function<void(ZeroCopyBuffer::Ptr, ServerFuncRegistry::RespondFn)> fn =
      [this](ZeroCopyBuffer::Ptr request, ServerFuncRegistry::RespondFn respond) {
        HandleRequest(std::move(request), std::move(respond));
      };
  muter_.Wrap(&fn);
  ServerFuncRegistry::Singleton()->Register(name_, std::move(fn));
}

void ServerProtoRpcTransportLocal::HandleRequest(ZeroCopyBuffer::Ptr request,
                                                 ServerFuncRegistry::RespondFn respond) {
  std::function<void(ZeroCopyBuffer::Ptr, std::function<void()>)> sender =
      [this, respond = std::move(respond)](ZeroCopyBuffer::Ptr response,
                                           std::function<void()> done) mutable {
        // A moved-from std::function has an unspecified value, so respond is set to nullptr. A
        // second call of this sender then stops at the CHECK in SendResponse.
        auto fn = std::move(respond);
        respond = nullptr;
        SendResponse(std::move(response), std::move(fn));
        // Nothing is written to a wire, so done runs right after the hand-over.
        if (done) done();
      };
  muter_.Wrap(&sender);
  CHECK(request_handler_);
  request_handler_(std::move(request), nullptr, std::move(sender), nullptr);
}

void ServerProtoRpcTransportLocal::SendResponse(ZeroCopyBuffer::Ptr response,
                                                ServerFuncRegistry::RespondFn respond) {
  CHECK(respond);
  respond(std::move(response));
}

// ---------------------------------------------------------------------------

ClientProtoRpcTransportLocal::ClientProtoRpcTransportLocal(std::string server_name,
                                                           std::shared_ptr<thread::EventDriver> ed)
    : server_name_(std::move(server_name)), ed_(std::move(ed)) {}

ClientProtoRpcTransportLocal::~ClientProtoRpcTransportLocal() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ClientProtoRpcTransportLocal::SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs,
                                               bool, ProtoRpcClient::DoneCb done,
                                               ProtoRpcClient::TraceCb trace, const std::string&,
                                               const std::string&) {
  lock_.ExclusiveAcquire();
  ServerFuncRegistry* registry = ServerFuncRegistry::Singleton();
  // An empty cached function is looked up on each request, so a server that starts late is found.
  // Cached at version 3, a function is looked up again once any name's change makes it 4.
  if (!cached_fn_ || cached_version_ != registry->version()) {
    auto [fn, version] = registry->Lookup(server_name_);
    cached_fn_ = std::move(fn);
    cached_version_ = version;
  }
  ServerFuncRegistry::RequestFn fn = cached_fn_;
  if (!fn) {
    lock_.Release();
    if (trace) trace("Local transport not found");
    const std::string text = "Server local transport " + server_name_ + " not found";
    ed_->Add([done = std::move(done), text]() {
      done(ProtoRpcStatus::kTransportError, text, nullptr, nullptr);
    });
    return;
  }
  const int64_t id = next_request_id_++;
  CHECK(request_id_set_.insert(id).second);
  lock_.Release();

  int64_t timer_id = -1;
  if (timeout_msecs >= 1) {
    // Passes no response and -1, the combination that HandleResponse reports as a time-out. done
    // is copied because the answer closure needs it as well.
    std::function<void()> on_timeout = [this, id, done]() {
      HandleResponse(id, nullptr, done, -1);
    };
    muter_.Wrap(&on_timeout);
    timer_id = ed_->Add(std::move(on_timeout), timeout_msecs);
  }
  std::function<void(ZeroCopyBuffer::Ptr)> on_response =
      [this, id, done = std::move(done), timer_id](ZeroCopyBuffer::Ptr response) {
        HandleResponse(id, std::move(response), done, timer_id);
      };
  muter_.Wrap(&on_response);
  ServerFuncRegistry::RespondFn respond = [ed = ed_, on_response](ZeroCopyBuffer::Ptr response) {
    std::function<void()> fn = [on_response, response]() { on_response(response); };
    ed->muter()->Wrap(&fn);
    ed->Add(std::move(fn));
  };
  ed_->Add([fn = std::move(fn), frame = std::move(frame), respond = std::move(respond)]() mutable {
    fn(std::move(frame), std::move(respond));
  });
}

void ClientProtoRpcTransportLocal::HandleResponse(int64_t request_id, ZeroCopyBuffer::Ptr response,
                                                  const ProtoRpcClient::DoneCb& done,
                                                  int64_t timer_id) {
  {
    thread::ScopedSpinLocker l(&lock_);
    // Whichever of answer and timer erases the id first goes on; the other finds nothing and
    // returns. The lock is released before done runs, so done may send another request.
    if (request_id_set_.erase(request_id) == 0) return;
  }
  if (timer_id < 0 && !response) {
    done(ProtoRpcStatus::kTimeout, "Request timed out", nullptr, nullptr);
    return;
  }
  if (timer_id >= 0) {
    ed_->Cancel(timer_id);
    CHECK(response);
  }
  done(ProtoRpcStatus::kNoError, "", nullptr, std::move(response));
}

}  // namespace tarvex::net
