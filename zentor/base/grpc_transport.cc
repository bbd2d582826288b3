#include "zentor/base/grpc_transport.h"

#include <glog/logging.h>
#include <grpc/support/time.h>

#include <atomic>
#include <utility>

#include <gflags/gflags.h>

#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/protorpc_over_grpc_transport.h"
#include "open_util/net/transport_endpoint.h"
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

ZeroCopyBuffer::Ptr GrpclibFrames::TakeRequest(util::net::grpclib::ProtoRpcOverGrpcTransportArg* arg) {
  return ZeroCopyBuffer::FromString(std::move(*arg->mutable_arg_str()));
}

void GrpclibFrames::PutResponse(util::net::grpclib::ProtoRpcOverGrpcTransportResult* result,
                                ZeroCopyBuffer* frame) {
  if (frame) {
    result->set_result_str(frame->ToString());
  } else {
    result->clear_result_str();
  }
}

ProtoRpcOverGrpcServerTransport::ProtoRpcOverGrpcServerTransport(
    std::shared_ptr<thread::ServerCqThreadPool> cq_tpool, GrpcService* grpc_service, int grpc_port)
    : GrpcServerTransportCore(std::move(cq_tpool), grpc_service, grpc_port,
                              FLAGS_concurrent_hash_map_default_GC_threshold) {}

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
