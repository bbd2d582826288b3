/*
 * Runs a group of Paxos nodes inside one process, each with its own loopback RPC server, directory
 * and controller, and checks that their logs agree. The group first builds every node so that all
 * endpoints are known, then configures each with the full endpoint map, and only then can nodes be
 * started. A shared fault schedule is handed to each controller's transport at start. Controllers
 * answer through callbacks, which the node's readers turn into blocking calls with a time limit.
 * What those readers return can be gathered per node and compared, together with the values told
 * chosen, by the agreement check.
 */
#include "zentor/server/paxos/testing/paxos_group.h"

#include <glog/logging.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "configs/node_config.pb.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/paxos/acceptor/acceptor.h"

namespace tarvex::zentor::server_paxos::testing {

namespace {

constexpr int64_t kClusterId = 7;
constexpr auto kAnswerWait = std::chrono::seconds(10);

// Blocks until the callback passed to `call` is run, or gives a default T after kAnswerWait; for
// the pointer types used here that is null, so a caller can't tell a timeout from a null answer.
// The callback must run at most once, since a second set_value throws.
template <typename T>
T Await(const std::function<void(std::function<void(T)>)>& call) {
  // Shared with the callback, so an answer that comes after the timeout still finds a live
  // promise.
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  call([promise](T value) { promise->set_value(std::move(value)); });
  if (future.wait_for(kAnswerWait) != std::future_status::ready) return T();
  return future.get();
}

}  // namespace

std::shared_ptr<PaxosControllerInterface::PaxosValue> BulkClientValue(const std::string& bytes) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = std::move(header);
  value->client_value = ZeroCopyBuffer::FromString(bytes);
  return value;
}

// Joins header and payload, so two values with equal payloads but different headers compare as
// different.
std::string ValueBytes(const PaxosControllerInterface::PaxosValue& value) {
  std::string out = value.header ? value.header->SerializeAsString() : std::string();
  out += '|';
  if (value.client_value) out += value.client_value->ToString();
  return out;
}

PaxosNode::PaxosNode(int64_t node_id, std::string node_dir, uint16_t port)
    : id(node_id), dir(std::move(node_dir)) {
  std::filesystem::create_directories(dir);
  server_ed = std::make_shared<thread::EventDriver>(2, "rpc" + std::to_string(id));
  sunrpc = std::make_shared<net::SunRpcServer>(server_ed, port, 1, net::SunRpcServer::Params());
  sunrpc->StartListening();
  rpc_server = std::make_shared<net::ProtoRpcServer>(std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc));
  // Read back from the server after it listens: with port 0 the system picks the port, and it is
  // known only now.
  endpoint = "127.0.0.1:" + std::to_string(sunrpc->listen_port());
  link_name = net::TcpEndpoint::Create(endpoint)->ToString();
}

// The controller goes first because its params hold a bare pointer to rpc_server; the event driver
// goes last because the RPC server was built on it.
PaxosNode::~PaxosNode() {
  controller.reset();
  rpc_server.reset();
  sunrpc.reset();
  server_ed.reset();
}

void PaxosNode::Configure(int group_size, const std::map<int64_t, std::string>& endpoints, bool form_cluster,
                          std::function<void()> mastership_acquired_cb) {
  PaxosControllerParams& p = params;
  p.target_view_size = group_size;
  p.node_id = id;
  p.cluster_id = kClusterId;
  p.node_config = std::make_shared<configs::NodeConfigProto>();
  p.form_cluster = form_cluster;
  p.rpc_server = rpc_server.get();
  p.paxos_dir = dir + "/paxos";
  p.data_dir = dir;
  p.mastership_acquired_cb = std::move(mastership_acquired_cb);
  p.fetch_cluster_config_locked_cb = [](auto done) { done(nullptr); };
  p.ack_nodes_for_removal_cb = [](auto) {};
  // The lowest node not excluded becomes the spare.
  p.fetch_new_node_for_view_cb = [endpoints](std::shared_ptr<const PaxosControllerParams::NodeIdSet> excluded, auto,
                                             auto done) {
    // The map is ordered by id, so with nodes 1, 2, 3 and {1, 2} excluded the answer is 3; with
    // all three excluded it is -1 and a null endpoint.
    for (const auto& [candidate, endpoint] : endpoints) {
      if (excluded && excluded->count(candidate)) continue;
      done(candidate, net::TcpEndpoint::Create(endpoint));
      return;
    }
    done(-1, nullptr);
  };
  p.resolve_node_cb = [endpoints](int64_t node_id, auto done) {
    auto it = endpoints.find(node_id);
    done(it == endpoints.end() ? nullptr : net::TcpEndpoint::Create(it->second));
  };
  p.notify_view_addition_cb = [] {};
  p.notify_view_removal_cb = [] {};
  p.notify_view_supports_grpc_change_cb = [](bool) {};
  p.grpc_server_port = 1;
}

// The node must be configured and not already running. Each start makes a new controller and event
// driver over the same directory and RPC server.
void PaxosNode::Start(std::shared_ptr<FaultSchedule> schedule) {
  CHECK(!controller);
  controller = std::make_unique<PaxosController>(std::make_shared<thread::EventDriver>(4, "paxos" + std::to_string(id)),
                                                 params, FaultTransport::Creator(std::move(schedule), link_name, nullptr));
  // Forming the cluster is for the first start only; a restart must come back to the state in its
  // directory.
  params.form_cluster = false;
}

// Keeps the RPC server, port and params, so Start can be called again and peers still reach the
// node at the same endpoint.
void PaxosNode::Stop() { controller.reset(); }

// Empty when the node is stopped, has no view, or does not answer in time.
std::vector<int64_t> PaxosNode::View() {
  if (!controller) return {};
  std::shared_ptr<acceptor::Acceptor> acceptor = controller->acceptor();
  auto view = Await<std::shared_ptr<const ViewDescriptor>>([acceptor](auto done) {
    acceptor->GetAcceptorState([done](std::shared_ptr<const InstanceRange>, std::shared_ptr<const ViewDescriptor> v,
                                      auto) { done(std::move(v)); });
  });
  if (!view) return {};
  return std::vector<int64_t>(view->node_ids().begin(), view->node_ids().end());
}

std::shared_ptr<const InstanceRange> PaxosNode::Range() {
  if (!controller) return nullptr;
  PaxosController* c = controller.get();
  return Await<std::shared_ptr<const InstanceRange>>([c](auto done) { c->GetChosenInstanceRange(std::move(done)); });
}

// Reads both ends of the range, one instance after another, each with its own time limit. An
// instance without a value is left out, which CheckAgreement then reports as a gap.
std::map<int64_t, std::string> PaxosNode::Chosen(int64_t from, int64_t to) {
  std::map<int64_t, std::string> out;
  if (!controller || from < 0) return out;
  PaxosController* c = controller.get();
  for (int64_t instance = from; instance <= to; ++instance) {
    auto value = Await<std::shared_ptr<const PaxosControllerInterface::PaxosValue>>(
        [c, instance](auto done) { c->ReadChosenRecord(instance, std::move(done)); });
    if (value) out[instance] = ValueBytes(*value);
  }
  return out;
}

PaxosGroup::PaxosGroup(int n, std::shared_ptr<FaultSchedule> schedule) : schedule_(std::move(schedule)) {
  CHECK_GT(n, 0);
  CHECK(schedule_);
  char tmpl[] = "/tmp/paxos_group.XXXXXX";
  CHECK(mkdtemp(tmpl));
  root_ = tmpl;
  std::map<int64_t, std::string> endpoints;
  for (int64_t id = 1; id <= n; ++id) {
    nodes_[id] = std::make_unique<Node>(id, root_ + "/node" + std::to_string(id), 0);
    endpoints[id] = nodes_[id]->endpoint;
  }
  // A second pass, since every node's callbacks copy the complete endpoint map. Only node 1 forms
  // the cluster. The callback writes to the group, so controllers must not outlive it.
  for (auto& [id, node] : nodes_) {
    node->Configure(n, endpoints, id == 1, [this, node_id = id] {
      master_ = node_id;
      ++masterships_;
    });
  }
}

// All controllers stop before any node's server is torn down, and the directory is removed last,
// once no node uses it. Removal errors are ignored.
PaxosGroup::~PaxosGroup() {
  for (auto& [id, node] : nodes_) node->Stop();
  nodes_.clear();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void PaxosGroup::Start(int64_t id) { node(id).Start(schedule_); }

void PaxosGroup::StartAll() {
  for (auto& [id, node] : nodes_) Start(id);
}

void PaxosGroup::Stop(int64_t id) {
  node(id).Stop();
  // Only the node that last reported mastership clears it; stopping a follower leaves the master
  // known.
  if (master_.load() == id) master_ = -1;
}

// Tests `done` before the clock, so even a limit of 0 tries it once. It runs on the caller's
// thread, and a slow `done` can stretch the wait past the limit.
bool PaxosGroup::WaitFor(const std::function<bool()>& done, int64_t limit_msecs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_msecs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<std::string> CheckAgreement(const std::map<int64_t, NodeChosen>& nodes,
                                        const std::map<int64_t, std::string>& told) {
  std::vector<std::string> faults;
  std::map<int64_t, std::pair<int64_t, std::string>> agreed;  // instance -> (first node, value)
  for (const auto& [id, node] : nodes) {
    // A range of 1 to 3 needs 3 - 1 + 1 = 3 values; holding only 1 and 3 is a gap. A negative
    // max_chosen means nothing chosen, so an empty node passes.
    if (node.max_chosen >= 0 &&
        static_cast<int64_t>(node.values.size()) != node.max_chosen - node.min_chosen + 1) {
      faults.push_back("node " + std::to_string(id) + " holds " + std::to_string(node.values.size()) +
                       " values in its chosen range [" + std::to_string(node.min_chosen) + ", " +
                       std::to_string(node.max_chosen) + "]");
    }
    for (const auto& [instance, value] : node.values) {
      // The lowest node id holding an instance sets its reference value; each later node that
      // differs adds one fault. An instance held by a single node is no fault, so nodes may lag
      // behind.
      auto [it, inserted] = agreed.emplace(instance, std::make_pair(id, value));
      if (!inserted && it->second.second != value) {
        faults.push_back("instance " + std::to_string(instance) + " differs between node " +
                         std::to_string(it->second.first) + " and node " + std::to_string(id));
      }
    }
  }
  // Told values are compared with the reference value alone. If 4 was told but the nodes hold only
  // 1 to 3, that is one fault.
  for (const auto& [instance, value] : told) {
    auto it = agreed.find(instance);
    if (it == agreed.end()) {
      faults.push_back("instance " + std::to_string(instance) + ", told chosen, is on no node");
    } else if (it->second.second != value) {
      faults.push_back("instance " + std::to_string(instance) + " holds another value than the one told chosen there");
    }
  }
  return faults;
}

}  // namespace tarvex::zentor::server_paxos::testing

