/*
 * Asks one endpoint which node is the master and stores the answer in the owner, where the session
 * and keep-alive operations pick it up. StartImpl chooses the endpoint and sends the request, and
 * the reply handler either schedules another try or updates the owner and finishes. The outcome
 * travels in rpc_error_, which the done callback reads at finish, so it has to be set before
 * Finish is called. An in-memory client skips the request and gets fixed values.
 */
#include "zentor/client/ops/get_master_op.h"

#include <netinet/in.h>

#include <glog/logging.h>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.h"
#include "util/storage/proto_file_util.h"
#include "zentor/base/error.h"
#include "zentor/client/ops/client_base_op.h"

namespace tarvex::zentor::client {

using server::stub::GetMasterArg;
using server::stub::GetMasterResult;

Client::GetMasterOp::GetMasterOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                                 ErrorCb done_cb, int32_t retries)
    : misc::BaseOp(std::move(context), true), owner_(owner), retries_(retries) {
  // The owner's master stub and incarnation id are changed here without a lock, so this must run
  // on the owner's component.
  CHECK(runner_.get() == owner_->encapsulated_component_.get())
      << "cr_.get() == owner_->encapsulated_component_.get()";
  if (done_cb) {
    // rpc_error_ is read when the callback runs, not when it is built, so the caller gets the
    // final result after any retries.
    std::function<void()> done = [this, done_cb = std::move(done_cb)] { done_cb(rpc_error_); };
    muter_.Wrap(&done);
    finish_cbs_.push_back(std::move(done));
  }
}

// Callbacks are muted before the wait, so that none can start between the wait and the release of
// the members they use.
Client::GetMasterOp::~GetMasterOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// A data directory of "/data" gives "/data/zentor/cached_cluster_config.protobin".
std::string Client::GetMasterOp::CachedClusterConfigPath(const std::string& data_dirpath) {
  return data_dirpath + "/zentor/cached_cluster_config.protobin";
}

void Client::GetMasterOp::StartImpl() {
  // An in-memory client has no remote master, so a forced endpoint or a change callback would be
  // meaningless and aborts. Incarnation 1 is not negative, which is what EstablishSessionOp tests
  // to see that a master is known.
  if (owner_->in_memory_) {
    CHECK(!owner_->params_.force_master_endpoint);
    CHECK(!owner_->params_.mastership_change_callback);
    owner_->master_incarnation_id_ = 1;
    owner_->master_stub_ = owner_->default_master_stub_;
    rpc_error_ = ErrorProto::kNoError;
    Finish();
    return;
  }
  auto arg = std::make_shared<GetMasterArg>();
  arg->set_previous_incarnation_id(owner_->master_incarnation_id_);

  std::shared_ptr<StubInterface> stub;
  // A forced master endpoint does not skip the request: the default stub is still asked, because
  // the incarnation id comes from the reply. Handling -1 here also keeps it from being used as a
  // node index below.
  if (owner_->params_.force_master_endpoint || retries_ == -1) {
    stub = owner_->default_master_stub_;
  } else {
    std::shared_ptr<const net::TcpEndpoint> endpoint = GetMasterQueryZentorEndPoint();
    LOG(INFO) << " Querying Zentor Master from EndPoint " << endpoint->ToString();
    stub = owner_->FetchStub(endpoint);
  }
  // Kept for the reply handler so that its messages name the endpoint that was asked. It may be
  // null, in which case the text is empty.
  std::shared_ptr<const net::TcpEndpoint> remote = stub->remote_endpoint();
  const std::string remote_text = remote ? remote->ToString() : std::string();
  TracePrintf(true, "Sending GetMaster to : %s retries : %d ", remote_text.c_str(), retries_);
  VLOG(2) << "Sending GetMaster to :" << remote_text << "retries : " << retries_
          << " node id : " << owner_->node_id_;
  SendCall(&muter_, runner_.get(), stub.get(), &StubInterface::GetMaster,
           std::shared_ptr<const GetMasterArg>(std::move(arg)),
           [this, remote](ErrorType error, std::shared_ptr<std::string> detail,
                          std::shared_ptr<GetMasterResult> result) {
             GetMasterRpcDoneCb(remote, error, detail, result);
           });
}

std::shared_ptr<const net::TcpEndpoint> Client::GetMasterOp::GetMasterQueryZentorEndPoint() {
  // One port serves all candidates: the flag if positive, else the node's own configured port. The
  // cached configuration supplies addresses only.
  const uint16_t port = static_cast<uint16_t>(FLAGS_zentor_port > 0
                                                  ? FLAGS_zentor_port
                                                  : owner_->node_config_->zentor_port());
  auto loopback = std::make_shared<const net::TcpEndpoint>(net::Ip6Address(in6addr_loopback), port);
  const std::string path = CachedClusterConfigPath(configs::GetNodeConfigProto()->data_dirpath());
  std::string error;
  std::shared_ptr<configs::ClusterConfigProto> config =
      ProtoFileUtil::LoadProtoFromFile<configs::ClusterConfigProto>(path, false, &error);
  // A missing file and an unreadable one are handled alike; an empty error text is what tells them
  // apart in the log.
  if (!config) {
    LOG(ERROR) << "Could not parse cluster config from " << path << " Error: "
               << (error.empty() ? std::string(" file doesn't exist") : error);
    return loopback;
  }
  const int n = config->node_vec_size();
  // With one node there is no other to turn to, and with none the modulo below would divide by
  // zero.
  if (n <= 1) return loopback;
  // Wraps the count around the node list: with 3 nodes, 7 becomes 1. The reduced value is stored,
  // so an authentication retry picks the same index while the list keeps its size.
  retries_ %= n;
  const auto& node = config->node_vec(retries_);
  if (!node.has_ip()) {
    LOG(INFO) << " Node doesnt have IP assigned. Using local host";
    return loopback;
  }
  net::Ip6Address address;
  if (!address.Reset(node.ip())) {
    // A cache entry that is no address is skipped rather than fatal.
    LOG(ERROR) << "Node " << node.id() << " has an invalid address " << node.ip()
               << " in " << path << ". Using local host";
    return loopback;
  }
  return std::make_shared<const net::TcpEndpoint>(address, port);
}

void Client::GetMasterOp::GetMasterRpcDoneCb(
    const std::shared_ptr<const net::TcpEndpoint>& endpoint, ErrorType error,
    const std::shared_ptr<std::string>& detail, const std::shared_ptr<GetMasterResult>& result) {
  // Set before any branch so that each Finish below reports this reply. A later reply after a
  // retry overwrites it.
  rpc_error_ = error;
  const std::string endpoint_text = endpoint ? endpoint->ToString() : std::string();
  if (error != ErrorProto::kNoError) {
    const std::string text = Error::ToString(error, detail);
    LOG(INFO) << "Discover master rpc to endpoint " << endpoint_text << " failed " << text
              << "on node id : " << owner_->node_id_;
    TracePrintf(true, "GetMaster rpc returned error: %s", text.c_str());
    // auth_retries_ starts at 0 and RetryOp raises it, so values 0 to 4 allow a retry. That makes
    // at most six requests, and the sixth refusal goes to the caller.
    if ((error == ErrorProto::kEncryptionRequired || error == ErrorProto::kAuthenticationError) &&
        auth_retries_ <= 4) {
      RetryOp();
      return;
    }
    Finish();
    return;
  }
  std::shared_ptr<const net::TcpEndpoint> master;
  net::Ip6Address address;
  // With a forced endpoint the address in the reply is ignored and not even parsed.
  if (owner_->params_.force_master_endpoint) {
    master = owner_->params_.force_master_endpoint;
  } else if (!address.Reset(result->ip_address())) {
    // A reply naming no address: treated as no answer.
    LOG(ERROR) << "GetMaster reply from " << endpoint_text << " names an invalid address "
               << result->ip_address();
    // The call itself succeeded, so the error has to be replaced here, or the caller would take
    // this for a discovered master. The owner's stub and incarnation id stay as they were.
    rpc_error_ = ErrorProto::kRetry;
    Finish();
    return;
  } else {
    master = std::make_shared<const net::TcpEndpoint>(address,
                                                      static_cast<uint16_t>(result->port()));
  }
  std::shared_ptr<const net::TcpEndpoint> current =
      owner_->master_stub_ ? owner_->master_stub_->remote_endpoint() : nullptr;
  // All 128 address bits are compared but not the port, and the result decides nothing but this
  // log line.
  if (!current || !current->ip().IsEqual(master->ip(), 128)) {
    LOG(INFO) << "Detected a new endpoint for zentor master." << master->ToString()
              << "on node : " << owner_->node_id_;
  }
  // The stub is replaced and the change callback runs after each successful reply, even if the
  // master is the same as before. A callback must therefore cope with repeats.
  owner_->master_stub_ = owner_->FetchStub(master);
  if (owner_->params_.mastership_change_callback) owner_->params_.mastership_change_callback(master);
  if (result->incarnation_id() == owner_->master_incarnation_id_) {
    VLOG(1) << "Did not find a new master from session " << owner_->SessionId();
  } else {
    // The incarnation id may not go backwards. With 5 stored, a reply of 5 changes nothing, 7 is
    // stored, and 4 aborts the process.
    CHECK(result->incarnation_id() > owner_->master_incarnation_id_)
        << "result->incarnation_id() > owner_->master_incarnation_id_";
    owner_->master_incarnation_id_ = result->incarnation_id();
    if (owner_->SessionId() >= 0) {
      LOG(INFO) << "Found a new master from session " << owner_->SessionId();
    }
  }
  Finish();
}

// Starts again at StartImpl, so the request is rebuilt and the endpoint chosen anew. The restart
// is wrapped by the muter because it captures this.
void Client::GetMasterOp::RetryOp() {
  if (mem_tracer_) mem_tracer_->Print(0, "Retrying GetMaster...");
  ++auth_retries_;
  std::function<void()> again = [this] { StartImpl(); };
  muter_.Wrap(&again);
  owner_->encapsulated_component_->Add(std::move(again), 100);
}

}  // namespace tarvex::zentor::client
