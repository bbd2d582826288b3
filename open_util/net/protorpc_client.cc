#include "open_util/net/protorpc_client.h"

#include <glog/logging.h>

#include "open_util/base/random.h"
#include "open_util/base/walltime.h"
#include "open_util/net/notification_service/notification_service.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/storage/binary_log.h"

DEFINE_bool(protorpc_client_allow_missing_required_fields_in_arg, false,
            "If set, allows missing required fields in the argument. Error checks will be "
            "performed on the server side.");

namespace tarvex::net {

using storage::BinaryLog;

std::atomic<int64_t> ProtoRpcClient::request_id_generator_{0};

namespace {

bool BinaryLogOn() {
  return BinaryLog::global_writer_ && FLAGS_binary_log_protorpc_verbosity > 0;
}

}  // namespace

ProtoRpcClient::ProtoRpcClient(Transport::Ptr transport, int64_t incarnation_id,
                               int64_t cluster_id, std::shared_ptr<thread::ClosureRunner> runner,
                               int64_t constituent_id,
                               EncryptionPairProvider encryption_pair_provider,
                               TokenProvider token_provider)
    : transport_(std::move(transport)),
      incarnation_id_(incarnation_id),
      constituent_id_(constituent_id),
      cluster_id_(cluster_id),
      runner_(std::move(runner)),
      encryption_pair_provider_(std::move(encryption_pair_provider)),
      token_provider_(std::move(token_provider)),
      slicer_(std::make_shared<ProtoRPCEncryptionSlicer>(runner_)) {
  CHECK(transport_);
  if (incarnation_id_ < 0) {
    ACMRandom rng(ACMRandom::HostnamePidTimeSeed());
    incarnation_id_ = rng.Next64();
  }
}

ProtoRpcClient::~ProtoRpcClient() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ProtoRpcClient::CallMethod(const google::protobuf::MethodDescriptor* method,
                                google::protobuf::RpcController* controller,
                                const google::protobuf::Message* request,
                                google::protobuf::Message* response,
                                google::protobuf::Closure* done) {
  ProtoRpc* raw = dynamic_cast<ProtoRpc*>(controller);
  CHECK(raw) << "the controller must be a ProtoRpc";
  ProtoRpc::Ptr call = raw->self();
  CHECK(call) << "the ProtoRpc must be owned by the shared pointer of CreatePtr";
  CHECK(done);
  call->MaybePrintTrace("ProtoRpc: CallMethod");
  call->done_ = done;
  ProtoRpc::Request* req = call->mutable_request();
  ProtoRpcRequestHeader* h = req->mutable_header();
  h->set_service_name(method->service()->full_name());
  h->set_method_name(method->name());
  ProtoRpcId* id = h->mutable_protorpc_id();
  id->set_incarnation_id(incarnation_id_);
  id->set_request_id(request_id_generator_.fetch_add(1));
  if (cluster_id_ >= 0) id->set_cluster_id(cluster_id_);
  if (constituent_id_ >= 0) id->set_constituent_id(constituent_id_);
  if (req->TimeoutMsecs() < 0) req->SetTimeoutMsecs(ProtoRpc::GetMethodTimeoutMsecs(method));

  std::string arg;
  if (FLAGS_protorpc_client_allow_missing_required_fields_in_arg) {
    CHECK(request->SerializePartialToString(&arg));
  } else {
    CHECK(request->SerializeToString(&arg)) << request->InitializationErrorString();
  }
  req->serialized_arg_proto_ = ZeroCopyBuffer::FromString(std::move(arg));
  req->arg_ = request;
  h->set_arg_proto_size(req->serialized_arg_proto_->size());
  if (req->arg_payload_) h->set_arg_payload_size(req->arg_payload_->size());

  using notification_service::NotificationServiceSingleton;
  auto* notifications = NotificationServiceSingleton::notification_service_;
  if (FLAGS_protorpc_enable_progress_notification && call->progress_cb() && notifications) {
    h->set_notification_listen_port(notifications->GetListenPort());
    notification_service::EntityIdProto entity;
    *entity.mutable_protorpc_id() = *id;
    std::weak_ptr<ProtoRpc> weak = call;
    call->notification_listener_id_ = notifications->AddListener(
        entity, [weak](ZeroCopyBuffer::PtrConst) {
          if (ProtoRpc::Ptr c = weak.lock()) {
            if (c->progress_cb()) c->progress_cb()();
          }
        });
  }
  const auto& mopt = method->options();
  const auto& sopt = method->service()->options();
  if (!req->timeout_exponential_backoff_) {
    if (mopt.HasExtension(timeout_exponential_backoff)) {
      req->timeout_exponential_backoff_ = mopt.GetExtension(timeout_exponential_backoff);
    } else if (sopt.HasExtension(default_timeout_exponential_backoff)) {
      req->timeout_exponential_backoff_ = sopt.GetExtension(default_timeout_exponential_backoff);
    }
  }
  if (!req->timeout_max_retries_) {
    if (mopt.HasExtension(timeout_max_retries)) {
      req->timeout_max_retries_ = mopt.GetExtension(timeout_max_retries);
    } else if (sopt.HasExtension(default_timeout_max_retries)) {
      req->timeout_max_retries_ = sopt.GetExtension(default_timeout_max_retries);
    }
  }
  if (!req->retry_on_connection_termination_) {
    if (mopt.HasExtension(enable_retry_on_connection_termination)) {
      req->retry_on_connection_termination_ =
          mopt.GetExtension(enable_retry_on_connection_termination);
    } else if (sopt.HasExtension(default_enable_retry_on_connection_termination)) {
      req->retry_on_connection_termination_ =
          sopt.GetExtension(default_enable_retry_on_connection_termination);
    }
  }
  call->mutable_response()->result_proto_ = response;
  if (!h->has_compression_type()) {
    if (mopt.HasExtension(compression_type)) {
      h->set_compression_type(mopt.GetExtension(compression_type));
    } else if (sopt.HasExtension(default_compression_type)) {
      h->set_compression_type(sopt.GetExtension(default_compression_type));
    }
  }
  if (!req->encryption_disabled_ && !h->has_encryption_key_locator() &&
      encryption_pair_provider_) {
    std::shared_ptr<EncryptionPair> pair = encryption_pair_provider_();
    if (pair) req->EnableEncryption(pair->encryptor, pair->key_locator);
  }
  MaybeSetupAuthentication(call);
}

void ProtoRpcClient::MaybeSetupAuthentication(const ProtoRpc::Ptr& call) {
  call->MaybePrintTrace("ProtoRpc: MaybeSetupAuthentication");
  if (call->request().header().has_auth_token() || !token_provider_) {
    MaybeSetupCompressionAndEncrytption(call);
    return;
  }
  std::function<void(std::string)> cb = [this, call](std::string token) {
    if (!token.empty()) call->mutable_request()->EnableAuthentication(std::move(token));
    MaybeSetupCompressionAndEncrytption(call);
  };
  muter_.Wrap(&cb);
  token_provider_(std::move(cb));
}

void ProtoRpcClient::MaybeSetupCompressionAndEncrytption(const ProtoRpc::Ptr& call) {
  ProtoRpc::Request* req = call->mutable_request();
  ProtoRpcRequestHeader* h = req->mutable_header();
  if (!h->has_compression_type() && !h->has_encryption_key_locator()) {
    VLOG(100) << "Not encrypting RPC: " << h->service_name() << "." << h->method_name() << " "
              << transport_->ServerDescription();
    SendRequest(call);
    return;
  }
  if (transport_->IsLocalServer()) {
    h->clear_compression_type();
    h->clear_encryption_key_locator();
    req->encryptor_.reset();
    SendRequest(call);
    return;
  }
  req->transformed_body_ = req->serialized_arg_proto_->MakeClone(int64_t{0}, int64_t{-1});
  if (req->arg_payload_) req->transformed_body_->Append(*req->arg_payload_, 0, -1);
  std::function<void()> step = [this, call]() { TransformBody(call); };
  muter_.Wrap(&step);
  if (runner_) {
    runner_->ExecuteOrAdd(std::move(step));
  } else {
    step();
  }
}

void ProtoRpcClient::TransformBody(const ProtoRpc::Ptr& call) {
  ProtoRpc::Request* req = call->mutable_request();
  ProtoRpcRequestHeader* h = req->mutable_header();
  if (h->has_encryption_key_locator() &&
      transport_->IsTransportSecure(h->service_name(), h->method_name())) {
    VLOG(100) << "Explicilty not encrypting as transport is already secure.";
    h->clear_encryption_key_locator();
  }
  if (h->has_compression_type()) {
    call->MaybePrintTrace("ProtoRpc: Compressing data");
    req->transformed_body_ = req->transformed_body_->Compress(h->compression_type(), -1);
  }
  if (h->has_encryption_key_locator() && req->encryptor_) {
    VLOG(100) << "Encrypting RPC: " << h->service_name() << "." << h->method_name() << " "
              << transport_->ServerDescription();
    call->MaybePrintTrace("ProtoRpc: Encrypting data");
    ZeroCopyBuffer::Ptr body = std::move(req->transformed_body_);
    std::function<void(ZeroCopyBuffer::Ptr)> cb = [this, call](ZeroCopyBuffer::Ptr enc) {
      call->mutable_request()->transformed_body_ = std::move(enc);
      SendRequest(call);
    };
    muter_.Wrap(&cb);
    slicer_->Encrypt(call, std::move(body), true, req->encryption_mode_override_, std::move(cb));
    return;
  }
  h->clear_encryption_key_locator();
  VLOG(100) << "Not encrypting RPC: " << h->service_name() << "." << h->method_name()
            << " to server " << transport_->ServerDescription();
  SendRequest(call);
}

void ProtoRpcClient::SendRequest(const ProtoRpc::Ptr& call) {
  call->MaybePrintTrace("ProtoRpc: SendRequest");
  ProtoRpc::Request* req = call->mutable_request();
  ProtoRpcRequestHeader* h = req->mutable_header();
  if (req->TimeoutMsecs() >= 0 && req->retries_ > 0 && req->timeout_exponential_backoff_ &&
      *req->timeout_exponential_backoff_) {
    h->set_timeout_msecs(h->timeout_msecs() * 2);
  }
  h->set_client_send_time_usecs(WallTime::NowUsecs());
  if (BinaryLogOn()) {
    auto record = std::make_shared<BinaryLog::Record>();
    record->time_usecs = h->client_send_time_usecs();
    ProtoRpcBinaryLogHeader lh;
    lh.set_peer_transport_endpoint(transport_->ServerDescription());
    record->AppendElement(lh);
    record->AppendElement(*h);
    record->AppendElement(req->arg_ ? req->arg_->GetDescriptor() : nullptr,
                          req->serialized_arg_proto_);
    BinaryLog::global_writer_->Write(BinaryLog::Record::PtrConst(record));
  }
  ZeroCopyBuffer::Ptr frame = ProtoRpc::MakeFrame(*h);
  if (req->transformed_body_) {
    frame->Append(*req->transformed_body_, 0, -1);
  } else {
    frame->Append(*req->serialized_arg_proto_, 0, -1);
    if (req->arg_payload_) frame->Append(*req->arg_payload_, 0, -1);
  }
  if (req->send_observer_) req->send_observer_(this);
  req->request_frame_size_ = frame->size();
  DoneCb done = [this, call](ProtoRpcStatus::Type status, const std::string& error,
                             std::shared_ptr<const TcpConnectionHandle> conn,
                             ZeroCopyBuffer::Ptr response) {
    HandleResponse(call, status, error, std::move(conn), std::move(response));
  };
  muter_.Wrap(&done);
  const bool retry = req->retry_on_connection_termination_.value_or(true);
  transport_->SendRequest(std::move(frame), req->TimeoutMsecs(), retry, std::move(done),
                          call->trace_cb(), h->service_name(), h->method_name());
}

void ProtoRpcClient::HandleResponse(const ProtoRpc::Ptr& call, ProtoRpcStatus::Type status,
                                    const std::string& error,
                                    std::shared_ptr<const TcpConnectionHandle> conn,
                                    ZeroCopyBuffer::Ptr response) {
  call->set_connection(std::move(conn));
  ProtoRpc::Request* req = call->mutable_request();
  ProtoRpc::Response* resp = call->mutable_response();
  const std::string id_text = req->GetProtoRpcIdString();
  if (status == ProtoRpcStatus::kTransportError || status == ProtoRpcStatus::kServiceError) {
    slicer_->set_peer_sliced_enc_ver(0);
    call->MaybePrintTrace(status == ProtoRpcStatus::kTransportError ? "ProtoRpc: kTransportError"
                                                                     : "ProtoRpc: kServiceError");
    LOG(WARNING) << "Underlying transport reported " << ProtoRpc::Response::StatusString(status)
                 << " for protorpc_id=" << id_text << " method=" << req->GetMethodName()
                 << " server=" << transport_->ServerDescription() << " err_detail=" << error;
    resp->SetStatus(status);
    if (!error.empty()) resp->SetErrorDetail(error);
    MarkCompleted(call);
    return;
  }
  if (status == ProtoRpcStatus::kTimeout) {
    std::string e;
    if (call->connection()) {
      e = " Local Endpoint=" + call->connection()->local_endpoint()->ToString();
    }
    LOG(WARNING) << "Timeout of " << req->TimeoutMsecs() << "ms for protorpc_id=" << id_text
                 << " server=" << transport_->ServerDescription()
                 << " method=" << req->GetMethodName() << e;
    call->MaybePrintTrace("ProtoRpc: Timed out");
    if (req->retries_ < req->timeout_max_retries_.value_or(0)) {
      ++req->retries_;
      if (BinaryLogOn()) {
        ProtoRpcBinaryLogHeader lh;
        if (call->connection()) {
          lh.set_peer_transport_endpoint(call->connection()->remote_endpoint()->ToString());
          lh.set_local_transport_endpoint(call->connection()->local_endpoint()->ToString());
        } else {
          lh.set_peer_transport_endpoint(transport_->ServerDescription());
        }
        ProtoRpcResponseHeader rh;
        *rh.mutable_protorpc_id() = req->GetProtoRpcId();
        rh.set_status(ProtoRpcStatus::kTimeout);
        BinaryLog::global_writer_->Write(WallTime::NowUsecs(), lh, rh);
      }
      SendRequest(call);
      return;
    }
    resp->SetStatus(ProtoRpcStatus::kTimeout);
    if (!error.empty()) resp->SetErrorDetail(error);
    MarkCompleted(call);
    return;
  }
  CHECK(status == ProtoRpcStatus::kNoError)
      << "Check failed: status == ProtoRpcStatus::kTransportError || status == "
         "ProtoRpcStatus::kServiceError Unexpected error "
      << ProtoRpc::Response::StatusString(status);
  CHECK(response) << req->GetServiceName() << "::" << req->GetMethodName();
  call->MaybePrintTrace("ProtoRpc: HandleResponse");
  resp->response_frame_size_ = response->size();
  auto fail = [&](const char* text) {
    resp->mutable_header()->Clear();
    resp->SetStatus(ProtoRpcStatus::kTransportError);
    resp->SetErrorDetail(text);
    MarkCompleted(call);
  };
  ProtoRpcResponseHeader header;
  switch (ProtoRpc::ParseFrameHeader(response.get(), &header)) {
    case 1:
      return fail("Response is less than 4 bytes.");
    case 2:
      return fail("Response header size is negative.");
    case 3:
      return fail("Response is too short.");
    case 4:
      return fail("Parsing of response header failed.");
    default:
      break;
  }
  resp->header_ = header;
  if (header.status() != ProtoRpcStatus::kNoError && header.status() != ProtoRpcStatus::kAppError) {
    MarkCompleted(call);
    return;
  }
  if (header.result_proto_size() < 0 || header.result_payload_size() < 0) {
    resp->SetStatus(ProtoRpcStatus::kTransportError);
    resp->SetErrorDetail("Negative result protobuf or payload size.");
    MarkCompleted(call);
    return;
  }
  const ProtoRpcRequestHeader& h = req->header();
  if (h.has_compression_type() || h.has_encryption_key_locator()) {
    std::function<void()> step = [this, call, response]() {
      ExtractResponseProtoAndPayload(call, response, true);
    };
    muter_.Wrap(&step);
    if (runner_) {
      runner_->Add(std::move(step));
    } else {
      step();
    }
    return;
  }
  ExtractResponseProtoAndPayload(call, response, false);
  MarkCompleted(call);
}

void ProtoRpcClient::ExtractResponseProtoAndPayload(const ProtoRpc::Ptr& call,
                                                    ZeroCopyBuffer::Ptr body, bool transformed) {
  if (transformed && call->request().header().has_encryption_key_locator()) {
    call->MaybePrintTrace("ProtoRpc: Decrypting data");
    std::function<void(int, ZeroCopyBuffer::Ptr)> cb = [this, call](int mode,
                                                                   ZeroCopyBuffer::Ptr plain) {
      if (plain) {
        ExtractResponseProtoAndPayloadAfterDecryption(call, std::move(plain), true);
      } else {
        call->mutable_response()->SetStatus(ProtoRpcStatus::kTransportError);
        call->mutable_response()->SetErrorDetail(
            "Unable to decrypt response with encryption_ mode " + std::to_string(mode));
      }
      MarkCompleted(call);
    };
    muter_.Wrap(&cb);
    slicer_->Decrypt(call, std::move(body), false, std::move(cb));
    return;
  }
  ExtractResponseProtoAndPayloadAfterDecryption(call, std::move(body), transformed);
  if (transformed) MarkCompleted(call);
}

void ProtoRpcClient::ExtractResponseProtoAndPayloadAfterDecryption(const ProtoRpc::Ptr& call,
                                                                   ZeroCopyBuffer::Ptr body,
                                                                   bool transformed) {
  ProtoRpc::Response* resp = call->mutable_response();
  const ProtoRpcRequestHeader& h = call->request().header();
  auto fail = [resp](const char* text) {
    resp->SetStatus(ProtoRpcStatus::kTransportError);
    resp->SetErrorDetail(text);
  };
  if (transformed && h.has_compression_type()) {
    call->MaybePrintTrace("ProtoRpc: Uncompressing data");
    body = body->UnCompress(h.compression_type(), false);
    if (!body) return fail("Unable to decompress response");
  }
  const ProtoRpcResponseHeader& rh = resp->header();
  if (static_cast<int64_t>(rh.result_proto_size()) + rh.result_payload_size() != body->size()) {
    return fail("Size of response buffer does not match result protobuf+payload size.");
  }
  if (rh.has_result_proto_size()) {
    if (rh.status() == ProtoRpcStatus::kAppError) resp->result_with_app_error_ = true;
    const std::string bytes = body->MakeClone(int64_t{0}, int64_t{rh.result_proto_size()})->ToString();
    if (!resp->result_proto_ || !resp->result_proto_->ParseFromString(bytes)) {
      return fail("Parsing of result protobuf failed.");
    }
    body->Erase(0, rh.result_proto_size());
  }
  if (rh.has_result_payload_size()) resp->result_payload_ = body;
  if (resp->Status() == ProtoRpcStatus::kNoError && call->usage_cb_) {
    auto cb = std::move(call->usage_cb_);
    call->usage_cb_ = nullptr;
    cb(call->request().request_frame_size(), resp->response_frame_size());
  }
}

void ProtoRpcClient::MarkCompleted(const ProtoRpc::Ptr& call) {
  google::protobuf::Closure* done = call->done_;
  call->done_ = nullptr;
  call->MaybePrintTrace("ProtoRpc: MarkCompleted");
  auto* notifications = notification_service::NotificationServiceSingleton::notification_service_;
  if (call->notification_listener_id_ >= 0 && notifications) {
    notifications->RemoveListener(call->notification_listener_id_);
  }
  if (BinaryLogOn()) {
    auto record = std::make_shared<BinaryLog::Record>();
    record->time_usecs = WallTime::NowUsecs();
    ProtoRpcBinaryLogHeader lh;
    if (call->connection()) {
      lh.set_peer_transport_endpoint(call->connection()->remote_endpoint()->ToString());
      lh.set_local_transport_endpoint(call->connection()->local_endpoint()->ToString());
    } else {
      lh.set_peer_transport_endpoint(transport_->ServerDescription());
    }
    record->AppendElement(lh);
    record->AppendElement(call->response().header());
    const ProtoRpc::Response& resp = call->response();
    if (resp.result_proto_ && (resp.Status() == ProtoRpcStatus::kNoError ||
                               (resp.Status() == ProtoRpcStatus::kAppError &&
                                resp.result_with_app_error_))) {
      record->AppendElement(*resp.result_proto_);
    }
    BinaryLog::global_writer_->Write(BinaryLog::Record::PtrConst(record));
  }
  if (done) done->Run();
}

}  // namespace tarvex::net
