// A group of Paxos nodes in one process, for cross-node tests: each node
// (PaxosNode) has its own event drivers, SunRPC ProtoRpc server on
// loopback, data directory and PaxosController, with the peer stubs'
// transport behind the group's FaultSchedule. CheckAgreement is the
// cross-node check of what the nodes chose, for this group and the forked
// one (forked_paxos_group.h).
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

// One node of a group: its event drivers, SunRPC ProtoRpc server on
// loopback and data directory, and its controller while started. The
// server core's callbacks come from the group's endpoint table: node ids
// resolve to their endpoints, a spare asked for is the lowest node id not
// excluded, the cluster configuration is none. PaxosGroup holds several;
// a forked group's child holds one.
//
// Threads: the calls belong to one thread (the test's or the child's main
// thread). The callbacks run on the node's threads and touch only the
// node's table (fixed before Start) and the mastership function.
struct PaxosNode {
  // Listens on `port` of 127.0.0.1 (0: a port of the system's choice).
  PaxosNode(int64_t id, std::string dir, uint16_t port);
  ~PaxosNode();
  PaxosNode(const PaxosNode&) = delete;
  PaxosNode& operator=(const PaxosNode&) = delete;

  // The group: its size, every member's endpoint, whether this node forms
  // the cluster on its first start, and what to call (on the node's
  // threads) when it becomes master.
  void Configure(int group_size, const std::map<int64_t, std::string>& endpoints, bool form_cluster,
                 std::function<void()> mastership_acquired_cb);
  // Builds the controller, its peer stubs behind `schedule`; only a first
  // start forms the cluster.
  void Start(std::shared_ptr<FaultSchedule> schedule);
  // Destroys the controller; the directory stays.
  void Stop();

  // The latest chosen view members seen by the acceptor (empty when
  // stopped or without a view).
  std::vector<int64_t> View();
  std::shared_ptr<const InstanceRange> Range();
  // The chosen values of the instances in [from, to], by instance, each as
  // its header's and client value's bytes.
  std::map<int64_t, std::string> Chosen(int64_t from, int64_t to);

  int64_t id = -1;
  std::string dir;
  std::string endpoint;  // "127.0.0.1:port"
  // The node's name in the fault schedule: its endpoint as the peer
  // stubs' transports see it (TcpEndpoint::ToString).
  std::string link_name;
  std::shared_ptr<thread::EventDriver> server_ed;
  std::shared_ptr<net::SunRpcServer> sunrpc;
  std::shared_ptr<net::ProtoRpcServer> rpc_server;
  PaxosControllerParams params;
  std::unique_ptr<PaxosController> controller;
};

class PaxosGroup {
 public:
  using Node = PaxosNode;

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

  std::vector<int64_t> ViewOf(int64_t id) { return node(id).View(); }
  std::shared_ptr<const InstanceRange> RangeOf(int64_t id) { return node(id).Range(); }
  std::map<int64_t, std::string> ChosenOf(int64_t id, int64_t from, int64_t to) {
    return node(id).Chosen(from, to);
  }

  // Polls until done() holds or the time runs out.
  static bool WaitFor(const std::function<bool()>& done, int64_t limit_msecs);

 private:
  const std::shared_ptr<FaultSchedule> schedule_;
  std::string root_;
  std::map<int64_t, std::unique_ptr<Node>> nodes_;
  std::atomic<int64_t> master_{-1};
  std::atomic<int64_t> masterships_{0};
};

// What the cross-node checks read of one node: its chosen range and the
// chosen values in it (as ValueBytes, or any one-to-one form of them).
struct NodeChosen {
  int64_t min_chosen = -1;
  int64_t max_chosen = -1;
  std::map<int64_t, std::string> values;
};

// The agreement checks over every node's chosen values; one text per fault
// found, none when the group agrees: no instance with two values, a chosen
// value the same on every node holding it, no gap in any node's chosen
// range, and every value a submitter was told chosen (instance -> value)
// at its instance.
std::vector<std::string> CheckAgreement(const std::map<int64_t, NodeChosen>& nodes,
                                        const std::map<int64_t, std::string>& told);

// A kClientValue/kBulkDataRecord value carrying the bytes.
std::shared_ptr<PaxosControllerInterface::PaxosValue> BulkClientValue(const std::string& bytes);

// A value's header and client value bytes, as ChosenOf gives them.
std::string ValueBytes(const PaxosControllerInterface::PaxosValue& value);

}  // namespace tarvex::zentor::server_paxos::testing
