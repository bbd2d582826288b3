// The test cut-off of a coordination server: while --zentor_test_drop_all_rpcs
// is set in test mode (Utils::IsZentorInTestMode), every Paxos and
// coordination RPC the server gets or sends is dropped, as if the node's
// network were cut; its HTTP pages keep working. The setting is read on
// every call, so a test flips it at run time through /flagz (POST).
//
// Dropped incoming: a request frame of the wrapped server transport reaches
// no ProtoRpc server, service or duplicate cache and is never answered; the
// caller's own time-out ends its call. Dropped outgoing: a call on a wrapped
// client transport never reaches the peer; it ends kTimeout once its
// time-out has passed (after kUntimedFailMsecs for a call without one), on
// the runner the transport was made with.
//
// Threads: every function may be called from any thread. Callbacks on
// shutdown: a delayed end (a held gRPC call, an outgoing call's failure) is
// a closure on the runner given; a runner destroyed or shut down first drops
// it, and with it the sender or done callback, unrun. A wrapped server
// transport destroys the senders it still holds, unrun, when it is
// destroyed (the transport it wraps then ends those calls itself).
#pragma once

#include <memory>
#include <string>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/thread/closure_runner.h"

namespace tarvex::zentor::server {

class RpcDropFilter {
 public:
  // How long an outgoing call without a time-out waits before it fails.
  static constexpr int kUntimedFailMsecs = 1000;
  // How long a dropped incoming call is held past the caller's time-out
  // (or, without one, at all) before its transport is let go of it.
  static constexpr int kHoldMarginMsecs = 1000;
  static constexpr int kUntimedHoldMsecs = 60000;

  // True while calls are dropped: test mode and the setting on.
  static bool Dropping();

  // What becomes of a dropped incoming call's sender.
  enum class Release {
    // Destroyed at once (SunRPC: the call is forgotten, no reply is sent).
    kForget,
    // Held until the caller's time-out has passed, then run with an empty
    // frame (gRPC: the transport keeps each call until it is finished; the
    // caller has stopped listening by then).
    kFinishLate,
  };

  // A server transport over `inner` whose requests are dropped while
  // Dropping(). `runner` holds the kFinishLate calls (unused for kForget).
  static net::ProtoRpcServer::Transport::Ptr WrapServerTransport(net::ProtoRpcServer::Transport::Ptr inner,
                                                                 Release release,
                                                                 std::shared_ptr<thread::ClosureRunner> runner);

  // A client transport over `inner` whose calls fail while Dropping();
  // failures are timed on `runner`.
  static net::ProtoRpcClient::Transport::Ptr WrapClientTransport(net::ProtoRpcClient::Transport::Ptr inner,
                                                                 std::shared_ptr<thread::ClosureRunner> runner);
  // The same, for ProtoRpcClientRepository::set_transport_wrapper (failures
  // timed on the repository's event driver).
  static net::ProtoRpcClientRepository::TransportWrapper ClientTransportWrapper();
  // A transport creator whose transports are `inner`'s (null: SunRPC),
  // wrapped.
  static net::ProtoRpcClientRepository::TransportCreator WrapCreator(
      net::ProtoRpcClientRepository::TransportCreator inner);
};

}  // namespace tarvex::zentor::server
