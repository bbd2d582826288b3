// A group of Paxos nodes in one process, for cross-node tests: each node has
// its own event drivers, SunRPC ProtoRpc server on loopback, data directory
// and PaxosController, with the peer stubs' transport behind the group's
// FaultSchedule. The server core's callbacks are served from the group's
// tables: node ids resolve to their loopback endpoints, a spare asked for
// is the lowest node id not excluded, the cluster configuration is none.
//
// Node 1 forms the cluster with a one-member view of the target size; the
// master's view health checks then add the others as spares.
//
// Threads: the group's calls belong to the test's thread. The callbacks run
// on the nodes' threads and touch only the group's atomics and its tables
// (fixed once the nodes are built). Destroying a node or the group destroys
// the controllers first, which drop their pending done functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zentor/server/paxos/paxos_controller.h"
#include "zentor/server/paxos/testing/fault_transport.h"

namespace tarvex::net {
class ProtoRpcServer;
class SunRpcServer;
}  // namespace tarvex::net

namespace tarvex::zentor::server_paxos::testing {

class PaxosGroup {
 public:
  struct Node {
    int64_t id = -1;
    std::string dir;
    std::string endpoint;  // "127.0.0.1:port"
    std::shared_ptr<thread::EventDriver> server_ed;
    std::shared_ptr<net::SunRpcServer> sunrpc;
    std::shared_ptr<net::ProtoRpcServer> rpc_server;
    PaxosControllerParams params;
    std::unique_ptr<PaxosController> controller;
  };

  // Nodes 1..n; their directories under a new temporary directory, removed
  // with the group.
  PaxosGroup(int n, std::shared_ptr<FaultSchedule> schedule);
  ~PaxosGroup();
  PaxosGroup(const PaxosGroup&) = delete;
  PaxosGroup& operator=(const PaxosGroup&) = delete;

  // Builds node id's controller (node 1 forms the cluster on first start).
  void Start(int64_t id);
  void StartAll();
  // Destroys node id's controller; its directory stays.
  void Stop(int64_t id);

  Node& node(int64_t id) { return *nodes_.at(id); }
  int size() const { return static_cast<int>(nodes_.size()); }
  const std::shared_ptr<FaultSchedule>& schedule() const { return schedule_; }
  // The node that most recently became master, or -1.
  int64_t master() const { return master_.load(); }
  int64_t masterships() const { return masterships_.load(); }

  // The latest chosen view members seen by node id's acceptor (empty when
  // stopped or without a view).
  std::vector<int64_t> ViewOf(int64_t id);
  std::shared_ptr<const InstanceRange> RangeOf(int64_t id);
  // Node id's chosen values of the instances in [from, to], by instance,
  // each as its header's and client value's bytes.
  std::map<int64_t, std::string> ChosenOf(int64_t id, int64_t from, int64_t to);

  // Polls until done() holds or the time runs out.
  static bool WaitFor(const std::function<bool()>& done, int64_t limit_msecs);

 private:
  const std::shared_ptr<FaultSchedule> schedule_;
  std::string root_;
  std::map<int64_t, std::unique_ptr<Node>> nodes_;
  std::map<int64_t, std::string> endpoints_;
  std::atomic<int64_t> master_{-1};
  std::atomic<int64_t> masterships_{0};
};

// A kClientValue/kBulkDataRecord value carrying the bytes.
std::shared_ptr<PaxosControllerInterface::PaxosValue> BulkClientValue(const std::string& bytes);

// A value's header and client value bytes, as ChosenOf gives them.
std::string ValueBytes(const PaxosControllerInterface::PaxosValue& value);

}  // namespace tarvex::zentor::server_paxos::testing
