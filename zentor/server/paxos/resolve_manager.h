// Turns a list of node ids into their TCP endpoints by asking the server
// core's resolver (the parameters' resolve_node_cb) once per id, in
// parallel. Keeps no addresses: no cache, no time-out, no retry.
//
// Threads: Resolve and ResolveView may be called from any thread; all work
// and every done function run on the manager's own single-threaded runner.
// Destroying the manager destroys the operations still waiting; their done
// functions are never called and later answers of the resolver are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "open_util/misc/base_op.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::zentor::server_paxos {

class ResolveManager {
 public:
  using Ptr = std::shared_ptr<ResolveManager>;
  // One entry per distinct id; a null endpoint when the resolver knew none.
  using EndpointMap = std::unordered_map<int64_t, std::shared_ptr<const net::TcpEndpoint>>;
  using DoneCb = std::function<void(std::shared_ptr<EndpointMap>)>;

  // runner: where the manager works; null makes a component of concurrency 1
  // of the context's event driver.
  explicit ResolveManager(ComponentContext::PtrConst component_context,
                          std::shared_ptr<thread::ClosureRunner> runner = nullptr);
  ~ResolveManager();
  ResolveManager(const ResolveManager&) = delete;
  ResolveManager& operator=(const ResolveManager&) = delete;

  // done runs once, when every id has been answered. An empty list is
  // answered with an empty map.
  void Resolve(std::shared_ptr<const std::vector<int64_t>> node_list, DoneCb done);
  // The view's members, in order; not its spare.
  void ResolveView(std::shared_ptr<const ViewDescriptor> view, DoneCb done);

 private:
  class ResolveOp;

  std::shared_ptr<thread::ClosureRunner> cr_;
  std::function<void(int64_t, std::function<void(std::shared_ptr<const net::TcpEndpoint>)>)>
      resolve_node_cb_;
  thread::CallbackMuter muter_;
  misc::BaseOp::ActiveOpSet active_op_set_;
};

}  // namespace tarvex::zentor::server_paxos
