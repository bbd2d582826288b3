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

template <typename T>
T Await(const std::function<void(std::function<void(T)>)>& call) {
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

std::string ValueBytes(const PaxosControllerInterface::PaxosValue& value) {
  std::string out = value.header ? value.header->SerializeAsString() : std::string();
  out += '|';
  if (value.client_value) out += value.client_value->ToString();
  return out;
}

PaxosGroup::PaxosGroup(int n, std::shared_ptr<FaultSchedule> schedule) : schedule_(std::move(schedule)) {
  CHECK_GT(n, 0);
  CHECK(schedule_);
  char tmpl[] = "/tmp/paxos_group.XXXXXX";
  CHECK(mkdtemp(tmpl));
  root_ = tmpl;
  for (int64_t id = 1; id <= n; ++id) {
    auto node = std::make_unique<Node>();
    node->id = id;
    node->dir = root_ + "/node" + std::to_string(id);
    std::filesystem::create_directories(node->dir);
    node->server_ed = std::make_shared<thread::EventDriver>(2, "rpc" + std::to_string(id));
    node->sunrpc = std::make_shared<net::SunRpcServer>(node->server_ed, 0, 1, net::SunRpcServer::Params());
    node->sunrpc->StartListening();
    node->rpc_server =
        std::make_shared<net::ProtoRpcServer>(std::make_shared<net::ServerProtoRpcTransportSunRpc>(node->sunrpc));
    node->endpoint = "127.0.0.1:" + std::to_string(node->sunrpc->listen_port());
    endpoints_[id] = node->endpoint;
    nodes_[id] = std::move(node);
  }
  for (auto& [id, node] : nodes_) {
    PaxosControllerParams& p = node->params;
    p.target_view_size = n;
    p.node_id = id;
    p.cluster_id = kClusterId;
    p.node_config = std::make_shared<configs::NodeConfigProto>();
    p.form_cluster = id == 1;
    p.rpc_server = node->rpc_server.get();
    p.paxos_dir = node->dir + "/paxos";
    p.data_dir = node->dir;
    p.mastership_acquired_cb = [this, node_id = id] {
      master_ = node_id;
      ++masterships_;
    };
    p.fetch_cluster_config_locked_cb = [](auto done) { done(nullptr); };
    p.ack_nodes_for_removal_cb = [](auto) {};
    // The lowest node not excluded becomes the spare.
    p.fetch_new_node_for_view_cb = [endpoints = endpoints_](std::shared_ptr<const PaxosControllerParams::NodeIdSet>
                                                                excluded,
                                                            auto, auto done) {
      for (const auto& [candidate, endpoint] : endpoints) {
        if (excluded && excluded->count(candidate)) continue;
        done(candidate, net::TcpEndpoint::Create(endpoint));
        return;
      }
      done(-1, nullptr);
    };
    p.resolve_node_cb = [endpoints = endpoints_](int64_t node_id, auto done) {
      auto it = endpoints.find(node_id);
      done(it == endpoints.end() ? nullptr : net::TcpEndpoint::Create(it->second));
    };
    p.notify_view_addition_cb = [] {};
    p.notify_view_removal_cb = [] {};
    p.notify_view_supports_grpc_change_cb = [](bool) {};
    p.grpc_server_port = 1;
  }
}

PaxosGroup::~PaxosGroup() {
  for (auto& [id, node] : nodes_) node->controller.reset();
  for (auto& [id, node] : nodes_) {
    node->rpc_server.reset();
    node->sunrpc.reset();
    node->server_ed.reset();
  }
  nodes_.clear();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void PaxosGroup::Start(int64_t id) {
  Node& n = node(id);
  CHECK(!n.controller);
  n.controller = std::make_unique<PaxosController>(
      std::make_shared<thread::EventDriver>(4, "paxos" + std::to_string(id)), n.params,
      FaultTransport::Creator(schedule_, n.endpoint, nullptr));
  // Only a first start forms the cluster.
  n.params.form_cluster = false;
}

void PaxosGroup::StartAll() {
  for (auto& [id, node] : nodes_) Start(id);
}

void PaxosGroup::Stop(int64_t id) {
  node(id).controller.reset();
  if (master_.load() == id) master_ = -1;
}

std::vector<int64_t> PaxosGroup::ViewOf(int64_t id) {
  Node& n = node(id);
  if (!n.controller) return {};
  std::shared_ptr<acceptor::Acceptor> acceptor = n.controller->acceptor();
  auto view = Await<std::shared_ptr<const ViewDescriptor>>([acceptor](auto done) {
    acceptor->GetAcceptorState([done](std::shared_ptr<const InstanceRange>, std::shared_ptr<const ViewDescriptor> v,
                                      auto) { done(std::move(v)); });
  });
  if (!view) return {};
  return std::vector<int64_t>(view->node_ids().begin(), view->node_ids().end());
}

std::shared_ptr<const InstanceRange> PaxosGroup::RangeOf(int64_t id) {
  Node& n = node(id);
  if (!n.controller) return nullptr;
  PaxosController* controller = n.controller.get();
  return Await<std::shared_ptr<const InstanceRange>>(
      [controller](auto done) { controller->GetChosenInstanceRange(std::move(done)); });
}

std::map<int64_t, std::string> PaxosGroup::ChosenOf(int64_t id, int64_t from, int64_t to) {
  std::map<int64_t, std::string> out;
  Node& n = node(id);
  if (!n.controller || from < 0) return out;
  PaxosController* controller = n.controller.get();
  for (int64_t instance = from; instance <= to; ++instance) {
    auto value = Await<std::shared_ptr<const PaxosControllerInterface::PaxosValue>>(
        [controller, instance](auto done) { controller->ReadChosenRecord(instance, std::move(done)); });
    if (value) out[instance] = ValueBytes(*value);
  }
  return out;
}

bool PaxosGroup::WaitFor(const std::function<bool()>& done, int64_t limit_msecs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_msecs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tarvex::zentor::server_paxos::testing
