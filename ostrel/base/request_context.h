// One request to the storage service as its handlers see it: the context the
// caller sent (RequestContextProto) and what the server itself established
// about the call: whether it is exempt from the service authorization check,
// whether it arrived over gRPC, and the caller identity verified from the
// call's RPC authorization token.
//
// The three server marks are set only by the server's own code (its RPC and
// authorization layers), never from the request's fields: a caller cannot
// make itself exempt or claim a component. The thread that accepts the
// request fills the object before it is shared; afterwards it is read-only
// and any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "ostrel/base/request_context.pb.h"

namespace tarvex::ostrel {

class RequestContext {
 public:
  using Ptr = std::shared_ptr<RequestContext>;
  using PtrConst = std::shared_ptr<const RequestContext>;

  // The caller as its verified RPC authorization token names it.
  struct CallerIdentity {
    // A ServiceAuthConfigProto.ClientComponent number; 0 is none.
    int32_t client_component = 0;
  };

  explicit RequestContext(RequestContextProto proto = RequestContextProto())
      : proto_(std::move(proto)) {}

  const RequestContextProto& proto() const { return proto_; }

  bool authorization_exempt() const { return authorization_exempt_; }
  void set_authorization_exempt(bool exempt) { authorization_exempt_ = exempt; }

  bool arrived_over_grpc() const { return arrived_over_grpc_; }
  void set_arrived_over_grpc(bool over_grpc) { arrived_over_grpc_ = over_grpc; }

  const std::optional<CallerIdentity>& caller_identity() const { return caller_identity_; }
  void set_caller_identity(CallerIdentity identity) { caller_identity_ = identity; }

 private:
  RequestContextProto proto_;
  bool authorization_exempt_ = false;
  bool arrived_over_grpc_ = false;
  std::optional<CallerIdentity> caller_identity_;
};

}  // namespace tarvex::ostrel
