#include "zentor/base/grpc_transport.h"

#include <glog/logging.h>
#include <grpc/support/time.h>

#include <atomic>
#include <utility>

#include <gflags/gflags.h>

#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/protorpc_over_grpc_transport.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/trigger.h"
#include "zentor/base/utils.h"

DECLARE_int32(concurrent_hash_map_default_GC_threshold);
DECLARE_string(grpc_server_default_cn);

namespace tarvex::zentor {

using util::net::grpclib::ProtoRpcOverGrpcTransportService;

namespace {

// The done callback of a call the transport cannot send.
constexpr char kNoCredentials[] = "Grpc TLS credentials could not be read.";

}  // namespace

// ---- client -----------------------------------------------------------------

ZentorGrpcClientTransport::ZentorGrpcClientTransport(
    std::string server_address, int num_cq_threads,
    const std::shared_ptr<grpc::ChannelCredentials>& credentials,
    const grpc::ChannelArguments& args)
    : server_address_(std::move(server_address)),
      cq_tpool_(std::make_shared<thread::CqThreadPool>(std::make_unique<grpc::CompletionQueue>(),
                                                       num_cq_threads, "")),
      rpc_context_map_(
          std::make_unique<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>>(
              FLAGS_concurrent_hash_map_default_GC_threshold, false)) {
  if (credentials) {
    channel_ = grpc::CreateCustomChannel(server_address_, credentials, args);
    stub_ = ProtoRpcOverGrpcTransportService::NewStub(channel_);
  }
}

ZentorGrpcClientTransport::~ZentorGrpcClientTransport() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  int64_t count = 0;
  for (auto it = rpc_context_map_->NewIterator(); !it->End(); it->Next()) {
    (*it->Value())->client_context.TryCancel();
    ++count;
  }
  if (count > 0) VLOG(3) << "Destroyed " << count << " contexts during destruction.";
  rpc_context_map_->Clear();
  stub_.reset();
  channel_.reset();
  // Drains the queue: the muted completions hold the last references of
  // their contexts.
  cq_tpool_.reset();
  server_address_.clear();
}

void ZentorGrpcClientTransport::SendRequest(ZeroCopyBuffer::Ptr request, int timeout_msecs,
                                            bool enable_retry_on_connection_termination,
                                            net::ProtoRpcClient::DoneCb done_cb,
                                            net::ProtoRpcClient::TraceCb /* trace */,
                                            const std::string& /* service_name */,
                                            const std::string& /* method_name */) {
  static std::atomic<bool> warned{false};
  if (enable_retry_on_connection_termination && !warned.exchange(true)) {
    LOG(WARNING) << "*** Ignoring the parameter enable_retry_on_connection_termination "
                 << "as GRPC transport doesn't support it.";
  }
  if (!stub_) {
    std::function<void()> fail = [done_cb = std::move(done_cb)] {
      done_cb(net::ProtoRpcStatus::kTransportError, kNoCredentials, nullptr, nullptr);
    };
    muter_.Wrap(&fail);
    cq_tpool_->Add(std::move(fail), 0);
    return;
  }
  auto context = std::make_shared<RpcContext>();
  if (timeout_msecs > 0) {
    // On the monotonic clock: a step of the wall clock changes nothing.
    context->client_context.set_deadline(gpr_time_add(
        gpr_now(GPR_CLOCK_MONOTONIC), gpr_time_from_millis(timeout_msecs, GPR_TIMESPAN)));
  }
  context->arg.set_arg_str(request->ToString());
  context->reader.reset(
      stub_->AsyncRpcRaw(&context->client_context, context->arg, cq_tpool_->cq_ptr()));
  rpc_context_map_->Insert(context.get(), context);
  std::function<void(bool)> completion = [this, context, done_cb = std::move(done_cb)](bool ok) {
    HandleGrpcResponse(context.get(), ok, done_cb);
    rpc_context_map_->Erase(context.get());
  };
  muter_.Wrap(&completion);
  RpcContext* raw = context.get();
  cq_tpool_->Execute([raw](void* tag) { raw->reader->Finish(&raw->result, &raw->status, tag); },
                     std::move(completion));
}

void ZentorGrpcClientTransport::HandleGrpcResponse(RpcContext* context, bool ok,
                                                   const net::ProtoRpcClient::DoneCb& done_cb) {
  net::GrpcCallLogLevels levels;
  levels.status = 3;
  levels.unauthenticated = 2;
  const net::GrpcCallOutcome outcome =
      net::SortGrpcCallOutcome(ok, context->status, &context->client_context, levels);
  if (outcome.cn_mismatch) cn_mismatch_ = *outcome.cn_mismatch;
  if (outcome.auth_failed) auth_failed_ = *outcome.auth_failed;
  ZeroCopyBuffer::Ptr response;
  if (outcome.status == net::ProtoRpcStatus::kNoError) {
    response = ZeroCopyBuffer::FromString(std::move(*context->result.mutable_result_str()));
  }
  done_cb(outcome.status, outcome.error, nullptr, std::move(response));
}

// ---- server -----------------------------------------------------------------

ProtoRpcOverGrpcServerTransport::ProtoRpcOverGrpcServerTransport(
    std::shared_ptr<thread::ServerCqThreadPool> cq_tpool, GrpcService* grpc_service, int grpc_port)
    : cq_tpool_(std::move(cq_tpool)),
      grpc_service_(grpc_service),
      grpc_port_(grpc_port),
      rpc_context_map_(
          std::make_unique<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>>(
              FLAGS_concurrent_hash_map_default_GC_threshold, false)) {
  CHECK(cq_tpool_);
  CHECK(grpc_service_);
}

ProtoRpcOverGrpcServerTransport::~ProtoRpcOverGrpcServerTransport() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  std::vector<std::shared_ptr<RpcContext>> pending;
  for (auto it = rpc_context_map_->NewIterator(); !it->End(); it->Next()) {
    pending.push_back(*it->Value());
  }
  for (const auto& context : pending) {
    thread::Trigger trigger;
    RpcContext* raw = context.get();
    cq_tpool_->Execute(
        [raw](void* tag) { raw->responder.FinishWithError(grpc::Status::CANCELLED, tag); },
        [&trigger](bool) { trigger.Invoke(1); });
    trigger.Wait(1);
  }
  if (!pending.empty()) {
    VLOG(2) << "Destroyed " << pending.size() << " contexts during destruction.";
  }
  rpc_context_map_->Clear();
  request_handler_ = nullptr;
  cq_tpool_.reset();
}

void ProtoRpcOverGrpcServerTransport::RegisterRequestHandler(
    net::ProtoRpcServer::RequestHandler handler) {
  request_handler_ = std::move(handler);
  ListenForNewRpc();
}

void ProtoRpcOverGrpcServerTransport::ListenForNewRpc() {
  VLOG(20) << "ListenForNewRpc";
  auto context = std::make_shared<RpcContext>();
  std::function<void(bool)> arrival = [this, context](bool ok) {
    if (!ok) {
      VLOG(2) << "Not requesting new rpcs as server is shutting down.";
      return;
    }
    ListenForNewRpc();
    // A call without deadline has an infinite one: never dropped.
    if (FLAGS_protorpc_over_grpc_drop_timed_out_requests &&
        gpr_time_cmp(gpr_convert_clock_type(context->server_context.raw_deadline(),
                                            GPR_CLOCK_MONOTONIC),
                     gpr_now(GPR_CLOCK_MONOTONIC)) < 0) {
      VLOG(5) << "Dropping request that already timed out.";
      SendResponse(context, grpc::Status(grpc::StatusCode::CANCELLED, ""), nullptr, nullptr);
      return;
    }
    HandleRpc(context);
  };
  muter_.Wrap(&arrival);
  RpcContext* raw = context.get();
  GrpcService* service = grpc_service_;
  grpc::ServerCompletionQueue* cq = cq_tpool_->server_cq_ptr();
  cq_tpool_->Execute(
      [raw, service, cq](void* tag) {
        CHECK(service);
        service->RequestRpc(&raw->server_context, &raw->arg, &raw->responder, cq, cq, tag);
      },
      std::move(arrival));
}

void ProtoRpcOverGrpcServerTransport::HandleRpc(const std::shared_ptr<RpcContext>& context) {
  VLOG(20) << "HandleRpc" << context.get();
  std::shared_ptr<const grpc::AuthContext> auth = context->server_context.auth_context();
  if (!auth || !auth->IsPeerAuthenticated()) {
    VLOG(2) << "Client is not authenticated";
    SendResponse(context,
                 grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                              "Unauthenticated client request recieved."),
                 nullptr, nullptr);
    return;
  }
  net::ProtoRpcServer::ResponseSender respond = [this, context](ZeroCopyBuffer::Ptr response,
                                                                std::function<void()> done) {
    SendResponse(context, grpc::Status::OK, std::move(response), std::move(done));
    rpc_context_map_->Erase(context.get());
  };
  muter_.Wrap(&respond);
  CHECK(request_handler_);
  ZeroCopyBuffer::Ptr request = ZeroCopyBuffer::FromString(context->arg.arg_str());
  rpc_context_map_->Insert(context.get(), context);
  std::shared_ptr<const net::TcpConnectionHandle> connection;
  const std::string peer = context->server_context.peer();
  if (peer.rfind("ipv4:", 0) == 0 || peer.rfind("ipv6:", 0) == 0) {
    auto remote = net::TcpEndpoint::Create(peer.substr(5));
    auto local = net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(grpc_port_));
    if (remote && local) {
      connection = std::make_shared<const net::TcpConnectionHandle>(0, local, remote);
    }
  }
  request_handler_(std::move(request), std::move(connection), std::move(respond), nullptr);
}

void ProtoRpcOverGrpcServerTransport::SendResponse(const std::shared_ptr<RpcContext>& context,
                                                   const grpc::Status& status,
                                                   ZeroCopyBuffer::Ptr response,
                                                   std::function<void()> done_cb) {
  std::function<void(bool)> written = [context, done_cb = std::move(done_cb)](bool ok) {
    VLOG(20) << "Response written to client: " << context.get();
    if (!ok) LOG(INFO) << "Error writing response to client.";
    if (done_cb) done_cb();
  };
  muter_.Wrap(&written);
  RpcContext* raw = context.get();
  cq_tpool_->Execute(
      [raw, response = std::move(response), status](void* tag) {
        if (response) raw->result.set_result_str(response->ToString());
        if (status.ok()) {
          raw->responder.Finish(raw->result, status, tag);
        } else {
          raw->responder.FinishWithError(status, tag);
        }
      },
      std::move(written));
}

// ---- the repository -----------------------------------------------------------

std::shared_ptr<net::ProtoRpcClientRepository> Utils::CreateGrpcClientRepository(
    std::shared_ptr<thread::EventDriver> event_driver, int num_cq_threads,
    const std::string& credentials_dir, const std::string& ca_cert_file_name,
    const std::string& cert_file_name, const std::string& key_file_name,
    const std::string& ip_cn_map_file_name, bool use_insecure_credentials) {
  const std::string local_ip = GetNonVipIpAddress();
  LOG(INFO) << "Read Local server IP address : " << local_ip;
  net::ProtoRpcClientRepository::ContextTransportCreator creator =
      [=](std::shared_ptr<thread::EventDriver> /* ed */, const net::TcpEndpoint& /* local */,
          const net::TcpEndpoint& server, void* arg) -> net::ProtoRpcClient::Transport::Ptr {
    bool use_default_cn = arg ? *static_cast<const bool*>(arg) : true;
    VLOG(2) << "Fetching secure grpc tls credentials. use_default_cn : " << use_default_cn;
    auto map = std::make_shared<IpToCommonNameMap>();
    if (!use_insecure_credentials && !use_default_cn &&
        !ReadIpToServerCommonNameMap(ip_cn_map_file_name, map)) {
      LOG(INFO) << "Failed to read ip to cn mapping from file : " << ip_cn_map_file_name
                << "Reverting to using default cn!";
      use_default_cn = true;
    }
    std::shared_ptr<grpc::ChannelCredentials> credentials =
        FetchGrpcChannelCredentials(credentials_dir, ca_cert_file_name, cert_file_name,
                                    key_file_name, use_insecure_credentials);
    const net::Ip6Address& ip = server.ip();
    // Dotted for IPv4 (also when mapped), bracketed for IPv6.
    const std::string address = ip.IpAddrStr(true);
    const std::string target = address + ":" + std::to_string(server.port());
    std::string expected_name = FLAGS_grpc_server_default_cn;
    if (!use_default_cn) {
      std::string key;
      if (ip.IsLoopbackAddress()) {
        LOG(INFO) << "Loopback Address lookup on local ip : " << local_ip;
        key = local_ip;
      } else {
        key = ip.IpAddrStr(false);
      }
      auto it = map->find(key);
      if (it != map->end()) expected_name = it->second;
    }
    LOG(INFO) << "Creating ProtoRpcClientRepository to peer : " << target << " having Ip : "
              << address << " CommonName : " << expected_name;
    grpc::ChannelArguments args;
    if (!expected_name.empty()) args.SetSslTargetNameOverride(expected_name);
    return std::make_shared<ZentorGrpcClientTransport>(target, num_cq_threads, credentials, args);
  };
  return std::make_shared<net::ProtoRpcClientRepository>(
      std::move(event_driver), -1, nullptr, -1, nullptr, -1, nullptr, nullptr, std::move(creator));
}

}  // namespace tarvex::zentor
