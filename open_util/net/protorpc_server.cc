/*
 * Carries an RPC request through a fixed chain of steps: header parsing, API filter,
 * authentication, duplicate check, key lookup, decryption, uncompression, argument parsing and the
 * service method, then back out through serialisation, compression and encryption. A shared Ctx
 * travels along the chain, and a step may resume on another thread or inside a callback, so no
 * step relies on its caller's stack. Answers leave through ctx->sender, which the duplicate check
 * and the memory tracking wrap to do their own bookkeeping. lock_ guards transports and services,
 * stats_lock_ the counters and seen_lock_ the duplicate table. Callbacks that capture the server
 * go through callback_muter_, which the destructor mutes and drains before the members go away.
 */
#include "open_util/net/protorpc_server.h"

#include <glog/logging.h>
#include <google/protobuf/io/coded_stream.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/walltime.h"
#include "open_util/net/function_closure.h"
#include "open_util/net/notification_service/notification_service.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/storage/binary_log.h"

DEFINE_bool(protorpc_server_track_memory_usage, false,
            "If set to true, protorpc server will track the memory usage of unresponded "
            "requests.");
DEFINE_bool(protorpc_server_allow_missing_required_fields_in_result, false,
            "If set, allows missing required fields in the result. Error checks will be "
            "performed on the client side.");
DEFINE_bool(protorpc_server_fatal_on_uncompress_failures, false,
            "If set, server can crash on failures while handling request uncompression.");
// Costs one deep copy of each incoming frame, made in HandleRequest before the header is parsed.
DEFINE_bool(protorpc_enable_oom_debug, false,
            "If set to true, server will perform expensive operations for memory accounting. "
            "Useful for debugging OOM issues.");
// Read once, in the constructor, as the starting value of duplicate_window_msecs_; a later change
// of the flag does not reach servers that already exist.
DEFINE_int64(protorpc_server_duplicate_request_window_msecs, 0,
             "When > 0, a ProtoRpc server runs a re-sent request (same call id) once: a "
             "duplicate of a running call gets its response, one answered less than this long "
             "ago gets the same response again. 0 runs every request.");
// Read at each pruning, so a change takes effect on a running server. The default is 64 * 1048576
// = 67108864 bytes. A single response larger than the bound is dropped as soon as it is recorded.
DEFINE_int64(protorpc_server_duplicate_request_cache_max_bytes, 64 << 20,
             "Bytes of responses a ProtoRpc server keeps for duplicate requests; the oldest "
             "answers are forgotten first.");
// Used below as the size limit when the argument protobuf is parsed.
DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {

using storage::BinaryLog;

// What one request carries from step to step.
struct ProtoRpcServer::Ctx {
  Transport::Ptr transport;
  ProtoRpc::Ptr call;
  // Shrinks as the request advances: first the frame without its header, then the decrypted and
  // uncompressed bytes, and finally just the argument payload once the argument protobuf has been
  // cut off.
  ZeroCopyBuffer::Ptr body;
  // Counts from 1 in order of arrival at this server and ties together the request and response
  // records in the binary log.
  int64_t seq = 0;
  // Wall clock, used as the timestamp of the request's binary log record.
  int64_t recv_usecs = 0;
  // Replaced by wrappers on the way in, so later steps must call the current value and not keep an
  // earlier copy; otherwise the duplicate table or the active call counters miss the answer.
  ResponseSender sender;
  // Mode the request was decrypted with, handed to Encrypt for the response. Empty when the
  // request was not encrypted.
  std::optional<AESEncryptorMode> mode;
};

namespace {

// Builds the outer key of active_rpc_count_map_, with the remote end first. Calls without a
// connection share one key.
std::string ConnectionKey(const std::shared_ptr<const TcpConnectionHandle>& conn) {
  if (!conn) return "local_transport";
  return conn->remote_endpoint()->ToString() + "->" + conn->local_endpoint()->ToString();
}

}  // namespace

// The slicer is built from the member compression_encryption_runner_ and not from the parameter,
// which has been moved from by then. This works because the runner is declared before the slicer
// in the class, and members are initialised in declaration order.
ProtoRpcServer::ProtoRpcServer(std::vector<Transport::Ptr> transports,
                               std::shared_ptr<thread::ClosureRunner> compression_encryption_runner,
                               std::shared_ptr<thread::ClosureRunner> request_runner,
                               KeyLookupFn key_lookup_fn, bool require_encryption_key,
                               AuthTokenValidator auth_token_validator)
    : compression_encryption_runner_(std::move(compression_encryption_runner)),
      request_runner_(std::move(request_runner)),
      key_lookup_fn_(std::move(key_lookup_fn)),
      require_encryption_key_(require_encryption_key),
      auth_token_validator_(std::move(auth_token_validator)),
      encryption_slicer_(std::make_shared<ProtoRPCEncryptionSlicer>(compression_encryption_runner_)),
      duplicate_window_msecs_(FLAGS_protorpc_server_duplicate_request_window_msecs) {
  // Done in the body because a transport may deliver requests as soon as its handler is
  // registered, and by now all members are initialised.
  for (auto& t : transports) AddTransport(std::move(t));
}

ProtoRpcServer::ProtoRpcServer(Transport::Ptr transport,
                               std::shared_ptr<thread::ClosureRunner> compression_encryption_runner,
                               std::shared_ptr<thread::ClosureRunner> request_runner,
                               KeyLookupFn key_lookup_fn, bool require_encryption_key,
                               AuthTokenValidator auth_token_validator)
    : ProtoRpcServer(std::vector<Transport::Ptr>{std::move(transport)},
                     std::move(compression_encryption_runner), std::move(request_runner),
                     std::move(key_lookup_fn), require_encryption_key,
                     std::move(auth_token_validator)) {}

// Muting comes first so that no new callback enters the server while the wait drains those already
// running. Without the wait, a callback on another thread could touch destroyed members.
ProtoRpcServer::~ProtoRpcServer() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Builds the handler in layers: the innermost calls HandleRequest, the muter guards it, and for
// non-local transports an outer layer moves the work to request_runner_. The transport is called
// after lock_ has been released.
void ProtoRpcServer::AddTransport(Transport::Ptr transport) {
  {
    thread::ScopedSpinLocker l(&lock_);
    transports_.push_back(transport);
  }
  // The transport keeps the handler: a strong reference back would keep both
  // alive for ever. transports_ holds the transport while the server lives.
  RequestHandler handler = [this, weak = std::weak_ptr<Transport>(transport)](
                               ZeroCopyBuffer::Ptr frame,
                               std::shared_ptr<const TcpConnectionHandle> conn,
                               ResponseSender sender, const RpcFilterInterface* filter) {
    // Fails when the transport is already gone; the request is then dropped without an answer.
    Transport::Ptr transport = weak.lock();
    if (!transport) return;
    HandleRequest(transport, std::move(frame), std::move(conn), std::move(sender), filter);
  };
  // Wrapped before the runner layer is added, so the mute check happens when the queued work runs
  // and not merely when it is queued.
  callback_muter_.Wrap(&handler);
  // Requests of a local client, or of a server without a request runner, are handled on the thread
  // that delivers them.
  if (!transport->IsLocalClient() && request_runner_) {
    handler = [runner = request_runner_, inner = std::move(handler)](
                  ZeroCopyBuffer::Ptr frame, std::shared_ptr<const TcpConnectionHandle> conn,
                  ResponseSender sender, const RpcFilterInterface* filter) {
      // The filter is captured as a raw pointer, so it must outlive the queued closure. The frame,
      // connection and sender are copied into the closure and live as long as it does.
      std::function<void()> fn = [inner, frame, conn, sender, filter]() {
        inner(frame, conn, sender, filter);
      };
      runner->muter()->Wrap(&fn);
      runner->Add(std::move(fn));
    };
  }
  transport->RegisterRequestHandler(std::move(handler));
}

// Exporting under a full name that is already present replaces the entry. The muter is kept as a
// raw pointer and must stay valid while the entry exists. A key_lookup given here takes precedence
// over the server-wide one for this service.
void ProtoRpcServer::ExportService(std::shared_ptr<google::protobuf::Service> service,
                                   thread::CallbackMuter* muter, KeyLookupFn key_lookup) {
  thread::ScopedSpinLocker l(&lock_);
  services_[service->GetDescriptor()->full_name()] = {service, muter, std::move(key_lookup)};
}

// Needs lock_ exclusively, while CallMethod runs with it held shared. After this returns, no
// CallMethod of the removed service is still on the stack through this server, though calls it
// finishes asynchronously may be pending. For the same reason a method must not export or unexport
// services on this server from inside CallMethod: it would wait for its own lock.
void ProtoRpcServer::UnexportService(const std::string& full_name) {
  thread::ScopedSpinLocker l(&lock_);
  services_.erase(full_name);
}

std::vector<uint16_t> ProtoRpcServer::GetListenPorts() const {
  thread::ScopedSpinLocker l(&lock_, true);
  std::vector<uint16_t> ports;
  for (const auto& t : transports_) {
    // Port 0 means that the transport has no port to report, so the result can be shorter than the
    // list of transports.
    if (t->ListenPort() != 0) ports.push_back(t->ListenPort());
  }
  return ports;
}

// Returns a copy taken under the lock, so the caller can walk it while requests go on changing the
// counters.
std::unordered_map<std::string, ProtoRpcServer::UsageBytes>
ProtoRpcServer::method_to_usage_bytes_map() const {
  thread::ScopedSpinLocker l(&stats_lock_, true);
  return method_to_usage_bytes_map_;
}

std::unordered_map<std::string, std::unordered_map<std::string, int64_t>>
ProtoRpcServer::active_rpc_count_map() const {
  thread::ScopedSpinLocker l(&stats_lock_, true);
  return active_rpc_count_map_;
}

// Does nothing unless a global writer exists and the verbosity is above 0. The record's elements
// go in a fixed order: log header, RPC header, then the body if there is one. A negative time
// stands for the current time.
void ProtoRpcServer::LogBinary(const std::shared_ptr<Ctx>& ctx, int64_t time_usecs,
                               const google::protobuf::Message& header,
                               const google::protobuf::Message* body) {
  if (!BinaryLog::global_writer_ || FLAGS_binary_log_protorpc_verbosity <= 0) return;
  ProtoRpcBinaryLogHeader lh;
  lh.set_server_sequence_id(ctx->seq);
  const auto& conn = ctx->call->connection();
  if (conn) {
    lh.set_peer_transport_endpoint(conn->remote_endpoint()->ToString());
    lh.set_local_transport_endpoint(conn->local_endpoint()->ToString());
  } else if (ctx->transport->IsLocalClient()) {
    lh.set_peer_transport_endpoint("local");
  }
  auto record = std::make_shared<BinaryLog::Record>();
  record->time_usecs = time_usecs < 0 ? WallTime::ApproxNowUsecs() : time_usecs;
  record->AppendElement(lh);
  record->AppendElement(header);
  if (body) record->AppendElement(*body);
  BinaryLog::global_writer_->Write(BinaryLog::Record::PtrConst(record));
}

void ProtoRpcServer::HandleRequest(const Transport::Ptr& transport, ZeroCopyBuffer::Ptr frame,
                                   std::shared_ptr<const TcpConnectionHandle> conn,
                                   ResponseSender sender, const RpcFilterInterface* filter) {
  auto ctx = std::make_shared<Ctx>();
  ctx->transport = transport;
  // fetch_add returns the value before the addition, so the first request gets 0 + 1 = 1.
  ctx->seq = num_requests_received_.fetch_add(1) + 1;
  ctx->sender = std::move(sender);
  ctx->call = ProtoRpc::CreatePtr(true);
  ctx->call->set_connection(conn);
  // Taken before parsing, because ParseFrameHeader strips the header from the frame and usage
  // reporting needs the size as received.
  const int64_t frame_size = frame->size();
  if (FLAGS_protorpc_enable_oom_debug) frame = frame->MakeDeepCopy();
  ProtoRpc::Request* req = ctx->call->mutable_request();
  req->request_frame_size_ = static_cast<int>(frame_size);
  req->server_recv_time_usecs_ = WallTime::NowUsecs();
  // Kept beside the wall clock time because the monotonic clock does not jump when the system time
  // is set.
  req->server_recv_monotonic_usecs_ = MonotonicTime::NowUsecs();
  ctx->recv_usecs = req->server_recv_time_usecs_;
  // Nonzero codes are framing errors. They are answered before authentication and the duplicate
  // check, so such an answer is not remembered for a re-sent request.
  switch (ProtoRpc::ParseFrameHeader(frame.get(), req->mutable_header())) {
    case 1:
      return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                              "Request buffer is smaller than 4 bytes.");
    case 2:
      return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                              "Request header size is negative.");
    case 3:
      return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                              "Request header size is larger than request buffer.");
    case 4:
      return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                              "Parsing of request header failed.");
    default:
      break;
  }
  const ProtoRpcRequestHeader& h = req->header();
  // Runs as soon as the names are known, so a refused API costs no token check, key lookup or
  // decryption.
  if (filter && !filter->IsApiAllowed(h.service_name(), h.method_name())) {
    return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                            "Unexpected api on transport.");
  }
  auto* notifications = notification_service::NotificationServiceSingleton::notification_service_;
  if (FLAGS_protorpc_enable_progress_notification && notifications &&
      h.has_notification_listen_port()) {
    // Copied out of the header, because the progress callback is stored in the call and must not
    // depend on the header still being there.
    notification_service::EntityIdProto entity;
    *entity.mutable_protorpc_id() = h.protorpc_id();
    // Stays null for a request without a connection. Otherwise it combines the peer's address with
    // the port named in the header, which need not be the port the request came from.
    std::shared_ptr<const TcpEndpoint> target;
    if (conn) {
      target = std::make_shared<TcpEndpoint>(conn->remote_endpoint()->ip(),
                                             h.notification_listen_port());
    }
    const int64_t interval_usecs =
        static_cast<int64_t>(h.min_progress_notification_interval_secs()) * 1000000;
    // Starts at the receive time, so the first notification also waits a full interval. With an
    // interval of 5 seconds, progress 3 seconds after receipt sends nothing, progress at 6 seconds
    // sends, and the next can go out at 11 seconds. An interval of 0 sends on each call.
    auto last_sent = std::make_shared<std::atomic<int64_t>>(ctx->recv_usecs);
    ctx->call->set_progress_cb([entity, target, interval_usecs, last_sent]() {
      if (interval_usecs > 0) {
        const int64_t now = WallTime::ApproxNowUsecs();
        if (now - last_sent->load() < interval_usecs) return;
        last_sent->store(now);
      }
      // Looked up again at each call, since the service present at receipt may be gone by the time
      // progress is reported.
      auto* service = notification_service::NotificationServiceSingleton::notification_service_;
      if (service) service->SendNotification(entity, target, nullptr, nullptr);
    });
  }
  ctx->body = std::move(frame);
  HandleRequestAuthentication(ctx);
}

// Calls the validator only when the header has a token and a validator is configured; otherwise
// the request moves on without authenticated_ being set here. The validator may answer later and
// on another thread, which is why the continuation holds ctx.
void ProtoRpcServer::HandleRequestAuthentication(const std::shared_ptr<Ctx>& ctx) {
  const ProtoRpcRequestHeader& h = ctx->call->request().header();
  if (!h.has_auth_token() || !auth_token_validator_) {
    HandleRequestCompressionAndEncryption(ctx);
    return;
  }
  std::function<void(bool, std::shared_ptr<std::string>)> done =
      [this, ctx](bool valid, std::shared_ptr<std::string> reason) {
        if (!valid) {
          // The token itself is never logged or echoed.
          LOG_EVERY_N(ERROR, 10) << "Request " << ctx->call->request().GetProtoRpcIdString()
                                 << " for " << ctx->call->request().GetServiceName() << "."
                                 << ctx->call->request().GetMethodName()
                                 << " has an invalid auth token reason: " << (reason ? *reason : "");
          // The client gets a fixed text; the validator's reason goes to the log alone.
          RespondWithError(ctx, ProtoRpcStatus::kServiceError, std::nullopt, "Invalid auth token");
          return;
        }
        ctx->call->mutable_request()->authenticated_ = true;
        HandleRequestCompressionAndEncryption(ctx);
      };
  callback_muter_.Wrap(&done);
  auth_token_validator_(h.auth_token(), std::move(done));
}

// Decides under one hold of seen_lock_ whether this request is the first with its key, so two
// copies arriving together cannot both run. The first has its sender wrapped to record the answer.
// A later copy either parks its sender with the running call or gets the kept response at once,
// over its own connection.
bool ProtoRpcServer::HandledAsDuplicate(const std::shared_ptr<Ctx>& ctx) {
  if (duplicate_window_msecs_ <= 0) return false;
  const ProtoRpcRequestHeader& h = ctx->call->request().header();
  const ProtoRpcId& id = h.protorpc_id();
  // Incarnation 7, request 42, no cluster and method Get of service pkg.Svc give
  // "7:42::pkg.Svc.Get". A cluster id of 0 gives "7:42:0:pkg.Svc.Get", so an absent id and a zero
  // id stay distinct.
  const std::string key = std::to_string(id.incarnation_id()) + ":" +
                          std::to_string(id.request_id()) + ":" +
                          (id.has_cluster_id() ? std::to_string(id.cluster_id()) : "") + ":" +
                          h.service_name() + "." + h.method_name();
  thread::ScopedSpinLocker l(&seen_lock_);
  // Pruning before the lookup makes an answer that has outlived the window count as unseen, so the
  // request runs again.
  PruneSeenRequests(MonotonicTime::NowUsecs());
  auto it = seen_requests_.find(key);
  if (it == seen_requests_.end()) {
    auto seen = std::make_shared<SeenRequest>();
    seen_requests_.emplace(key, seen);
    ResponseSender record = [this, key, seen, inner = std::move(ctx->sender)](
                                ZeroCopyBuffer::Ptr frame, std::function<void()> done) {
      // Must come before inner, which takes the frame away.
      RecordAnswer(key, seen, frame);
      inner(std::move(frame), std::move(done));
    };
    callback_muter_.Wrap(&record);
    ctx->sender = std::move(record);
    return false;
  }
  std::shared_ptr<SeenRequest> seen = it->second;
  LOG(INFO) << "Duplicate request " << ctx->call->request().GetProtoRpcIdString() << " for "
            << h.service_name() << "." << h.method_name()
            << (seen->answered ? " answered again" : " joins the running call");
  if (!seen->answered) {
    // RecordAnswer sends to these once the running call is answered. The parked request goes no
    // further down the chain.
    seen->waiting.push_back(std::move(ctx->sender));
    return true;
  }
  ZeroCopyBuffer::Ptr response = seen->response->MakeClone(int64_t{0}, int64_t{-1});
  // The sender is outside code and may take its time or lead back into the server, so it is not
  // called with the spin lock held.
  l.Unlock();
  ctx->sender(std::move(response), nullptr);
  return true;
}

// Publishes the answer and takes over the waiting senders in one locked step. A duplicate arriving
// before that step is in the swapped list, and one arriving after it sees answered set, so none is
// left waiting. The senders then run without the lock, each with its own clone.
void ProtoRpcServer::RecordAnswer(const std::string& key, const std::shared_ptr<SeenRequest>& seen,
                                  const ZeroCopyBuffer::Ptr& response) {
  std::vector<ResponseSender> waiting;
  ZeroCopyBuffer::Ptr kept = response->MakeClone(int64_t{0}, int64_t{-1});
  {
    thread::ScopedSpinLocker l(&seen_lock_);
    seen->answered = true;
    seen->response = kept;
    // Read under seen_lock_, so answered_order_ is sorted by answer time, which lets pruning stop
    // at the first entry young enough.
    seen->answered_usecs = MonotonicTime::NowUsecs();
    waiting.swap(seen->waiting);
    answered_order_.emplace_back(key, seen);
    answered_bytes_ += kept->size();
    // May drop the entry just added if it alone exceeds the byte bound. The local kept still holds
    // the response for the waiting senders.
    PruneSeenRequests(seen->answered_usecs);
  }
  for (auto& sender : waiting) sender(kept->MakeClone(int64_t{0}, int64_t{-1}), nullptr);
}

// Removes from the oldest end until the front entry is inside the window and the total is within
// the byte bound. Running calls are not in answered_order_, so they are not forgotten here. With a
// window of 5000 ms, an answer exactly 5000000 microseconds old is removed, since the comparison
// is strict.
void ProtoRpcServer::PruneSeenRequests(int64_t now_usecs) {
  const int64_t window_usecs = duplicate_window_msecs_ * 1000;
  while (!answered_order_.empty()) {
    const auto& [key, seen] = answered_order_.front();
    if (now_usecs - seen->answered_usecs < window_usecs &&
        answered_bytes_ <= FLAGS_protorpc_server_duplicate_request_cache_max_bytes) {
      break;
    }
    answered_bytes_ -= seen->response->size();
    auto it = seen_requests_.find(key);
    // Erases the entry only if the map still points to this very object, so a newer run under the
    // same key keeps its place. The erase comes before pop_front because key and seen refer into
    // the front element.
    if (it != seen_requests_.end() && it->second == seen) seen_requests_.erase(it);
    answered_order_.pop_front();
  }
}

void ProtoRpcServer::HandleRequestCompressionAndEncryption(const std::shared_ptr<Ctx>& ctx) {
  // Placed after authentication, so a duplicate must pass the token check itself before it can
  // receive a stored response, and before decryption, so it costs no such work.
  if (HandledAsDuplicate(ctx)) return;
  const ProtoRpcRequestHeader& h = ctx->call->request().header();
  if (!h.has_compression_type() && !h.has_encryption_key_locator()) {
    // Nothing to decrypt or uncompress, so the request stays on the current thread.
    HandleRemainingRequest(ctx, false);
    return;
  }
  KeyLookupFn lookup = key_lookup_fn_;
  if (h.has_encryption_key_locator()) {
    thread::ScopedSpinLocker l(&lock_, true);
    auto it = services_.find(h.service_name());
    if (it == services_.end()) {
      // Released by hand so that the error is sent without lock_ held.
      l.Unlock();
      return RespondWithError(ctx, ProtoRpcStatus::kServiceError, std::nullopt,
                              "Service " + h.service_name() + " not found.");
    }
    // The function is copied, so the lookup can run after the lock is released even if the service
    // is unexported meanwhile.
    if (it->second.key_lookup) lookup = it->second.key_lookup;
  }
  std::function<void(AESEncryptorInterface::Ptr)> cont = [this, ctx](AESEncryptorInterface::Ptr e) {
    ctx->call->mutable_request()->encryptor_ = std::move(e);
    HandleRemainingRequest(ctx, true);
  };
  callback_muter_.Wrap(&cont);
  if (compression_encryption_runner_) {
    // Moves the continuation to the runner whichever thread the key lookup answers on, so
    // decryption and uncompression do not burden that thread.
    cont = [runner = compression_encryption_runner_, inner = std::move(cont)](
               AESEncryptorInterface::Ptr e) {
      std::function<void()> fn = [inner, e]() { inner(e); };
      runner->muter()->Wrap(&fn);
      runner->Add(std::move(fn));
    };
  }
  if (!lookup) {
    // Still goes through the runner if there is one. A request that named a key is then refused in
    // the next step for want of an encryptor.
    cont(nullptr);
  } else {
    lookup(h.encryption_key_locator(), std::move(cont));
  }
}

// Applies the encryption rules and decrypts where needed. key_lookup_done is false for a request
// with neither compression nor a key locator. A locator requires an encryptor, and without one a
// non-local request is refused when the server requires encryption.
void ProtoRpcServer::HandleRemainingRequest(const std::shared_ptr<Ctx>& ctx,
                                            bool key_lookup_done) {
  const ProtoRpcRequestHeader& h = ctx->call->request().header();
  if (!key_lookup_done) {
    // A plain request over a non-local transport to a server that requires
    // encryption is refused like a compressed one.
    if (!ctx->transport->IsLocalClient() && require_encryption_key_) {
      return RespondWithError(ctx, ProtoRpcStatus::kMethodError,
                              ProtoRpcStatus::kEncryptionKeyNotFound, "Encryption key not found");
    }
    HandleRemainingRequestAfterDecryption(ctx, true, std::nullopt);
    return;
  }
  if (h.has_encryption_key_locator()) {
    if (!ctx->call->request().encryptor()) {
      return RespondWithError(ctx, ProtoRpcStatus::kMethodError,
                              ProtoRpcStatus::kEncryptionKeyNotFound, "Encryption key not found");
    }
    std::function<void(int, ZeroCopyBuffer::Ptr)> done = [this, ctx](int mode,
                                                                     ZeroCopyBuffer::Ptr plain) {
      // A negative mode or a null buffer signals failure. Otherwise the mode is carried on, so
      // that the response can be encrypted in the same one.
      if (mode < 0 || !plain) {
        return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                                "Unable to decrypt request");
      }
      ctx->body = std::move(plain);
      HandleRemainingRequestAfterDecryption(ctx, true, static_cast<AESEncryptorMode>(mode));
    };
    callback_muter_.Wrap(&done);
    encryption_slicer_->Decrypt(ctx->call, ctx->body, true, std::move(done));
    return;
  }
  if (!ctx->transport->IsLocalClient() && require_encryption_key_) {
    return RespondWithError(ctx, ProtoRpcStatus::kMethodError,
                            ProtoRpcStatus::kEncryptionKeyNotFound, "Encryption key not found");
  }
  HandleRemainingRequestAfterDecryption(ctx, true, std::nullopt);
}

// Splits the body into argument and payload, then runs the method. lock_ is held shared from the
// service lookup until CallMethod returns, which keeps the raw service pointer valid; each early
// return in between must release it before answering.
void ProtoRpcServer::HandleRemainingRequestAfterDecryption(const std::shared_ptr<Ctx>& ctx,
                                                           bool uncompress,
                                                           std::optional<AESEncryptorMode> mode) {
  ctx->mode = mode;
  ProtoRpc::Request* req = ctx->call->mutable_request();
  const ProtoRpcRequestHeader& h = req->header();
  if (uncompress && h.has_compression_type()) {
    // Decryption has already happened, because the sending side compresses first and encrypts
    // second, as SendResponse does.
    ctx->body = ctx->body->UnCompress(h.compression_type(),
                                      FLAGS_protorpc_server_fatal_on_uncompress_failures);
    if (!ctx->body) {
      return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                              "Unable to uncompress request");
    }
  }
  lock_.SharedAcquire();
  auto it = services_.find(h.service_name());
  if (it == services_.end()) {
    lock_.Release();
    return RespondWithError(ctx, ProtoRpcStatus::kServiceError, std::nullopt,
                            "Service " + h.service_name() + " not found.");
  }
  google::protobuf::Service* service = it->second.service.get();
  thread::CallbackMuter* service_muter = it->second.muter;
  const google::protobuf::MethodDescriptor* method =
      service->GetDescriptor()->FindMethodByName(h.method_name());
  if (!method) {
    lock_.Release();
    return RespondWithError(ctx, ProtoRpcStatus::kMethodError, ProtoRpcStatus::kMethodNotFound,
                            "Method " + h.method_name() + " not found.");
  }
  google::protobuf::Message* arg = service->GetRequestPrototype(method).New();
  // The call takes ownership at once, so the early returns below need no cleanup of the argument
  // or the result.
  req->arg_ = arg;
  req->owns_arg_ = true;
  ProtoRpc::Response* resp = ctx->call->mutable_response();
  resp->result_proto_ = service->GetResponsePrototype(method).New();
  resp->owns_result_ = true;
  // Checked before the cut, so a negative or oversized length from the header cannot reach
  // MakeClone. In a body of 120 bytes with an argument size of 100, the first 100 are parsed and
  // 20 remain for the payload.
  if (h.arg_proto_size() < 0 || h.arg_proto_size() > ctx->body->size()) {
    lock_.Release();
    return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                            "Argument protobuf size is incorrect.");
  }
  {
    const std::string bytes = ctx->body->MakeClone(int64_t{0}, int64_t{h.arg_proto_size()})->ToString();
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              bytes.size());
    in.SetTotalBytesLimit(FLAGS_sunrpc_max_message_size);
    // Parsing can succeed and still stop early, for example at a stray end-group tag. The two
    // further checks make sure that the whole slice was one message.
    if (!arg->ParseFromCodedStream(&in) || !in.ConsumedEntireMessage() ||
        in.CurrentPosition() != static_cast<int>(bytes.size())) {
      lock_.Release();
      return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                              "Parsing of argument protobuf failed.");
    }
  }
  ctx->body->Erase(0, h.arg_proto_size());
  // What is left must match the announced payload exactly, and must be nothing if no payload size
  // was sent. In the example above, arg_payload_size has to be 20.
  if (ctx->body->size() != (h.has_arg_payload_size() ? h.arg_payload_size() : 0)) {
    lock_.Release();
    return RespondWithError(ctx, ProtoRpcStatus::kTransportError, std::nullopt,
                            "Incorrect payload size.");
  }
  // An announced size of 0 yields an empty payload buffer, not a null one.
  if (h.has_arg_payload_size()) req->arg_payload_ = ctx->body;
  LogBinary(ctx, ctx->recv_usecs, h, arg);

  // Comes after validation, so refused requests are not counted. Two running calls to one method
  // with payloads of 10 and 30 bytes give request_bytes 40 and max_request_bytes 40; once both are
  // answered, the first falls to 0 and the maximum stays.
  if (FLAGS_protorpc_server_track_memory_usage) {
    const std::string method_key = h.service_name() + "." + h.method_name();
    const std::string conn_key = ConnectionKey(ctx->call->connection());
    const int64_t payload = h.arg_payload_size() > 0 ? h.arg_payload_size() : 0;
    {
      thread::ScopedSpinLocker l(&stats_lock_);
      ++active_rpc_count_map_[conn_key][method_key];
      if (payload > 0) {
        UsageBytes& u = method_to_usage_bytes_map_[method_key];
        u.request_bytes += payload;
        u.max_request_bytes = std::max(u.max_request_bytes, u.request_bytes);
      }
    }
    // Undoes the increments when an answer is sent, error answers included. It captures the keys
    // and the payload size by value, so it subtracts exactly what was added, and then calls the
    // earlier sender, which may be the duplicate recorder.
    ResponseSender wrapped = [this, method_key, conn_key, payload, inner = ctx->sender](
                                 ZeroCopyBuffer::Ptr frame, std::function<void()> done) {
      {
        thread::ScopedSpinLocker l(&stats_lock_);
        --active_rpc_count_map_[conn_key][method_key];
        if (payload > 0) method_to_usage_bytes_map_[method_key].request_bytes -= payload;
      }
      inner(std::move(frame), std::move(done));
    };
    callback_muter_.Wrap(&wrapped);
    ctx->sender = std::move(wrapped);
  }

  const int64_t invocation_usecs = WallTime::NowUsecs();
  std::function<void()> finish = [this, ctx, invocation_usecs]() {
    SendResponse(ctx, invocation_usecs);
  };
  callback_muter_.Wrap(&finish);
  // A service that drops the call (deletes the closure unrun) frees its
  // context; nothing is answered.
  google::protobuf::Closure* done = new FunctionClosure(std::move(finish));
  bool called = false;
  // Captures locals by reference, which is sound because it is invoked right here and not stored.
  std::function<void()> invoke = [&]() {
    called = true;
    service->CallMethod(method, ctx->call.get(), arg, resp->result_proto_, done);
  };
  // If the service's muter has already been muted, the wrapped function returns without calling
  // the method, and called stays false.
  if (service_muter) service_muter->Wrap(&invoke);
  invoke();
  lock_.Release();
  if (!called) {
    // The method never received the closure, so nobody else will free it. Deleting it does not run
    // it, which leaves the error below as the single answer.
    delete done;
    RespondWithError(ctx, ProtoRpcStatus::kServiceError, std::nullopt,
                     "Service " + h.service_name() + " not found.");
  }
}

// Runs when the service runs its closure, possibly inside CallMethod or much later on another
// thread. It serialises the result and fills in the header here, then leaves compression and
// encryption to body_step.
void ProtoRpcServer::SendResponse(const std::shared_ptr<Ctx>& ctx, int64_t invocation_usecs) {
  ProtoRpc::Response* resp = ctx->call->mutable_response();
  const ProtoRpcStatus::Type status = resp->Status();
  if (status == ProtoRpcStatus::kMethodError) {
    // The method failed the call through SetFailed: its text goes back
    // without a body.
    return RespondWithError(ctx, ProtoRpcStatus::kMethodError, std::nullopt,
                            resp->ErrorDetail());
  }
  // The process aborts on any other status: a service may finish a call only with success, an
  // application error or a method error.
  CHECK(status == ProtoRpcStatus::kNoError || status == ProtoRpcStatus::kAppError)
      << "Unexpected status " << ProtoRpc::Response::StatusString(status);
  ZeroCopyBuffer::Ptr serialized;
  // An application error carries a result only if the service asked for it. Without one, neither
  // size field is set, and body_step sends the header with an empty body.
  if (status == ProtoRpcStatus::kNoError || resp->result_with_app_error_) {
    std::string bytes;
    if (FLAGS_protorpc_server_allow_missing_required_fields_in_result) {
      CHECK(resp->result_proto_->SerializePartialToString(&bytes));
    } else {
      CHECK(resp->result_proto_->SerializeToString(&bytes));
    }
    // The sizes describe the bytes before compression, so the receiver can split result and
    // payload after undoing encryption and compression.
    resp->mutable_header()->set_result_proto_size(bytes.size());
    serialized = ZeroCopyBuffer::FromString(std::move(bytes));
    if (resp->result_payload_) {
      resp->mutable_header()->set_result_payload_size(resp->result_payload_->size());
    }
  }
  // Read after serialisation, so the reported execution time covers the method and the conversion
  // of its result to bytes.
  const int64_t now = WallTime::NowUsecs();
  resp->mutable_header()->set_server_recv_time_usecs(invocation_usecs);
  resp->mutable_header()->set_app_exec_time_usecs(now - invocation_usecs);
  LogBinary(ctx, now, resp->header(), resp->header().has_result_proto_size() ? resp->result_proto_ : nullptr);

  const ProtoRpcRequestHeader& h = ctx->call->request().header();
  std::function<void()> body_step = [this, ctx, serialized]() {
    ProtoRpc::Response* resp = ctx->call->mutable_response();
    const ProtoRpcRequestHeader& h = ctx->call->request().header();
    // The order is result protobuf, then payload, matching the layout of requests. Compression
    // comes before encryption because encrypted bytes hardly compress.
    auto body = std::make_shared<ZeroCopyBuffer>(0);
    if (resp->header().has_result_proto_size()) body->Append(*serialized, 0, -1);
    if (resp->header().has_result_payload_size()) body->Append(*resp->result_payload_, 0, -1);
    if (h.has_compression_type()) body = body->Compress(h.compression_type(), -1);
    if (ctx->call->request().encryptor()) {
      std::function<void(ZeroCopyBuffer::Ptr)> done = [this, ctx](ZeroCopyBuffer::Ptr enc) {
        SendResponseAfterCompressionAndEncryption(ctx, std::move(enc));
      };
      callback_muter_.Wrap(&done);
      encryption_slicer_->Encrypt(ctx->call, std::move(body), false, ctx->mode, std::move(done));
      return;
    }
    SendResponseAfterCompressionAndEncryption(ctx, std::move(body));
  };
  if (compression_encryption_runner_ &&
      (h.has_compression_type() || h.has_encryption_key_locator())) {
    // Both muters are needed: one stops the step if this server is going away, the other if the
    // runner is.
    callback_muter_.Wrap(&body_step);
    compression_encryption_runner_->muter()->Wrap(&body_step);
    compression_encryption_runner_->Add(std::move(body_step));
  } else {
    body_step();
  }
}

// Final step for calls that produced a regular response: puts the header in front of the finished
// body. The header itself is neither compressed nor encrypted here.
void ProtoRpcServer::SendResponseAfterCompressionAndEncryption(const std::shared_ptr<Ctx>& ctx,
                                                               ZeroCopyBuffer::Ptr body) {
  ProtoRpc::Response* resp = ctx->call->mutable_response();
  ZeroCopyBuffer::Ptr frame = ProtoRpc::MakeFrame(resp->header());
  frame->Append(*body, 0, -1);
  resp->response_frame_size_ = frame->size();
  if (resp->Status() == ProtoRpcStatus::kNoError && ctx->call->usage_cb_) {
    // Moved out and cleared before the call, so it runs at most once and its captures are released
    // afterwards.
    auto cb = std::move(ctx->call->usage_cb_);
    ctx->call->usage_cb_ = nullptr;
    cb(ctx->call->request().request_frame_size(), resp->response_frame_size());
  }
  std::function<void()> done;
  // Counts the whole frame, header included, whereas request_bytes counts payload alone. Local
  // transports are left out.
  if (FLAGS_protorpc_server_track_memory_usage && !ctx->transport->IsLocalClient()) {
    const std::string key = ctx->call->request().GetServiceName() + "." +
                            ctx->call->request().GetMethodName();
    const int64_t len = frame->size();
    {
      thread::ScopedSpinLocker l(&stats_lock_);
      UsageBytes& u = method_to_usage_bytes_map_[key];
      u.response_bytes += len;
      u.max_response_bytes = std::max(u.max_response_bytes, u.response_bytes);
    }
    // Run by the sender's side when it has finished with the frame; until then the bytes count as
    // outstanding. The length is captured because the frame has been handed over by then.
    done = [this, key, len]() {
      thread::ScopedSpinLocker l(&stats_lock_);
      method_to_usage_bytes_map_[key].response_bytes -= len;
    };
    callback_muter_.Wrap(&done);
  }
  ctx->sender(std::move(frame), std::move(done));
}

// Sends a header without a body, in plain form even for an encrypted request. It goes through
// ctx->sender, so an error raised after the duplicate check is recorded like any answer and
// repeated to duplicates within the window.
void ProtoRpcServer::RespondWithError(const std::shared_ptr<Ctx>& ctx,
                                      ProtoRpcStatus::Type status,
                                      std::optional<ProtoRpcStatus::MethodErrorReason> reason,
                                      const std::string& detail) {
  ProtoRpcResponseHeader header;
  header.set_status(status);
  if (reason) header.set_method_error_reason(*reason);
  if (!detail.empty()) {
    header.set_error_detail(detail);
    LOG(WARNING) << detail;
  }
  ZeroCopyBuffer::Ptr frame = ProtoRpc::MakeFrame(header);
  LogBinary(ctx, WallTime::NowUsecs(), header, nullptr);
  ctx->sender(std::move(frame), nullptr);
}

}  // namespace tarvex::net
