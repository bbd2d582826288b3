/*
 * Carries ProtoRpc frames over gRPC in both directions by passing a buffer's address inside the
 * message, so ownership of the buffer moves with the message field. A client call lives in a
 * shared context, held by a map and by its completion; the completion takes the reply, sorts the
 * gRPC status into a ProtoRpc outcome and runs the done callback. A call dropped before that
 * reports its end from the context's destructor. The outer client and server own an inner object
 * tied to one set of certificates, and a reload builds a new one under a lock. Teardown order
 * matters on both sides, as queue tags, the service and the server refer to one another.
 */
#include "open_util/net/protorpc_over_grpc_transport.h"

#include <glog/logging.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpc/grpc.h>
#include <grpc/grpc_security.h>
#include <grpc/support/time.h>

#include <atomic>
#include <chrono>

#include "open_util/base/string_util.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/trigger.h"

// Matched as plain substrings of gRPC's debug text, so an item must follow the library's wording
// exactly and cannot itself contain a comma.
DEFINE_string(protorpc_over_grpc_cn_mismatch_errors, "is not in peer certificate,",
              "comma separated list cn mismatch errors during grpc connect with tls enabled");
// gRPC 1.51 reports a failed TLS handshake to the caller as "Ssl handshake
// failed: ..." (its debug text names no source file).
DEFINE_string(protorpc_over_grpc_handshake_failed_errors,
              "Handshake failed,Handshake read failed,security_handshaker.cc,Ssl handshake failed,",
              "comma separated list of handshake failed errors during grpc connect with tls "
              "enabled");
// Read while a channel or a server is being built, so a change takes effect at the next
// certificate reload and not on live connections.
DEFINE_bool(grpc_transport_enable_keepalives, false,
            "Whether to enable keepalives on grpc transport.");
DEFINE_bool(protorpc_over_grpc_drop_timed_out_requests, false,
            "Flag to enabled dropping of already timed out requests. Enabling this will save work "
            "on the server, but risk breaking client server communication when there is a time "
            "difference.");
DEFINE_int64(protorpc_over_grpc_server_shutdown_deadline_msecs, 5000,
             "How long a server shutdown (certificate reload, destruction) waits for calls in "
             "progress before it cancels them.");

DECLARE_int32(sunrpc_connection_keepalive_idle_time_secs);
DECLARE_int32(sunrpc_connection_keepalive_interval_secs);
DECLARE_int32(sunrpc_max_message_size);
DECLARE_int32(concurrent_hash_map_default_GC_threshold);

// gRPC 1.51's SSL server credentials (core) keep a lowest protocol version
// that its C++ options do not reach; the setter is part of the library's
// exported interface.
class grpc_ssl_server_credentials {
 public:
  // The linker binds this call to the library's own definition, so name and signature must match
  // it exactly. The layout is not described here, so objects of this class may only come from the
  // library and be reached by pointer.
  void set_min_tls_version(grpc_tls_version version);
};

namespace tarvex::net {

namespace {

// Mutual-TLS server credentials that take TLS 1.3 only, as our own TLS
// transport does.
class Tls13ServerCredentials final : public grpc::ServerCredentials {
 public:
  // The C pairs only borrow the strings of 'pairs', which stay alive through the create call
  // below.
  Tls13ServerCredentials(const std::string& pem_root_certs,
                         const std::vector<grpc::SslServerCredentialsOptions::PemKeyCertPair>&
                             pairs) {
    std::vector<grpc_ssl_pem_key_cert_pair> c_pairs;
    for (const auto& p : pairs) c_pairs.push_back({p.private_key.c_str(), p.cert_chain.c_str()});
    // A client without a certificate that chains to pem_root_certs is refused in the handshake,
    // before a frame can reach the handler.
    creds_ = grpc_ssl_server_credentials_create_ex(
        pem_root_certs.c_str(), c_pairs.data(), c_pairs.size(),
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY, nullptr);
    CHECK(creds_) << "gRPC SSL server credentials";
    // Raised here, before AddPortToServer can hand the credentials to a server, so no port listens
    // with the lower default.
    reinterpret_cast<grpc_ssl_server_credentials*>(creds_)->set_min_tls_version(TLS1_3);
  }
  ~Tls13ServerCredentials() override { grpc_server_credentials_release(creds_); }
  // DFATAL ends a debug build; a release build logs an error and goes on without a processor.
  void SetAuthMetadataProcessor(const std::shared_ptr<grpc::AuthMetadataProcessor>&) override {
    LOG(DFATAL) << "No metadata processor on the ProtoRpc gRPC port";
  }

 private:
  // Called by gRPC while BuildAndStart adds the listening port. The result is the bound port, or 0
  // on failure, which ReloadCertsInl checks.
  int AddPortToServer(const std::string& addr, grpc_server* server) override {
    return grpc_server_add_http2_port(server, addr.c_str(), creds_);
  }

  grpc_server_credentials* creds_ = nullptr;
};

// The search is case-sensitive: "Ssl handshake failed: x" contains the item "Ssl handshake failed"
// but not "Handshake failed", which is why the default list carries both spellings.
bool AnyIn(const std::string& text, const std::string& list) {
  for (const std::string& item : Split(list, ",", true, true)) {
    if (text.find(item) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// ---- client -----------------------------------------------------------------

ProtoRpcOverGrpcClientTransportInl::RpcContext::~RpcContext() {
  // The completion sets handed_over before it does anything else. When it did not run, the caller
  // still gets one answer from here, so a request does not vanish silently when the transport
  // goes.
  if (!handed_over && done_cb) {
    LOG(INFO) << "Invoking done_cb for a destroyed context.";
    done_cb(ProtoRpcStatus::kTransportError, "Context destruction", nullptr, nullptr);
  }
  // A received frame nobody took over.
  if (response.has_payload_zcbuf_ptr()) {
    delete reinterpret_cast<ZeroCopyBuffer*>(response.payload_zcbuf_ptr());
  }
}

// The channel is made from the member server_address_, since the parameter has been moved from by
// then. This relies on the declaration order in the class: address, pool, channel, stub.
ProtoRpcOverGrpcClientTransportInl::ProtoRpcOverGrpcClientTransportInl(
    std::string server_address, int num_threads,
    const std::shared_ptr<grpc::ChannelCredentials>& credentials,
    const grpc::ChannelArguments& args)
    : server_address_(std::move(server_address)),
      cq_tpool_(std::make_shared<thread::CqThreadPool>(std::make_unique<grpc::CompletionQueue>(),
                                                       num_threads, "")),
      channel_(grpc::CreateCustomChannel(server_address_, credentials, args)),
      stub_(ProtoRpcOverGrpcZeroCopyService::NewStub(channel_)),
      calls_(std::make_unique<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>>(
          FLAGS_concurrent_hash_map_default_GC_threshold, false)) {}

ProtoRpcOverGrpcClientTransportInl::~ProtoRpcOverGrpcClientTransportInl() {
  // Completions use this object and erase from calls_, so they are muted and waited for before the
  // map is walked and freed.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  int64_t count = 0;
  // TryCancel only asks for cancellation; the tag of each call still comes back through the
  // completion queue. That is why the pool, which owns the queue, is let go last.
  for (auto it = calls_->NewIterator(); !it->End(); it->Next()) {
    (*it->Value())->client_context.TryCancel();
    ++count;
  }
  if (count > 0) VLOG(3) << "Destroyed " << count << " contexts during destruction.";
  calls_->Clear();
  calls_.reset();
  stub_.reset();
  channel_.reset();
  cq_tpool_.reset();
}

// Builds the call context, records it in calls_ and starts the call. Whatever service and method
// are named, the frame goes to the one Rpc method of the stub. The answer arrives later through
// done_cb, from the completion or from ~RpcContext.
void ProtoRpcOverGrpcClientTransportInl::SendRequest(
    ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool enable_retry_on_connection_termination,
    ProtoRpcClient::DoneCb done_cb, ProtoRpcClient::TraceCb trace, const std::string& service_name,
    const std::string& method_name) {
  // Shared by all transports of the process; exchange returns the old value, so a single thread
  // sees false and logs.
  static std::atomic<bool> warned{false};
  if (enable_retry_on_connection_termination && !warned.exchange(true)) {
    LOG(WARNING) << "*** Ignoring the parameter enable_retry_on_connection_termination "
                 << "as GRPC transport doesn't support it.";
  }
  auto context = std::make_shared<RpcContext>();
  // Zero or a negative value sets no deadline: such a call waits until it is answered, fails or
  // loses its transport. The deadline must be in the client context before AsyncRpcRaw creates the
  // call.
  if (timeout_msecs > 0) {
    // On the monotonic clock: a step of the wall clock changes nothing.
    context->client_context.set_deadline(
        gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC),
                     gpr_time_from_millis(timeout_msecs, GPR_TIMESPAN)));
  }
  // The message holds a bare address, so the context keeps the frame alive beside it. The address
  // is read before the move, which would leave 'frame' null.
  context->request.set_payload_zcbuf_ptr(reinterpret_cast<uint64_t>(frame.get()));
  context->request_frame = std::move(frame);
  context->done_cb = std::move(done_cb);
  context->reader.reset(
      stub_->AsyncRpcRaw(&context->client_context, context->request, cq_tpool_->cq_ptr()));
  // Inserted before Finish is queued: a fast completion may run on a pool thread at once, and its
  // Erase must find the entry or the context would stay in the map.
  calls_->Insert(context.get(), context);
  std::function<void(bool)> completion = [this, context](bool ok) {
    // Set first, so that ~RpcContext does not answer the caller a second time.
    context->handed_over = true;
    const ProtoRpcClient::DoneCb done = context->done_cb;
    HandleGrpcResponse(context, ok, done);
    calls_->Erase(context.get());
  };
  muter_.Wrap(&completion);
  RpcContext* raw = context.get();
  // The starter uses a raw pointer because the completion already holds a reference to the
  // context, which keeps reader, response and status in place until the tag returns.
  cq_tpool_->Execute(
      [raw](void* tag) { raw->reader->Finish(&raw->response, &raw->status, tag); }, completion);
}

// Turns the finished call into the arguments of done_cb. There is no connection handle on the
// client side, so that argument is null.
void ProtoRpcOverGrpcClientTransportInl::HandleGrpcResponse(
    const std::shared_ptr<RpcContext>& context, bool ok, const ProtoRpcClient::DoneCb& done_cb) {
  ZeroCopyBuffer::Ptr response;
  if (context->response.has_payload_zcbuf_ptr()) {
    response.reset(reinterpret_cast<ZeroCopyBuffer*>(context->response.payload_zcbuf_ptr()));
    // Ownership is now with 'response'; a field left set would make ~RpcContext delete the same
    // buffer again.
    context->response.clear_payload_zcbuf_ptr();
  }
  GrpcCallOutcome outcome = SortGrpcCallOutcome(ok, context->status, &context->client_context);
  // A failed call hands over no frame, even if one had been received.
  if (outcome.status != ProtoRpcStatus::kNoError) response.reset();
  done_cb(outcome.status, outcome.error, nullptr, std::move(response));
}

// Sorts in three steps: the queue flag, then the codes with a fixed meaning, then the remaining
// codes by their debug text. Only the last step sets cn_mismatch.
GrpcCallOutcome SortGrpcCallOutcome(bool ok, const grpc::Status& status,
                                    grpc::ClientContext* context,
                                    const GrpcCallLogLevels& levels) {
  GrpcCallOutcome out;
  // Without the queue's ok the status carries no result, so it is not looked at.
  if (!ok) {
    VLOG(levels.queue_error) << "HandleGrpcResponse" << " Grpc failed due to completion queue error.";
    out.status = ProtoRpcStatus::kTransportError;
    out.error = "Grpc completion queue error.";
    return out;
  }
  const int code = static_cast<int>(status.error_code());
  switch (status.error_code()) {
    case grpc::StatusCode::OK:
      out.auth_failed = false;
      return out;
    case grpc::StatusCode::CANCELLED:
    // Cancellation counts as a time-out too: a call the server ends with CANCELLED while it shuts
    // down reaches the caller as kTimeout, not as a transport error.
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      VLOG(levels.status) << "Grpc failed : " << code << " : " << status.error_message();
      out.status = ProtoRpcStatus::kTimeout;
      out.error = status.error_message();
      return out;
    case grpc::StatusCode::UNAUTHENTICATED:
      VLOG(levels.status) << "Grpc failed : " << code << " : " << status.error_message();
      out.status = ProtoRpcStatus::kTransportError;
      out.error = status.error_message();
      out.auth_failed = true;
      return out;
    default:
      break;
  }
  const std::string debug = context->debug_error_string();
  const std::string cn_mismatch_errors = FLAGS_protorpc_over_grpc_cn_mismatch_errors;
  // An empty list would match nothing and turn TLS refusals into ordinary transport errors, so the
  // process stops instead. The flags are read at each sorted failure, not at start.
  CHECK(!Split(cn_mismatch_errors, ",", true, true).empty()) << "!cn_mismatch_errors.empty()";
  const bool cn_mismatch = AnyIn(debug, cn_mismatch_errors);
  const std::string grpc_handshake_failed_errors = FLAGS_protorpc_over_grpc_handshake_failed_errors;
  CHECK(!Split(grpc_handshake_failed_errors, ",", true, true).empty())
      << "!grpc_handshake_failed_errors.empty()";
  const bool handshake_failed = AnyIn(debug, grpc_handshake_failed_errors);
  LOG(INFO) << "Grpc failed : " << code << " : " << status.error_message()
            << " cn_mismatch ? : " << cn_mismatch << " handshake failed ? : " << handshake_failed
            << " debug error detail : " << debug;
  out.status = ProtoRpcStatus::kTransportError;
  out.cn_mismatch = cn_mismatch;
  std::shared_ptr<const grpc::AuthContext> auth = context->auth_context();
  // The text match alone is not enough: the peer must also be unauthenticated. With no
  // authentication context, or with an authenticated peer, gRPC's own text is kept and auth_failed
  // stays unset, while cn_mismatch still tells what the text said.
  if ((cn_mismatch || handshake_failed) && auth && !auth->IsPeerAuthenticated()) {
    VLOG(levels.unauthenticated) << " Server is unauthenticated : " << code << " : "
                                 << status.error_message();
    out.error = "Grpc server authentication failure.";
    out.auth_failed = true;
    return out;
  }
  out.error = status.error_message();
  return out;
}

ProtoRpcOverGrpcClientTransport::ProtoRpcOverGrpcClientTransport(std::string server_address,
                                                                 TrustChainPtr trust_chain)
    : server_address_(std::move(server_address)), lock_("") {
  ReloadCerts(std::move(trust_chain));
}

ProtoRpcOverGrpcClientTransport::~ProtoRpcOverGrpcClientTransport() = default;

void ProtoRpcOverGrpcClientTransport::SendRequest(
    ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool enable_retry_on_connection_termination,
    ProtoRpcClient::DoneCb done_cb, ProtoRpcClient::TraceCb trace, const std::string& service_name,
    const std::string& method_name) {
  // Held across the whole send, so ReloadCerts cannot replace inl_ halfway: a request goes
  // entirely to the old channel or entirely to the new one.
  thread::ScopedSpinLocker l(&lock_);
  inl_->SendRequest(std::move(frame), timeout_msecs, enable_retry_on_connection_termination,
                    std::move(done_cb), nullptr, service_name, method_name);
}

// A channel's credentials are fixed when it is created, so new certificates need a new inner
// transport. The constructor uses the same path, with no old object to drop.
void ProtoRpcOverGrpcClientTransport::ReloadCerts(TrustChainPtr trust_chain) {
  // Declared outside the locked block because destroying the old transport waits for completions
  // and may run done callbacks; a callback that sends again takes lock_, and by then finds the new
  // inl_.
  std::shared_ptr<ProtoRpcOverGrpcClientTransportInl> old;
  {
    thread::ScopedSpinLocker l(&lock_);
    old = inl_;
    grpc::SslCredentialsOptions options;
    // A null chain leaves the options empty: gRPC then uses its default roots and presents no
    // client certificate.
    if (trust_chain) {
      options.pem_root_certs = trust_chain->pem_root_certs;
      // The client options have room for one key and certificate, so the first pair is used.
      if (!trust_chain->pem_key_cert_pairs.empty()) {
        options.pem_private_key = trust_chain->pem_key_cert_pairs[0].private_key;
        options.pem_cert_chain = trust_chain->pem_key_cert_pairs[0].cert_chain;
      }
    }
    grpc::ChannelArguments args;
    if (FLAGS_grpc_transport_enable_keepalives) {
      // Pings go out even when no call is open, so a dead idle connection is noticed too. The
      // flags are in seconds and gRPC takes milliseconds: 60 becomes 60000.
      args.SetInt("grpc.keepalive_permit_without_calls", 1);
      args.SetInt("grpc.keepalive_time_ms", FLAGS_sunrpc_connection_keepalive_idle_time_secs * 1000);
      args.SetInt("grpc.keepalive_timeout_ms",
                  FLAGS_sunrpc_connection_keepalive_interval_secs * 1000);
    }
    // The server's certificate is checked against this configured name, not against the host part
    // of server_address_, which may be a bare IP address.
    args.SetSslTargetNameOverride(FLAGS_grpc_net_server_default_cn);
    // Frames up to the ProtoRpc limit, not gRPC's own 4 MiB default.
    args.SetMaxReceiveMessageSize(FLAGS_sunrpc_max_message_size);
    args.SetMaxSendMessageSize(FLAGS_sunrpc_max_message_size);
    inl_ = std::make_shared<ProtoRpcOverGrpcClientTransportInl>(
        server_address_, 1, grpc::SslCredentials(options), args);
  }
  // The old object goes outside the lock, cancelling its calls.
  old.reset();
}

// ---- server -----------------------------------------------------------------

ZeroCopyBuffer::Ptr ZeroCopyGrpcFrames::TakeRequest(ProtoRpcOverGrpcTransportPayload* request) {
  if (!request->has_payload_zcbuf_ptr()) return nullptr;
  ZeroCopyBuffer::Ptr frame(reinterpret_cast<ZeroCopyBuffer*>(request->payload_zcbuf_ptr()));
  // Once cleared, a later Discard on the same message finds nothing to delete.
  request->clear_payload_zcbuf_ptr();
  return frame;
}

// The message only borrows the frame, so the sender must keep it alive until gRPC has serialized
// the response. A null frame leaves the field unset.
void ZeroCopyGrpcFrames::PutResponse(ProtoRpcOverGrpcTransportPayload* response,
                                     ZeroCopyBuffer* frame) {
  if (frame) {
    response->set_payload_zcbuf_ptr(reinterpret_cast<uint64_t>(frame));
  } else {
    response->clear_payload_zcbuf_ptr();
  }
}

// A received frame nobody took over; the response's frame is its sender's.
void ZeroCopyGrpcFrames::Discard(ProtoRpcOverGrpcTransportPayload* request,
                                 ProtoRpcOverGrpcTransportPayload* response) {
  if (request->has_payload_zcbuf_ptr()) {
    delete reinterpret_cast<ZeroCopyBuffer*>(request->payload_zcbuf_ptr());
    request->clear_payload_zcbuf_ptr();
  }
  response->clear_payload_zcbuf_ptr();
}

// The server is already listening when the constructor returns, so bound_port() gives the real
// port; the handler is registered afterwards.
ProtoRpcOverGrpcServerTransport::ProtoRpcOverGrpcServerTransport(int port, int num_threads,
                                                                 TrustChainPtr trust_chain)
    : port_(port), num_threads_(num_threads), lock_("") {
  ReloadCertsInl(trust_chain);
}

ProtoRpcOverGrpcServerTransport::~ProtoRpcOverGrpcServerTransport() { ShutdownServer(); }

void ProtoRpcOverGrpcServerTransport::RegisterRequestHandler(
    ProtoRpcServer::RequestHandler handler) {
  thread::ScopedSpinLocker l(&lock_);
  // Kept here as well as in inl_, so that a reload can give it to the next inner server.
  request_handler_ = std::move(handler);
  if (inl_) inl_->RegisterRequestHandler(request_handler_);
}

void ProtoRpcOverGrpcServerTransport::ReloadCerts(TrustChainPtr trust_chain) {
  ReloadCertsInl(trust_chain);
}

// Takes no lock itself, because ReloadCertsInl calls it with lock_ held. On the first build, or
// when called again, the pointers are null and it does nothing.
void ProtoRpcOverGrpcServerTransport::ShutdownServer() {
  if (server_) {
    // Calls still in progress at the deadline are cancelled.
    server_->Shutdown(gpr_time_add(
        gpr_now(GPR_CLOCK_MONOTONIC),
        gpr_time_from_millis(FLAGS_protorpc_over_grpc_server_shutdown_deadline_msecs,
                             GPR_TIMESPAN)));
  }
  // The completion queue is shut down and drained (by the pool, whose last
  // reference the implementation holds) before the server object goes: the
  // server's own pending tags on it refer to the server.
  cq_tpool_.reset();
  // The implementation holds a bare pointer to the service, so it goes before service_.
  inl_.reset();
  service_.reset();
  server_.reset();
  builder_.reset();
}

void ProtoRpcOverGrpcServerTransport::ReloadCertsInl(const TrustChainPtr& trust_chain) {
  // The name appears in the text of the failed CHECK, which the death test matches.
  const TrustChainPtr& ssl_cred_content = trust_chain;
  CHECK(ssl_cred_content);
  thread::ScopedSpinLocker l(&lock_);
  // The old server must give up the port before the new one can bind the same number. Calls in
  // progress delay the reload by up to the shutdown deadline, 5000 ms by default.
  ShutdownServer();
  builder_ = std::make_shared<grpc::ServerBuilder>();
  if (FLAGS_grpc_transport_enable_keepalives) {
    const int keepalive_ms = FLAGS_sunrpc_connection_keepalive_idle_time_secs * 1000;
    builder_->AddChannelArgument("grpc.keepalive_permit_without_calls", 1);
    builder_->AddChannelArgument("grpc.keepalive_time_ms", keepalive_ms);
    builder_->AddChannelArgument("grpc.keepalive_timeout_ms",
                                 FLAGS_sunrpc_connection_keepalive_interval_secs * 1000);
    // gRPC servers drop a client that pings more often than this. Half the idle time leaves slack:
    // with 60 s, clients using the same flag ping each 60000 ms and 30000 ms is allowed.
    builder_->AddChannelArgument("grpc.http2.min_ping_interval_without_data_ms",
                                 keepalive_ms >> 1);
  }
  // Frames up to the ProtoRpc limit, not gRPC's own 4 MiB default.
  builder_->SetMaxReceiveMessageSize(FLAGS_sunrpc_max_message_size);
  builder_->SetMaxSendMessageSize(FLAGS_sunrpc_max_message_size);
  // The queue has to be added before BuildAndStart; the pool then owns it and its threads poll it.
  std::unique_ptr<grpc::ServerCompletionQueue> cq = builder_->AddCompletionQueue(true);
  cq_tpool_ = std::make_shared<thread::ServerCqThreadPool>(std::move(cq), num_threads_, "");
  service_ = std::make_shared<ProtoRpcOverGrpcZeroCopyService::WithAsyncMethod_Rpc<
      ProtoRpcOverGrpcZeroCopyService::Service>>();
  const std::string address = "[::]:" + std::to_string(port_);
  // Stays below 1 unless a port was really bound, so the CHECK after BuildAndStart catches a
  // failed listen.
  int selected_port = -1;
  builder_->AddListeningPort(
      address,
      std::make_shared<Tls13ServerCredentials>(trust_chain->pem_root_certs,
                                               trust_chain->pem_key_cert_pairs),
      &selected_port);
  // The server keeps a bare pointer, so service_ must live until the server has been shut down.
  builder_->RegisterService(service_.get());
  server_ = builder_->BuildAndStart();
  CHECK(selected_port > 0) << "Grpc listen failed : " << selected_port << " vs " << address;
  // Port 0 asks for any port; reloads keep the one bound first.
  if (port_ == 0) port_ = selected_port;
  CHECK(selected_port == port_);
  // Made after BuildAndStart, since requests for new calls can be queued only on a started server.
  inl_ = std::make_shared<ProtoRpcOverGrpcServerTransportInl>(cq_tpool_, service_.get(), port_);
  // Empty during construction; on a reload this carries the handler over without the owner
  // registering again.
  if (request_handler_) inl_->RegisterRequestHandler(request_handler_);
  LOG(INFO) << "Created GRPC server running on: " << "[::]:" << port_;
}

ProtoRpcTlsHooks::Transports GrpcTlsTransports() {
  ProtoRpcTlsHooks::Transports t;
  t.get_grpc_port = &ProtoRpcOverTLSUtil::GetGrpcPort;
  t.make_grpc_client = [](const std::string& endpoint,
                          const TLSTransportInterface::TrustChainPtr& trust_chain)
      -> std::shared_ptr<ProtoRpcClient::Transport> {
    return std::make_shared<ProtoRpcOverGrpcClientTransport>(endpoint, trust_chain);
  };
  t.make_grpc_server = [](uint16_t port, int num_shards,
                          const TLSTransportInterface::TrustChainPtr& trust_chain)
      -> std::shared_ptr<ProtoRpcServer::Transport> {
    // num_shards becomes the number of queue threads; 0 is raised to 1, as a queue without a
    // thread would serve nothing.
    return std::make_shared<ProtoRpcOverGrpcServerTransport>(port, std::max(num_shards, 1),
                                                            trust_chain);
  };
  return t;
}

void InstallGrpcTlsTransports() {
  ProtoRpcOverTLSUtil::InstallTransportHooks();
  // should_use_fizz stays empty (no), so gRPC serves.
  ProtoRpcTlsHooks::InstallTransports(GrpcTlsTransports());
}

}  // namespace tarvex::net
